// kelnoupdater, the updater of a host: one instance per application folder builds its window,
// whose construction asks the main daemon for the current package, places it beside the point
// given on the command line (the tray icon's) and runs the event loop only when a newer package
// is to be installed; otherwise it ends at once without showing anything. Exit status 0 after a
// normal end, after -h, -u, -v and after the terminate signal; 1 after a failed start-up step.
#include <unistd.h>

#include <QLocale>
#include <QTranslator>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "GUMainPage.h"
#include "GUSelectionPage.h"
#include "dv_applayout.h"
#include "dv_common.h"
#include "dv_instance.h"
#include "dv_net.h"
#include "yb_cmdopt.h"
#include "yb_env.h"
#include "yb_file.h"
#include "yb_gDorv.h"
#include "yb_gDriver.h"
#include "yb_gRefusal.h"
#include "yb_gUpgrade.h"
#include "yb_log.h"
#include "yb_mem.h"
#include "yb_net.h"
#include "yb_sig.h"
#include "yb_xerror.h"

namespace {

void upgrade_cleanall() {
    dv_instance_release();
    free_env();
    free_xerror();
}

[[noreturn]] void end(int status) {
    upgrade_cleanall();
    yb_close_log();
    exit(status);
}

// Takes the single-instance lock without waiting and writes the pid file; 1 when this
// instance may run.
int upgrade_start() {
    return dv_instance_start(dorv_upgrade_lockfile, dorv_upgrade_pidfile, "upgrade");
}

// The terminate signal, on the signal thread: the lock is released and the process ends at
// once, the GUI and the worker threads left as they are.
void myhandler(int sig) {
    YB_LOG(1, "Signal  trapped id:%d\n\n", sig);
    upgrade_cleanall();
    yb_close_log();
    _exit(0);
}

}  // namespace

const char* usage[] = {"usage: kelnoupdater [X Y]", ""};

int main(int argc, char** argv) {
    const char* app = dorv_app_dir();
    if (!app) end(1);
    char refusal[1024];
    if (!dorv_app_check_start(app, "kelnoupdater", refusal, sizeof refusal)) {
        yb_gShowRefusal(argc, argv, "kelnoupdater", refusal,
                        [] { yb_gDriver::start_from_env(QCoreApplication::instance()); });
        end(1);
    }
    if (!yb_log_init(app, "kelnoupdater", 8, 1)) end(1);
    if (!init_cmdopt(argc, argv, 1)) end(0);
    int x = 300, y = 300;
    if (argc == 3) {
        x = atoi(argv[1]);
        y = atoi(argv[2]);
    }
    if (!init_xerror()) end(1);
    if (!init_pref(app, "dorv", "upgrade")) YB_LOG(3, "Failed to load Pref File");
    if (!init_myenviron() || !init_loglevel("UPGRADE") || !init_sig()) end(1);
    if (!init_network_with_ssl(dorv_get_hostid(), dorv_get_groupid_default(), nullptr,
                               dorv_get_hostkey(), dorv_get_authkey(), dorv_get_dhkey())) {
        YB_LOG(1, "Failed to initialize the network");
        end(1);
    }
    NTsignal(15, myhandler);
    YB_LOG(1, "Got x=%d, y=%d", x, y);
    if (!upgrade_start()) {
        YB_LOG(3, "Failed to start a new instance of kelnoupdater");
        end(1);
    }
    Q_INIT_RESOURCE(kelno);
    {
        yb_gDorv application(argc, argv, QStringLiteral("upgrade"));
        const QString locale = QLocale::system().name();
        QTranslator upgrade, gui, qt;
        const struct {
            QTranslator* translator;
            const char* prefix;
        } translators[] = {{&upgrade, "upgrade_"}, {&gui, "gui_"}, {&qt, "qt_"}};
        for (const auto& t : translators) {
            (void)t.translator->load(QString::fromLatin1(t.prefix) + locale,
                                     QStringLiteral(":/translations/"));
            QCoreApplication::installTranslator(t.translator);
        }
        auto* window = new yb_gUpgrade(nullptr, QStringLiteral("Dorv-nono"));
        move_to_the_right_position(&x, &y, UPGRADE_WINDOW_WIDTH, UPGRADE_WINDOW_HEIGHT);
        window->move(x, y);
        window->resize(UPGRADE_WINDOW_WIDTH, UPGRADE_WINDOW_HEIGHT);
        if (window->update) QApplication::exec();
        // Closing the window ends the program whatever step runs: a step still running (a
        // download, say) is not waited for.
        if (window->page && window->page->selection && window->page->selection->step_running()) {
            YB_LOG(5, "Normal end, a step still running");
            upgrade_cleanall();
            yb_close_log();
            fflush(nullptr);
            _exit(0);
        }
        delete window;
    }
    YB_LOG(5, "Normal end");
    end(0);
}
