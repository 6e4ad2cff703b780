// The tray window: its menu, Stop and Start on the boot manager's pipe (stubwright as
// launchwright), the start of the updater or the main program after the icon's position is
// known, double clicks on the icon, Configuration and Quit. Started programs are stubwright too,
// linked in the application folder's bin/.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <fstream>
#include <string>
#include <vector>

#include "GMMainPage.h"
#include "dated_cert.h"
#include "GMSelectionPage.h"
#include "traymenu.h"
#include "traymontest.h"
#include "yb_env.h"
#include "yb_gAction.h"
#include "yb_gTraymon.h"
#include "yb_log.h"

namespace {

struct Started {
    std::vector<std::string> argv;  // the path first
};
std::vector<Started>& started() {
    static std::vector<Started> s;
    return s;
}

void record_start(const char* path, char* const argv[], int) {
    Started s{{path}};
    for (int i = 0; argv[i]; ++i) s.argv.push_back(argv[i]);
    started().push_back(s);
}

std::string stubs() {
    return tt::app() / "stubs";
}

// An installed host whose bin/ holds the stubs; the stubs hold one second at most.
void prepare_scene() {
    static bool done = [] {
        const std::string app = tt::app().path();
        kt::mkdirs(app + "/bin");
        kt::mkdirs(app + "/security");
        kt::mkdirs(stubs());
        for (const char* name : {"launchwright", "kelnoupdater", "kelnoinstall"})
            symlink(kt::program("stubwright").c_str(), (app + "/bin/" + name).c_str());
        kt::write_file(app + "/security/hostid", "CLIENT_HOSTID=4242\n");
        setenv("KELNO_STUB_DIR", stubs().c_str(), 1);
        setenv("KELNO_STUB_HOLD", "1", 1);
        traymon_set_start_observer(record_start);
        return true;
    }();
    (void)done;
}

// The window with the icon's positions given in turn (the last one kept).
class Placed : public yb_gTraymon {
public:
    explicit Placed(std::vector<QPoint> at = {QPoint(0, 0)})
        : yb_gTraymon(nullptr, QStringLiteral("traymon")), at_(std::move(at)) {}
    QPoint icon_position() override {
        ++asked;
        return at_[std::min(asked, at_.size()) - 1];
    }
    size_t asked = 0;

private:
    std::vector<QPoint> at_;
};

// The log lines written while it lives, from standard error.
class LogCapture {
public:
    LogCapture() : path_(tt::app() / "capture.log") {
        fflush(stderr);
        saved_ = dup(2);
        const int fd = open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, 2);
        close(fd);
        level_ = yb_log_getlevel();
        yb_log_setlevel(5);
    }
    ~LogCapture() { restore(); }
    std::string text() {
        restore();
        return kt::read_file(path_);
    }

private:
    void restore() {
        if (saved_ < 0) return;
        yb_log_setlevel(level_);
        fflush(stderr);
        dup2(saved_, 2);
        close(saved_);
        saved_ = -1;
    }
    std::string path_;
    int saved_ = -1;
    int level_ = 0;
};

// Sets a preference of this thread, replacing every earlier value.
void set_pref(const char* name, const char* value) {
    while (getpref(name)) unsetpref(name);
    setpref(name, value);
}

class TraymonWindow : public ::testing::Test {
protected:
    void SetUp() override {
        prepare_scene();
        started().clear();
        while (getpref("KELNO_TRAYMON_EXTENDED")) unsetpref("KELNO_TRAYMON_EXTENDED");
        // No check runs unless a test asks for it.
        set_pref("TRAYMON_CHECK_DELAY", "600000");
        kt::write_file(tt::app() / "security/client.pem", "key");
    }
};

TEST_F(TraymonWindow, TheMenuHasConfigurationAndQuitOnlyWhenExtended) {
    const struct {
        const char* extended;  // null: the preference is absent
        const char* menu;
    } cases[] = {
        {nullptr, "Kelno\t-\tStop/Start:Stop\tStop/Start:Start"},
        {"", "Kelno\t-\tStop/Start:Stop\tStop/Start:Start\t-\tConfiguration\t-\tQuit"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.extended ? "extended" : "plain");
        if (c.extended) set_pref("KELNO_TRAYMON_EXTENDED", c.extended);
        Placed w;
        EXPECT_EQ(c.menu, tt::menu_entries(w.trayIconMenu).toStdString());
        EXPECT_EQ(c.extended != nullptr, w.launchAction != nullptr);
        EXPECT_EQ(c.extended != nullptr, w.quitAction != nullptr);
        EXPECT_EQ("Gui manager", w.windowTitle().toStdString());
        EXPECT_EQ(QSize(600, 330), w.size());
        EXPECT_FALSE(w.isVisible());
        // The offscreen platform has no notification area: the icon is not shown.
        EXPECT_FALSE(w.trayIcon->isVisible());
        EXPECT_EQ(w.trayIconMenu, w.trayIcon->contextMenu());
    }
}

TEST_F(TraymonWindow, StopAndStartWriteTheControlWordsOnThePipe) {
    const std::string log = stubs() + "/launchwright.pipe.log";
    unlink(log.c_str());
    kt::Child launchwright({tt::app() / "bin/launchwright"});
    ASSERT_TRUE(tt::wait_until([] { return kt::file_exists(tt::app() / "temp/launchwright.pipe"); }));
    {
        Placed w;
        ASSERT_NE(-1, w.pipe);
        w.stopAction->trigger();
        w.startAction->trigger();
        tt::settle();
        EXPECT_TRUE(tt::wait_until(
            [&] { return kt::read_file(log) == "TEXT\tSTOP ALL\nTEXT\tSTART ALL\n"; }, 10000))
            << kt::read_file(log);
    }
    kt::run({tt::app() / "bin/launchwright", "stop"});
}

TEST_F(TraymonWindow, WithoutThePipeStopAndStartLogTheirErrors) {
    LogCapture capture;
    Placed w;
    EXPECT_EQ(-1, w.pipe);
    w.stopAction->trigger();
    // An undelivered Stop changes nothing: Start stays off. As if the services were stopped,
    // an undelivered Start is logged too.
    EXPECT_FALSE(w.startAction->isEnabled());
    EXPECT_TRUE(w.stopAction->isEnabled());
    w.services_stopped = true;
    w.update_actions();
    w.startAction->trigger();
    tt::settle();
    EXPECT_TRUE(w.services_stopped);
    const std::string text = capture.text();
    EXPECT_NE(std::string::npos, text.find("Can't connect to the named pipe launchwright.pipe"));
    EXPECT_NE(std::string::npos, text.find("Error stopping groups")) << text;
    EXPECT_NE(std::string::npos, text.find("Error starting groups")) << text;
}

TEST_F(TraymonWindow, TheCheckStartsTheUpdaterOnceTheIconHasAPlace) {
    const std::vector<QPoint> unplaced59(59, QPoint(-1, -1));
    std::vector<QPoint> late = unplaced59;
    late.push_back(QPoint(30, 40));
    const struct {
        const char* what;
        std::vector<QPoint> at;
        bool key_file;
        size_t checks;
        std::vector<std::string> argv;
    } cases[] = {
        {"placed at once", {QPoint(950, 700)}, true, 1, {"kelnoupdater", "950", "700"}},
        {"placed at the 60th check", late, true, 60, {"kelnoupdater", "30", "40"}},
        {"never placed: the 60th check goes on", {QPoint(-5, -7)}, true, 60,
         {"kelnoupdater", "-5", "-7"}},
        {"no host key: the main program", {QPoint(950, 700)}, false, 1, {"kelnoinstall"}},
    };
    set_pref("TRAYMON_CHECK_DELAY", "1");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        started().clear();
        if (!c.key_file) unlink((tt::app() / "security/client.pem").c_str());
        Placed w(c.at);
        ASSERT_TRUE(tt::wait_until([] { return !started().empty(); }, 20000));
        // What the start posted is handled; with the check's timer stopped (below) nothing
        // can start a second program later.
        tt::settle();
        ASSERT_EQ(1u, started().size());
        std::vector<std::string> expected{tt::app() / ("bin/" + c.argv[0])};
        expected.insert(expected.end(), c.argv.begin(), c.argv.end());
        EXPECT_EQ(expected, started()[0].argv);
        EXPECT_EQ(c.checks, w.asked);
        EXPECT_FALSE(w.checkTimer->isActive()) << "no check is left";
    }
}

TEST_F(TraymonWindow, OneMainProgramAtATimeAndEveryChildIsCollected) {
    Placed w;
    Q_EMIT w.trayIcon->activated(QSystemTrayIcon::Trigger);
    Q_EMIT w.trayIcon->activated(QSystemTrayIcon::DoubleClick);
    Q_EMIT w.trayIcon->activated(QSystemTrayIcon::DoubleClick);
    w.installAction->trigger();
    tt::settle();
    ASSERT_EQ(1u, started().size()) << "the running one is brought forward, no second one starts";
    EXPECT_EQ((std::vector<std::string>{tt::app() / "bin/kelnoinstall", "kelnoinstall"}),
              started()[0].argv);
    const int first = w.install_pid;
    ASSERT_GT(first, 0);
    // Once it has ended it is collected (no zombie stays) and the next double click starts one.
    ASSERT_TRUE(tt::wait_until([&] { return w.install_pid == 0; }, 20000));
    int status = 0;
    EXPECT_EQ(-1, waitpid(first, &status, WNOHANG)) << "already collected";
    Q_EMIT w.trayIcon->activated(QSystemTrayIcon::DoubleClick);
    EXPECT_EQ(2u, started().size());
    EXPECT_TRUE(tt::wait_until([&] { return w.install_pid == 0; }, 20000));
}

// Whether process pid ignores SIGUSR1 (its SigIgn mask in /proc).
static bool ignores_sigusr1(int pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("SigIgn:", 0) == 0)
            return (std::stoull(line.substr(7), nullptr, 16) >> (SIGUSR1 - 1)) & 1;
    }
    return false;
}

TEST_F(TraymonWindow, AnEarlyRequestToComeForwardDoesNotEndTheStartingProgram) {
    // A main program that never sets a handler of its own, as one still starting: it keeps the
    // disposition it was started with.
    const std::string bin = tt::app() / "bin/kelnoinstall";
    unlink(bin.c_str());
    kt::write_file(bin, "#!/bin/sh\nexec sleep 60\n");
    ASSERT_EQ(0, chmod(bin.c_str(), 0700));
    Placed w;
    Q_EMIT w.trayIcon->activated(QSystemTrayIcon::DoubleClick);
    const int pid = w.install_pid;
    ASSERT_GT(pid, 0);
    // The start returns once the child runs the new program, before it could change anything.
    EXPECT_TRUE(ignores_sigusr1(pid));
    Q_EMIT w.trayIcon->activated(QSystemTrayIcon::DoubleClick);
    ASSERT_EQ(1u, started().size());
    kill(pid, SIGTERM);
    EXPECT_TRUE(tt::wait_until([&] { return w.install_pid == 0; }, 20000));
    int status = 0;
    EXPECT_EQ(-1, waitpid(pid, &status, WNOHANG)) << "collected";
}

TEST_F(TraymonWindow, TheWindowClosesAsWindowsDo) {
    for (const char* how : {"Escape", "close button"}) {
        SCOPED_TRACE(how);
        Placed w;
        w.show();
        tt::settle();
        ASSERT_TRUE(w.isVisible());
        if (std::string(how) == "Escape")
            QTest::keyClick(&w, Qt::Key_Escape);
        else
            w.close();
        EXPECT_TRUE(tt::wait_until([&] { return !w.isVisible(); }, 5000));
    }
}

TEST_F(TraymonWindow, StopReachesABootManagerStartedLaterAndAnUndeliveredOneIsShown) {
    const std::string log = stubs() + "/launchwright.pipe.log";
    unlink(log.c_str());
    Placed w;
    ASSERT_EQ(-1, w.pipe);
    EXPECT_TRUE(w.stopAction->isEnabled());
    EXPECT_FALSE(w.startAction->isEnabled()) << "the services run: nothing to start";
    w.stopAction->trigger();
    tt::settle();
    auto* box = w.findChild<QMessageBox*>(QStringLiteral("traymon_undelivered"));
    ASSERT_NE(nullptr, box) << "the user is told";
    EXPECT_TRUE(box->isVisible());
    box->hide();
    {
        kt::Child launchwright({tt::app() / "bin/launchwright"});
        ASSERT_TRUE(tt::wait_until([] { return kt::file_exists(tt::app() / "temp/launchwright.pipe"); }));
        w.stopAction->trigger();
        tt::settle();
        EXPECT_TRUE(tt::wait_until([&] { return kt::read_file(log) == "TEXT\tSTOP ALL\n"; }, 10000))
            << kt::read_file(log);
        EXPECT_FALSE(box->isVisible());
        // Stopped: Start is offered, Stop no more, and the icon says so; Start turns it back.
        EXPECT_FALSE(w.stopAction->isEnabled());
        EXPECT_TRUE(w.startAction->isEnabled());
        EXPECT_EQ(w.trayIcon->toolTip(), QStringLiteral("Kelno services (stopped)"));
        w.startAction->trigger();
        tt::settle();
        EXPECT_TRUE(tt::wait_until(
            [&] { return kt::read_file(log) == "TEXT\tSTOP ALL\nTEXT\tSTART ALL\n"; }, 10000))
            << kt::read_file(log);
        EXPECT_TRUE(w.stopAction->isEnabled());
        EXPECT_FALSE(w.startAction->isEnabled());
        EXPECT_EQ(w.trayIcon->toolTip(), QStringLiteral("Kelno services"));
        kt::run({tt::app() / "bin/launchwright", "stop"});
    }
}

// The host's certificate as the tray reads it: ended or not valid yet, the icon's tip and a box
// (no notification area offscreen) say so in the service log's words, once per change; a new
// valid certificate clears the tip.
TEST_F(TraymonWindow, TheIconTellsWhatTheHostsCertificateAsks) {
    const long day = 86400;
    const std::string pem = tt::app() / "security/client.pem";
    struct Case {
        const char* what;
        long begin, end;
        std::string tip;  // after "Kelno services"; the end date is put in for ENDED
    } cases[] = {
        {"ended a day ago", -3 * day, -day,
         "\nThe host's certificate ended on ENDED: the servers refuse it; run the Kelno "
         "installation again on this host to get a new one"},
        {"valid from tomorrow", day, 30 * day,
         "\nThe host's certificate is not valid yet: this host's clock is behind"},
        {"valid", -day, 30 * day, ""},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string ended = kt::write_dated_host_key(pem, c.begin, c.end);
        const size_t at = c.tip.find("ENDED");
        if (at != std::string::npos) c.tip.replace(at, 5, ended);
        Placed w;
        tt::settle();
        EXPECT_EQ(w.trayIcon->toolTip().toStdString(), "Kelno services" + c.tip);
        auto* box = w.findChild<QMessageBox*>(QStringLiteral("traymon_certificate"));
        EXPECT_EQ(box && box->isVisible(), !c.tip.empty()) << "the user is told";
        if (!box) continue;
        EXPECT_EQ("\n" + box->text().toStdString(), c.tip);
        box->hide();
        // Unchanged at the next check: not told again.
        w.check_certificate();
        EXPECT_FALSE(box->isVisible());
        // The installation run again: a valid certificate, the tip as usual.
        kt::write_dated_host_key(pem, -day, 30 * day);
        w.check_certificate();
        EXPECT_EQ(w.trayIcon->toolTip(), QStringLiteral("Kelno services"));
    }
}

TEST_F(TraymonWindow, ConfigurationShowsTheWindowAndQuitEndsTheLoop) {
    set_pref("KELNO_TRAYMON_EXTENDED", "");
    Placed w;
    w.launchAction->trigger();
    tt::settle();
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(static_cast<yb_gPage*>(w.page->selection), w.page->currentPage.data());
    QTimer::singleShot(0, &w, [&] { w.quitAction->trigger(); });
    QTimer guard;
    guard.setSingleShot(true);
    bool timed_out = false;
    QObject::connect(&guard, &QTimer::timeout, [&] {
        timed_out = true;
        QCoreApplication::exit(2);
    });
    guard.start(20000);
    EXPECT_EQ(0, QApplication::exec());
    EXPECT_FALSE(timed_out);
}

}  // namespace
