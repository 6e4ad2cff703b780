/*
 * Opens one page of a program window, with a session set from the command line, and drives it
 * through a list of steps. Windows and page steps register themselves in two tables; the page's
 * path picks the window by its prefix, and a step's verb picks its handler. Arguments are checked
 * in full before anything starts. Then come the start-up, the application, the session values, the
 * driver and the window, in that order, and the event loop runs the steps. Tear-down lets the
 * driver go before the window, and both before the application.
 */
#include "probe_page.h"

#include <QApplication>
#include <QPixmap>
#include <QLocale>
#include <QTranslator>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "dv_common.h"
#include "dv_net.h"
#include "install_start.h"
#include "probe_show.h"
#include "yb_env.h"
#include "yb_gBackupWPages.h"
#include "yb_gDorv.h"
#include "yb_gDriver.h"
#include "yb_gInstPages.h"
#include "yb_gPage.h"
#include "yb_list.h"
#include "yb_log.h"
#include "yb_net.h"
#include "yb_trans.h"
#include "yb_xerror.h"

namespace {

// The table is a local static, created on first use, so registrations from static initialisers
// work in whatever order they run.
std::vector<PageWindow>& windows() {
    static std::vector<PageWindow> table;
    return table;
}

// The installation window: shown at once, as the login page makes it.
QWidget* build_install() {
    return new yb_gInstPages(nullptr, QStringLiteral("install"), true);
}

// The backup window: hidden until its first page opens.
QWidget* build_backup() {
    return new yb_gBackupWPages(nullptr, QStringLiteral("backup"), false);
}

// Pointers into this table, as page_step returns them, hold only until another step is added and
// the vector grows.
std::vector<PageStep>& page_steps() {
    static std::vector<PageStep> table;
    return table;
}

const PageStep* page_step(const QString& text) {
    // The verb ends at the first colon. Without one indexOf gives -1, and left(-1) returns the
    // whole text, so a bare verb is found as well.
    const QString verb = text.left(text.indexOf(QLatin1Char(':')));
    for (const PageStep& s : page_steps())
        if (verb == QLatin1String(s.verb)) return &s;
    return nullptr;
}

PROBE_PAGE_WINDOW("install_", build_install);
PROBE_PAGE_WINDOW("backup_", build_backup);

int page_usage() {
    fputs("usage: gui_probe page PATH --app DIR [--hostid N] [--userid N] [--groupid N]\n"
          "                      [--nbusers N] [--grpd HOST:PORT:HOSTID]\n"
          "                      [--login EMAIL --password-stdin] [--grab FILE] [STEP...]\n",
          stderr);
    return SHOW_USAGE;
}

bool u32(const char* s, uint32_t* out) {
    // Digits only, because strtoull would also take spaces and a minus sign. Ten digits at most
    // always fit the 64-bit value, so the limit can be tested afterwards: 4294967295 passes,
    // 4294967296 does not.
    if (!*s || strlen(s) > 10 || strspn(s, "0123456789") != strlen(s)) return false;
    const unsigned long long v = strtoull(s, nullptr, 10);
    if (v > 0xffffffffULL) return false;
    *out = uint32_t(v);
    return true;
}

// Each flag records that the option was given, which keeps an explicit 0 apart from a missing
// option.
struct Session {
    bool hostid = false, userid = false, groupid = false, nbusers = false, grpd = false;
    uint32_t hostid_v = 0, userid_v = 0, groupid_v = 0, nbusers_v = 0;
    std::string grpd_host;
    uint32_t grpd_port = 0, grpd_hostid = 0;
    std::string login;
    bool password = false;
    std::string password_v;
};

// HOST:PORT:HOSTID, the host without a colon.
bool parse_grpd(const std::string& s, Session* session) {
    // For srv:4000:7 the colons are at a = 3 and b = 8, so the host is srv, the port the 4
    // characters from position 4, and the host id starts at 9. An empty host, a missing part or a
    // third colon is refused. The session may be half filled on failure; the caller then stops.
    const size_t a = s.find(':');
    const size_t b = a == std::string::npos ? a : s.find(':', a + 1);
    if (a == 0 || b == std::string::npos || s.find(':', b + 1) != std::string::npos) return false;
    session->grpd_host = s.substr(0, a);
    return u32(s.substr(a + 1, b - a - 1).c_str(), &session->grpd_port) &&
           session->grpd_port <= 65535 && u32(s.substr(b + 1).c_str(), &session->grpd_hostid);
}

// Touches only what was given, so the other values stay as the application set them up. The
// session comes by reference because the password is overwritten in the caller's own copy once it
// has been handed over.
void apply(Session& s) {
    if (s.hostid) yb_gDorv::set_hostid(s.hostid_v, false);
    if (s.userid) yb_gDorv::set_userid(s.userid_v);
    if (s.groupid) yb_gDorv::set_groupid(s.groupid_v);
    if (s.nbusers) yb_gDorv::set_nbusers(int(s.nbusers_v));
    if (s.grpd) {
        yb_gDorv::set_grpd_hostname(s.grpd_host.c_str());
        yb_gDorv::set_grpd_port(s.grpd_port);
        yb_gDorv::set_grpd_hostid(s.grpd_hostid);
    }
    if (!s.login.empty()) yb_gDorv::set_login(s.login.c_str());
    if (s.password) {
        yb_gDorv::set_password(s.password_v.c_str());
        std::fill(s.password_v.begin(), s.password_v.end(), '\0');
    }
}

}  // namespace

bool probe_page_add_step(const PageStep& step) {
    page_steps().push_back(step);
    return true;
}

// The record is unlinked before its list is deleted, so it survives and belongs to the caller.
// Null when the file cannot be read or holds no record.
yb_elem* probe_page_first_record(const QString& file) {
    yb_list* list = yb_list_newlist();
    if (!list) return nullptr;
    yb_elem* first = nullptr;
    if (yb_list_read(file.toLocal8Bit().constData(), list) && list->phead) {
        first = list->phead;
        yb_list_removelem(list, first);
    }
    yb_list_del(list);
    return first;
}

bool probe_page_add_window(const PageWindow& window) {
    windows().push_back(window);
    return true;
}

int probe_page(int argc, char** argv) {
    // argv[1] is "page".
    if (argc < 3 || argv[2][0] == '-') return page_usage();
    const std::string path = argv[2];
    std::string app_dir, grab;
    Session session;
    QStringList steps;
    bool opens_later = false;
    const PageWindow* owner = nullptr;
    // There is no break, so if several prefixes fit, the window registered last wins.
    for (const PageWindow& w : windows())
        if (path.rfind(w.prefix, 0) == 0) owner = &w;
    for (int i = 3; i < argc; ++i) {
        // The window's own options come first. The handler returns how many arguments it took, 0
        // if the option is not its own, or a negative number for a malformed one. The loop adds
        // one itself, hence taken - 1: two arguments at i = 5 continue at 7.
        if (const int taken = owner && owner->option ? owner->option(argc, argv, i) : 0) {
            if (taken < 0) return page_usage();
            i += taken - 1;
            continue;
        }
        const std::string a = argv[i];
        const bool has = i + 1 < argc;
        // Each comma expression sets the flag and yields the place for the number. The flag is set
        // before the number is checked, which does no harm as a bad number ends the command.
        uint32_t* number = a == "--hostid"    ? (session.hostid = true, &session.hostid_v)
                           : a == "--userid"  ? (session.userid = true, &session.userid_v)
                           : a == "--groupid" ? (session.groupid = true, &session.groupid_v)
                           : a == "--nbusers" ? (session.nbusers = true, &session.nbusers_v)
                                              : nullptr;
        if (number) {
            if (!has || !u32(argv[++i], number)) return page_usage();
        } else if (a == "--app" && has) {
            app_dir = argv[++i];
        } else if (a == "--grab" && has) {
            grab = argv[++i];
        } else if (a == "--grpd" && has) {
            session.grpd = true;
            if (!parse_grpd(argv[++i], &session)) return page_usage();
        } else if (a == "--login" && has) {
            session.login = argv[++i];
        } else if (a == "--password-stdin") {
            session.password = true;
        } else if (a.rfind("--", 0) != 0 &&
                   (page_step(QString::fromUtf8(a.c_str())) ||
                    yb_gDriver::is_step(QString::fromUtf8(a.c_str())) || probe_show_is_step(a))) {
            steps << QString::fromUtf8(a.c_str());
            // With an open step in the list the page is not opened at start; the steps decide
            // when.
            if (a == "open" || a.rfind("open:", 0) == 0) opens_later = true;
        } else {
            return page_usage();
        }
    }
    if (app_dir.empty() || (session.password && session.login.empty())) return page_usage();
    if (!owner) {
        fprintf(stderr, "no window owns %s\n", path.c_str());
        return SHOW_USAGE;
    }
    // Read before start-up, so missing input ends the command early. An empty line counts as an
    // empty password.
    if (session.password && !std::getline(std::cin, session.password_v)) {
        fputs("no password on standard input\n", stderr);
        return SHOW_USAGE;
    }
    // Input with CR LF line ends leaves the CR at the end of the line, where it would become part
    // of the password.
    if (!session.password_v.empty() && session.password_v.back() == '\r')
        session.password_v.pop_back();

    // The program's start-up, in its order.
    setenv("KELNODIR", app_dir.c_str(), 1);
    const char* level = getenv("YB_PROBE_LEVEL");
    yb_log_init(".", "gui_probe", level ? atoi(level) : 1, 0);
    init_xerror();
    // Missing preferences are only logged, while a failure of the environment or the network below
    // ends the run.
    if (!init_pref(app_dir.c_str(), "dorv", "gui")) YB_LOG_AS("probe_page", 3, "Failed to load Pref File");
    if (!init_myenviron() ||
        !init_network_with_ssl(dorv_get_hostid(), dorv_get_groupid_default(), nullptr,
                               dorv_get_hostkey(), dorv_get_authkey(), dorv_get_dhkey())) {
        fputs("start-up failed\n", stderr);
        yb_trans_freeall();
        return SHOW_FAILED;
    }

    int status = SHOW_DONE;
    {
        // The enclosing block makes the application and everything built on it go away before
        // yb_trans_freeall runs.
        yb_gDorv app(argc, argv, QStringLiteral("ginstall"));
        auto translators = ginstall_translators(QLocale::system().name());
        // The session is in place before the window is built, so its pages can read it in their
        // constructors.
        apply(session);
        // The printer watches the window from its construction on; the steps start with the
        // event loop.
        ShowHost host;  // never shown: the show steps look beyond it
        yb_gDriver::Options options;
        options.live = true;
        options.quit_when_done = true;
        options.failed_status = SHOW_FAILED;
        options.scope = QString::fromUtf8(path.c_str());
        // The page steps, then the show steps, their "~NAME" already made full names by the
        // driver.
        const QString scope = options.scope;
        // The host is captured by reference and must outlive the driver, which is reset before the
        // block ends.
        options.extra = [&host, scope](const QString& step) {
            if (const PageStep* ps = page_step(step)) {
                QWidget* page = nullptr;
                // Looked up again for each step, among all top-level windows, since the window is
                // created only after this function is set up.
                for (QWidget* w : QApplication::topLevelWidgets())
                    if (!page) page = w->findChild<yb_gPage*>(scope);
                const int colon = step.indexOf(QLatin1Char(':'));
                // The last argument is true when the step had no colon, so a handler can tell a
                // bare verb from one with an empty argument.
                const int result = page ? ps->run(page, colon < 0 ? QString() : step.mid(colon + 1), colon < 0)
                                        : int(SHOW_FAILED);
                return result == SHOW_USAGE    ? int(yb_gDriver::STEP_MALFORMED)
                       : result == SHOW_FAILED ? int(yb_gDriver::STEP_FAILED)
                                               : int(yb_gDriver::STEP_DONE);
            }
            const std::string text = step.toStdString();
            if (!probe_show_is_step(text)) return int(yb_gDriver::STEP_UNKNOWN);
            const int result = probe_show_run_step(host, text);
            probe_show_settle();
            return result == SHOW_USAGE    ? int(yb_gDriver::STEP_MALFORMED)
                   : result == SHOW_FAILED ? int(yb_gDriver::STEP_FAILED)
                                           : int(yb_gDriver::STEP_DONE);
        };
        auto driver = std::make_unique<yb_gDriver>(steps, options, nullptr);
        driver->start();
        std::unique_ptr<QWidget> window(owner->build());
        auto* page = window->findChild<yb_gPage*>(options.scope);
        // The set-up runs only if the page exists, and before the page is opened.
        if (page && owner->setup && !owner->setup(window.get(), path.c_str())) {
            fprintf(stderr, "set-up of %s failed\n", path.c_str());
            status = SHOW_FAILED;
        } else if (!page) {
            fprintf(stderr, "no page %s\n", path.c_str());
            status = SHOW_FAILED;
        } else {
            if (!opens_later)
                page->open_page(path.c_str(), nullptr, owner->hidden && owner->hidden() ? 0 : 1);
            app.exec();
            status = yb_gDriver::exit_status(SHOW_DONE);
            // Taken after the loop has ended, while the window still exists, so the picture shows
            // the state the steps left.
            if (!grab.empty()) {
                const QPixmap shot = window->grab();
                const QString file = QString::fromLocal8Bit(grab.c_str());
                if (shot.save(file, "PNG")) {
                    printf("SHOT\t%s\t%dx%d\n", grab.c_str(), shot.width(), shot.height());
                } else {
                    fprintf(stderr, "cannot save %s\n", grab.c_str());
                    // An earlier failure keeps its own status.
                    if (status == SHOW_DONE) status = SHOW_FAILED;
                }
            }
        }
        // The driver watches the window, so it goes first; the window's finish hook then still
        // finds the window alive.
        driver.reset();
        fflush(stdout);
        if (owner->finish) owner->finish();
        window.reset();
        // Last installed, first removed. Each translator is taken out of the application before it
        // is deleted, while the application still exists.
        for (auto it = translators.rbegin(); it != translators.rend(); ++it) {
            QCoreApplication::removeTranslator(it->get());
            it->reset();
        }
    }
    yb_trans_freeall();
    return status;
}
