// gui_probe tray --app DIR [--icon X,Y] [--extended] [STEP...]: the tray manager's window built
// here, with the application folder DIR: the real control pipe and real starts of the programs
// of DIR's bin/. Prints MENU\t<entries> (tabs between entries, "-" a separator, a submenu's
// entries as Stop/Start:NAME), then runs the steps:
//   action:NAME  triggers the menu entry of that object name (pac_stopall or its full name)
//   check        one check of the icon's position now (the start-up's timer is stopped)
//   dclick       a double click on the icon
//   show         shows the window with its page
//   pref         PREF\t<hex of kelno.pref> (fails without the file)
//   and the steps of gui_probe show (click:NAME ...) on the window's objects.
// Each program started prints STARTED\t<path>\t<argv...>. --icon gives the icon's position
// (else the platform's); --extended sets KELNO_TRAYMON_EXTENDED. Exit 0, 1 a step failed, 2
// usage.
#include <QCoreApplication>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "dv_common.h"
#include "probe_show.h"
#include "traymenu.h"
#include "yb_env.h"
#include "yb_gAction.h"
#include "yb_gApplication.h"
#include "yb_gTraymon.h"
#include "yb_log.h"
#include "yb_mem.h"
#include "yb_xerror.h"

namespace {

int tray_usage() {
    fputs("usage: gui_probe tray --app DIR [--icon X,Y] [--extended] [STEP...]\n", stderr);
    return SHOW_USAGE;
}

class ProbeTray : public yb_gTraymon {
public:
    ProbeTray(bool placed, QPoint at)
        : yb_gTraymon(nullptr, QStringLiteral("traymon")), placed_(placed), at_(at) {}
    QPoint icon_position() override { return placed_ ? at_ : yb_gTraymon::icon_position(); }

private:
    bool placed_;
    QPoint at_;
};

void print_start(const char* path, char* const argv[], int) {
    std::string line = std::string("STARTED\t") + path;
    for (int i = 0; argv[i]; ++i) line += std::string("\t") + argv[i];
    printf("%s\n", line.c_str());
    fflush(stdout);
}

bool tray_verb(const std::string& step) {
    return step == "check" || step == "dclick" || step == "show" || step == "pref" ||
           (step.rfind("action:", 0) == 0 && step.size() > 7);
}

int print_pref() {
    char* path = dorv_kelnopref_file();
    std::ifstream in(path ? path : "", std::ios::binary);
    yb_free(path);
    if (!in) {
        fputs("no kelno.pref\n", stderr);
        return SHOW_FAILED;
    }
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string hex;
    for (unsigned char c : bytes) {
        char two[3];
        snprintf(two, sizeof two, "%02x", c);
        hex += two;
    }
    printf("PREF\t%s\n", hex.c_str());
    return SHOW_DONE;
}

int run_step(ProbeTray& w, ShowHost& host, const std::string& step) {
    if (step == "check") {
        w.check_upgrade_or_install();
    } else if (step == "dclick") {
        Q_EMIT w.trayIcon->activated(QSystemTrayIcon::DoubleClick);
    } else if (step == "show") {
        w.show_window();
    } else if (step == "pref") {
        return print_pref();
    } else if (step.rfind("action:", 0) == 0) {
        const QString name = QString::fromUtf8(step.substr(7).c_str());
        for (auto* a : w.findChildren<yb_gAction*>()) {
            if (a->objectName() == name || a->objectName() == w.objectName() + "_" + name) {
                a->trigger();
                return SHOW_DONE;
            }
        }
        fprintf(stderr, "no menu entry %s\n", step.c_str() + 7);
        return SHOW_FAILED;
    } else {
        return probe_show_run_step(host, step);
    }
    return SHOW_DONE;
}

}  // namespace

int probe_tray(int argc, char** argv) {
    std::string app_dir;
    bool placed = false, extended = false;
    QPoint at;
    std::vector<std::string> steps;
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--app" && i + 1 < argc) {
            app_dir = argv[++i];
        } else if (a == "--icon" && i + 1 < argc) {
            int x = 0, y = 0;
            char end = 0;
            if (sscanf(argv[++i], "%d,%d%c", &x, &y, &end) != 2) return tray_usage();
            placed = true;
            at = QPoint(x, y);
        } else if (a == "--extended") {
            extended = true;
        } else if (tray_verb(a) || probe_show_is_step(a)) {
            steps.push_back(a);
        } else {
            return tray_usage();
        }
    }
    if (app_dir.empty()) return tray_usage();
    setenv("KELNODIR", app_dir.c_str(), 1);
    const char* level = getenv("YB_PROBE_LEVEL");
    yb_log_init(".", "gui_probe", level ? atoi(level) : 1, 0);
    init_xerror();
    if (extended) setpref("KELNO_TRAYMON_EXTENDED", "");

    yb_gApplication app(argc, argv, QStringLiteral("gui_probe"));
    traymon_set_start_observer(print_start);
    int status = SHOW_DONE;
    {
        ProbeTray w(placed, at);
        w.checkTimer->stop();
        printf("MENU\t%s\n", tt::menu_entries(w.trayIconMenu).toUtf8().constData());
        ShowHost host;
        for (size_t i = 0; i < steps.size() && status == SHOW_DONE; ++i) {
            status = run_step(w, host, steps[i]);
            probe_show_settle();
        }
        if (status == SHOW_FAILED) fprintf(stderr, "a step failed\n");
    }
    fflush(stdout);
    return status;
}
