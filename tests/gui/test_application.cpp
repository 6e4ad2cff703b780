// The application object: the work-area arithmetic of center_window (a table, then once on a
// 1280 x 1024 offscreen screen through gui_probe), the look (style, font, palette, colours,
// also before the object exists), the delivery of GUI events up the parent chain, the lookup
// of objects by name over the registered windows, and the resource bundle.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QStyle>
#include <QTranslator>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

#include "testsupport.h"
#include "yb_gApplication.h"
#include "yb_gEvent.h"

namespace {

// Each row gives a work area as left, top, right and bottom edges, a window size and the corner
// expected for it. The numbers fit half of the spare room plus one, with only two thirds of the
// height counted: (1280 - 800) / 2 + 1 = 241, and two thirds of 1024 is 682, so (682 - 600) / 2 +
// 1 = 42. A height of 800 exceeds 682 and pins the window to the top edge. An area starting at
// 100, 40 shifts the same corner to 341, 82.
TEST(CenterWindow, WorkAreaArithmetic) {
    struct Case {
        const char* what;
        bool screen;
        int l, t, r, b, w, h;
        int x, y;
    } cases[] = {
        {"800x600 on 1280x1024", true, 0, 0, 1280, 1024, 800, 600, 241, 42},
        {"taller than two thirds: at the top", true, 0, 0, 1280, 1024, 800, 800, 241, 0},
        {"wider than the area: at the left", true, 0, 0, 1280, 1024, 1500, 600, 0, 42},
        {"work area away from the origin", true, 100, 40, 1380, 1064, 800, 600, 341, 82},
        {"no screen", false, 0, 0, 0, 0, 800, 600, 50, 50},
        {"area left of the origin: a negative corner becomes 50", true, -2000, 0, -720, 1024,
         800, 600, 50, 42},
    };
    for (const Case& c : cases) {
        const QPoint p =
            yb_gApplication::center_position(c.screen, c.l, c.t, c.r, c.b, c.w, c.h);
        EXPECT_EQ(c.x, p.x()) << c.what;
        EXPECT_EQ(c.y, p.y()) << c.what;
    }
    // Without a window there is nothing to move, and the call reports that with false.
    EXPECT_FALSE(yb_gApplication::center_window(nullptr));
}

// Splits the probe's output at line feeds. A final line feed adds no empty last entry, while an
// empty line in the middle is kept: "a\n\nb\n" gives "a", "" and "b". When the text does not end
// in a line feed, end becomes the text's size, so start passes it and the loop stops.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

// Compares whole lines, so an expected "MOVED\t241\t42" is not satisfied by a line that merely
// starts with it, such as one ending in 420.
bool has_line(const std::vector<std::string>& all, const std::string& line) {
    for (const auto& l : all)
        if (l == line) return true;
    return false;
}

// Repeats the first row of the table above on a live screen. The probe runs as a separate process
// because Qt picks its platform and screens when the application object is built, and this process
// already has one. The temporary directory must stay until the run is over, since the child reads
// the screen file from it.
TEST(CenterWindow, OnAnOffscreenScreen) {
    kt::TempDir tmp;
    const std::string config = tmp / "screens.json";
    kt::write_file(config,
                   R"({"screens": [{"name": "main", "x": 0, "y": 0, "width": 1280,)"
                   R"( "height": 1024, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
    kt::RunResult r = kt::run({kt::program("gui_probe"), "app", "--center", "800x600"},
                              {"QT_QPA_PLATFORM=offscreen:configfile=" + config});
    // A failed probe ends the test here, so the line checks below never judge the output of a
    // broken run.
    ASSERT_EQ(0, r.status) << r.err;
    auto out = lines(r.out);
    EXPECT_TRUE(has_line(out, "WORKAREA\t0\t0\t1280\t1024")) << r.out;
    EXPECT_TRUE(has_line(out, "MOVED\t241\t42")) << r.out;
}

// The state before the application exists can only be seen in a fresh process, hence the probe.
// Each colour is expected twice: white under BEFORE, its real value under COLOR, which shows that
// building the application object is what fills the colours in.
TEST(Look, ColoursBeforeAndAfterTheApplication) {
    kt::RunResult r = kt::run({kt::program("gui_probe"), "app"});
    ASSERT_EQ(0, r.status) << r.err;
    auto out = lines(r.out);
    const std::pair<const char*, const char*> colours[] = {
        {"highlightColor", "#539875"},      {"highlightLightColor", "#93dec3"},
        {"highlightDarkColor", "#376453"}, {"accentColor", "#ffe9ac"},
        {"panelColor", "#fffdf7"},
    };
    for (const auto& [name, value] : colours) {
        EXPECT_TRUE(has_line(out, std::string("BEFORE\t") + name + "\t#ffffff")) << name;
        EXPECT_TRUE(has_line(out, std::string("COLOR\t") + name + "\t" + value)) << name;
    }
    EXPECT_TRUE(has_line(out, "FONT\tArial\t10")) << r.out;
    // Qt 6 offers neither of the preferred styles: the one Qt chose stays.
    EXPECT_TRUE(has_line(out, "STYLE\tFusion") || has_line(out, "STYLE\tWindows")) << r.out;
    EXPECT_TRUE(has_line(out, "PALETTE\tDisabled\tWindowText\t#808080")) << r.out;
}

// Reads the palette and font that the running application object has installed, so the test needs
// the test program itself to run on a yb_gApplication.
TEST(Look, PaletteAndFontInProcess) {
    const QPalette pal = QApplication::palette();
    struct Role {
        QPalette::ColorRole role;
        const char* colour;
    } roles[] = {
        {QPalette::Window, "#e7e7e7"},      {QPalette::WindowText, "#000000"},
        {QPalette::Base, "#ffffff"},        {QPalette::AlternateBase, "#fbfbfb"},
        {QPalette::ToolTipBase, "#cbdafb"}, {QPalette::ToolTipText, "#000000"},
        {QPalette::Button, "#e7e7e7"},      {QPalette::BrightText, "#e7e7e7"},
        {QPalette::Light, "#fbfbfb"},       {QPalette::Midlight, "#f1f1f1"},
        {QPalette::Dark, "#b1b1b1"},        {QPalette::Mid, "#e7e7e7"},
        {QPalette::Shadow, "#808080"},      {QPalette::Highlight, "#539875"},
        {QPalette::HighlightedText, "#ffffff"},
    };
    for (const Role& r : roles) {
        // QColor::name() gives lower case #rrggbb, so the table has to be written the same way.
        EXPECT_EQ(r.colour, pal.color(QPalette::Active, r.role).name().toStdString()) << r.role;
        EXPECT_EQ(pal.color(QPalette::Active, r.role), pal.color(QPalette::Inactive, r.role));
        // The two text roles are left out because a disabled text may differ from an active one.
        // For WindowText the grey expected instead is checked after the loop.
        if (r.role != QPalette::WindowText && r.role != QPalette::ToolTipText) {
            EXPECT_EQ(pal.color(QPalette::Active, r.role), pal.color(QPalette::Disabled, r.role));
        }
    }
    EXPECT_EQ("#808080", pal.color(QPalette::Disabled, QPalette::WindowText).name().toStdString());

    // The panel palette reuses the colours the probe test lists: #fffdf7 is panelColor, #539875
    // highlightColor and #93dec3 highlightLightColor. Disabled WindowText turns to the lighter
    // one, while disabled ButtonText keeps the normal one.
    const QPalette& panel = yb_gApplication::panelPalette;
    EXPECT_EQ("#fffdf7", panel.color(QPalette::Active, QPalette::Base).name().toStdString());
    EXPECT_EQ("#fffdf7", panel.color(QPalette::Inactive, QPalette::Window).name().toStdString());
    EXPECT_EQ("#539875", panel.color(QPalette::Active, QPalette::WindowText).name().toStdString());
    EXPECT_EQ("#539875", panel.color(QPalette::Disabled, QPalette::ButtonText).name().toStdString());
    EXPECT_EQ("#93dec3",
              panel.color(QPalette::Disabled, QPalette::WindowText).name().toStdString());

    EXPECT_EQ("Arial", QApplication::font().family().toStdString());
    EXPECT_EQ(10, QApplication::font().pointSize());
    EXPECT_EQ("kelno_gui_test", qApp->objectName().toStdString());
    EXPECT_NE(nullptr, qobject_cast<yb_gApplication*>(qApp));
}

// A link of a parent chain that records the GUI events it is given and accepts them when
// told to, answering true either way.
class Link : public QObject {
public:
    // The name doubles as the entry written to the log. The log is borrowed and must outlive every
    // link that writes to it.
    Link(QObject* parent, const char* name, bool accepts, std::vector<std::string>* log)
        : QObject(parent), accepts_(accepts), log_(log) {
        setObjectName(QString::fromLatin1(name));
    }
    bool event(QEvent* e) override {
        // Qt's own events go to the base class and stay out of the log, so the log holds GUI
        // deliveries only.
        if (e->type() != YB_GEVENT_TYPE) return QObject::event(e);
        log_->push_back(objectName().toStdString());
        // A link that does not accept leaves the flag as it was and does not call ignore(). An
        // event that arrives accepted therefore stays accepted here, which the third case of the
        // next test depends on.
        if (accepts_) e->accept();
        return true;
    }

private:
    bool accepts_;
    std::vector<std::string>* log_;
};

// Acceptance, not the value returned by event(), decides where the walk ends, as every link
// returns true. "great" would accept too but must not appear in the log, because "grand" stops the
// event one step earlier. Deleting top deletes the whole chain through the parent links.
TEST(SendEvent, WalksUpUntilAccepted) {
    std::vector<std::string> log;
    auto top = std::make_unique<Link>(nullptr, "great", true, &log);
    auto* grand = new Link(top.get(), "grand", true, &log);
    auto* parent = new Link(grand, "parent", false, &log);
    auto* widget = new Link(parent, "widget", false, &log);

    // The expected walk needs a new yb_gEvent to start out not accepted, unlike a plain QEvent,
    // whose flag starts set. sendEvent does not clear the flag itself, as the case of the
    // pre-accepted event shows.
    yb_gEvent e(YB_GEVENT_GUI, widget, nullptr, PUSHBUTTON_CK);
    EXPECT_TRUE(yb_gApplication::sendEvent(widget, &e));
    EXPECT_EQ((std::vector<std::string>{"widget", "parent", "grand"}), log);

    // A lone receiver that does not accept: one delivery, false.
    log.clear();
    Link lone(nullptr, "lone", false, &log);
    yb_gEvent e2(YB_GEVENT_GUI, nullptr, nullptr, PUSHBUTTON_CK);
    EXPECT_FALSE(yb_gApplication::sendEvent(&lone, &e2));
    EXPECT_EQ(std::vector<std::string>{"lone"}, log);

    // An event that arrives accepted stops at the first receiver.
    log.clear();
    yb_gEvent e3(YB_GEVENT_GUI, nullptr, nullptr, PUSHBUTTON_CK);
    e3.accept();
    EXPECT_TRUE(yb_gApplication::sendEvent(widget, &e3));
    EXPECT_EQ(std::vector<std::string>{"widget"}, log);

    log.clear();
    // e3 is still accepted from the case above, so the false for a missing receiver comes from the
    // null check and not from the flag.
    EXPECT_FALSE(yb_gApplication::sendEvent(nullptr, &e3));
    EXPECT_FALSE(yb_gApplication::sendEvent(widget, nullptr));
    EXPECT_TRUE(log.empty());
}

// Each digit is one object from the bottom of the chain up, and 1 means that it accepts. With
// "0010" object0 and object1 pass the event on, object2 takes it and object3 never sees it. Any
// other character is refused with exit status 2.
TEST(SendEvent, ChainThroughGuiProbe) {
    kt::RunResult r = kt::run({kt::program("gui_probe"), "chain", "0010"});
    ASSERT_EQ(0, r.status) << r.err;
    EXPECT_EQ("DELIVER\tobject0\nDELIVER\tobject1\nDELIVER\tobject2\nRESULT\ttrue\n", r.out);
    r = kt::run({kt::program("gui_probe"), "chain", "0"});
    EXPECT_EQ("DELIVER\tobject0\nRESULT\tfalse\n", r.out);
    EXPECT_EQ(2, kt::run({kt::program("gui_probe"), "chain", "01x"}).status);
}

// The parent owns the new object, so callers keep the pointer only for comparison.
QObject* child(QObject* parent, const char* name) {
    auto* o = new QObject(parent);
    o->setObjectName(QString::fromLatin1(name));
    return o;
}

// The order of registration decides between equal names, not the depth: "shared" sits two levels
// down in first and directly under second, yet the one in first is found. The window "gone" is
// registered ahead of both, so after its destruction each lookup has to get past its entry before
// reaching a live window.
TEST(NameToObject, RegisteredWindowsInOrder) {
    auto* app = qobject_cast<yb_gApplication*>(qApp);
    ASSERT_NE(nullptr, app);
    auto gone = std::make_unique<QWidget>();
    gone->setObjectName(QStringLiteral("gone"));
    child(gone.get(), "gone_page");
    QWidget first, second;
    first.setObjectName(QStringLiteral("first"));
    second.setObjectName(QStringLiteral("second"));
    QObject* a = child(child(&first, "first_main"), "shared");
    QObject* b = child(&second, "shared");
    QObject* deep = child(child(&second, "second_main"), "second_main_page");
    app->add_child(gone.get());
    app->add_child(&first);
    app->add_child(&second);
    EXPECT_EQ(a, app->nameToObject(QStringLiteral("shared")));
    EXPECT_NE(b, app->nameToObject(QStringLiteral("shared")));
    EXPECT_EQ(deep, app->nameToObject(QStringLiteral("second_main_page")));
    // A window's own name is never matched.
    EXPECT_EQ(nullptr, app->nameToObject(QStringLiteral("first")));
    EXPECT_EQ(nullptr, app->nameToObject(QStringLiteral("nothing")));
    // A window destroyed after registering is skipped.
    gone.reset();
    EXPECT_EQ(nullptr, app->nameToObject(QStringLiteral("gone_page")));
    EXPECT_EQ(a, app->nameToObject(QStringLiteral("shared")));
}

// The first two paths are the same picture with and without the slash after the colon, and both
// spellings must load. QImage reports a missing or unreadable file only by being null.
TEST(Resources, ImagesAndTranslations) {
    for (const char* path : {":images/kelno_user.png", ":/images/kelno_user.png",
                             ":images/loading_1.png", ":/images/toolbar/kelno_show.png"}) {
        QImage image(QString::fromLatin1(path));
        EXPECT_FALSE(image.isNull()) << path;
    }
    QTranslator fr;
    // The rest makes sense only with a loaded catalogue, since a translator without a match
    // returns an empty string.
    ASSERT_TRUE(fr.load(QStringLiteral("gui_fr"), QStringLiteral(":/translations/")));
    // The sources are the page's own button texts, blanks included.
    EXPECT_EQ("Suivant  >", fr.translate("yb_gPage", "Next  >").toStdString());
    EXPECT_EQ(QString::fromUtf8("<  Précédent"), fr.translate("yb_gPage", "<  Back"));
    EXPECT_EQ("OK", fr.translate("yb_gPage", "Ok").toStdString());
}

}  // namespace
