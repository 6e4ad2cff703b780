// The group role's "serv_task", seen from a host that plays linkwright with library calls:
// START_TASK on "serv_task", the service closed on this side, the group daemon's service request
// awaited on the same session and the session handed to stubwright as filewright. A small
// folder's backup then gives the exact DORV_BKP_EXEC sequence in the stub's record, and the
// task is done; START_TASK is refused for a second start, a wrong ticket and another host. A
// restore follows, then a backup whose worker also gets a peer session, on which it asks a
// second stub (vaultwright) for STUB_INFO first, and a copy. A table runs the migrate and local
// drivers the same way, and gadgetwright is seen to acknowledge its service and close.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "groupscene.h"
#include "netsupport.h"
#include "pki.h"
#include "testsupport.h"
#include "yb_env.h"
#include "yb_fork.h"
#include "yb_log.h"
#include "yb_mem.h"
#include "yb_net.h"
#include "yb_sess.h"
#include "yb_trans.h"
#include "yb_xerror.h"

namespace {

using kt::admin;
using kt::drop;

struct Answer {
    std::vector<std::string> values;  // TYPE:VALUE
};

std::string show_value(void* v, int t) {
    switch (t) {
        case YB_INT4:
            return "i4:" + std::to_string(*static_cast<int32_t*>(v));
        case YB_PCHAR:
            return std::string("s:") + static_cast<char*>(v);
        default:
            return "t" + std::to_string(t);
    }
}

// A TLS session of this host to a loopback port where host peer listens, its waits bounded;
// null on failure.
PSESS open_host_session(int port, uint32_t peer) {
    PSESS s = yb_session_open(0, peer, nullptr, "127.0.0.1", port, nullptr, nullptr,
                              YB_CONN_SSL | YB_CONN_SSL_CLIENT);
    if (s) s->pconn->timer = 20;
    return s;
}

// START_TASK on a new "serv_task" session (final_host 0: a local task, sent without it); the
// session stays open in *out when given.
std::vector<std::string> start_task(int port, uint32_t task, int32_t ticket, uint32_t final_host,
                                    PSESS* out = nullptr) {
    PSESS s = open_host_session(port, 901);
    if (!s) return {"(no session)"};
    if (!yb_session_start_service(s, "serv_task")) {
        drop(s);
        return {"(no service)"};
    }
    void* v[3] = {&task, &ticket, &final_host};
    int ty[3] = {YB_UINT4, YB_INT4, YB_UINT4};
    PTRANS t = yb_trans_send(s, "START_TASK", 1, final_host ? 3 : 2, v, ty, 1);
    std::vector<std::string> got;
    if (t) {
        int last = 0;
        yb_trans_args row;
        if (row.read(t, &last, 4))
            for (int i = 0; i < row.count; ++i)
                got.push_back(show_value(row.values[i], row.types[i]));
        yb_trans_close(t);
    }
    if (out)
        *out = s;
    else
        drop(s);
    return got;
}

std::string field(const std::string& show, const std::string& name) {
    std::istringstream in(show);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(name + "=", 0) == 0) return line.substr(name.size() + 1);
    return "";
}

// The task's state once it is done or failed, or the last state seen after seconds.
std::string wait_end(const std::string& db, const std::string& id, int seconds = 30) {
    std::string state;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (state != "done" && state != "failed" && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        state = field(admin(db, {"task", "show", id}), "STATE");
    }
    return state;
}

// As linkwright: START_TASK, "serv_task" closed on this side, one service request awaited on
// the same session and handed to stubwright as filewright. "" once handed, else what failed.
std::string hand_task(int port, const std::string& id, int32_t ticket, uint32_t final_host,
                      PSESS peer = nullptr, const char* service = "serv_fs",
                      const char* worker = "filewright") {
    PSESS s = nullptr;
    std::vector<std::string> got =
        start_task(port, static_cast<uint32_t>(std::stoul(id)), ticket, final_host, &s);
    if (got != std::vector<std::string>{"i4:0", "s:Task started"} || !s) {
        drop(s);
        return "START_TASK refused";
    }
    if (!yb_session_close_service(s) || !yb_session_wait_service(s, nullptr, 0))
        return "no service";
    if (!s->service || std::string(s->service) != service) {
        drop(s);
        return "service " + std::string(s->service ? s->service : "?");
    }
    const std::string stub = kt::program("stubwright");
    std::vector<std::string> a = {worker, "7", "0"};
    std::vector<char*> argv;
    for (auto& x : a) argv.push_back(x.data());
    argv.push_back(nullptr);
    // With a peer session, as in initiator mode: the peer session first, the group daemon's
    // (the serving one) second.
    if ((peer ? forkserv2(peer, s, stub.c_str(), argv.data(), static_cast<int>(argv.size()), 0, 0)
              : forkserv(s, stub.c_str(), argv.data(), static_cast<int>(argv.size()), 0, 0)) <= 0) {
        drop(s);
        return "forkserv failed";
    }
    for (PSESS x : {s, peer}) {
        if (x) x->pconn->options |= YB_CONN_NO_CLOSE;
    }
    drop(s);
    return "";
}

// hand_task, then the task's end awaited: its final state, or what failed.
std::string run_task(int port, const std::string& db, const std::string& id, int32_t ticket,
                     uint32_t final_host, PSESS peer = nullptr, const char* service = "serv_fs",
                     const char* worker = "filewright") {
    const std::string failed = hand_task(port, id, ticket, final_host, peer, service, worker);
    return failed.empty() ? wait_end(db, id) : failed;
}

// The pids of the processes whose command line holds every one of words.
std::vector<int> pids_with(const std::vector<std::string>& words) {
    std::vector<int> out;
    for (const auto& e : std::filesystem::directory_iterator("/proc")) {
        const std::string name = e.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::string cmd = kt::read_file(e.path() / "cmdline");
        bool all = !cmd.empty();
        for (const std::string& w : words) all = all && cmd.find(w) != std::string::npos;
        if (all) out.push_back(std::stoi(name));
    }
    return out;
}

// The pid of the last line of a stub's record once it has more than lines lines; 0 when it
// does not within 20 s.
int next_recorded_pid(const std::string& file, size_t lines) {
    for (int i = 0; i < 400; ++i) {
        std::istringstream in(kt::read_file(file));
        std::vector<std::string> all;
        for (std::string l; std::getline(in, l);) all.push_back(l);
        if (all.size() > lines) return std::atoi(all.back().c_str());
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return 0;
}

size_t line_count(const std::string& file) {
    const std::string text = kt::read_file(file);
    return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

// A host node on a loopback listener: one session accepted, its service taken and the session
// handed to stubwright under the argument vector args. Joined when it goes.
struct StubNode {
    kt::Listener listener;
    std::thread thread;
    explicit StubNode(std::vector<std::string> args) {
        thread = std::thread([this, args] {
            PSESS p = listener.accept_session(YB_CONN_SSL | YB_CONN_SSL_SERVER);
            char svc[YB_SESS_SERVICE_BUFSZ] = {};
            if (p && yb_session_provide_service(p, svc)) {
                std::vector<std::string> va = args;
                std::vector<char*> vv;
                for (auto& x : va) vv.push_back(x.data());
                vv.push_back(nullptr);
                if (forkserv(p, kt::program("stubwright").c_str(), vv.data(),
                             static_cast<int>(vv.size()), 0, 0) > 0)
                    p->pconn->options |= YB_CONN_NO_CLOSE;
            }
            if (p) drop(p);
            yb_conn_thread_close();
        });
    }
    ~StubNode() {
        shutdown(listener.fd, SHUT_RDWR);  // an accept still waiting ends
        thread.join();
    }
};

std::string trim(std::string t) {
    while (!t.empty() && t.back() == '\n') t.pop_back();
    return t;
}

// The scene: hosts 501 (this process, installed in host) and 502, group 7, storage 11 on 502,
// the group daemon started; a small folder data (x, b/y and a link) to back up; the stubs'
// records in stubs.
class GroupTask : public ::testing::Test {
protected:
    void SetUp() override {
        mkdir((root / "pki").c_str(), 0700);
        kt::Pki pki(root / "pki");
        pki.install_host(gd, "901");
        pki.install_host(host, "501");
        pki.install_host(root / "host502", "502");
        kt::mkdirs(data + "/b");
        kt::mkdirs(stubs);
        kt::write_file(data + "/x", "content of x");
        kt::write_file(data + "/b/y", "content of y");
        ASSERT_EQ(0, symlink("/etc", (data + "/l").c_str()));
        admin(db, {"host", "add", "501"});
        admin(db, {"host", "add", "502"});
        admin(db, {"group", "add", "7", "NAME=Seven", "MEMBERS=501,502"});
        admin(db, {"storage", "add", "11", "7", "502", "PATH=" + root / "store", "TOTALSPACE=100"});
        admin(db, {"host", "install", "501", host});
        port = kt::start_group(&server, gd, db);
        ASSERT_GT(port, 0);
        ASSERT_TRUE(kt::become_host(host, "test_task"));
        setenv("KELNODIR", host.c_str(), 1);
        setenv("KELNO_STUB_DIR", stubs.c_str(), 1);
    }
    void TearDown() override { yb_trans_freeall(); }

    // `standin admin task ...`: the new task's id.
    std::string new_task(std::vector<std::string> args) {
        args.insert(args.begin(), "task");
        return trim(admin(db, args));
    }
    int32_t ticket_of(const std::string& id) {
        return std::stoi(field(admin(db, {"task", "show", id}), "TICKET"));
    }

    kt::TempDir root;
    const std::string db = root / "standin.db", gd = root / "gd", host = root / "host501";
    const std::string data = root / "data", stubs = root / "stubs";
    std::unique_ptr<kt::Child> server;
    int port = 0;
};

TEST_F(GroupTask, BackupAndRestoreDrivenThroughTheHandedOverSession) {
    const std::string id = new_task({"backup", "7", "501:" + data, "11"});
    const uint32_t task = static_cast<uint32_t>(std::stoul(id));
    const int32_t ticket = ticket_of(id);

    EXPECT_EQ((std::vector<std::string>{"i4:5", "i4:101", "s:Invalid task"}),
              start_task(port, task, ticket + 1, 502))
        << "wrong ticket";
    EXPECT_EQ((std::vector<std::string>{"i4:5", "i4:101", "s:Invalid task"}),
              start_task(port, task, ticket, 501))
        << "wrong final host";

    const std::string state = run_task(port, db, id, ticket, 502);
    EXPECT_EQ("done", state);
    EXPECT_EQ((std::vector<std::string>{"i4:5", "i4:101", "s:Invalid task"}),
              start_task(port, task, ticket, 502))
        << "a task starts once";

    // The stub's record: parents first, a folder once (flag 1), a file twice (2 then 1), the
    // link once (2), answered as skipped. The round's numbers are given before its first block
    // is sent: the link's two (its cosmetic block never sent) lose their records, not their
    // place in the round.
    std::istringstream rec(kt::read_file(stubs + "/filewright.trans"));
    std::vector<std::string> got;
    std::string line;
    while (std::getline(rec, line)) {
        std::vector<std::string> f;
        std::istringstream cols(line);
        std::string c;
        while (std::getline(cols, c, '\t')) f.push_back(c);
        ASSERT_EQ(7u, f.size()) << line;
        got.push_back(f[1] + " " + f[2] + " " + f[3] + " " + f[4] + " " + f[5]);
    }
    const std::string d = data;
    EXPECT_EQ((std::vector<std::string>{
                  "DORV_BKP_EXEC u4:11 s:" + d + " u4:1 u2:1",
                  "DORV_BKP_EXEC u4:11 s:" + d + "/b u4:2 u2:1",
                  "DORV_BKP_EXEC u4:11 s:" + d + "/b/y u4:3 u2:2",
                  "DORV_BKP_EXEC u4:11 s:" + d + "/b/y u4:4 u2:1",
                  "DORV_BKP_EXEC u4:11 s:" + d + "/l u4:5 u2:2",
                  "DORV_BKP_EXEC u4:11 s:" + d + "/x u4:7 u2:2",
                  "DORV_BKP_EXEC u4:11 s:" + d + "/x u4:8 u2:1",
              }),
              got);
    const std::string shown = admin(db, {"task", "show", id});
    EXPECT_NE(std::string::npos,
              shown.find("ANSWER 5 DORV_BKP_EXEC i4:5\ti4:27\ts:The component '" + d +
                         "/l' is a symbolic link: links are not backed up\n"))
        << shown;
    EXPECT_NE(std::string::npos, shown.find("ANSWER 7 DORV_BKP_EXEC i4:0\tl:\ts:stub")) << shown;

    // A restore of the same storage: one DORV_RST_EXEC over the components backed up.
    std::string rid = new_task({"restore", "7", "501", "11", "REDIR=/restored"});
    EXPECT_EQ("done", run_task(port, db, rid, ticket_of(rid), 502));
    std::string last, l;
    std::istringstream rec2(kt::read_file(stubs + "/filewright.trans"));
    while (std::getline(rec2, l)) last = l;
    EXPECT_NE(std::string::npos, last.find("\tDORV_RST_EXEC\tl:;STORAGEID=11,MODE_TIME=")) << last;
    EXPECT_NE(std::string::npos, last.find(",CPNTNAME=" + d +
                                           "/x,REDIR_PATH=/restored,CPNTTYPE=1,CONTENT_SNID=7,"
                                           "STAT_SNID=8"))
        << last;
    EXPECT_NE(std::string::npos, last.find(",CPNTNAME=" + d +
                                           "/b,REDIR_PATH=/restored,CPNTTYPE=2,"
                                           "STAT_SNID=2;"))
        << last;
    EXPECT_EQ(std::string::npos, last.find(",CPNTNAME=" + d + "/l,")) << "the skipped link";

    // Two sessions: the stub first starts "serv_sn" on the peer session, where another stub
    // (vaultwright) answers STUB_INFO, then serves the group daemon on the second. The second
    // backup of the folder sends only what changed since the first: b/y and its folder b, not
    // the folder itself nor x; the link, found again, is sent again to be reported.
    StubNode node({"vaultwright", "7", "1"});
    PSESS peer = open_host_session(node.listener.port, 501);
    ASSERT_NE(nullptr, peer);
    kt::write_file(d + "/b/y", "content of y, changed");
    const timespec later[2] = {{2000000000, 0}, {2000000000, 0}};
    ASSERT_EQ(0, utimensat(AT_FDCWD, (d + "/b").c_str(), later, 0));
    const size_t before = kt::read_file(stubs + "/filewright.trans").size();
    std::string bid = new_task({"backup", "7", "501:" + d, "11"});
    // The storage's check, queued with the backup, is its host's; no host 502 runs here.
    admin(db, {"care", "checked", "11"});
    EXPECT_EQ("done", run_task(port, db, bid, ticket_of(bid), 502, peer));
    drop(peer);
    std::string rec3 = kt::read_file(stubs + "/filewright.trans");
    EXPECT_NE(std::string::npos,
              rec3.find("\tPEER_STUB_INFO\ti4:0\tl:ARG0=vaultwright,ARG1=7,ARG2=1\tu4:"))
        << rec3;
    // Each block sent: its path, snid and flag (the time is the scan's).
    std::vector<std::string> sent;
    std::istringstream added(rec3.substr(before));
    for (std::string l3; std::getline(added, l3);) {
        if (l3.find("\tDORV_BKP_EXEC\t") == std::string::npos) continue;
        l3 = l3.substr(l3.find('\t'));
        sent.push_back(l3.substr(0, l3.rfind('\t')));
    }
    EXPECT_EQ((std::vector<std::string>{"\tDORV_BKP_EXEC\tu4:11\ts:" + d + "/b\tu4:9\tu2:1",
                                        "\tDORV_BKP_EXEC\tu4:11\ts:" + d + "/b/y\tu4:10\tu2:2",
                                        "\tDORV_BKP_EXEC\tu4:11\ts:" + d + "/b/y\tu4:11\tu2:1",
                                        "\tDORV_BKP_EXEC\tu4:11\ts:" + d + "/l\tu4:12\tu2:2"}),
              sent);
    EXPECT_NE(std::string::npos,
              kt::read_file(stubs + "/vaultwright.runs").find("\tvaultwright\t7\t1"));

    // A copy from storage 12 (this host) to 11: one DORV_CPY_BLOCK on "serv_sn" over the
    // source's blocks, with new snids of the destination (after 13, the link's times-and-mode
    // block planned in the last backup's round and never sent: its number is not given again).
    admin(db, {"storage", "add", "12", "7", "501", "PATH=" + root / "store12", "TOTALSPACE=100"});
    std::string b12 = new_task({"backup", "7", "501:" + d + "/b", "12"});
    EXPECT_EQ("done", run_task(port, db, b12, ticket_of(b12), 501));
    std::string cp = new_task({"copy", "7", "12", "11"});
    EXPECT_EQ("done", run_task(port, db, cp, ticket_of(cp), 502, nullptr, "serv_sn", "vaultwright"));
    std::string rec4 = kt::read_file(stubs + "/vaultwright.trans");
    EXPECT_NE(std::string::npos,
              rec4.find("\tDORV_CPY_BLOCK\tl:;SRC_STORAGEID=12,DST_STORAGEID=11,SRC_SNID=1,"
                        "DST_SNID=14;SRC_STORAGEID=12,DST_STORAGEID=11,SRC_SNID=2,DST_SNID=15;"
                        "SRC_STORAGEID=12,DST_STORAGEID=11,SRC_SNID=3,DST_SNID=16\n"))
        << rec4;
}

// The driver runs apart from START_TASK's request, bounded by its worker's life: with
// --peer-wait 2 it asks for a keep-alive every 2 s and gives a silent worker up after 6 s. A
// worker busy for longer (its keep-alives come) is waited for; a stopped one (nothing comes)
// fails its task within the bound; a driver killed while it waits leaves no task open, and the
// block whose answer never came is not in the next restore's list.
TEST_F(GroupTask, TheDriverWaitsForItsWorkerWhileItLives) {
    std::unique_ptr<kt::Child> quick;
    const int qport = kt::start_group(&quick, gd, db, {"--peer-wait", "2"});
    ASSERT_GT(qport, 0);
    for (const char* sid : {"12", "13"})
        admin(db, {"storage", "add", sid, "7", "502", "PATH=" + root / "store", "TOTALSPACE=100"});
    const std::string trans = stubs + "/filewright.trans";
    using Clock = std::chrono::steady_clock;
    auto seconds_since = [](Clock::time_point t) {
        return std::chrono::duration<double>(Clock::now() - t).count();
    };

    setenv("KELNO_STUB_ANSWER_DELAY", "DORV_BKP_EXEC:10", 1);
    const std::string busy = new_task({"backup", "7", "501:" + data + "/b", "11"});
    auto start = Clock::now();
    EXPECT_EQ("done", run_task(qport, db, busy, ticket_of(busy), 502)) << "a busy worker";
    EXPECT_GE(seconds_since(start), 10.0);

    const std::string stopped = new_task({"backup", "7", "501:" + data + "/b", "12"});
    size_t lines = line_count(trans);
    ASSERT_EQ("", hand_task(qport, stopped, ticket_of(stopped), 502));
    const int stub = next_recorded_pid(trans, lines);
    ASSERT_GT(stub, 0);
    kill(stub, SIGSTOP);
    start = Clock::now();
    EXPECT_EQ("failed", wait_end(db, stopped, 20)) << "a stopped worker";
    EXPECT_LT(seconds_since(start), 12.0);
    kill(stub, SIGCONT);
    kill(stub, SIGTERM);

    setenv("KELNO_STUB_ANSWER_DELAY", "DORV_BKP_EXEC:60", 1);
    const std::string killed = new_task({"backup", "7", "501:" + data + "/b", "13"});
    lines = line_count(trans);
    ASSERT_EQ("", hand_task(qport, killed, ticket_of(killed), 502));
    const int worker = next_recorded_pid(trans, lines);
    ASSERT_GT(worker, 0);
    const std::vector<int> drivers = pids_with({"--session-child", "serv_task", db});
    ASSERT_EQ(1u, drivers.size());
    kill(drivers[0], SIGKILL);
    start = Clock::now();
    EXPECT_EQ("failed", wait_end(db, killed, 10)) << "a killed driver";
    EXPECT_LT(seconds_since(start), 5.0);
    kill(worker, SIGTERM);
    unsetenv("KELNO_STUB_ANSWER_DELAY");

    const std::string rid = new_task({"restore", "7", "501", "13"});
    EXPECT_EQ("done", run_task(qport, db, rid, ticket_of(rid), 502));
    std::istringstream rec(kt::read_file(trans));
    std::string last;
    for (std::string l; std::getline(rec, l);) last = l;
    EXPECT_NE(std::string::npos, last.find("\tDORV_RST_EXEC\t")) << last;
    EXPECT_EQ(std::string::npos, last.find("CPNTNAME=")) << "the unanswered block: " << last;
}

// The migrate driver (a DORV_CPY_BLOCK on "serv_sn" over the source storage's blocks, which
// then belong to the destination, then a DORV_RM_FILE of the source blocks the answer says
// copied) and the local-task driver (the task's service requested, then the session closed),
// each case run as linkwright would; what the worker recorded is compared.
TEST_F(GroupTask, MigrateAndLocalDrivers) {
    admin(db, {"storage", "add", "12", "7", "501", "PATH=" + root / "store12", "TOTALSPACE=100"});
    const std::string b12 = new_task({"backup", "7", "501:" + data + "/b", "12"});
    ASSERT_EQ("done", run_task(port, db, b12, ticket_of(b12), 501));

    const std::string cpy = "\tDORV_CPY_BLOCK\t", rm = "\tDORV_RM_FILE\t";
    struct Case {
        const char* what;
        std::vector<std::string> task;
        uint32_t final_host;  // 0: a local task
        const char* service;
        const char* worker;
        std::string recorded;  // the lines the worker added to <worker>.trans, without the pid
    } cases[] = {
        {"migrate: the source's blocks, new snids of the destination",
         {"migrate", "7", "12", "11"}, 502, "serv_sn", "vaultwright",
         cpy + "l:;SRC_STORAGEID=12,DST_STORAGEID=11,SRC_SNID=1,DST_SNID=1;"
               "SRC_STORAGEID=12,DST_STORAGEID=11,SRC_SNID=2,DST_SNID=2;"
               "SRC_STORAGEID=12,DST_STORAGEID=11,SRC_SNID=3,DST_SNID=3\n" +
             rm + "l:;SNID=1,STORAGEID=12;SNID=2,STORAGEID=12;SNID=3,STORAGEID=12\n"},
        {"migrate again: the blocks moved, the source has none left, nothing is sent",
         {"migrate", "7", "12", "11"}, 502, "serv_sn", "vaultwright", ""},
        {"local: its service, then the end", {"local", "7", "501", "5", "serv_fs"}, 0, "serv_fs",
         "filewright", ""},
        {"local under gadgetwright", {"local", "7", "501", "6", "serv_gadget"}, 0, "serv_gadget",
         "gadgetwright", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string file = stubs + "/" + c.worker + ".trans";
        const size_t before = kt::read_file(file).size();
        const std::string id = new_task(c.task);
        EXPECT_EQ("done",
                  run_task(port, db, id, ticket_of(id), c.final_host, nullptr, c.service, c.worker));
        std::string added = kt::read_file(file).substr(before), lines;
        std::istringstream in(added);
        for (std::string line; std::getline(in, line);)
            lines += line.substr(line.find('\t')) + "\n";
        EXPECT_EQ(c.recorded, lines);
    }
    // A local task is started without FINAL_HOSTID, and by its host only.
    const std::string local = new_task({"local", "7", "502", "5", "serv_fs"});
    EXPECT_EQ((std::vector<std::string>{"i4:5", "i4:101", "s:Invalid task"}),
              start_task(port, static_cast<uint32_t>(std::stoul(local)), ticket_of(local), 0))
        << "another host's local task";
}

// gadgetwright acknowledges its service and closes the session without serving a transaction.
TEST_F(GroupTask, GadgetwrightAcknowledgesItsServiceAndCloses) {
    StubNode node({"gadgetwright", "7", "0"});
    PSESS s = open_host_session(node.listener.port, 501);
    ASSERT_NE(nullptr, s);
    EXPECT_TRUE(yb_session_start_service(s, "serv_gadget")) << "acknowledged";
    PTRANS t = yb_trans_send(s, "STUB_INFO", 1, 0, nullptr, nullptr, 1);
    int last = 0;
    yb_trans_args row;
    EXPECT_FALSE(t && row.read(t, &last, 8)) << "no transaction served";
    if (t) yb_trans_close(t);
    // The stub ended the session itself (a stub that kept it would leave it open until the
    // read timed out).
    EXPECT_EQ(SESS_CLOSED, s->status);
    drop(s);
    EXPECT_NE(std::string::npos,
              kt::read_file(stubs + "/gadgetwright.runs").find("\tgadgetwright\t7\t0\n"));
}

}  // namespace
