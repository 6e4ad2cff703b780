// The devices page's connection tests against a loopback listener that accepts and never
// greets: "stop test" ends a hanging test at once and shows no result; both options panels test
// at the same time; the page's end ends both tests before its widgets go (a sanitizer run sees
// any use of a freed widget or a thread left behind).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "DCPage.h"
#include "netsupport.h"
#include "qtsupport.h"
#include "yb_gDCThread.h"
#include "yb_gLineEdit.h"
#include "yb_gLoading.h"
#include "yb_gPushButton.h"

namespace {

// Accepts every connection and never writes; tells how many of them are still open.
class SilentPeer {
public:
    SilentPeer() {
        thread_ = std::thread([this] {
            while (!stop_) {
                pollfd p{listener_.fd, POLLIN, 0};
                if (poll(&p, 1, 20) > 0) {
                    int c = accept(listener_.fd, nullptr, nullptr);
                    std::lock_guard<std::mutex> lock(m_);
                    if (c >= 0) conns_.push_back(c);
                }
            }
        });
    }
    ~SilentPeer() {
        stop_ = true;
        thread_.join();
        for (int c : conns_) close(c);
    }
    int port() const { return listener_.port; }
    int accepted() {
        std::lock_guard<std::mutex> lock(m_);
        return int(conns_.size());
    }
    // Connections whose client has closed its end.
    int closed_by_client() {
        std::lock_guard<std::mutex> lock(m_);
        int n = 0;
        for (int c : conns_) {
            pollfd p{c, POLLIN, 0};
            char b;
            if (poll(&p, 1, 0) > 0 && recv(c, &b, 1, MSG_PEEK) == 0) ++n;
        }
        return n;
    }

private:
    kt::Listener listener_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::mutex m_;
    std::vector<int> conns_;
};

void settle(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
}

bool wait_for(const std::function<bool()>& cond, int ms) {
    QElapsedTimer t;
    t.start();
    while (!cond() && t.elapsed() < ms) settle(10);
    return cond();
}

// A devices page with both options panels built, their fields aimed at the peer.
std::unique_ptr<DCPage> page_towards(int port) {
    auto page = std::make_unique<DCPage>(nullptr, QStringLiteral("device"), 0);
    page->create_newoptions_panel();
    page->create_modifyoptions_panel();
    const std::string p = std::to_string(port);
    for (yb_gLineEdit* ip : {page->ple_no_ip, page->ple_mo_ip}) ip->set_text("127.0.0.1");
    for (yb_gLineEdit* e : {page->ple_no_port, page->ple_mo_port}) e->set_text(p.c_str());
    for (yb_gLineEdit* e : {page->ple_no_login, page->ple_mo_login}) e->set_text("kelno");
    return page;
}

TEST(DevicesTests, StopEndsAHangingTestAtOnceWithoutAResult) {
    SilentPeer peer;
    auto page = page_towards(peer.port());
    ASSERT_TRUE(page->test_device_start(page->ppb_no_test));
    ASSERT_NE(nullptr, page->newoptions_thread);
    EXPECT_EQ("stop test", page->ppb_no_test->text().toStdString());
    EXPECT_TRUE(page->running->is_loading());
    ASSERT_TRUE(wait_for([&] { return peer.accepted() == 1; }, 5000));

    QElapsedTimer took;
    took.start();
    ASSERT_TRUE(page->test_device_stop(page->newoptions_thread));
    EXPECT_LT(took.elapsed(), 500);
    EXPECT_EQ(nullptr, page->newoptions_thread);
    EXPECT_EQ("Test connection", page->ppb_no_test->text().toStdString());
    EXPECT_FALSE(page->running->is_loading());
    // The connection was released, and nothing of the stopped test shows later.
    EXPECT_TRUE(wait_for([&] { return peer.closed_by_client() == 1; }, 2000));
    // The stop waited for the worker to end: whatever it posted is queued by now, and is
    // delivered here.
    gt::settle();
    EXPECT_TRUE(page->running->get_default_image().isNull());
    EXPECT_FALSE(page->test_device_stop(nullptr));
}

TEST(DevicesTests, BothPanelsTestAtOnceAndThePageEndsThemFirst) {
    SilentPeer peer;
    auto page = page_towards(peer.port());
    ASSERT_TRUE(page->test_device_start(page->ppb_no_test));
    ASSERT_TRUE(page->test_device_start(page->ppb_mo_test));
    EXPECT_NE(page->newoptions_thread, page->modifyoptions_thread);
    EXPECT_FALSE(page->is_idle());
    ASSERT_TRUE(wait_for([&] { return peer.accepted() == 2; }, 5000));
    // Another object's end is nobody's test.
    EXPECT_FALSE(page->test_device_end(page.get()));
    EXPECT_FALSE(page->test_device_start(page->ppb_no_reset));

    QElapsedTimer took;
    took.start();
    page.reset();
    EXPECT_LT(took.elapsed(), 2000);
    EXPECT_TRUE(wait_for([&] { return peer.closed_by_client() == 2; }, 2000))
        << "both tests closed their connections";
}

}  // namespace
