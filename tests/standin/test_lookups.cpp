// The client lookups against the stand-in servers over TLS on loopback: the group-daemon lookup
// at the main daemon (host certificate and user login), its cache file, and the peer lookup at
// the rendezvous server. One PKI, one client host (501), one main daemon (900) and one
// rendezvous server (901) per test program; the servers are killed when the program ends.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "clientcommon.h"
#include "dv_common.h"
#include "dv_net.h"
#include "listsupport.h"
#include "pki.h"
#include "testsupport.h"
#include "yb_env.h"
#include "yb_list.h"
#include "yb_log.h"
#include "yb_mem.h"
#include "yb_net.h"
#include "yb_xerror.h"

namespace {

using kt::Elem;
using kt::List;

// Runs argv with input on its standard input; its exit status.
int run_with_input(const std::vector<std::string>& argv, const std::string& input) {
    // A pipe carries the input: the parent keeps the write end and the child reads the other end
    // as its standard input. The result is the child's exit code, or -1 when the pipe cannot be
    // made or the child did not exit normally.
    int fds[2];
    if (pipe(fds) != 0) return -1;
    pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[0], 0);
        close(fds[0]);
        // The child must drop its own copy of the write end too, or it would never see end of file
        // on its standard input.
        close(fds[1]);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        // Reached only when execv failed. _exit leaves without running the exit handlers or
        // flushing the stdio buffers that fork copied from the test program.
        _exit(127);
    }
    close(fds[0]);
    if (write(fds[1], input.data(), input.size()) < 0) {
    }
    // Closing the last write end is what gives the child its end of file. It has to come before
    // waitpid, since a child that reads to the end would otherwise wait for this process while
    // this process waits for it.
    close(fds[1]);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Each inner vector is one element, flat as name, value, name, value; a last name without a value
// is left out. The ASSERT returns from this helper only, so a caller carries on after a failed
// write.
void write_list(const std::string& path, const std::vector<std::vector<std::string>>& elems) {
    List list(yb_list_newlist());
    for (const auto& props : elems) {
        PELEM e = yb_list_newelem();
        for (size_t i = 0; i + 1 < props.size(); i += 2)
            yb_list_addprop(e, props[i].c_str(), props[i + 1].c_str());
        yb_list_insertelem(list.get(), e);
    }
    ASSERT_EQ(1, yb_list_write(path.c_str(), list.get()));
}

// The last request a stand-in recorded.
std::string last_request_prop(const std::string& state, const char* name) {
    // The file is read anew on each call, so a test sees the request it has just caused. "(none)"
    // means no readable file or no element, "(absent)" an element without that property. The
    // returned string is a copy made before the list goes away.
    List list(yb_list_newlist());
    if (!yb_list_read((state + "/requests").c_str(), list.get()) || !list->ptail) return "(none)";
    const char* v = yb_list_getprop(list->ptail, name);
    return v ? v : "(absent)";
}

class World {
public:
    // The steps depend on each other: the PKI comes before the hosts it equips, and both servers
    // must be up before the daemon file can name the main one's port. The groups and peers are
    // written after the servers report ready, so the tests rely on them being picked up later than
    // startup.
    World() {
        mkdir((root_ / "pki").c_str(), 0700);
        pki_ = std::make_unique<kt::Pki>(root_ / "pki");
        client_ = root_ / "client";
        pki_->install_host(client_, "501");
        mkdir((client_ + "/conf").c_str(), 0700);
        main_ = start("main", "900");
        rdvs_ = start("rendezvous", "901");

        // Only group 7 has EXTRA, a property that should survive the lookup but not the cache
        // file.
        write_list(main_state() + "/groups",
                   {{"GROUPID", "7", "GRPDAEMON_HOSTID", "3007", "GRPDAEMON_HOSTNAME",
                     "gd7.example", "GRPDAEMON_PORT", "4007", "EXTRA", "x"},
                    {"GROUPID", "8", "GRPDAEMON_HOSTID", "3008", "GRPDAEMON_HOSTNAME",
                     "gd8.example", "GRPDAEMON_PORT", "4008"}});
        write_list(rdvs_state() + "/peers",
                   {{"TASKID", "55", "HOSTID", "501", "PEER_PUBLIC_IP", "198.51.100.4",
                     "PEER_PUBLIC_PORT", "40001", "PEER_HOSTID", "502", "NAT_PROFILE", "3"}});
        // The password goes in through standard input, not the argument list. A failure here is
        // reported with EXPECT because ASSERT returns from the function, which a constructor does
        // not allow.
        EXPECT_EQ(0, run_with_input({kt::program("standin"), "--state", main_state(), "--add-user",
                                     "alice@example.com"},
                                    "wonderland\n"));

        // This process is host 501 of group 7, with the main daemon's address in its files.
        setenv("KELNODIR", client_.c_str(), 1);
        dorv_app_dir();
        // The file deliberately mixes a comment line, "NAME=value" and "NAME value", so a lookup
        // that finds the daemon has coped with all three forms.
        kt::write_file(client_ + "/security/daemon",
                       "# main daemon\nDAEMON_HOSTID=900\nDAEMON_HOSTNAME 127.0.0.1\nDAEMON_PORT=" +
                           std::to_string(main_port_) + "\n");
        const char* level = getenv("YB_TEST_LEVEL");
        yb_log_init(client_.c_str(), "test_lookups", level ? atoi(level) : 0, 1);
        init_xerror();
        // The network is set up only if both servers gave a port. Its host id, 501, has to match
        // the certificate installed in the client folder above.
        ready_ = main_port_ > 0 && rdvs_port_ > 0 &&
                 init_network_with_ssl(501, 7, nullptr, "client.pem", "ca_list.pem", "dhparam.pem");
    }
    bool ready() const { return ready_; }
    std::string main_state() const { return root_ / "main"; }
    std::string rdvs_state() const { return root_ / "rendezvous"; }
    int rdvs_port() const { return rdvs_port_; }
    const std::string& client() const { return client_; }

private:
    // Starts one server and records its port in main_port_ or rdvs_port_ by role. With "--port 0"
    // the port is not known beforehand, so the server's first output line is awaited and read for
    // it.
    std::unique_ptr<kt::Child> start(const char* role, const char* hostid) {
        std::string state = root_ / role;
        pki_->install_host(state, hostid);
        auto child = std::make_unique<kt::Child>(std::vector<std::string>{
            kt::program("standin"), "--state", state, "--port", "0", "--hostid", hostid,
            "--security", state + "/security", "--role", role, "--lifetime", "300"});
        std::string line = child->read_line();
        // A line "READY 41234" gives 41234, the text after the six characters of "READY ". Any
        // other line gives 0, which keeps ready_ false and stops each test at its first ASSERT.
        int port = line.rfind("READY ", 0) == 0 ? atoi(line.c_str() + 6) : 0;
        (std::string(role) == "main" ? main_port_ : rdvs_port_) = port;
        return child;
    }

    // Members are destroyed in reverse order, so the two children go before the folder that holds
    // their state. Keep root_ first.
    kt::TempDir root_;
    std::unique_ptr<kt::Pki> pki_;
    std::string client_;
    int main_port_ = 0, rdvs_port_ = 0;
    std::unique_ptr<kt::Child> main_, rdvs_;
    bool ready_ = false;
};

// Built by the first test that asks and then shared, so the tests also share the servers' request
// records. That is why they look at the last request only.
World& world() {
    static World w;
    return w;
}

// The -1 start value keeps a call that stores nothing from passing for a real code.
int top_error() {
    int code = -1;
    xerror_get_code_default(&code);
    return code;
}

TEST(MainDaemon, GroupDaemonByHostCertificateThenCached) {
    ASSERT_TRUE(world().ready());
    Elem grpd(dorv_get_grpd_from_daemon(7, nullptr, nullptr));
    ASSERT_TRUE(grpd);
    EXPECT_STREQ("7", yb_list_getprop(grpd.get(), "GROUPID"));
    EXPECT_STREQ("3007", yb_list_getprop(grpd.get(), "GRPDAEMON_HOSTID"));
    EXPECT_STREQ("gd7.example", yb_list_getprop(grpd.get(), "GRPDAEMON_HOSTNAME"));
    EXPECT_STREQ("4007", yb_list_getprop(grpd.get(), "GRPDAEMON_PORT"));
    EXPECT_STREQ("x", yb_list_getprop(grpd.get(), "EXTRA"));
    // The server saw this host's certificate and no login.
    EXPECT_EQ("501", last_request_prop(world().main_state(), "PEER_HOSTID"));
    EXPECT_EQ("unused", last_request_prop(world().main_state(), "USER"));

    // The cache keeps just the three properties needed to reach the group daemon, in a fixed order
    // that differs from the server's list; EXTRA is dropped, as the read back below confirms.
    ASSERT_EQ(1, dorv_set_grpd(7, grpd.get()));
    std::string cache = world().client() + "/security/groupid.7";
    EXPECT_EQ("GRPDAEMON_HOSTNAME=gd7.example\nGRPDAEMON_PORT=4007\nGRPDAEMON_HOSTID=3007\n",
              kt::read_file(cache));
    struct stat st;
    ASSERT_EQ(0, stat(cache.c_str(), &st));
    // The mask removes the file type bits from st_mode, leaving the permissions: read and write
    // for the owner alone.
    EXPECT_EQ(0600u, st.st_mode & 0777);

    Elem cached(dorv_get_grpd(7));
    ASSERT_TRUE(cached);
    EXPECT_STREQ("3007", yb_list_getprop(cached.get(), "GRPDAEMON_HOSTID"));
    EXPECT_STREQ("gd7.example", yb_list_getprop(cached.get(), "GRPDAEMON_HOSTNAME"));
    EXPECT_STREQ("4007", yb_list_getprop(cached.get(), "GRPDAEMON_PORT"));
    EXPECT_EQ(nullptr, yb_list_getprop(cached.get(), "EXTRA"));

    // A second lookup goes through the session kept by the first.
    Elem again(dorv_get_grpd_from_daemon(8, nullptr, nullptr));
    ASSERT_TRUE(again);
    EXPECT_STREQ("gd8.example", yb_list_getprop(again.get(), "GRPDAEMON_HOSTNAME"));
}

TEST(MainDaemon, InvalidGroupIsLeftOnTheErrorStack) {
    ASSERT_TRUE(world().ready());
    EXPECT_EQ(nullptr, dorv_get_grpd_from_daemon(99, nullptr, nullptr));
    EXPECT_EQ(KELNO_XERROR_INVALID_GROUP, top_error());
    // The refused request was recorded as well, which shows that the refusal came after the server
    // had read the group id.
    EXPECT_EQ("99", last_request_prop(world().main_state(), "GROUPID"));
}

TEST(MainDaemon, UserLogin) {
    ASSERT_TRUE(world().ready());
    Elem grpd(dorv_get_grpd_from_daemon(8, "alice@example.com", "wonderland"));
    ASSERT_TRUE(grpd);
    EXPECT_STREQ("3008", yb_list_getprop(grpd.get(), "GRPDAEMON_HOSTID"));
    // A user request carries no host certificate.
    EXPECT_EQ("0", last_request_prop(world().main_state(), "PEER_HOSTID"));
    EXPECT_EQ("alice@example.com", last_request_prop(world().main_state(), "USER"));

    // A wrong password for a known user and a known password for an unknown user must end in the
    // same code, so the caller cannot tell which part was wrong.
    for (auto [user, pass] : {std::pair{"alice@example.com", "wrong"},
                              std::pair{"mallory@example.com", "wonderland"}}) {
        SCOPED_TRACE(user);
        EXPECT_EQ(nullptr, dorv_get_grpd_from_daemon(8, user, pass));
        EXPECT_EQ(YB_CODE_KO, top_error());
    }
}

TEST(Rendezvous, PeerInfo) {
    ASSERT_TRUE(world().ready());
    ASSERT_EQ(1, setpref("LOCAL_IP_ADDRESS", "192.0.2.7"));
    ASSERT_EQ(40123, client_save_emergency_port(40123));
    // Mode 0 is expressed by leaving MODE out of the request; a mode of 2 is sent as the text "2".
    struct Case {
        uint32_t mode;
        const char* sent_mode;
    } cases[] = {{0, "(absent)"}, {2, "2"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        int localport = 0;
        yb_list* peer = nullptr;
        // localport is both input and output: 0 goes in, and the port really used comes back,
        // which must equal the LOCAL_PORT the server was told.
        PSESS s = get_peer_info(&localport, 901, "127.0.0.1", world().rdvs_port(), 7, 501, 55,
                                c.mode, &peer);
        ASSERT_NE(nullptr, s);
        // Takes ownership before the next ASSERT can return, so the list is released on that path
        // too.
        List owned(peer);
        ASSERT_TRUE(peer);
        EXPECT_GT(localport, 0);
        EXPECT_EQ(SESS_CONNECTED, s->status);
        EXPECT_STREQ("198.51.100.4", yb_list_getlprop(peer, "PEER_PUBLIC_IP"));
        EXPECT_STREQ("40001", yb_list_getlprop(peer, "PEER_PUBLIC_PORT"));
        EXPECT_STREQ("502", yb_list_getlprop(peer, "PEER_HOSTID"));
        // TASKID is in the server's stored record but is not part of what the client gets back.
        EXPECT_EQ(nullptr, yb_list_getlprop(peer, "TASKID"));

        const std::string state = world().rdvs_state();
        EXPECT_EQ("40123", last_request_prop(state, "EMERGENCY_PORT"));
        EXPECT_EQ("7", last_request_prop(state, "GROUPID"));
        EXPECT_EQ("501", last_request_prop(state, "HOSTID"));
        EXPECT_EQ("192.0.2.7", last_request_prop(state, "IPADDR"));
        EXPECT_EQ(std::to_string(localport), last_request_prop(state, "LOCAL_PORT"));
        EXPECT_EQ("55", last_request_prop(state, "TASKID"));
        EXPECT_EQ(c.sent_mode, last_request_prop(state, "MODE"));
        yb_session_free(s);
        yb_free(s);
    }
    // The preference belongs to the whole process, so it is removed before another test runs.
    unsetpref("LOCAL_IP_ADDRESS");
}

TEST(Rendezvous, Refusals) {
    ASSERT_TRUE(world().ready());
    // Each case changes one value of a lookup that works (501, 55, 901), so the refusal can be put
    // down to that value alone.
    struct Case {
        const char* label;
        uint32_t hostid, taskid, server_hostid;
    } cases[] = {
        {"unknown task", 501, 56, 901},
        {"host id other than the certificate's", 777, 55, 901},
        {"server with another host id", 501, 55, 900},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        kt::HeldPort held(0, true);  // the lookup binds it (SO_REUSEADDR) beside the hold
        int localport = held.port();
        // Kept apart because the call may overwrite localport.
        const int asked = localport;
        yb_list* peer = nullptr;
        EXPECT_EQ(nullptr, get_peer_info(&localport, c.server_hostid, "127.0.0.1",
                                         world().rdvs_port(), 7, c.hostid, c.taskid, 0, &peer));
        EXPECT_EQ(nullptr, peer);
        if (c.server_hostid == 901) {
            EXPECT_EQ(asked, localport);  // the port bound is reported
        }
    }
}

}  // namespace
