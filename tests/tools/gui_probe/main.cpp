// gui_probe: exposes the GUI library to tests driven from outside, with yb_probe's
// conventions (results on standard output one per line; exit 0 done, 1 failed, 2 usage).
// Runs on the offscreen platform unless QT_QPA_PLATFORM says otherwise.
//
//   gui_probe codes
//     CODE\t<n>\t<name> for the codes 0 to 52 and 10000.
//   gui_probe chain FLAGS
//     Builds a chain of objects object0 (the receiver), object1 (its parent) ..., one per
//     digit of FLAGS (1: the object accepts GUI events), sends one GUI event up the chain and
//     prints DELIVER\t<name> per delivery, then RESULT\ttrue|false.
//   gui_probe app [--center WxH]
//     BEFORE\t<colour>\t#rrggbb before the application exists, then STYLE\t<key>,
//     FONT\t<family>\t<points>, COLOR\t<colour>\t#rrggbb and PALETTE\t<group>\t<role>\t#rrggbb;
//     with --center, a W x H window is centred: WORKAREA\t<l>\t<t>\t<r>\t<b> (when there is a
//     screen) and MOVED\t<x>\t<y>.
//   gui_probe request HOST PORT SERVICE NAME VERSION --hostid N [--security DIR]
//                     [--login U:P] [--flags F] ARG...
//     Posts one request (flags 25 by default) through a dispatcher and prints
//     ROW\t<last>\t<values> per reply row (values as yb_probe trans-call writes them), or
//     ROW\tnull; exit 0 when a last row ended it, 1 on a null row or after 30 s.
//     With --via-page the request is posted by page "req" of a wizard window through its main
//     page, and the rows printed are those its gui_event received.
//   gui_probe layout MASK
//     ROW\t<button names left to right>, TAB\t<names in tab order>, CREATED\t<names> of a page
//     with that button mask.
//   gui_probe image ... and gui_probe thumbs ...: see probe_image.h.
//   gui_probe sort ... and gui_probe datewindow ...: see probe_tree.h.
//   gui_probe size2string, filetype, canvas and fsmodel: see probe_models.h.
//   gui_probe albumthread scan|upload|thumbs ...: see probe_albumthread.cpp.
//   gui_probe page PATH --app DIR ...: see probe_page.h.
//   gui_probe paths
//     PATH\t<name>\t<path> for each page path of the main program, by its name in page_path::
//     (kelnoinstall/shared/page_paths.h): the Python tests and scripts read them here.
//   gui_probe model ...: see probe_install_models.h.
//   gui_probe dbstatus ... and gui_probe albumstate ...: see probe_album.h.
//   gui_probe show SET [--grab FILE] [STEP...]
//     Builds a set of widgets in a host named "probe", runs the steps, prints the tree and the
//     GUI events (probe_show.h; sets and steps in show_*.cpp).
//
//   gui_probe updater ... and gui_probe place ...: see probe_updater.cpp.
//   gui_probe key ...: the content key (probe_key.cpp).
//   gui_probe ftptest ...: one device connection test (probe_ftptest.cpp).
//
// YB_PROBE_LEVEL sets the log level (lines go to standard error).
#include <QMetaEnum>
#include <QPalette>
#include <QScreen>
#include <QStyle>
#include <QStyleFactory>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "page_paths.h"
#include "probe_album.h"
#include "probe_exit.h"
#include "probe_image.h"
#include "probe_install_models.h"
#include "probe_models.h"
#include "probe_net.h"
#include "probe_page.h"
#include "probe_pages.h"
#include "probe_show.h"
#include "probe_tree.h"
#include "probe_values.h"
#include "yb_gApplication.h"
#include "yb_gDispatcher.h"
#include "yb_gEvent.h"
#include "yb_gPage.h"
#include "yb_gTra.h"
#include "yb_gVector.h"
#include "yb_log.h"
#include "yb_trans.h"
#include "yb_xerror.h"

int probe_tray(int argc, char** argv);
int probe_zoom(int argc, char** argv);
int probe_updater(int argc, char** argv);
int probe_place(int argc, char** argv);
int probe_albumthread(int argc, char** argv);
int probe_key(int argc, char** argv);
int probe_ftptest(int argc, char** argv);

namespace {

const char* const kUsage =
    "usage: gui_probe codes\n"
    "       gui_probe chain FLAGS\n"
    "       gui_probe app [--center WxH]\n"
    "       gui_probe request HOST PORT SERVICE NAME VERSION --hostid N [--security DIR]\n"
    "                         [--login U:P] [--flags F] [--via-page] ARG...\n"
    "       gui_probe layout MASK\n"
    "       gui_probe image reduce|reduce-file|disp|make ...\n"
    "       gui_probe thumbs SIZE FILE...\n"
    "       gui_probe sort TYPE ORDER VALUE...\n"
    "       gui_probe datewindow MODE MIN|- MAX|- KEY...\n"
    "       gui_probe size2string N... | filetype PATH...\n"
    "       gui_probe canvas IW IH PW PH [--badge BW BH] [--shadow] [--out FILE]\n"
    "       gui_probe fsmodel DIR [--icon-mode] [--size W H]\n"
    "       gui_probe zoom W H V\n"
    "       gui_probe model KIND FILE [OPTION...]\n"
    "       gui_probe dbstatus PATH MODTIME|-\n"
    "       gui_probe albumstate DIR NAME [KEY=VALUE...]\n"
    "       gui_probe show SET [--grab FILE] [--refuse CODE]... [--root DIR] [STEP...]\n"
    "       gui_probe tray --app DIR [--icon X,Y] [--extended] [STEP...]\n"
    "       gui_probe updater --app DIR [--xy X Y]\n"
    "       gui_probe place X Y\n"
    "       gui_probe albumthread scan|upload|thumbs --app DIR ... (see its source)\n"
    "       gui_probe key derive PASSPHRASE | ref KEYHEX | prove KEYFILE REFHEX\n"
    "       gui_probe ftptest HOST PORT USER [--password-stdin] [--stop-after MS]\n"
    "       gui_probe page PATH --app DIR [--hostid N] [--userid N] [--groupid N] [--nbusers N]\n"
    "                      [--grpd HOST:PORT:HOSTID] [--login EMAIL --password-stdin]\n"
    "                      [--grab FILE] [STEP...]\n";

int probe_usage() {
    fputs(kUsage, stderr);
    return USAGE;
}

void start_log() {
    const char* level = getenv("YB_PROBE_LEVEL");
    yb_log_init(".", "gui_probe", level ? atoi(level) : 1, 0);
    init_xerror();
}

std::string hex(const QColor& c) {
    return c.name(QColor::HexRgb).toStdString();
}

int codes() {
    for (int n = 0; n <= 52; ++n)
        printf("CODE\t%d\t%s\n", n, yb_gEvent::name(n).toUtf8().constData());
    printf("CODE\t%d\t%s\n", 10000, yb_gEvent::name(10000).toUtf8().constData());
    return DONE;
}

// One link of the chain: reports each GUI event it is given and accepts it when told to.
class Link : public QObject {
public:
    Link(QObject* parent, const QString& name, bool accepts) : QObject(parent), accepts_(accepts) {
        setObjectName(name);
    }
    bool event(QEvent* e) override {
        if (e->type() != YB_GEVENT_TYPE) return QObject::event(e);
        printf("DELIVER\t%s\n", objectName().toUtf8().constData());
        if (accepts_) e->accept();
        return true;
    }

private:
    bool accepts_;
};

int chain(int argc, char** argv) {
    if (argc != 3) return probe_usage();
    const std::string flags = argv[2];
    if (flags.empty() || flags.size() > 64 || flags.find_first_not_of("01") != std::string::npos)
        return probe_usage();
    yb_gApplication app(argc, argv, QStringLiteral("gui_probe"));
    // Built from the top down; the first digit is the receiver's.
    std::vector<Link*> links(flags.size());
    QObject* parent = nullptr;
    for (size_t i = flags.size(); i-- > 0;) {
        links[i] = new Link(parent, QStringLiteral("object%1").arg(i), flags[i] == '1');
        parent = links[i];
    }
    yb_gEvent event(YB_GEVENT_GUI, nullptr, nullptr, PUSHBUTTON_CK);
    const bool result = yb_gApplication::sendEvent(links[0], &event);
    printf("RESULT\t%s\n", result ? "true" : "false");
    delete links.back();
    return DONE;
}

void print_colours(const char* tag) {
    const struct {
        const char* name;
        const QColor& colour;
    } colours[] = {
        {"highlightColor", yb_gApplication::highlightColor},
        {"highlightLightColor", yb_gApplication::highlightLightColor},
        {"highlightDarkColor", yb_gApplication::highlightDarkColor},
        {"accentColor", yb_gApplication::accentColor},
        {"panelColor", yb_gApplication::panelColor},
    };
    for (const auto& c : colours) printf("%s\t%s\t%s\n", tag, c.name, hex(c.colour).c_str());
}

int app_look(int argc, char** argv) {
    int w = 0, h = 0;
    if (argc == 4 && strcmp(argv[2], "--center") == 0) {
        if (sscanf(argv[3], "%dx%d", &w, &h) != 2 || w <= 0 || h <= 0 || w > 100000 || h > 100000)
            return probe_usage();
    } else if (argc != 2) {
        return probe_usage();
    }
    print_colours("BEFORE");
    yb_gApplication app(argc, argv, QStringLiteral("gui_probe"));
    // The style's name in the letter case of the style factory's key.
    QString style = QApplication::style()->name();
    for (const QString& key : QStyleFactory::keys())
        if (key.compare(style, Qt::CaseInsensitive) == 0) style = key;
    printf("STYLE\t%s\n", style.toUtf8().constData());
    const QFont font = QApplication::font();
    printf("FONT\t%s\t%d\n", font.family().toUtf8().constData(), font.pointSize());
    print_colours("COLOR");
    const QPalette pal = QApplication::palette();
    const QMetaEnum groups = QMetaEnum::fromType<QPalette::ColorGroup>();
    const QMetaEnum roles = QMetaEnum::fromType<QPalette::ColorRole>();
    const QPalette::ColorRole listed[] = {
        QPalette::Window,        QPalette::WindowText,  QPalette::Base,
        QPalette::AlternateBase, QPalette::ToolTipBase, QPalette::ToolTipText,
        QPalette::Button,        QPalette::BrightText,  QPalette::Light,
        QPalette::Midlight,      QPalette::Dark,        QPalette::Mid,
        QPalette::Shadow,        QPalette::Highlight,   QPalette::HighlightedText,
    };
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        for (QPalette::ColorRole r : listed)
            printf("PALETTE\t%s\t%s\t%s\n", groups.valueToKey(g), roles.valueToKey(r),
                   hex(pal.color(g, r)).c_str());
    if (w > 0) {
        if (QScreen* s = QGuiApplication::primaryScreen()) {
            const QRect a = s->availableGeometry();
            printf("WORKAREA\t%d\t%d\t%d\t%d\n", a.x(), a.y(), a.x() + a.width(),
                   a.y() + a.height());
        }
        QWidget window;
        window.resize(w, h);
        yb_gApplication::center_window(&window);
        printf("MOVED\t%d\t%d\n", window.x(), window.y());
    }
    return DONE;
}

// Prints one reply row and ends the event loop after the last (or a null) row; the row is
// the receiver's from its delivery on.
void print_row(QObject* arg) {
    auto* row = qobject_cast<yb_gVector*>(arg);
    if (!row) {
        printf("ROW\tnull\n");
        fflush(stdout);
        QCoreApplication::exit(FAILED);
        return;
    }
    std::string line = "ROW\t" + std::to_string(row->last ? 1 : 0) + "\t";
    for (int i = 0; i < row->argc; ++i)
        line += (i ? "\t" : "") + probe_show_value(row->values[i], row->types[i]);
    printf("%s\n", line.c_str());
    fflush(stdout);
    if (row->last) QCoreApplication::exit(DONE);
    delete row;
}

// Receives the reply rows of its request and ends the event loop with the exit status.
class Requester : public QObject {
public:
    bool event(QEvent* e) override {
        if (e->type() != YB_GEVENT_TYPE) return QObject::event(e);
        auto* ev = static_cast<yb_gEvent*>(e);
        if (ev->kind != YB_GEVENT_TRA) return true;
        print_row(ev->argument);
        ev->accept();
        return true;
    }
};

int request(int argc, char** argv) {
    if (argc < 7) return probe_usage();
    // argv[1] is "request"; the five operands follow.
    std::string secdir, user, pass;
    bool login = false, have_hostid = false, via_page = false;
    unsigned long hostid = 0, flags = 25;
    std::vector<std::string> args;
    for (int i = 7; i < argc; ++i) {
        const std::string a = argv[i];
        const bool has = i + 1 < argc;
        if (a == "--hostid" && has) {
            hostid = strtoul(argv[++i], nullptr, 10);
            have_hostid = true;
        } else if (a == "--security" && has) {
            secdir = argv[++i];
        } else if (a == "--login" && has) {
            const char* s = argv[++i];
            const char* colon = strchr(s, ':');
            if (!colon) return probe_usage();
            user.assign(s, colon);
            pass = colon + 1;
            login = true;
        } else if (a == "--via-page") {
            via_page = true;
        } else if (a == "--flags" && has) {
            flags = strtoul(argv[++i], nullptr, 10);
            if (flags > 255) return probe_usage();
        } else if (a.rfind("--", 0) != 0) {
            args.push_back(a);
        } else {
            return probe_usage();
        }
    }
    if (!have_hostid) return probe_usage();
    std::vector<void*> values;
    std::vector<int> types;
    // By hand, not by an owner: under some flags the request takes the values (see below).
    auto free_values = [&] {
        yb_trans_free_args(static_cast<int>(values.size()), values.data(), types.data());
    };
    for (const auto& a : args) {
        void* v = nullptr;
        int t = 0;
        if (!probe_make_value(a, &v, &t)) {
            fprintf(stderr, "bad argument %s\n", a.c_str());
            free_values();
            return USAGE;
        }
        values.push_back(v);
        types.push_back(t);
    }
    start_log();
    yb_gApplication app(argc, argv, QStringLiteral("gui_probe"));
    if (!probe_init_network(secdir, 0, 0)) {
        fprintf(stderr, "network start failed\n");
        free_values();
        return FAILED;
    }
    auto requester = std::make_unique<Requester>();
    requester->setObjectName(QStringLiteral("requester"));
    std::unique_ptr<yb_gDispatcher> dispatcher;
    yb_gPage* page = nullptr;
    std::unique_ptr<QWidget> window;
    if (via_page)
        window = probe_reply_window(print_row, &page);
    else
        dispatcher = std::make_unique<yb_gDispatcher>(requester.get(), QStringLiteral("dispatcher"));
    QObject* from = page ? static_cast<QObject*>(page) : requester.get();
    // Without 0x08 the request takes our values themselves, and under 0x10 it also releases
    // them; in every other case they stay ours.
    auto* tra = new yb_gTra(from, static_cast<uint32_t>(hostid), argv[2], atoi(argv[3]),
                            login ? user.c_str() : nullptr, login ? pass.c_str() : nullptr, argv[4],
                            argv[5], atoi(argv[6]), static_cast<int>(values.size()), values.data(),
                            types.data(), 1, static_cast<uint8_t>(flags));
    const bool ours = (flags & YB_GTRA_DEEP_COPY) || !(flags & YB_GTRA_OWNS_ARGS);
    if (page)
        page->post(2, page, page, 0, tra);
    else
        dispatcher->post(2, requester.get(), requester.get(), 0, tra);
    QTimer::singleShot(30000, &app, [] {
        fprintf(stderr, "no last row after 30 s\n");
        QCoreApplication::exit(FAILED);
    });
    const int status = app.exec();
    dispatcher.reset();
    window.reset();
    requester.reset();
    if (ours) free_values();
    yb_trans_freeall();
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    if (!getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    if (argc < 2) return probe_usage();
    const std::string cmd = argv[1];
    if (cmd == "codes" && argc == 2) return codes();
    if (cmd == "paths" && argc == 2) {
        for (const page_path::named_path& p : page_path::named)
            printf("PATH\t%s\t%s\n", p.name, p.path);
        return 0;
    }
    if (cmd == "chain") return chain(argc, argv);
    if (cmd == "app") return app_look(argc, argv);
    if (cmd == "request") return request(argc, argv);
    if (cmd == "layout") return probe_layout(argc, argv);
    if (cmd == "image") return probe_image(argc, argv);
    if (cmd == "thumbs") return probe_thumbs(argc, argv);
    if (cmd == "show") return probe_show(argc, argv);
    if (cmd == "sort") return probe_sort(argc, argv);
    if (cmd == "datewindow") return probe_datewindow(argc, argv);
    if (cmd == "size2string") return probe_size2string(argc, argv);
    if (cmd == "filetype") return probe_filetype(argc, argv);
    if (cmd == "canvas") return probe_canvas(argc, argv);
    if (cmd == "fsmodel") return probe_fsmodel(argc, argv);
    if (cmd == "tray") return probe_tray(argc, argv);
    if (cmd == "zoom") return probe_zoom(argc, argv);
    if (cmd == "updater") return probe_updater(argc, argv);
    if (cmd == "place") return probe_place(argc, argv);
    if (cmd == "albumthread") return probe_albumthread(argc, argv);
    if (cmd == "key") return probe_key(argc, argv);
    if (cmd == "ftptest") return probe_ftptest(argc, argv);
    if (cmd == "page") return probe_page(argc, argv);
    if (cmd == "model") return probe_model(argc, argv);
    if (cmd == "dbstatus") return probe_dbstatus(argc, argv);
    if (cmd == "albumstate") return probe_albumstate(argc, argv);
    return probe_usage();
}
