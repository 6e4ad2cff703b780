// The stand-in server itself, seen from its clients over TLS on loopback: one request listener
// serves every open session of the main daemon role on one thread, one transaction at a time,
// and refuses a service the role does not offer. One PKI, one client host (501) and one main
// daemon (900), killed when the test ends.
#include <dirent.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "pki.h"
#include "standinclient.h"
#include "netsupport.h"
#include "testsupport.h"
#include "yb_env.h"
#include "yb_list.h"
#include "yb_log.h"
#include "yb_mem.h"
#include "yb_net.h"
#include "yb_sess.h"
#include "yb_trans.h"
#include "yb_xerror.h"

namespace {

using kt::drop;

// A TLS session to the main daemon with its service started, presenting this host's
// certificate; null on failure.
PSESS open_session(int port, const char* service = "serv_transcore") {
    PSESS s = yb_session_open(0, 900, nullptr, "127.0.0.1", port, nullptr, nullptr,
                              YB_CONN_SSL | YB_CONN_SSL_CLIENT);
    if (!s) return nullptr;
    s->pconn->timer = 10;
    if (!yb_session_start_service(s, service)) drop(s);
    return s;
}

using kt::grpd_hostname;

TEST(Standin, OneListenerServesEverySessionAndRefusesOtherServices) {
    kt::TempDir root;
    mkdir((root / "pki").c_str(), 0700);
    kt::Pki pki(root / "pki");
    const std::string client = root / "client", state = root / "main";
    pki.install_host(client, "501");
    pki.install_host(state, "900");
    {
        yb_list* groups = yb_list_newlist();
        for (const char* id : {"7", "8"}) {
            PELEM e = yb_list_newelem();
            yb_list_addprop(e, "GROUPID", id);
            yb_list_addprop(e, "GRPDAEMON_HOSTNAME", (std::string("gd") + id).c_str());
            yb_list_insertelem(groups, e);
        }
        ASSERT_EQ(1, yb_list_write((state + "/groups").c_str(), groups));
        yb_list_del(groups);
    }
    kt::Child server({kt::program("standin"), "--state", state, "--port", "0", "--hostid", "900",
                      "--security", state + "/security", "--role", "main", "--lifetime", "120"});
    std::string line = server.read_line();
    ASSERT_EQ(0u, line.rfind("READY ", 0)) << line;
    const int port = atoi(line.c_str() + 6);

    const char* level = getenv("YB_TEST_LEVEL");
    yb_log_init(client.c_str(), "test_standin", level ? atoi(level) : 0, 1);
    init_xerror();
    set_app_dir(client.c_str());
    ASSERT_EQ(1,
              init_network_with_ssl(501, 7, nullptr, "client.pem", "ca_list.pem", "dhparam.pem"));

    const int idle_threads = kt::proc_entries(server.pid(), "task");
    ASSERT_GT(idle_threads, 0);
    std::vector<PSESS> sessions;
    for (int i = 0; i < 3; ++i) {
        sessions.push_back(open_session(port));
        ASSERT_NE(nullptr, sessions.back()) << i;
    }
    // Transactions in turn on sessions that all stay open.
    for (int round = 0; round < 2; ++round) {
        for (size_t i = 0; i < sessions.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(i % 2 ? "gd8" : "gd7", grpd_hostname(sessions[i], i % 2 ? 8 : 7));
        }
    }
    // No thread per connection: the listener's thread serves them all.
    EXPECT_EQ(idle_threads, kt::proc_entries(server.pid(), "task"));

    EXPECT_EQ(nullptr, open_session(port, "serv_transmaster"));
    // A closed session leaves the others served.
    drop(sessions[1]);
    EXPECT_EQ("gd7", grpd_hostname(sessions[0], 7));
    EXPECT_EQ("gd8", grpd_hostname(sessions[2], 8));
    for (PSESS& s : sessions) drop(s);
}

}  // namespace
