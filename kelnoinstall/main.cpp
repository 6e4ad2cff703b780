#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QLocale>
#include <QSocketNotifier>
#include <QTranslator>
#include <QWidget>

#include <cerrno>
#include <memory>

#include "dv_applayout.h"
#include "dv_common.h"
#include "dv_net.h"
#include "install_start.h"
#include "yb_cmdopt.h"
#include "yb_env.h"
#include "yb_gDorv.h"
#include "yb_gRefusal.h"
#include "yb_gDriver.h"
#include "yb_gLogin.h"
#include "yb_log.h"
#include "yb_net.h"
#include "yb_process.h"
#include "yb_sig.h"
#include "yb_trans.h"
#include "yb_xerror.h"

namespace {

// SIGUSR1 (the tray manager's double click while this program runs) brings its shown windows
// forward: the handler only writes a byte on a pipe that the event loop watches.
int g_raise_pipe[2] = {-1, -1};

void on_raise_signal(int) {
    const int saved = errno;
    const char byte = 1;
    if (write(g_raise_pipe[1], &byte, 1) < 0) {
        // Nothing to do: a full pipe already holds a request.
    }
    errno = saved;
}

std::unique_ptr<QSocketNotifier> watch_raise_requests() {
    if (pipe2(g_raise_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        YB_LOG(3, "No pipe for the requests to come forward");
        return nullptr;
    }
    auto notifier = std::make_unique<QSocketNotifier>(g_raise_pipe[0], QSocketNotifier::Read);
    QObject::connect(notifier.get(), &QSocketNotifier::activated, [] {
        char bytes[16];
        while (read(g_raise_pipe[0], bytes, sizeof bytes) > 0) {
        }
        YB_LOG(5, "Asked to come forward");
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (!w->isVisible() || w->windowType() == Qt::ToolTip) continue;
            w->setWindowState((w->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
            w->raise();
            w->activateWindow();
        }
    });
    struct sigaction action {};
    action.sa_handler = on_raise_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGUSR1, &action, nullptr);
    return notifier;
}

}  // namespace

// kelnoinstall: the common start-up, the application object with the session state, the
// translators and the login window, then the event loop. Exit status 0 after a normal run
// (and after -v, -h, -u), 1 when the start-up fails; the drive hook's 3 after a failed step.
int main(int argc, char** argv) {
    const char* app = dorv_app_dir();
    char refusal[1024];
    if (!dorv_app_check_start(app, "kelnoinstall", refusal, sizeof refusal)) {
        yb_gShowRefusal(argc, argv, "kelnoinstall", refusal,
                        [] { yb_gDriver::start_from_env(QCoreApplication::instance()); });
        return 1;
    }
    if (!yb_log_init(app ? app : ".", "kelnoinstall", 8, 1)) {
        yb_trans_freeall();
        return 1;
    }
    YB_LOG(1, "Entering");
    auto bad_end = [] {
        YB_BADEND(1);
        yb_trans_freeall();
        return 1;
    };
    if (!init_cmdopt(argc, argv, 1)) {
        YB_LOG(1, "Normal end");
        yb_trans_freeall();
        return 0;
    }
    if (!init_xerror()) return bad_end();
    if (!init_pref(app, "dorv", "gui")) YB_LOG(3, "Failed to load Pref File");
    if (!init_myenviron() || !init_loglevel("INSTALL") || !init_sig()) return bad_end();
    if (!init_network_with_ssl(dorv_get_hostid(), dorv_get_groupid_default(), nullptr,
                               dorv_get_hostkey(), dorv_get_authkey(), dorv_get_dhkey())) {
        YB_LOG(1, "Failed to initialize the network");
        return bad_end();
    }
    SetProcessPrivileges("SeBackupPrivilege");
    SetProcessPrivileges("SeRestorePrivilege");
    // The images and the translations are one bundle, in a static library.
    Q_INIT_RESOURCE(kelno);

    auto dorv = std::make_unique<yb_gDorv>(argc, argv, QStringLiteral("ginstall"));
    auto translators = ginstall_translators(QLocale::system().name());
    auto raise_requests = watch_raise_requests();
    auto login = std::make_unique<yb_gLogin>(nullptr, QStringLiteral("login"));
    login->show();
    std::unique_ptr<yb_gDriver> driver(yb_gDriver::start_from_env());
    dorv->exec();

    driver.reset();
    signal(SIGUSR1, SIG_IGN);
    raise_requests.reset();
    login.reset();
    for (auto it = translators.rbegin(); it != translators.rend(); ++it) {
        QCoreApplication::removeTranslator(it->get());
        it->reset();
    }
    dorv.reset();
    YB_LOG(1, "Normal end");
    yb_trans_freeall();
    return yb_gDriver::exit_status(0);
}
