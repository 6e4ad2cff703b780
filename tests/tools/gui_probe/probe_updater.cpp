// gui_probe updater --app DIR [--xy X Y]: the updater's window built as kelnoupdater builds it,
// in the application folder DIR (its preferences, its host files, the main daemon's address).
// Prints SHOWN\t0|1 and POS\t<x>\t<y> (the placement of a window wanted at X, Y, 300, 300 by
// default), then VERSION\t<text>, INFO\t<text> and PROGRESS\t<n> at each change and
// END\t<step>\t<result> at the end of each step. Ends after the last step or a failure text
// (exit 0), when the window is not shown (exit 0), or after 120 s (exit 1).
//
// gui_probe place X Y: MOVED\t<x>\t<y> for a 330 x 200 window wanted at X, Y in the primary
// screen's work area.
#include <QCoreApplication>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "GUMainPage.h"
#include "GUSelectionPage.h"
#include "dv_common.h"
#include "dv_net.h"
#include "probe_show.h"
#include "yb_env.h"
#include "yb_gApplication.h"
#include "yb_gDorv.h"
#include "yb_gUpgrade.h"
#include "yb_log.h"
#include "yb_net.h"
#include "yb_xerror.h"

namespace {

constexpr int kLimitMs = 120 * 1000;

int updater_usage() {
    fputs(
        "usage: gui_probe updater --app DIR [--xy X Y]\n"
        "       gui_probe place X Y\n",
        stderr);
    return SHOW_USAGE;
}

bool updater_number(const char* text, int* out) {
    char* end = nullptr;
    const long v = strtol(text, &end, 10);
    if (!*text || *end || v < -1000000 || v > 1000000) return false;
    *out = static_cast<int>(v);
    return true;
}

void updater_line(const char* tag, const QString& text) {
    printf("%s\t%s\n", tag, text.toUtf8().constData());
    fflush(stdout);
}

}  // namespace

int probe_place(int argc, char** argv) {
    int x = 0, y = 0;
    if (argc != 4 || !updater_number(argv[2], &x) || !updater_number(argv[3], &y))
        return updater_usage();
    yb_gApplication app(argc, argv, QStringLiteral("gui_probe"));
    move_to_the_right_position(&x, &y, UPGRADE_WINDOW_WIDTH, UPGRADE_WINDOW_HEIGHT);
    printf("MOVED\t%d\t%d\n", x, y);
    return SHOW_DONE;
}

int probe_updater(int argc, char** argv) {
    std::string app_dir;
    int x = 300, y = 300;
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--app" && i + 1 < argc) {
            app_dir = argv[++i];
        } else if (a == "--xy" && i + 2 < argc) {
            if (!updater_number(argv[i + 1], &x) || !updater_number(argv[i + 2], &y))
                return updater_usage();
            i += 2;
        } else {
            return updater_usage();
        }
    }
    if (app_dir.empty()) return updater_usage();
    setenv("KELNODIR", app_dir.c_str(), 1);
    const char* level = getenv("YB_PROBE_LEVEL");
    yb_log_init(".", "gui_probe", level ? atoi(level) : 1, 0);
    init_xerror();
    const char* app = dorv_app_dir();
    init_pref(app, "dorv", "upgrade");
    init_myenviron();
    if (!app || !init_network_with_ssl(dorv_get_hostid(), dorv_get_groupid_default(), nullptr,
                                       dorv_get_hostkey(), dorv_get_authkey(), dorv_get_dhkey())) {
        fputs("the network does not start\n", stderr);
        return SHOW_FAILED;
    }
    Q_INIT_RESOURCE(kelno);
    yb_gDorv application(argc, argv, QStringLiteral("upgrade"));
    auto* window = new yb_gUpgrade(nullptr, QStringLiteral("Dorv-nono"));
    move_to_the_right_position(&x, &y, UPGRADE_WINDOW_WIDTH, UPGRADE_WINDOW_HEIGHT);
    window->move(x, y);
    window->resize(UPGRADE_WINDOW_WIDTH, UPGRADE_WINDOW_HEIGHT);
    printf("SHOWN\t%d\n", window->isVisible() ? 1 : 0);
    printf("POS\t%d\t%d\n", window->x(), window->y());
    fflush(stdout);
    int status = SHOW_DONE;
    if (window->update) {
        GUSelectionPage* page = window->page->selection;
        QObject::connect(page, &GUSelectionPage::versionShown,
                         [](const QString& t) { updater_line("VERSION", t); });
        QObject::connect(page, &GUSelectionPage::infoShown,
                         [](const QString& t) { updater_line("INFO", t); });
        QObject::connect(page, &GUSelectionPage::progressShown,
                         [](int n) { updater_line("PROGRESS", QString::number(n)); });
        QObject::connect(page, &GUSelectionPage::stepEnded, [](int step, int result) {
            updater_line("END", QStringLiteral("%1\t%2").arg(step).arg(result));
            // The failure text follows in the same handler: the end is queued behind it.
            if (step == 3 || !result)
                QTimer::singleShot(0, [] { QCoreApplication::exit(SHOW_DONE); });
        });
        QTimer::singleShot(kLimitMs, [] {
            fputs("no end after 120 s\n", stderr);
            QCoreApplication::exit(SHOW_FAILED);
        });
        status = QCoreApplication::exec();
    }
    delete window;
    fflush(stdout);
    return status;
}
