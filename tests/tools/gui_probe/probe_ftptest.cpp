// gui_probe ftptest HOST PORT USER [--password-stdin] [--stop-after MS]
//   Runs one device connection test (yb_gDCThread) with a page that prints what the test
//   reports: MESSAGE\t<text> for its status-bar message, then RESULT\t0|1 once it has ended.
//   With --stop-after, a test still going after MS milliseconds is stopped as the devices page
//   stops it (myterminate, then the object deleted): STOPPED\t<ms the stop took>. The password
//   is the first line of standard input; without --password-stdin none is given, and an empty
//   HOST, PORT or USER is left out of the test's information as an empty field is.
//   Exit 0 when the result is 1, 1 otherwise (stopped, or no end within 10 minutes), 2 usage.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>

#include "yb_gApplication.h"
#include "probe_exit.h"
#include "yb_gDCThread.h"
#include "yb_gEvent.h"
#include "yb_gPage.h"
#include "yb_handles.h"
#include "yb_list.h"
#include "yb_log.h"
#include "yb_xerror.h"

namespace {

int ftptest_usage() {
    fputs("usage: gui_probe ftptest HOST PORT USER [--password-stdin] [--stop-after MS]\n", stderr);
    return USAGE;
}

class TestPage : public yb_gPage {
    Q_OBJECT
public:
    TestPage() : yb_gPage(nullptr, QStringLiteral("ftptest")) {}
    bool ended = false;

    // The test's outcome in words, as the devices page shows it at the end, is printed.
    bool gui_event(QObject* from, int code, QObject*) override {
        if (code != THREAD_ET) return true;
        ended = true;
        if (auto* t = qobject_cast<yb_gDCThread*>(from); t && !t->outcome_text.isEmpty()) {
            printf("MESSAGE\t%s\n", t->outcome_text.toUtf8().constData());
            fflush(stdout);
        }
        return true;
    }
};


}  // namespace

int probe_ftptest(int argc, char** argv) {
    if (argc < 5) return ftptest_usage();
    const std::string host = argv[2], port = argv[3], user = argv[4];
    bool password_stdin = false;
    long stop_after = -1;
    for (int i = 5; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--password-stdin") {
            password_stdin = true;
        } else if (a == "--stop-after" && i + 1 < argc) {
            char* end = nullptr;
            stop_after = strtol(argv[++i], &end, 10);
            if (!*argv[i] || *end || stop_after < 0) return ftptest_usage();
        } else {
            return ftptest_usage();
        }
    }
    std::string password;
    if (password_stdin && !std::getline(std::cin, password)) return ftptest_usage();

    const char* level = getenv("YB_PROBE_LEVEL");
    yb_log_init(".", "gui_probe", level ? atoi(level) : 1, 0);
    init_xerror();
    yb_gApplication app(argc, argv, QStringLiteral("gui_probe"));

    yb_list_ptr info(yb_list_newlist());
    if (!info) return FAILED;
    const struct {
        const char* prop;
        const std::string& value;
    } props[] = {{"HOSTIP", host}, {"USER", user}, {"PASSWORD", password}, {"PORT", port}};
    for (const auto& p : props)
        if (!p.value.empty()) yb_list_addlprop(info.get(), p.prop, p.value.c_str());
    std::fill(password.begin(), password.end(), '\0');

    TestPage page;
    auto* thread = new yb_gDCThread(&page, QString());
    thread->set_device_info(info.get());
    info.reset();
    thread->start(QThread::InheritPriority);
    QElapsedTimer clock;
    clock.start();
    while (!page.ended && clock.elapsed() < 600000 && (stop_after < 0 || clock.elapsed() < stop_after)) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    QCoreApplication::processEvents();
    int status = FAILED;
    if (page.ended) {
        printf("RESULT\t%d\n", thread->result);
        status = thread->result == 1 ? DONE : FAILED;
        delete thread;
    } else {
        QElapsedTimer stop;
        stop.start();
        if (thread->isRunning()) thread->myterminate();
        delete thread;
        printf("STOPPED\t%lld\n", static_cast<long long>(stop.elapsed()));
    }
    fflush(stdout);
    return status;
}

#include "probe_ftptest.moc"
