// A read of the stand-in's records never waits for its writers: the scenes read the group
// side's state (`standin admin ... show`, the requests) while its programs write, and pause
// them at chosen points (the crash table pauses the task drivers, which may hold the
// database's write lock). Every process starts by making its tables if they are missing and
// seeding a few; done under the writers' lock, each statement of it waited the lock's whole
// bound behind a paused writer, and a scene's read of one task took more than 30 s. Here this
// process holds a write transaction, as a stand-in process does (the writers' lock and
// SQLite's), while each read of the scenes runs.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "db.h"
#include "groupscene.h"
#include "testsupport.h"

namespace {

// Far below the writers' bound (10 s) and SQLite's busy timeout (10 s): a read that waited for
// either lock takes longer; one that did not takes a fraction of a second.
constexpr double kReadSeconds = 5.0;

struct Read {
    const char* what;
    std::vector<std::string> args;
};

// The stand-in's admin command line of a read.
std::vector<std::string> admin_argv(const std::string& db, const Read& r) {
    std::vector<std::string> argv = {kt::program("standin"), "admin", "--db", db};
    argv.insert(argv.end(), r.args.begin(), r.args.end());
    return argv;
}

TEST(DbReaders, ReadsDoNotWaitForAWriter) {
    kt::TempDir dir;
    const std::string db = dir / "standin.db";
    kt::admin(db, {"host", "add", "501"});
    kt::admin(db, {"host", "add", "502"});
    kt::admin(db, {"group", "add", "7", "NAME=Seven", "MEMBERS=501,502"});
    kt::admin(db, {"storage", "add", "302", "7", "502", "PATH=" + (dir / "store"),
                   "TOTALSPACE=100000000"});
    const std::string task = kt::admin(db, {"task", "backup", "7", "501:/data", "302"});
    ASSERT_FALSE(task.empty());
    const std::string tid = task.substr(0, task.find_first_of("\r\n"));
    const std::vector<Read> reads = {
        {"a task", {"task", "show", tid}},
        {"the requests", {"requests"}},
        {"a storage's care", {"care", "show", "302"}},
        {"a host's backups", {"backup", "show", "501"}},
        {"a host's index", {"index", "show", "501"}},
        {"the albums", {"album", "show", "1"}},
        {"the devices", {"device", "show", "1"}},
    };
    // What each read answers with no writer about.
    std::vector<kt::RunResult> quiet;
    for (const Read& r : reads) quiet.push_back(kt::run(admin_argv(db, r)));
    ASSERT_TRUE(standin_db_open(db));
    DbTxn txn;
    ASSERT_TRUE(txn.ok());
    ASSERT_TRUE(db_exec("UPDATE tasks SET reason = reason WHERE id = ?", {std::stoll(tid)}));
    for (size_t i = 0; i < reads.size(); ++i) {
        const auto start = std::chrono::steady_clock::now();
        kt::RunResult r = kt::run(admin_argv(db, reads[i]));
        const double took =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_LT(took, kReadSeconds) << reads[i].what << " waited for the writer";
        EXPECT_EQ(r.status, quiet[i].status) << reads[i].what << ": " << r.err;
        EXPECT_EQ(r.out, quiet[i].out) << reads[i].what;
    }
    txn.commit();
}

}  // namespace
