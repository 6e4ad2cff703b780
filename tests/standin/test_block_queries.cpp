// The statements on the block records that run before and during every backup (the test of a
// component unchanged, the check's choice of the initiator's blocks, the look for blocks left
// without their answer) read what they are about, whatever else the storage holds: each one's
// steps of SQLite's virtual machine are counted on a storage that holds host 501's blocks
// alone, then again once another host's thousands of blocks are there, and must not have grown
// (but for a step at the end of a range), nor what each answers changed. The database is the
// stand-in's own, made by `standin admin`.
#include <sqlite3.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "block_queries.h"
#include "groupscene.h"
#include "testsupport.h"

namespace {

constexpr int kStorage = 302, kHost = 501, kOther = 503;
// Host 501's components, each backed up by two runs (content and times blocks).
constexpr int kComponents = 20;
// The other host's blocks on the same storage, added between the two counts.
constexpr int kOtherBlocks = 5000;
// The steps a statement may take beyond its first count: an index range that now ends at
// another host's entry rather than at the index's end takes a step more to leave (a statement
// that read the storage's records would take thousands).
constexpr long kSteps = 4;

using Db = std::unique_ptr<sqlite3, decltype(&sqlite3_close)>;

void exec(sqlite3* db, const std::string& sql) {
    char* err = nullptr;
    ASSERT_EQ(SQLITE_OK, sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err))
        << (err ? err : "") << ": " << sql;
}

struct Outcome {
    long steps = -1;  // virtual machine steps, -1 when the statement could not run
    std::vector<std::string> rows;
};

// Runs sql with the integer or text arguments; its rows as text and its steps.
Outcome run(sqlite3* db, const char* sql, const std::vector<std::string>& args) {
    Outcome r;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) {
        ADD_FAILURE() << sqlite3_errmsg(db) << ": " << sql;
        return r;
    }
    for (size_t i = 0; i < args.size(); ++i)
        sqlite3_bind_text(st, static_cast<int>(i + 1), args[i].c_str(), -1, SQLITE_TRANSIENT);
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        std::string row;
        for (int c = 0; c < sqlite3_column_count(st); ++c) {
            const unsigned char* t = sqlite3_column_text(st, c);
            row += std::string(t ? reinterpret_cast<const char*>(t) : "null") + "|";
        }
        r.rows.push_back(row);
    }
    if (rc == SQLITE_DONE) r.steps = sqlite3_stmt_status(st, SQLITE_STMTSTATUS_VM_STEP, 0);
    else ADD_FAILURE() << sqlite3_errmsg(db) << ": " << sql;
    sqlite3_finalize(st);
    return r;
}

TEST(BlockQueries, DoNotReadOtherHostsBlocks) {
    kt::TempDir dir;
    const std::string path = dir / "standin.db";
    kt::admin(path, {"host", "add", std::to_string(kHost)});
    kt::admin(path, {"host", "add", "502"});
    kt::admin(path, {"host", "add", std::to_string(kOther)});
    kt::admin(path, {"group", "add", "7", "NAME=Seven", "MEMBERS=501,502,503"});
    kt::admin(path, {"storage", "add", std::to_string(kStorage), "7", "502",
                     "PATH=" + (dir / "store"), "TOTALSPACE=100000000"});
    // The storage's care tables (the checks' marks).
    kt::admin(path, {"care", "show", std::to_string(kStorage)});
    sqlite3* raw = nullptr;
    ASSERT_EQ(SQLITE_OK, sqlite3_open(path.c_str(), &raw));
    Db db(raw, sqlite3_close);
    // The copies' table and the stored size, which the stand-in adds with its first block.
    exec(db.get(), "CREATE TABLE IF NOT EXISTS block_copies(storage INTEGER NOT NULL, snid "
                   "INTEGER NOT NULL, task INTEGER NOT NULL, PRIMARY KEY(storage, snid))");
    if (run(db.get(), "SELECT 1 FROM pragma_table_info('blocks') WHERE name = 'datasize'", {})
            .rows.empty())
        exec(db.get(), "ALTER TABLE blocks ADD COLUMN datasize INTEGER");

    // Host 501: two ended backups of its components, the first ones found whole by a check, a
    // round of the second left without its answers; the other host's backup, with no block yet.
    exec(db.get(), "INSERT INTO tasks(id, grp, kind, type, initiator, server, ticket, storage, "
                   "state) VALUES(1, 7, 'backup', 1, 501, 502, 1, 302, 'done'), (2, 7, 'backup', "
                   "1, 501, 502, 1, 302, 'failed'), (3, 7, 'backup', 1, 503, 502, 1, 302, 'done')");
    std::string sql = "BEGIN; ";
    int snid = 0;
    for (int task : {1, 2})
        for (int c = 0; c < kComponents; ++c)
            for (int flag : {2, 1}) {
                const bool answered = task == 1 || c < kComponents - 3;
                sql += "INSERT INTO blocks(storage, snid, task, cpntname, flag, cpnttype, "
                       "mode_time, size, datasize, stored) VALUES(302, " +
                       std::to_string(++snid) + ", " + std::to_string(task) + ", '/t/f" +
                       std::to_string(c) + "', " + std::to_string(flag) + ", 1, " +
                       std::to_string(1000 + task) + ", 100, 160, " + (answered ? "1" : "0") +
                       "); ";
                if (task == 1 && c < kComponents / 2)
                    sql += "INSERT INTO care_block_checks(storage, snid, at) VALUES(302, " +
                           std::to_string(snid) + ", 5000); ";
            }
    exec(db.get(), sql + "COMMIT");

    struct Case {
        const char* name;
        const char* sql;
        std::vector<std::string> args;
    };
    const std::vector<Case> cases = {
        {"a component's last run", kBlocksOfLastRunSql, {"302", "/t/f4", "501"}},
        {"a component whose last run lost its answers", kBlocksOfLastRunSql,
         {"302", "/t/f19", "501"}},
        {"a component no host stored", kBlocksOfLastRunSql, {"302", "/t/new", "501"}},
        {"the initiator's blocks for the check", kBlocksOfInitiatorSql, {"302", "501"}},
        {"whether the initiator has a block", kBlocksOfInitiatorAnySql, {"302", "501"}},
        {"blocks left without their answer", kBlocksLeftOverSql, {"302"}},
    };
    std::vector<Outcome> before;
    for (const Case& c : cases) before.push_back(run(db.get(), c.sql, c.args));
    // What each answers with host 501 alone on the storage: the newest run's two blocks, the
    // run before when the newest lost its answers, nothing for a new component, every stored
    // block of 501 but those of the lost round, the lost round's.
    ASSERT_EQ(2u, before[0].rows.size());
    EXPECT_EQ(0u, before[0].rows[0].rfind("1|1002|", 0)) << before[0].rows[0];
    ASSERT_EQ(2u, before[1].rows.size());
    EXPECT_EQ(0u, before[1].rows[0].rfind("1|1001|", 0)) << before[1].rows[0];
    EXPECT_TRUE(before[2].rows.empty());
    EXPECT_EQ(static_cast<size_t>(snid - 6), before[3].rows.size());
    EXPECT_EQ(1u, before[4].rows.size());
    EXPECT_EQ(6u, before[5].rows.size());

    // The other host's backup fills the storage, under names of its own.
    sql = "BEGIN; ";
    for (int i = 0; i < kOtherBlocks; ++i)
        sql += "INSERT INTO blocks(storage, snid, task, cpntname, flag, cpnttype, mode_time, "
               "size, datasize) VALUES(302, " + std::to_string(++snid) + ", 3, '/o/f" +
               std::to_string(i / 2) + "', " + std::to_string(2 - i % 2) + ", 1, 1, 100, 160); ";
    exec(db.get(), sql + "COMMIT");
    for (size_t i = 0; i < cases.size(); ++i) {
        const Outcome after = run(db.get(), cases[i].sql, cases[i].args);
        EXPECT_EQ(before[i].rows, after.rows) << cases[i].name;
        EXPECT_LE(after.steps, before[i].steps + kSteps)
            << cases[i].name << ": the steps grew with the other host's " << kOtherBlocks
            << " blocks";
    }
}

}  // namespace
