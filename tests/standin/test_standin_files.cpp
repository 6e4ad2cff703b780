// The stand-in's own files: its usage, the security folder it is given (checked before it says
// READY, used by its session cache even when it lies outside the state folder) and state files
// that are not regular files.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "netsupport.h"
#include "pki.h"
#include "testsupport.h"
#include "yb_env.h"
#include "yb_list.h"
#include "yb_log.h"
#include "yb_net.h"
#include "yb_sess.h"
#include "yb_trans.h"
#include "yb_xerror.h"

namespace {

using kt::drop;

// CORE_GRPDAEMON_GETINFO on the session: the GRPDAEMON_HOSTNAME of the answer's element, or
// what went wrong.
std::string grpd_hostname(PSESS s, uint32_t groupid) {
    void* values[1] = {&groupid};
    int types[1] = {YB_UINT4};
    PTRANS t = yb_trans_send(s, "CORE_GRPDAEMON_GETINFO", 1, 1, values, types, 1);
    if (!t) return "(not sent)";
    int last = 0;
    std::string out = "(no answer)";
    yb_trans_args row;
    if (row.read(t, &last, 4) && last && row.count == 3 && row.types[0] == YB_INT4 &&
        *static_cast<int32_t*>(row.values[0]) == TRANS_OK && row.types[1] == YB_LIST) {
        yb_list* l = static_cast<yb_list*>(row.values[1]);
        const char* h = l->phead ? yb_list_getprop(l->phead, "GRPDAEMON_HOSTNAME") : nullptr;
        out = h ? h : "(absent)";
    }
    yb_trans_close(t);
    return out;
}


std::vector<std::string> standin_args(const std::string& state, const std::string& security) {
    return {kt::program("standin"), "--state", state, "--port", "0", "--hostid", "900",
            "--security", security, "--role", "main", "--lifetime", "60"};
}

TEST(StandinStart, HelpPrintsTheUsage) {
    for (const char* flag : {"-h", "--help"}) {
        kt::RunResult r = kt::run({kt::program("standin"), flag});
        EXPECT_EQ(0, r.status) << flag;
        EXPECT_NE(std::string::npos, r.out.find("usage: standin --state DIR")) << flag;
        EXPECT_EQ("", r.err) << flag;
    }
    kt::RunResult bad = kt::run({kt::program("standin"), "--no-such-option"});
    EXPECT_EQ(2, bad.status);
    EXPECT_NE(std::string::npos, bad.err.find("usage: standin"));
}

// A security folder that cannot serve is said on standard error, before READY, with exit 1.
TEST(StandinStart, RefusesAnEmptyOrUnreadableSecurityFolder) {
    kt::TempDir root;
    mkdir((root / "pki").c_str(), 0700);
    kt::Pki pki(root / "pki");
    pki.install_host(root / "good", "900");
    const std::string good = root / "good/security";
    // A folder with good CA and DH files and a client.pem that is empty, a FIFO or a link.
    auto keys_but_client = [&](const std::string& d, const std::string& how) {
        kt::mkdirs(d + "/sec");
        for (const char* f : {"ca_list.pem", "dhparam.pem"})
            kt::write_file(d + "/sec/" + f, kt::read_file(good + "/" + f));
        std::string client = d + "/sec/client.pem";
        if (how == "empty") kt::write_file(client, "");
        if (how == "fifo") mkfifo(client.c_str(), 0600);
        if (how == "link") symlink((good + "/client.pem").c_str(), client.c_str());
        return d + "/sec";
    };
    struct Case {
        const char* label;
        std::function<std::string(const std::string&)> make;  // folder to give, from a scratch dir
        const char* said;
    } cases[] = {
        {"empty folder",
         [](const std::string& d) {
             mkdir((d + "/sec").c_str(), 0700);
             return d + "/sec";
         },
         "is empty or unreadable"},
        {"missing folder", [](const std::string& d) { return d + "/none"; }, "missing"},
        {"a file, not a folder",
         [](const std::string& d) {
             kt::write_file(d + "/file", "x");
             return d + "/file";
         },
         "not a folder"},
        {"empty key file", [&](const std::string& d) { return keys_but_client(d, "empty"); },
         "client.pem is empty"},
        {"key file is a FIFO", [&](const std::string& d) { return keys_but_client(d, "fifo"); },
         "client.pem is a FIFO"},
        {"key file is a link", [&](const std::string& d) { return keys_but_client(d, "link"); },
         "client.pem"},
    };
    int i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::string scratch = root / ("case" + std::to_string(i++));
        kt::mkdirs(scratch);
        std::string security = c.make(scratch);
        kt::RunResult r = kt::run(standin_args(scratch + "/state", security));
        EXPECT_EQ(1, r.status);
        EXPECT_EQ("", r.out);
        EXPECT_NE(std::string::npos, r.err.find(c.said)) << r.err;
    }
}

class StandinServing : public ::testing::Test {
protected:
    // A main daemon whose security folder lies outside its state folder; the client host 501.
    void start(const std::string& state_setup = "") {
        mkdir((root_ / "pki").c_str(), 0700);
        kt::Pki pki(root_ / "pki");
        pki.install_host(client_, "501");
        pki.install_host(root_ / "keys", "900");
        kt::mkdirs(state_);
        yb_list* groups = yb_list_newlist();
        PELEM e = yb_list_newelem();
        yb_list_addprop(e, "GROUPID", "7");
        yb_list_addprop(e, "GRPDAEMON_HOSTNAME", "gd7");
        yb_list_insertelem(groups, e);
        ASSERT_EQ(1, yb_list_write((state_ + "/groups").c_str(), groups));
        yb_list_del(groups);
        if (state_setup == "fifo-requests") mkfifo((state_ + "/requests").c_str(), 0600);
        server_ = std::make_unique<kt::Child>(standin_args(state_, root_ / "keys/security"));
        std::string line = server_->read_line();
        ASSERT_EQ(0u, line.rfind("READY ", 0)) << line;
        port_ = atoi(line.c_str() + 6);
        const char* level = getenv("YB_TEST_LEVEL");
        yb_log_init(client_.c_str(), "test_standin_files", level ? atoi(level) : 0, 1);
        init_xerror();
        set_app_dir(client_.c_str());
        ASSERT_EQ(1, init_network_with_ssl(501, 7, nullptr, "client.pem", "ca_list.pem",
                                           "dhparam.pem"));
    }
    PSESS open() {
        PSESS s = yb_session_open(0, 900, nullptr, "127.0.0.1", port_, nullptr, nullptr,
                                  YB_CONN_SSL | YB_CONN_SSL_CLIENT);
        if (s) s->pconn->timer = 10;
        return s;
    }

    kt::TempDir root_;
    std::string client_ = root_ / "client", state_ = root_ / "main";
    std::unique_ptr<kt::Child> server_;
    int port_ = 0;
};

// Session files on disk: the names in the cache folder that are session ids (hex).
int cached_sessions(const std::string& dir) {
    int n = 0;
    DIR* d = opendir(dir.c_str());
    if (!d) return -1;
    while (dirent* e = readdir(d))
        if (strlen(e->d_name) >= 32 && strspn(e->d_name, "0123456789abcdef") == strlen(e->d_name))
            ++n;
    closedir(d);
    return n;
}

// The server side of the session cache keeps its pass phrase in the security folder, which
// must be a real folder (the cache refuses a link): with a security folder given outside the
// state folder, an open session is still kept in the stand-in's cache.
TEST_F(StandinServing, SessionCacheWorksWithASecurityFolderElsewhere) {
    ASSERT_NO_FATAL_FAILURE(start());
    struct stat st {};
    ASSERT_EQ(0, lstat((state_ + "/security").c_str(), &st));
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(0700u, st.st_mode & 0777);
    PSESS s = open();
    ASSERT_NE(nullptr, s);
    ASSERT_EQ(1, yb_session_start_service(s, "serv_transcore"));
    EXPECT_EQ(1, cached_sessions(state_ + "/temp/sessions"));
    drop(s);
}

// A FIFO in place of a state file is refused at once with a clear line: the stand-in goes on
// answering (before, the first request that recorded itself waited on the FIFO forever).
TEST_F(StandinServing, AFifoStateFileDoesNotStopTheServer) {
    ASSERT_NO_FATAL_FAILURE(start("fifo-requests"));
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        PSESS s = open();
        ASSERT_NE(nullptr, s);
        ASSERT_EQ(1, yb_session_start_service(s, "serv_transcore"));
        EXPECT_EQ("gd7", grpd_hostname(s, 7));
        drop(s);
    }
    std::string log = kt::read_file(state_ + "/log/standin.lg1");
    EXPECT_NE(std::string::npos, log.find("requests: it is a FIFO, not a regular file")) << log;
}

}  // namespace
