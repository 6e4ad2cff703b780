// Transactions between a client and a serving loop in one process over loopback (plain TCP):
// the handler table, requests and rows, reuse of table sessions, the login rules, version
// checks and the refusal of rows longer than the reader's arrays.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <list>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "test_sess_fixture.h"
#include "yb_trans.h"

namespace {

std::mutex g_seen_mutex;
std::vector<std::string> g_seen_logins;  // "user:password" given to the login check

int check_alice(const char* user, const char* pass) {
    std::lock_guard<std::mutex> lock(g_seen_mutex);
    g_seen_logins.push_back(std::string(user) + ":" + pass);
    return std::string(user) == "alice" && std::string(pass) == "unused";
}

int ping(PTRANS t, int count, void** values, int* types) {
    yb_trans_args args{count, values, types};
    int ok = yb_trans_write(t, count, values, types, 1);
    return ok;
}

// Answers one row of 20 numbers.
int many(PTRANS t, int count, void** values, int* types) {
    yb_trans_args args{count, values, types};
    uint32_t n[20];
    void* v[20];
    int ty[20];
    for (int i = 0; i < 20; ++i) {
        n[i] = static_cast<uint32_t>(i);
        v[i] = &n[i];
        ty[i] = YB_UINT4;
    }
    return yb_trans_write(t, 20, v, ty, 1);
}

// Answers the host and group ids that the request's headers carried.
int ids(PTRANS t, int count, void** values, int* types) {
    yb_trans_args args{count, values, types};
    uint32_t n[2] = {t->psess->pconn->hostid_r, t->psess->pconn->groupid_r};
    void* v[2] = {&n[0], &n[1]};
    int ty[2] = {YB_UINT4, YB_UINT4};
    return yb_trans_write(t, 2, v, ty, 1);
}

int quit(PTRANS, int count, void** values, int* types) {
    yb_trans_args args{count, values, types};
    return 0;
}

// Accepts connections and serves each on its own thread until the fixture ends.
class Server {
public:
    explicit Server(passwd_funcp check) : check_(check) {
        kt::start_library();
        accept_thread_ = std::thread([this] {
            for (;;) {
                int fd = accept(l_.fd, nullptr, nullptr);
                if (fd < 0 || stop_) {
                    if (fd >= 0) close(fd);
                    return;
                }
                std::lock_guard<std::mutex> lock(m_);
                workers_.emplace_back([this, fd] { serve(fd); });
            }
        });
    }
    ~Server() {
        // The client's table sessions go first, without a closing exchange: each serving loop
        // then sees its connection end.
        yb_session_free_all();
        stop_ = true;
        shutdown(l_.fd, SHUT_RDWR);
        accept_thread_.join();
        std::lock_guard<std::mutex> lock(m_);
        for (auto& w : workers_) w.join();
    }
    int port() const { return l_.port; }
    int served_results() const { return ended_with_0_; }

private:
    void serve(int fd) {
        PSESS s = yb_session_open_passive(0, fd, l_.port, 30, 0);
        if (!s) return;
        char name[YB_SESS_SERVICE_BUFSZ] = {};
        int r = 1;
        if (yb_session_provide_service(s, name) && yb_session_final_service_ack(s))
            r = yb_trans_wait(s, 1, check_);
        if (r == 0 && s->status == SESS_FREE) ++ended_with_0_;
        kt::drop(s);
    }
    kt::Listener l_;
    passwd_funcp check_;
    std::atomic<bool> stop_{false};
    std::atomic<int> ended_with_0_{0};
    std::mutex m_;
    std::list<std::thread> workers_;
    std::thread accept_thread_;
};

class Trans : public ::testing::Test {
protected:
    void SetUp() override {
        kt::start_library();
        yb_trans_add("PING", 1, ping);
        yb_trans_add("MANY", 1, many);
        yb_trans_add("QUIT", 1, quit);
        yb_trans_add("IDS", 1, ids);
        std::lock_guard<std::mutex> lock(g_seen_mutex);
        g_seen_logins.clear();
    }
    void TearDown() override { yb_trans_freeall(); }

    PTRANS exec(int port, const char* name, const char* user, const char* pass, int count = 0,
                void** values = nullptr, const int* types = nullptr) {
        return yb_trans_exec2(0, nullptr, "127.0.0.1", port, "serv_test", user, pass, 0, name, 1,
                              count, values, types, 1);
    }
    // Reads the one answer row; its values as numbers (texts as -1).
    std::vector<long> row(PTRANS t, int capacity = 12, int* ok = nullptr) {
        void* v[32] = {};
        int ty[32] = {};
        yb_trans_args got{0, v, ty};
        int last = 0;
        int r = yb_trans_read(t, &got.count, v, ty, capacity, &last);
        if (ok) *ok = r;
        std::vector<long> out;
        for (int i = 0; i < got.count; ++i) {
            if (ty[i] == YB_UINT4)
                out.push_back(*static_cast<uint32_t*>(v[i]));
            else if (ty[i] == YB_INT4)
                out.push_back(*static_cast<int32_t*>(v[i]));
            else
                out.push_back(-1);
        }
        return out;
    }
};

TEST(TransTable, AddRemoveAndLimit) {
    kt::start_library();
    yb_trans_freeall();
    EXPECT_EQ(1, yb_trans_add("A", 1, ping));
    EXPECT_EQ(1, yb_trans_add("A", 1, ping));
    EXPECT_EQ(1, yb_trans_add("A", 1, many));  // a second entry that is never found
    EXPECT_EQ(reinterpret_cast<void*>(ping), reinterpret_cast<void*>(__yb_trans_getfct("A", 1)));
    EXPECT_EQ(nullptr, __yb_trans_getfct("A", 2));
    EXPECT_EQ(nullptr, __yb_trans_getfct("B", 1));
    EXPECT_EQ(1, yb_trans_remove("A", 1));
    EXPECT_EQ(reinterpret_cast<void*>(many), reinterpret_cast<void*>(__yb_trans_getfct("A", 1)));
    EXPECT_EQ(1, yb_trans_remove("A", 1));
    EXPECT_EQ(0, yb_trans_remove("A", 1));
    for (int i = 0; i < YB_TRANS_TABLE_SIZE; ++i)
        ASSERT_EQ(1, yb_trans_add(("T" + std::to_string(i)).c_str(), 1, ping));
    EXPECT_EQ(0, yb_trans_add("ONE_TOO_MANY", 1, ping));
    yb_trans_freeall();
    EXPECT_EQ(nullptr, __yb_trans_getfct("T0", 1));
}

TEST_F(Trans, RequestRowsAndSessionReuse) {
    Server srv(check_alice);
    uint32_t a = 7;
    int32_t b = -5;
    const char* text = "hello";
    void* values[] = {&a, &b, const_cast<char*>(text)};
    int types[] = {YB_UINT4, YB_INT4, YB_PCHAR};
    PTRANS t = exec(srv.port(), "PING", "alice", "unused", 3, values, types);
    ASSERT_NE(nullptr, t);
    PSESS first = t->psess;
    PCONN first_conn = first->pconn;
    EXPECT_GE(first->sessnum, 0);
    EXPECT_EQ(SESS_USED, first->status);
    EXPECT_EQ((std::vector<long>{7, -5, -1}), row(t));
    EXPECT_EQ(1, yb_trans_close(t));
    EXPECT_EQ(SESS_CONNECTED, first->status);

    // The same peer, service and login (both given): the same session and connection.
    t = exec(srv.port(), "PING", "alice", "unused");
    ASSERT_NE(nullptr, t);
    EXPECT_EQ(first, t->psess);
    EXPECT_EQ(first_conn, t->psess->pconn);
    EXPECT_TRUE(row(t).empty());
    EXPECT_EQ(1, yb_trans_free(t));
    EXPECT_EQ(SESS_FREE, first->status);

    // Released: the next one opens a new connection.
    t = exec(srv.port(), "PING", "alice", nullptr);
    ASSERT_NE(nullptr, t);
    EXPECT_EQ(SESS_USED, t->psess->status);
    EXPECT_TRUE(row(t).empty());
    yb_trans_close(t);
    // A login given as null travels as "unused"; it was checked once for each session.
    std::lock_guard<std::mutex> lock(g_seen_mutex);
    EXPECT_EQ((std::vector<std::string>{"alice:unused", "alice:unused"}), g_seen_logins);
}

// A kept session speaks for the host and group it was opened for: after a change of group
// (or of host) a request to the same daemon goes out on a session of the new ids, and the
// kept one serves again once the ids are back.
TEST_F(Trans, KeptSessionIsTakenOnlyForTheIdsItWasOpenedFor) {
    struct Case {
        const char* what;
        int (*set)(uint32_t);
        uint32_t (*get)();
        uint32_t other;
    };
    const Case cases[] = {
        {"group", yb_conn_set_groupid, yb_conn_get_local_groupid, 42},
        {"host", yb_conn_set_hostid, yb_conn_get_local_hostid, 32},
    };
    Server srv(check_alice);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const uint32_t before = c.get();
        const std::vector<long> first_ids = {long(yb_conn_get_local_hostid()),
                                             long(yb_conn_get_local_groupid())};
        PTRANS t = exec(srv.port(), "IDS", "alice", "unused");
        ASSERT_NE(nullptr, t);
        PSESS first = t->psess;
        EXPECT_EQ(first_ids, row(t));
        EXPECT_EQ(1, yb_trans_close(t));

        c.set(c.other);
        const std::vector<long> other_ids = {long(yb_conn_get_local_hostid()),
                                             long(yb_conn_get_local_groupid())};
        t = exec(srv.port(), "IDS", "alice", "unused");
        c.set(before);
        ASSERT_NE(nullptr, t);
        EXPECT_NE(first, t->psess);
        EXPECT_EQ(other_ids, row(t));
        EXPECT_EQ(1, yb_trans_close(t));

        // Back to the first ids: the first session is taken again.
        t = exec(srv.port(), "IDS", "alice", "unused");
        ASSERT_NE(nullptr, t);
        EXPECT_EQ(first, t->psess);
        EXPECT_EQ(first_ids, row(t));
        EXPECT_EQ(1, yb_trans_free(t));
    }
}

TEST_F(Trans, PasswordIsNeverSentWithoutTls) {
    Server srv(check_alice);
    EXPECT_EQ(nullptr, exec(srv.port(), "PING", "alice", "secret"));
    // The refused request left no session behind to reuse.
    PTRANS t = exec(srv.port(), "PING", "alice", nullptr);
    ASSERT_NE(nullptr, t);
    EXPECT_TRUE(row(t).empty());
    yb_trans_close(t);
    std::lock_guard<std::mutex> lock(g_seen_mutex);
    for (const auto& l : g_seen_logins) EXPECT_EQ(std::string::npos, l.find("secret")) << l;
}

TEST_F(Trans, LoginRules) {
    {
        // Without a login check a plain session is not served as if logged in.
        Server srv(nullptr);
        PTRANS t = exec(srv.port(), "PING", "alice", nullptr);
        ASSERT_NE(nullptr, t);
        int ok = 0;
        EXPECT_EQ((std::vector<long>{TRANS_BAD_LOGIN, -1}), row(t, 12, &ok));
        EXPECT_EQ(1, ok);
        yb_trans_free(t);
    }
    {
        Server srv(check_alice);
        PTRANS t = exec(srv.port(), "PING", "mallory", nullptr);
        ASSERT_NE(nullptr, t);
        EXPECT_EQ((std::vector<long>{TRANS_BAD_LOGIN, -1}), row(t));
        yb_trans_close(t);
        t = exec(srv.port(), "NOPE", "alice", nullptr);
        ASSERT_NE(nullptr, t);
        EXPECT_EQ((std::vector<long>{TRANS_UNKNOWN, -1}), row(t));
        yb_trans_free(t);
    }
}

TEST_F(Trans, RowLongerThanClientArraysBreaksTheSession) {
    Server srv(check_alice);
    PTRANS t = exec(srv.port(), "MANY", "alice", nullptr);
    ASSERT_NE(nullptr, t);
    PSESS s = t->psess;
    int ok = 1;
    row(t, 8, &ok);
    EXPECT_EQ(0, ok);
    EXPECT_EQ(SESS_BROKEN, s->status);
    yb_trans_close(t);
    // A broken session is never handed out again.
    t = exec(srv.port(), "MANY", "alice", nullptr);
    ASSERT_NE(nullptr, t);
    EXPECT_NE(s, t->psess);
    EXPECT_EQ(20u, row(t, 20).size());
    yb_trans_close(t);
}

// An owner reads a row into slots of its own, at most YB_TRANS_MAX_ARGS of them whatever is
// asked; the values of a row too long for them are freed all the same (the sanitizer build
// finds them otherwise).
TEST_F(Trans, OwnerReadsARowIntoItsOwnSlots) {
    Server srv(check_alice);
    uint32_t a = 9;
    void* values[] = {&a};
    int types[] = {YB_UINT4};
    PTRANS t = exec(srv.port(), "PING", "alice", nullptr, 1, values, types);
    ASSERT_NE(nullptr, t);
    yb_trans_args got;
    int last = 0;
    ASSERT_EQ(1, got.read(t, &last));
    EXPECT_EQ(1, last);
    ASSERT_EQ(1, got.count);
    ASSERT_EQ(YB_UINT4, got.types[0]);
    EXPECT_EQ(9u, *static_cast<uint32_t*>(got.values[0]));
    yb_trans_close(t);

    t = exec(srv.port(), "MANY", "alice", nullptr);
    ASSERT_NE(nullptr, t);
    PSESS s = t->psess;
    EXPECT_EQ(0, got.read(t, &last, 32));
    EXPECT_EQ(YB_TRANS_MAX_ARGS, got.count);
    EXPECT_EQ(SESS_BROKEN, s->status);
    yb_trans_close(t);
}

TEST_F(Trans, CheckSendAndHandlerEnd) {
    Server srv(check_alice);
    PSESS s = yb_session_open(0, 0, nullptr, "127.0.0.1", srv.port(), "alice", nullptr, 0);
    ASSERT_NE(nullptr, s);
    ASSERT_EQ(1, yb_session_start_service(s, "serv_test"));
    EXPECT_EQ(1, yb_trans_check(s, "PING", 1));
    EXPECT_EQ(0, yb_trans_check(s, "PING", 2));
    EXPECT_EQ(SESS_CONNECTED, s->status);
    uint32_t v = 3;
    void* values[] = {&v};
    int types[] = {YB_UINT4};
    PTRANS t = yb_trans_send(s, "PING", 1, 1, values, types, 1);
    ASSERT_NE(nullptr, t);
    {
        yb_trans_args got;
        int last = 0;
        ASSERT_EQ(1, got.read(t, &last, 4));
        ASSERT_EQ(1, got.count);
        EXPECT_EQ(3u, *static_cast<uint32_t*>(got.values[0]));
    }
    EXPECT_EQ(1, yb_trans_close(t));
    // A session already carrying a transaction is refused, and released.
    s->status = SESS_USED;
    EXPECT_EQ(nullptr, yb_trans_send(s, "PING", 1, 0, nullptr, nullptr, 1));
    EXPECT_EQ(SESS_FREE, s->status);
    yb_free(s);

    // A handler that returns 0 ends the serving and releases the session without closing.
    PTRANS q = exec(srv.port(), "QUIT", "alice", nullptr);
    ASSERT_NE(nullptr, q);
    int ok = 1;
    row(q, 4, &ok);
    EXPECT_EQ(0, ok);
    yb_trans_free(q);
}

// The request listener serves table sessions that it has reserved and looks at each record
// once the transaction is over: serving must not hand the slot to other threads under it, not
// even when a handler ends serving and the session is released.
TEST_F(Trans, HandlerEndLeavesTheTableReservationWithTheServer) {
    kt::Listener l;
    std::thread client([&] {
        PSESS s = yb_session_open(0, 0, nullptr, "127.0.0.1", l.port, "alice", nullptr, 0);
        if (!s) return;
        s->pconn->timer = 10;
        PTRANS t = yb_session_start_service(s, "serv_test")
                       ? yb_trans_send(s, "QUIT", 1, 0, nullptr, nullptr, 1)
                       : nullptr;
        if (t) {
            int ok = 1;
            row(t, 4, &ok);
            EXPECT_EQ(0, ok);
            yb_trans_free(t);
        }
        kt::drop(s);
    });
    int fd = accept(l.fd, nullptr, nullptr);
    PSESS s = fd < 0 ? nullptr : yb_session_open_passive(1, fd, l.port, 30, 0);
    char name[YB_SESS_SERVICE_BUFSZ] = {};
    bool served = s && yb_session_provide_service(s, name) && yb_session_final_service_ack(s);
    EXPECT_TRUE(served);
    if (served) {
        const int slot = s->sessnum;
        EXPECT_EQ(0, yb_trans_wait(s, 0, check_alice));
        EXPECT_EQ(SESS_FREE, s->status);
        int held = 0;
        EXPECT_EQ(nullptr, yb_session_table_reserve(slot, -1, &held));
        EXPECT_EQ(1, held);
        yb_session_set_idle(s);
        EXPECT_EQ(s, yb_session_table_reserve(slot, -1, &held));
        yb_session_set_idle(s);
    }
    client.join();
}

// The serving loop's bounds: a peer silent between requests past the idle bound, or silent
// inside a request past the value bound, ends the wait with the session broken; a request
// whose values each come within the value bound is served, however long it takes in all.
TEST_F(Trans, WaitBoundsTheIdlePeerAndEachValueOfARequest) {
    using Clock = std::chrono::steady_clock;
    struct Case {
        const char* what;
        std::vector<std::string> texts;  // sent one after another, a pause after each
        int pause_ms;
        int result;
    };
    const Case cases[] = {
        {"silent between requests", {}, 0, 0},
        {"keyword and user, then silent", {YB_START_TRANS, "alice"}, 0, 0},
        {"each value in time", {YB_START_TRANS, "alice", "unused", "NOPE"}, 1000, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kt::Pair p;
        ASSERT_TRUE(p.serve("serv_test"));
        int r = -1;
        Clock::time_point start = Clock::now();
        std::thread server([&] { r = yb_trans_wait_bounded(p.server, 0, check_alice, 2, 1); });
        p.client->status = SESS_USED;
        for (const std::string& text : c.texts) {
            ASSERT_EQ(1, yb_session_snd_text(p.client, text.c_str()));
            ASSERT_EQ(1, yb_session_write_flush(p.client));
            std::this_thread::sleep_for(std::chrono::milliseconds(c.pause_ms));
        }
        if (c.result) {
            // The version and the end of the (empty) argument vector complete the request.
            ASSERT_EQ(1, yb_session_snd_uint2(p.client, 1));
            ASSERT_EQ(1, yb_session_snd_last(p.client));
            ASSERT_EQ(1, yb_session_write_flush(p.client));
            void* v[4] = {};
            int ty[4] = {};
            yb_trans_args got{0, v, ty};
            int last = 0;
            ASSERT_EQ(1, yb_session_read_args(p.client, &got.count, v, ty, 4, &last, nullptr));
            ASSERT_EQ(2, got.count);
            EXPECT_EQ(YB_INT4, ty[0]);
            if (ty[0] == YB_INT4) {
                EXPECT_EQ(TRANS_UNKNOWN, *static_cast<int32_t*>(v[0]));
            }
        }
        server.join();
        EXPECT_EQ(c.result, r);
        if (!c.result) {
            EXPECT_EQ(SESS_BROKEN, p.server->status) << yb_session_get_status(p.server);
            EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start)
                          .count(),
                      900);
        } else {
            EXPECT_EQ(SESS_CONNECTED, p.server->status);
            // The bounds go with the wait.
            EXPECT_EQ(0, p.server->value_wait);
            EXPECT_EQ(0u, p.server->pconn->read_by_ms);
        }
        p.client->status = SESS_CONNECTED;
    }
}

}  // namespace
