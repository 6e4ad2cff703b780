// kelnotraymon, the tray manager of a host: one instance per application folder puts the
// system's icon in the desktop's notification area (yb_gTraymon) and runs until its menu's Quit
// entry or the terminate signal. Exit status 0 after a normal run, after -h, -u, -v and after
// the terminate signal; 1 after a failed start-up step.
#include <unistd.h>

#include <QLocale>
#include <QTranslator>

#include <cstdio>
#include <cstring>
#include <string>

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
#include "yb_gTraymon.h"
#include "yb_log.h"
#include "yb_mem.h"
#include "yb_net.h"
#include "yb_sig.h"
#include "yb_xerror.h"

namespace {

void traymon_cleanall() {
    dv_instance_release();
    free_env();
    free_xerror();
}

[[noreturn]] void end(int status) {
    traymon_cleanall();
    yb_close_log();
    exit(status);
}

// Takes the single-instance lock without waiting and writes the pid file; 1 when this
// instance may run.
int traymon_start() {
    return dv_instance_start(dorv_traymon_lockfile, dorv_traymon_pidfile, "traymon");
}

// The terminate signal, on the signal thread: the lock is released and the process ends at
// once, the GUI's objects left as they are.
void myhandler(int sig) {
    YB_LOG(1, "Signal  trapped id:%d\n\n", sig);
    traymon_cleanall();
    yb_close_log();
    _exit(0);
}

}  // namespace

const char* usage[] = {"usage: kelnotraymon", ""};

int main(int argc, char** argv) {
    const char* app = dorv_app_dir();
    if (!app) end(1);
    char refusal[1024];
    if (!dorv_app_check_start(app, "kelnotraymon", refusal, sizeof refusal)) {
        yb_gShowRefusal(argc, argv, "kelnotraymon", refusal,
                        [] { yb_gDriver::start_from_env(QCoreApplication::instance()); });
        end(1);
    }
    if (!yb_log_init(app, "kelnotraymon", 8, 1)) end(1);
    if (!init_cmdopt(argc, argv, 1)) end(0);
    if (!init_xerror()) end(1);
    if (!init_pref(app, "dorv", "gui")) YB_LOG(3, "Failed to load Pref File");
    if (!init_myenviron() || !init_loglevel("TRAYMON") || !init_sig()) end(1);
    if (!init_network_with_ssl(dorv_get_hostid(), dorv_get_groupid_default(), nullptr,
                               dorv_get_hostkey(), dorv_get_authkey(), dorv_get_dhkey())) {
        YB_LOG(1, "Failed to initialize the network");
        end(1);
    }
    NTsignal(15, myhandler);
    if (!traymon_start()) {
        YB_LOG(3, "Failed to start a new instance of kelnotraymon");
        end(1);
    }
    traymon_init_resources();
    {
        yb_gDorv application(argc, argv, QStringLiteral("traymon"));
        const QString locale = QLocale::system().name();
        QTranslator traymon, gui, qt;
        const struct {
            QTranslator* translator;
            const char* prefix;
        } translators[] = {{&traymon, "traymon_"}, {&gui, "gui_"}, {&qt, "qt_"}};
        for (const auto& t : translators) {
            (void)t.translator->load(QString::fromLatin1(t.prefix) + locale,
                                     QStringLiteral(":/translations/"));
            QCoreApplication::installTranslator(t.translator);
        }
        {
            yb_gTraymon window(nullptr, QStringLiteral("traymon"));
            QApplication::exec();
        }
    }
    YB_LOG(5, "Normal end");
    end(0);
}
