// The request dispatcher against yb_probe trans-serve on loopback, under TLS with the test
// PKI: the server asks for no client certificate and checks the login, as the main daemon
// does for the GUI programs, which connect with flags 25 (TLS without a host key).
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

#include "guitest.h"
#include "netsupport.h"
#include "pki.h"
#include "testsupport.h"
#include "yb_env.h"
#include "yb_gDispatcher.h"
#include "yb_gMessage.h"
#include "yb_gThreadDispatcher.h"
#include "yb_gTra.h"
#include "yb_gVector.h"
#include "yb_log.h"
#include "yb_net.h"
#include "yb_netio.h"
#include "yb_trans.h"

namespace {

// A page stand-in: owns its requests (as their parent) and the rows it receives.
class Requester : public QObject {
public:
    // The request pointer is only compared, since the requester owns requests as their parent. The
    // row is owned here and freed with the reply.
    struct Reply {
        QObject* request;
        std::unique_ptr<yb_gVector> row;  // null for an error
    };
    std::vector<Reply> replies;
    // Replies of every requester, in the order they arrived.
    std::vector<Requester*>* order = nullptr;

    // The receiving end of post: each dispatcher event becomes one Reply, while other event types
    // go on to QObject. The checks are EXPECTs because a gtest ASSERT returns void and cannot be
    // used in a function that returns bool.
    bool event(QEvent* e) override {
        if (e->type() != YB_GEVENT_TYPE) return QObject::event(e);
        auto* ev = static_cast<yb_gEvent*>(e);
        EXPECT_EQ(YB_GEVENT_TRA, ev->kind);
        EXPECT_EQ(0, ev->code);
        // The reply takes ownership of the row the event carries. qobject_cast gives null for a
        // null argument, and that null row is how an error is recorded.
        replies.push_back({ev->sender, std::unique_ptr<yb_gVector>(
                                           qobject_cast<yb_gVector*>(ev->argument))});
        if (order) order->push_back(this);
        ev->accept();
        return true;
    }
    // A request is over at a null row or at a row marked last. The empty check must come first,
    // since back() on an empty vector is undefined.
    bool ended() const {
        return !replies.empty() && (!replies.back().row || replies.back().row->last);
    }
    // Values of a row as INT4 numbers (or -1 for another type).
    static std::vector<int> ints(const yb_gVector& row) {
        // UINT4 values are read through int32_t too, so one above INT32_MAX would come out
        // negative. Callers index the result, so other types hold their place with -1 instead of
        // being skipped.
        std::vector<int> out;
        for (int i = 0; i < row.argc; ++i)
            out.push_back(row.types[i] == YB_INT4 || row.types[i] == YB_UINT4
                              ? *static_cast<int32_t*>(row.values[i])
                              : -1);
        return out;
    }
};

// The PKI directory and the network setup are made once for the suite, while each test gets a
// server of its own on a new port.
class Dispatcher : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        tmp_ = new kt::TempDir;
        std::string pkidir = *tmp_ / "pki";
        mkdir(pkidir.c_str(), 0700);
        kt::Pki pki(pkidir);
        pki.install_host(*tmp_ / "server", "7001");
        pki.install_host(*tmp_ / "client", "7002");
        std::string app = *tmp_ / "client";
        // The application directory is set before the network starts, because the certificate
        // files are given to it as bare names.
        set_app_dir(app.c_str());
        ASSERT_EQ(1, init_network_with_ssl(7002, 1, nullptr, "client.pem", "ca_list.pem",
                                           "dhparam.pem"));
    }
    static void TearDownTestSuite() {
        // The transaction state is released while the directory still exists. Clearing the pointer
        // afterwards leaves no dangling static.
        yb_trans_freeall();
        delete tmp_;
        tmp_ = nullptr;
    }

    void SetUp() override {
        server_ = start_server(&port_, true);
        ASSERT_TRUE(server_);
    }
    void TearDown() override { server_.reset(); }

    // A server on a port it picks and reports (in *port).
    static std::unique_ptr<kt::Child> start_server(int* port, bool tls) {
        // Port 0 lets the server choose, so tests cannot collide on a fixed number. The chosen
        // port is read back from the child's first output line.
        std::vector<std::string> argv{kt::program("yb_probe"), "trans-serve", "0", "7001", "1"};
        if (tls) argv.insert(argv.end(), {"--tls", *tmp_ / "server/security", "--cert-optional"});
        argv.insert(argv.end(), {"--login", "alice:secret", "--concurrent"});
        auto child = std::make_unique<kt::Child>(argv);
        *port = kt::ready_port(child->read_line());
        // Without a usable port the child is dropped and null returned, so callers must assert on
        // the result before they use the port.
        if (*port <= 0) return nullptr;
        return child;
    }

    // A request to the test server with one UINT4 argument, parented to the requester.
    yb_gTra* request(QObject* parent, const char* name, uint32_t arg, int port = 0,
                     uint8_t flags = 25) {
        // This points at the parameter, which dies on return, so it relies on the request making
        // its own copy of the value.
        void* values[] = {&arg};
        int types[] = {YB_UINT4};
        // Port 0 stands for the fixture's server. The number just before values is the argument
        // count, 1 here and 13 in RefusedRequestsAreNeverSent.
        return new yb_gTra(parent, 7001, "127.0.0.1", port ? port : port_, "alice", "secret",
                           "serv_probe", name, 1, 1, values, types, 1, flags);
    }

    static kt::TempDir* tmp_;
    int port_ = 0;
    std::unique_ptr<kt::Child> server_;
};
kt::TempDir* Dispatcher::tmp_ = nullptr;

TEST_F(Dispatcher, ThreeRowsThenTheMessageIsGone) {
    QObject page;
    page.setObjectName(QStringLiteral("main"));
    yb_gDispatcher d(&page, QStringLiteral("dispatcher"));
    // The dispatcher's name is the parent's name, an underscore and its own name; the thread
    // object's name adds one more underscore. Without a named parent there would be no prefix to
    // check.
    EXPECT_EQ("main_dispatcher", d.objectName().toStdString());
    EXPECT_EQ("main_dispatcher_", d.tt->objectName().toStdString());
    EXPECT_TRUE(d.gt->isRunning());
    EXPECT_TRUE(d.tt->isRunning());

    Requester r;
    yb_gTra* t = request(&r, "ROWS", 3);
    EXPECT_EQ(1, d.post(2, &r, &r, 0, t));
    // No events have been processed since the post, so no reply has been delivered and the message
    // must still be listed.
    EXPECT_EQ(1, d.msglist.size());
    ASSERT_TRUE(gt::wait_until([&] { return r.ended(); }));
    ASSERT_EQ(3u, r.replies.size());
    for (int i = 0; i < 3; ++i) {
        // This has to be an ASSERT, because the lines below dereference the row.
        ASSERT_TRUE(r.replies[i].row) << i;
        EXPECT_EQ(t, r.replies[i].request);
        EXPECT_EQ(i == 2 ? 1 : 0, r.replies[i].row->last);
        EXPECT_EQ(2, r.replies[i].row->argc);
        // Values count from 1 and the index from 0: reply 0 carries 1 and "row 1", reply 2 carries
        // 3 and "row 3", and only reply 2 is marked last.
        EXPECT_EQ(i + 1, Requester::ints(*r.replies[i].row)[0]);
        EXPECT_STREQ(("row " + std::to_string(i + 1)).c_str(),
                     static_cast<char*>(r.replies[i].row->values[1]));
    }
    EXPECT_TRUE(d.msglist.isEmpty());
    // Flag 0x10: the request's own copies went after the last row.
    EXPECT_EQ(nullptr, t->values[0]);
}

TEST_F(Dispatcher, ErrorsGiveOneNullRow) {
    yb_gDispatcher d(nullptr, QStringLiteral("dispatcher"));
    kt::HeldPort closed;
    // Nothing listens; a connection cut after two rows; a row wider than 12 values.
    const struct {
        const char* what;
        const char* name;
        uint32_t arg;
        int port;
        // Good rows expected ahead of the null one. CUT with 2 must therefore give three replies:
        // two rows not marked last, then null.
        size_t rows_before;
    } cases[] = {
        {"closed port", "PING", 1, closed.port(), 0},
        {"cut after two rows", "CUT", 2, 0, 2},
        {"13 values in a row", "WIDE", 13, 0, 0},
    };
    for (const auto& c : cases) {
        // A new requester per case starts the reply count at zero, while the shared dispatcher
        // shows that a failed request does not stop the following ones.
        Requester r;
        d.post(2, &r, &r, 0, request(&r, c.name, c.arg, c.port));
        ASSERT_TRUE(gt::wait_until([&] { return r.ended(); })) << c.what;
        ASSERT_EQ(c.rows_before + 1, r.replies.size()) << c.what;
        for (size_t i = 0; i < c.rows_before; ++i) {
            ASSERT_TRUE(r.replies[i].row) << c.what;
            EXPECT_EQ(0, r.replies[i].row->last);
        }
        EXPECT_FALSE(r.replies.back().row) << c.what;
        EXPECT_TRUE(d.msglist.isEmpty()) << c.what;
    }
    // Twelve values still fit.
    Requester r;
    d.post(2, &r, &r, 0, request(&r, "WIDE", 12));
    ASSERT_TRUE(gt::wait_until([&] { return r.ended(); }));
    ASSERT_EQ(1u, r.replies.size());
    ASSERT_TRUE(r.replies[0].row);
    EXPECT_EQ(12, r.replies[0].row->argc);
    // The values run from 1 to 12, so index 11 holds 12 and shows that the last slot arrived
    // intact.
    EXPECT_EQ(12, Requester::ints(*r.replies[0].row)[11]);
}

TEST_F(Dispatcher, RefusedRequestsAreNeverSent) {
    kt::Listener listener;  // would see any connection the requests made
    yb_gDispatcher d(nullptr, QStringLiteral("dispatcher"));
    uint32_t n[13] = {};
    void* values[13];
    int types[13];
    for (int i = 0; i < 13; ++i) {
        // All 13 entries point at valid numbers, so the count is the only thing wrong with the
        // request.
        values[i] = &n[i];
        types[i] = YB_UINT4;
    }
    Requester r;
    d.post(2, &r, &r, 0,
           new yb_gTra(&r, 7001, "127.0.0.1", listener.port, "alice", "secret", "serv_probe",
                       "PING", 1, 13, values, types, 1, 25));
    ASSERT_TRUE(gt::wait_until([&] { return r.ended(); }));
    ASSERT_EQ(1u, r.replies.size());
    EXPECT_FALSE(r.replies[0].row);
    // A listening socket polls readable once a connection is waiting, even if nobody accepts it.
    // The error reply has already arrived, so an attempt made for this request would show here; 0
    // means the 100 ms passed without one.
    pollfd p{listener.fd, POLLIN, 0};
    EXPECT_EQ(0, poll(&p, 1, 100)) << "the server saw a connection";

    // A payload that is no request at all.
    Requester r2;
    QObject not_a_request;
    d.post(2, &r2, &r2, 0, &not_a_request);
    ASSERT_TRUE(gt::wait_until([&] { return r2.ended(); }));
    EXPECT_FALSE(r2.replies[0].row);
}

TEST_F(Dispatcher, PasswordWithoutTlsIsNotSent) {
    int plain_port = 0;
    // This server runs without TLS, so a TLS mismatch cannot be what makes the request fail. It is
    // declared before the dispatcher and so outlives it.
    auto plain = start_server(&plain_port, false);
    ASSERT_TRUE(plain);
    yb_gDispatcher d(nullptr, QStringLiteral("dispatcher"));
    Requester r;
    // 0x18 is the usual 25 (0x19) with the lowest bit cleared. The same PING with flags 25 is
    // answered in RunsInPostingOrder.
    d.post(2, &r, &r, 0, request(&r, "PING", 1, plain_port, 0x18));
    ASSERT_TRUE(gt::wait_until([&] { return r.ended(); }));
    ASSERT_EQ(1u, r.replies.size());
    EXPECT_FALSE(r.replies[0].row);
}

TEST_F(Dispatcher, RunsInPostingOrder) {
    yb_gDispatcher d(nullptr, QStringLiteral("dispatcher"));
    std::vector<Requester*> order;
    Requester slow, quick;
    slow.order = &order;
    quick.order = &order;
    // The slow request goes first on purpose: if the two ran side by side, PING would overtake the
    // 300 ms sleep and the recorded order would be reversed.
    d.post(2, &slow, &slow, 0, request(&slow, "SLEEP", 300));
    d.post(2, &quick, &quick, 0, request(&quick, "PING", 9));
    ASSERT_TRUE(gt::wait_until([&] { return slow.ended() && quick.ended(); }));
    ASSERT_EQ(2u, order.size());
    EXPECT_EQ(&slow, order[0]);
    EXPECT_EQ(&quick, order[1]);
    ASSERT_TRUE(slow.replies[0].row);
    EXPECT_EQ(300, Requester::ints(*slow.replies[0].row)[0]);
    ASSERT_TRUE(quick.replies[0].row);
    EXPECT_EQ(9, Requester::ints(*quick.replies[0].row)[0]);
}

TEST_F(Dispatcher, RequesterDestroyedMidRequest) {
    yb_gDispatcher d(nullptr, QStringLiteral("dispatcher"));
    auto gone = std::make_unique<Requester>();
    d.post(2, gone.get(), gone.get(), 0, request(gone.get(), "ROWS", 3));
    // A second request is posted so that the requester's destruction also meets one waiting behind
    // another.
    d.post(2, gone.get(), gone.get(), 0, request(gone.get(), "SLEEP", 200));
    gone.reset();  // its requests go with it; their replies are dropped and freed
    Requester after;
    d.post(2, &after, &after, 0, request(&after, "PING", 4));
    ASSERT_TRUE(gt::wait_until([&] { return after.ended(); }));
    ASSERT_EQ(1u, after.replies.size());
    ASSERT_TRUE(after.replies[0].row);
    EXPECT_EQ(4, Requester::ints(*after.replies[0].row)[0]);
    // This waits instead of checking at once, since the entries of the dropped requests need not
    // be gone when the last reply arrives.
    EXPECT_TRUE(gt::wait_until([&] { return d.msglist.isEmpty(); }));
}

TEST_F(Dispatcher, TwoDispatchersAtOnce) {
    yb_gDispatcher a(nullptr, QStringLiteral("a")), b(nullptr, QStringLiteral("b"));
    Requester ra, rb;
    a.post(2, &ra, &ra, 0, request(&ra, "SLEEP", 200));
    b.post(2, &rb, &rb, 0, request(&rb, "ROWS", 2));
    // Only completion is awaited and no order between the two is checked, because separate
    // dispatchers promise none.
    ASSERT_TRUE(gt::wait_until([&] { return ra.ended() && rb.ended(); }));
    ASSERT_EQ(1u, ra.replies.size());
    ASSERT_TRUE(ra.replies[0].row);
    ASSERT_EQ(2u, rb.replies.size());
    ASSERT_TRUE(rb.replies[1].row);
    EXPECT_EQ(1, rb.replies[1].row->last);
}

TEST_F(Dispatcher, DestroyedWithAQueuedRequestRunsItFirst) {
    Requester r;
    yb_gTra* t = request(&r, "SLEEP", 100);
    {
        // The inner scope makes the dispatcher's destructor run while r and t are still alive, so
        // the worker can finish the request and t can be inspected afterwards.
        yb_gDispatcher d(nullptr, QStringLiteral("dispatcher"));
        d.post(2, &r, &r, 0, t);
    }
    // The request ran to its end (its copies were released) and its reply was dropped.
    EXPECT_EQ(nullptr, t->values[0]);
    // Any reply still queued for r would be delivered now. Without this call the empty check would
    // pass even if one were pending.
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(r.replies.empty());
}

TEST_F(Dispatcher, PostOfOtherTypes) {
    yb_gDispatcher d(nullptr, QStringLiteral("dispatcher"));
    gt::Recorder to;
    QObject from, data;
    EXPECT_EQ(1, d.post(1, &from, &to, PAGE_RELOAD, &data));
    // Both posts return 1 although only one event arrives below, so the return value does not tell
    // whether anything was delivered.
    EXPECT_EQ(1, d.post(3, &from, &to, PAGE_RELOAD, &data));
    // Nothing may arrive inside post itself: delivery waits until the posted events are sent.
    EXPECT_TRUE(to.events.empty());
    EXPECT_TRUE(d.msglist.isEmpty());
    QCoreApplication::sendPostedEvents();
    ASSERT_EQ(1u, to.events.size());
    EXPECT_EQ(YB_GEVENT_GUI, to.events[0].kind);
    EXPECT_EQ(PAGE_RELOAD, to.events[0].code);
    EXPECT_EQ(&from, to.events[0].sender);
    EXPECT_EQ(&data, to.events[0].argument);
}

TEST_F(Dispatcher, GuiProbeRequest) {
    const std::string sec = *tmp_ / "client/security";
    kt::RunResult r = kt::run({kt::program("gui_probe"), "request", "127.0.0.1",
                               std::to_string(port_), "serv_probe", "ROWS", "1", "--hostid",
                               "7001", "--security", sec, "--login", "alice:secret", "u4:2"});
    // The argument u4:2 asks for two rows, and each prints its values with a type prefix, i4 or s.
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ("ROW\t0\ti4:1\ts:row 1\nROW\t1\ti4:2\ts:row 2\n", r.out);
    r = kt::run({kt::program("gui_probe"), "request", "127.0.0.1", std::to_string(port_),
                 "serv_probe", "CUT", "1", "--hostid", "7001", "--security", sec, "--login",
                 "alice:secret", "u4:1"});
    // A request that fails midway still prints the rows it got, then a null row, and exits with 1.
    // Incomplete arguments exit with 2, so scripts can tell the two apart.
    EXPECT_EQ(1, r.status);
    EXPECT_EQ("ROW\t0\ti4:1\nROW\tnull\n", r.out);
    EXPECT_EQ(2, kt::run({kt::program("gui_probe"), "request", "127.0.0.1"}).status);
    // Posted by a page through its main page: the page's gui_event gets the same rows.
    r = kt::run({kt::program("gui_probe"), "request", "127.0.0.1", std::to_string(port_),
                 "serv_probe", "ROWS", "1", "--hostid", "7001", "--security", sec, "--login",
                 "alice:secret", "--via-page", "u4:2"});
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ("ROW\t0\ti4:1\ts:row 1\nROW\t1\ti4:2\ts:row 2\n", r.out);
}

}  // namespace
