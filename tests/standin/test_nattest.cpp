// The group role's "serv_nattest" against a host played with library calls: the host opens the
// test transaction and carries out each command list as a host does (partner session,
// transaction, passive and active connections, simultaneous open, closes), answering each with
// its status or the partner's forwarded answer; the default script runs through and ends with
// the result set for the host.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "groupscene.h"
#include "netsupport.h"
#include "pki.h"
#include "testsupport.h"
#include "yb_conn.h"
#include "yb_env.h"
#include "yb_list.h"
#include "yb_log.h"
#include "yb_mem.h"
#include "yb_net.h"
#include "yb_sess.h"
#include "yb_trans.h"
#include "yb_xerror.h"

namespace {

using kt::admin;
using kt::drop;

// An absent property gives -1, while text that is not a number gives 0 through atoi.
int num(yb_list* l, const char* name) {
    const char* v = yb_list_getlprop(l, name);
    return v ? atoi(v) : -1;
}

// Plays the tested host. Commands arrive on test, the transaction with the group role; each slot
// holds one partner's session, transaction and data connection. A slot is filled by SESSION_OPEN,
// then EXEC_TRANS, then the connection commands, since each needs what the one before it stored.
struct Host {
    PTRANS test = nullptr;
    PSESS psess[4] = {};
    PTRANS ptrans[4] = {};
    PCONN pconn[4] = {};
    int slot = 0;
    std::vector<std::string> seen;  // FUNCTION and the status answered, as "NAME:status"

    // Answers the group role with a single number and notes it on the newest entry of seen, so run
    // must have pushed the command's name first. The callers pass 0 and last 0 for success, 5 and
    // last 1 for a failure that ends this side of the transaction.
    bool status(uint32_t s, int last) {
        void* v[1] = {&s};
        int ty[1] = {YB_UINT4};
        seen.back() += ":" + std::to_string(s);
        return yb_trans_write(test, 1, v, ty, last) == 1;
    }
    // Writes a partner command list, runs the local action, reads and forwards the answer.
    template <typename Action>
    bool partner(std::vector<std::pair<const char*, std::string>> props, Action action) {
        // Without a partner transaction in the slot there is nobody to pass the command to, and
        // the test is answered with 5.
        PTRANS pt = ptrans[slot];
        if (!pt) return status(5, 1);
        yb_list* l = yb_list_newlist();
        for (auto& [n, v] : props) yb_list_addlprop(l, n, v.c_str());
        void* v[1] = {l};
        int ty[1] = {YB_LIST};
        bool ok = yb_trans_write(pt, 1, v, ty, 0) == 1;
        yb_list_del(l);
        // The local action sits between the write and the read on purpose. The partner has to know
        // its part before this end opens, and its answer may depend on this end having acted: when
        // it is told to connect here, reading first would wait on a connection that nobody accepts
        // yet.
        if (ok) action();
        int last = 0;
        yb_trans_args row;
        if (!ok || !row.read(pt, &last, 4)) return status(5, 1);
        // The partner's status is noted as it came; 99 marks an answer whose first column is not a
        // YB_UINT4.
        seen.back() +=
            ":" +
            std::to_string(row.types[0] == YB_UINT4 ? *static_cast<uint32_t*>(row.values[0]) : 99);
        // The row is passed on unchanged, with the partner's own last flag, so the group role sees
        // what the partner said and not this host's view.
        ok = yb_trans_write(test, row.count, row.values, row.types, last) == 1;
        return ok;
    }

    // Carries out one command list and sends its answer. True means the answer was written, not
    // that the command succeeded; the outcome is in seen.
    bool run(yb_list* c) {
        const char* f = yb_list_getlprop(c, "FUNCTION");
        std::string fn = f ? f : "";
        seen.push_back(fn);
        // The mask keeps the index within the four slots: id 5 uses slot 1. A list without
        // CONNECTION_ID goes on with the slot of the command before it.
        if (yb_list_getlprop(c, "CONNECTION_ID")) slot = num(c, "CONNECTION_ID") & 3;
        const char* ip = yb_list_getlprop(c, "DEST_IP");
        if (fn == "SESSION_OPEN") {
            PSESS s = yb_session_open(num(c, "LOCAL_PORT"), 0, nullptr, ip, num(c, "DEST_PORT"),
                                      nullptr, nullptr, 553);
            if (!s) return status(5, 1);
            // No service is started on this session, so its status is set by hand before
            // EXEC_TRANS sends on it.
            s->status = SESS_CONNECTED;
            psess[slot] = s;
            return status(0, 0);
        }
        if (fn == "EXEC_TRANS") {
            void* v[1] = {c};
            int ty[1] = {YB_LIST};
            // The command list itself is the transaction's argument, and its TRANS and VERSION
            // choose what is started. The transaction stays in the slot after the first answer,
            // because the later partner commands travel on it.
            ptrans[slot] = yb_trans_send(psess[slot], yb_list_getlprop(c, "TRANS"),
                                         static_cast<uint16_t>(num(c, "VERSION")), 1, v, ty, 1);
            if (!ptrans[slot]) return status(5, 1);
            int last = 0;
            yb_trans_args row;
            if (!row.read(ptrans[slot], &last, 4)) return status(5, 1);
            seen.back() += ":" + std::to_string(*static_cast<uint32_t*>(row.values[0]));
            bool ok = yb_trans_write(test, row.count, row.values, row.types, last) == 1;
            return ok;
        }
        const std::string timeout = std::to_string(num(c, "TIMEOUT"));
        // The two ends take opposite parts: this host listens on LOCAL_PORT, so the partner is
        // told to connect with that number as its DEST_PORT.
        if (fn == "WAIT")
            return partner({{"FUNCTION", "CONNECT"},
                            {"DEST_PORT", std::to_string(num(c, "LOCAL_PORT"))},
                            {"TIMEOUT", timeout}},
                           [&] {
                               pconn[slot] = yb_conn_open_passive(0, num(c, "LOCAL_PORT"),
                                                                  num(c, "TIMEOUT"), 0);
                           });
        // The mirror of WAIT: the partner listens on the port this host is about to connect to.
        if (fn == "CONNECT")
            return partner({{"FUNCTION", "WAIT"},
                            {"LOCAL_PORT", std::to_string(num(c, "DEST_PORT"))},
                            {"TIMEOUT", timeout}},
                           [&] {
                               pconn[slot] = yb_conn_open(num(c, "LOCAL_PORT"), 0, nullptr, ip,
                                                          num(c, "DEST_PORT"), 809);
                           });
        // Both ends connect at once, so the ports are swapped for the partner. With LOCAL_PORT
        // 5000 and DEST_PORT 6000 here, it gets DEST_PORT 5000 and LOCAL_PORT 6000.
        if (fn == "P2PCONNECT")
            return partner({{"FUNCTION", "CONNECT"},
                            {"DEST_PORT", std::to_string(num(c, "LOCAL_PORT"))},
                            {"LOCAL_PORT", std::to_string(num(c, "DEST_PORT"))}},
                           [&] {
                               pconn[slot] = yb_conn_p2p_open(num(c, "LOCAL_PORT"), 0, ip,
                                                              num(c, "DEST_PORT"), 0);
                           });
        if (fn == "CLOSE")
            return partner({{"FUNCTION", "CLOSE"}}, [&] {
                // An open that failed left null in the slot; the partner is still told to close
                // and its answer still forwarded. Resetting the slot afterwards keeps a second
                // CLOSE from touching a freed connection.
                if (!pconn[slot]) return;
                yb_conn_close(pconn[slot]);
                yb_conn_free(pconn[slot]);
                pconn[slot] = nullptr;
            });
        if (fn == "SESSION_CLOSE") {
            // The partner is told first, since the command needs the transaction that is freed
            // next.
            bool ok = partner({{"FUNCTION", "SESSION_CLOSE"}}, [] {});
            yb_trans_free(ptrans[slot]);
            ptrans[slot] = nullptr;
            yb_free(psess[slot]);
            psess[slot] = nullptr;
            return ok;
        }
        // An unknown command gets no answer and leaves its bare name in seen, without a status, so
        // the comparison at the end of the test fails on it.
        return true;
    }
};

TEST(GroupNatTest, DefaultScriptAgainstALibraryHost) {
    kt::TempDir root;
    mkdir((root / "pki").c_str(), 0700);
    kt::Pki pki(root / "pki");
    const std::string db = root / "standin.db", gd = root / "gd", host = root / "host501";
    pki.install_host(gd, "901");
    pki.install_host(host, "501");
    // The 6 set here is the type the final answer must carry.
    admin(db, {"host", "add", "501", "NATTEST_TYPE=6"});
    std::unique_ptr<kt::Child> server;
    const int port = kt::start_group(&server, gd, db);
    ASSERT_GT(port, 0);

    ASSERT_TRUE(kt::become_host(host, "test_nattest"));

    PSESS s = yb_session_open(0, 0, nullptr, "127.0.0.1", port, nullptr, nullptr, 40);
    ASSERT_NE(nullptr, s);
    s->pconn->timer = 30;
    ASSERT_EQ(1, yb_session_start_service(s, "serv_nattest"));
    yb_list* req = yb_list_newlist();
    kt::HeldPort local(0, true);  // the host binds it (SO_REUSEADDR) beside the hold
    yb_list_addlprop(req, "LOCAL_PORT", std::to_string(local.port()).c_str());
    yb_list_addlprop(req, "HOSTID", "501");
    void* v[1] = {req};
    int ty[1] = {YB_LIST};
    Host h;
    h.test = yb_trans_send(s, "NAT_CHECK_DETECT_TYPE", 1, 1, v, ty, 1);
    yb_list_del(req);
    ASSERT_NE(nullptr, h.test);
    // The expected script takes ten rows, nine commands and END; the bound of 40 stops a script
    // that never ends.
    for (int rows = 0; rows < 40; ++rows) {
        int last = 0;
        yb_trans_args row;
        ASSERT_EQ(1, row.read(h.test, &last, 4));
        ASSERT_EQ(1, row.count);
        ASSERT_EQ(YB_LIST, row.types[0]);
        yb_list* c = static_cast<yb_list*>(row.values[0]);
        const char* f = yb_list_getlprop(c, "FUNCTION");
        bool end = f && std::string(f) == "END";
        if (!end) {
            EXPECT_TRUE(h.run(c)) << f;
        }
        // END is not passed to run, so it does not appear in seen.
        if (end || last) break;
    }
    // Checks the order of the commands and, through the zeros, that neither this host nor the
    // partner reported a failure at any step.
    EXPECT_EQ((std::vector<std::string>{"SESSION_OPEN:0", "EXEC_TRANS:0", "WAIT:0", "CLOSE:0",
                                        "CONNECT:0", "CLOSE:0", "P2PCONNECT:0", "CLOSE:0",
                                        "SESSION_CLOSE:0"}),
              h.seen);
    // After END one more row closes the transaction: status 0, the type, and a third column that
    // is only counted.
    int last = 0;
    yb_trans_args answer;
    ASSERT_EQ(1, answer.read(h.test, &last, 4));
    ASSERT_EQ(3, answer.count);
    EXPECT_EQ(0u, *static_cast<uint32_t*>(answer.values[0]));
    EXPECT_EQ(6u, *static_cast<uint32_t*>(answer.values[1]));
    EXPECT_EQ(1, last);
    yb_trans_free(h.test);
    yb_free(s);
    // LOCAL_PORT directly follows the list mark because it was the first property added to the
    // request.
    EXPECT_NE(std::string::npos,
              admin(db, {"requests", "NAT_CHECK_DETECT_TYPE"}).find("\t501\tl:LOCAL_PORT="));
    yb_trans_freeall();
}

}  // namespace
