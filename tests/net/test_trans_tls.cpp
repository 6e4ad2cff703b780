// Transactions between two library processes under TLS: this test program is the client
// (its own installation, host 7002) and yb_probe trans-serve the server (host 7001), which
// serves each connection on its own thread. Covers the reuse of table sessions by
// yb_trans_exec2, the limit of 20 table sessions with its reclaiming, and two threads running
// transactions at the same time on separate sessions.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <barrier>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "pki.h"
#include "testsupport.h"
#include "yb_env.h"
#include "yb_log.h"
#include "yb_net.h"
#include "yb_ssl.h"
#include "yb_trans.h"
#include "yb_xerror.h"

namespace {

class TransTls : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        tmp_ = new kt::TempDir;
        std::string pkidir = *tmp_ / "pki";
        mkdir(pkidir.c_str(), 0700);
        kt::Pki pki(pkidir);
        pki.install_host(*tmp_ / "server", "7001");
        pki.install_host(*tmp_ / "client", "7002");
        const char* level = getenv("YB_TEST_LEVEL");
        yb_log_init(".", "test_trans_tls", level ? atoi(level) : 0, 0);
        init_xerror();
        std::string app = *tmp_ / "client";
        set_app_dir(app.c_str());
        ASSERT_EQ(
            1, init_network_with_ssl(7002, 1, nullptr, "client.pem", "ca_list.pem", "dhparam.pem"));
    }
    static void TearDownTestSuite() {
        delete tmp_;
        tmp_ = nullptr;
    }

    void SetUp() override {
        server_ = std::make_unique<kt::Child>(std::vector<std::string>{
            kt::program("yb_probe"), "trans-serve", "0", "7001", "1", "--tls",
            *tmp_ / "server/security", "--concurrent"});
        port_ = kt::ready_port(server_->read_line());
        ASSERT_GT(port_, 0);
    }
    void TearDown() override {
        yb_trans_freeall();
        server_.reset();
    }

    PTRANS exec(const char* user, const char* name, uint32_t arg, int options = YB_CONN_SSL) {
        void* values[] = {&arg};
        int types[] = {YB_UINT4};
        return yb_trans_exec2(7001, nullptr, "127.0.0.1", port_, "serv_probe", user, "secret",
                              options, name, 1, 1, values, types, 1);
    }
    // Reads rows until the last; their count, or -1 when a row was not as ROWS / PING sends it.
    static int read_all(PTRANS t, uint32_t ping_value = 0) {
        int rows = 0;
        for (;;) {
            yb_trans_args row;
            int last = 0;
            if (!row.read(t, &last, 4)) return -1;
            void** v = row.values;
            const int* ty = row.types;
            bool good;
            if (row.count == 1)
                good = ty[0] == YB_UINT4 && *static_cast<uint32_t*>(v[0]) == ping_value;
            else
                good = row.count == 2 && ty[0] == YB_INT4 &&
                       *static_cast<int32_t*>(v[0]) == rows + 1 && ty[1] == YB_PCHAR &&
                       std::string(static_cast<char*>(v[1])) == "row " + std::to_string(rows + 1);
            if (!good) return -1;
            ++rows;
            if (last) return rows;
        }
    }

    static kt::TempDir* tmp_;
    int port_ = 0;
    std::unique_ptr<kt::Child> server_;
};

kt::TempDir* TransTls::tmp_ = nullptr;

TEST_F(TransTls, TableSessionIsReusedAfterCloseNotAfterFree) {
    PTRANS t = exec("alice", "PING", 11);
    ASSERT_NE(nullptr, t);
    PSESS s = t->psess;
    int slot = s->sessnum;
    PCONN c = s->pconn;
    ASSERT_NE(nullptr, c);
    EXPECT_TRUE(c->options & YB_CONN_SSL);
    EXPECT_EQ(1, c->v_cert);
    EXPECT_EQ(7001u, c->hostid_r);
    EXPECT_EQ(1, read_all(t, 11));
    yb_trans_close(t);

    // A request that does not ask for TLS may take the TLS session.
    t = exec("alice", "ROWS", 3, 0);
    ASSERT_NE(nullptr, t);
    EXPECT_EQ(s, t->psess);
    EXPECT_EQ(c, t->psess->pconn);
    EXPECT_EQ(3, read_all(t));
    yb_trans_free(t);

    t = exec("alice", "PING", 12);
    ASSERT_NE(nullptr, t);
    EXPECT_EQ(1, read_all(t, 12));
    EXPECT_EQ(slot, t->psess->sessnum);  // a new session in the released slot
    EXPECT_NE(nullptr, t->psess->pconn);
    yb_trans_close(t);
}

// A user's login opens its session without presenting the host key; a later transaction that
// must present it (the peer takes the host from the certificate) gets a session of its own, and
// the user's next transaction goes back to the user's session.
TEST_F(TransTls, ASessionWithoutTheHostKeyCarriesNoTransactionThatNeedsIt) {
    kt::Child server({kt::program("yb_probe"), "trans-serve", "0", "7001", "1", "--tls",
                      *tmp_ / "server/security", "--cert-optional", "--login", "alice:secret", "--concurrent"});
    const int port = kt::ready_port(server.read_line());
    ASSERT_GT(port, 0);
    auto ping = [port](int options, uint32_t arg) {
        void* values[] = {&arg};
        int types[] = {YB_UINT4};
        return yb_trans_exec2(7001, nullptr, "127.0.0.1", port, "serv_probe", "alice", "secret", options, "PING",
                              1, 1, values, types, 1);
    };
    const int kUser = YB_CONN_SSL | YB_CONN_SSL_NO_HOSTKEY;
    PTRANS t = ping(kUser, 1);
    ASSERT_NE(nullptr, t);
    PSESS user = t->psess;
    EXPECT_EQ(1, read_all(t, 1));
    yb_trans_close(t);

    t = ping(YB_CONN_SSL, 2);
    ASSERT_NE(nullptr, t);
    PSESS host = t->psess;
    EXPECT_NE(user, host);
    EXPECT_FALSE(host->options & YB_CONN_SSL_NO_HOSTKEY);
    EXPECT_EQ(1, read_all(t, 2));
    yb_trans_close(t);

    t = ping(kUser, 3);
    ASSERT_NE(nullptr, t);
    EXPECT_EQ(user, t->psess);
    EXPECT_EQ(1, read_all(t, 3));
    yb_trans_close(t);
    t = ping(YB_CONN_SSL, 4);
    ASSERT_NE(nullptr, t);
    EXPECT_EQ(host, t->psess);
    EXPECT_EQ(1, read_all(t, 4));
    yb_trans_close(t);
}

TEST_F(TransTls, TwentyTableSessionsThenReclaim) {
    std::vector<PTRANS> open;
    for (int i = 0; i < YB_SESSION_TABLE_SIZE; ++i) {
        PTRANS t = exec(("user" + std::to_string(i)).c_str(), "PING", static_cast<uint32_t>(i));
        ASSERT_NE(nullptr, t) << i;
        open.push_back(t);
    }
    // Every slot carries a transaction: a 21st session is refused.
    EXPECT_EQ(nullptr, exec("user20", "PING", 20));
    for (int i = 0; i < YB_SESSION_TABLE_SIZE; ++i) {
        EXPECT_EQ(1, read_all(open[static_cast<size_t>(i)], static_cast<uint32_t>(i)));
        yb_trans_close(open[static_cast<size_t>(i)]);
    }
    // All idle now: the one unused for longest (the lowest slot on a tie) is reclaimed.
    PTRANS t = exec("user20", "PING", 20);
    ASSERT_NE(nullptr, t);
    EXPECT_EQ(1, read_all(t, 20));
    int slot = t->psess->sessnum;
    EXPECT_EQ(0, slot);
    yb_trans_close(t);
    // The other nineteen sessions still serve.
    t = exec("user19", "PING", 19);
    ASSERT_NE(nullptr, t);
    EXPECT_EQ(19, t->psess->sessnum);
    EXPECT_EQ(1, read_all(t, 19));
    yb_trans_close(t);
}

TEST_F(TransTls, TwoThreadsRunTransactionsAtOnce) {
    std::barrier both(2);
    PSESS used[2] = {};
    int rows[2] = {};
    auto run = [&](int k) {
        PTRANS t = exec("alice", "ROWS", 3000);
        if (!t) {
            both.arrive_and_wait();
            return;
        }
        used[k] = t->psess;
        // Both transactions are open at this point.
        both.arrive_and_wait();
        rows[k] = read_all(t);
        yb_trans_close(t);
        yb_conn_thread_close();
        yb_ssl_thread_close();
    };
    std::thread a(run, 0), b(run, 1);
    a.join();
    b.join();
    ASSERT_NE(nullptr, used[0]);
    ASSERT_NE(nullptr, used[1]);
    EXPECT_NE(used[0], used[1]);
    EXPECT_EQ(3000, rows[0]);
    EXPECT_EQ(3000, rows[1]);
}

}  // namespace
