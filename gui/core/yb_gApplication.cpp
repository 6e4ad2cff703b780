/*
 * Sets up the look of the whole GUI once, when the application object is built, and then serves it
 * with window lookup, window placement and event delivery. The constructor picks a style, then
 * derives the application palette and the shared static colours that other code can read. Windows
 * registered with add_child are held by weak pointers, and nameToObject searches beneath them.
 * Placement runs in two stages: center_window computes a position from the primary screen and
 * hands the window to fit_window, which measures the frame and lets fit_rect do the arithmetic.
 * sendEvent climbs the parent chain until an object accepts the event.
 */
#include "yb_gApplication.h"
#include "yb_gFocusRing.h"

#include <QFont>
#include <QGuiApplication>
#include <QLayout>
#include <QRect>
#include <QScreen>
#include <QStyle>
#include <QStyleFactory>

#include "yb_log.h"

// The resource bundle lives in a static library: naming its initialiser here links it in.
static void init_resources() {
    Q_INIT_RESOURCE(kelno);
}

// These colours and the panel palette are placeholders until build_palette runs in the
// constructor; a copy taken earlier keeps the white.
QColor yb_gApplication::highlightColor(Qt::white);
QColor yb_gApplication::highlightLightColor(Qt::white);
QColor yb_gApplication::highlightDarkColor(Qt::white);
QColor yb_gApplication::accentColor(Qt::white);
QColor yb_gApplication::panelColor(Qt::white);
QPalette yb_gApplication::panelPalette;

// The style has to be chosen before build_palette, which starts from the palette the application
// has at that moment and overrides selected roles. argc is passed on by reference, so the caller's
// variable must outlive the application object.
yb_gApplication::yb_gApplication(int& argc, char** argv, const QString& name)
    : QApplication(argc, argv) {
    YB_LOG_AS("yb_gApplication::yb_gApplication", 5, "Entering");
    init_resources();
    setObjectName(name);
    choose_style();
    QApplication::setFont(QFont(QStringLiteral("Arial"), 10));
    build_palette();
    yb_gFocusRing_install();
    YB_LOG_AS("yb_gApplication::yb_gApplication", 3, "Exiting");
}

yb_gApplication::~yb_gApplication() {
    YB_LOG_AS("yb_gApplication::~yb_gApplication", 3, "Entering");
    // Drops the weak pointers; no window is deleted here.
    windows_.clear();
    YB_LOG_AS("yb_gApplication::~yb_gApplication", 3, "Exiting");
}

// The first of the preferred keys that the style factory offers (compared exactly, letter
// case included) is the only one tried; without one the style stays as Qt chose it.
void yb_gApplication::choose_style() {
    static const struct {
        const char* key;
        const char* failure;
    } kPreferred[] = {
        {"windowsxp", "Can't find Windows XP style"},
        {"windowsvista", "Can't find Windows Vista style"},
        {"Cleanlooks", "Can't find Cleanlooks style"},
    };
    const QStringList keys = QStyleFactory::keys();
    for (const auto& p : kPreferred) {
        // The exact comparison means that a factory key spelled "WindowsXP" does not match
        // "windowsxp", and the loop goes on to the next candidate.
        if (!keys.contains(QString::fromLatin1(p.key), Qt::CaseSensitive)) continue;
        YB_LOG_AS("yb_gApplication::yb_gApplication", 5, "Trying style %s", p.key);
        if (!QApplication::setStyle(QString::fromLatin1(p.key)))
            YB_LOG_AS("yb_gApplication::yb_gApplication", 3, "%s", p.failure);
        // Leaves even when setStyle failed, so later candidates are not tried after a match.
        return;
    }
    YB_LOG_AS("yb_gApplication::yb_gApplication", 5, "Setting default style");
}

void yb_gApplication::build_palette() {
    const QColor tooltip(QStringLiteral("#cbdafb"));
    const QColor window(QStringLiteral("#e7e7e7"));
    const QColor dark(QStringLiteral("#b1b1b1"));
    const QColor highlight(QStringLiteral("#539875"));
    highlightColor = QColor(QStringLiteral("#539875"));
    highlightLightColor = QColor(QStringLiteral("#93dec3"));
    highlightDarkColor = QColor(QStringLiteral("#376453"));
    accentColor = QColor(QStringLiteral("#ffe9ac"));
    panelColor = QColor(QStringLiteral("#fffdf7"));

    // The lighter shades keep the window's hue and saturation and raise its value, capped at 255.
    // #e7e7e7 has value 231, so light gets 251 and midlight 241.
    int h, s, v, a;
    window.getHsv(&h, &s, &v, &a);
    const QColor mid = QColor::fromHsv(h, qMin(s + 30, 255), v, a);
    const QColor light = QColor::fromHsv(h, s, qMin(v + 20, 255), a);
    const QColor midlight = QColor::fromHsv(h, s, qMin(v + 10, 255), a);
    const QColor shadow(QStringLiteral("Gray"));
    const QColor black(QStringLiteral("Black"));
    const QColor white(QStringLiteral("White"));

    // Starting from the current palette keeps the roles not set below, such as Text and
    // ButtonText, as the style gave them.
    QPalette pal = QApplication::palette();
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        const bool disabled = g == QPalette::Disabled;
        pal.setColor(g, QPalette::Window, window);
        pal.setColor(g, QPalette::WindowText, disabled ? shadow : black);
        pal.setColor(g, QPalette::Base, white);
        pal.setColor(g, QPalette::AlternateBase, light);
        pal.setColor(g, QPalette::ToolTipBase, tooltip);
        // The disabled group keeps the tooltip text colour it already had.
        if (!disabled) pal.setColor(g, QPalette::ToolTipText, black);
        pal.setColor(g, QPalette::Button, window);
        pal.setColor(g, QPalette::BrightText, window);
        pal.setColor(g, QPalette::Light, light);
        pal.setColor(g, QPalette::Midlight, midlight);
        pal.setColor(g, QPalette::Dark, dark);
        pal.setColor(g, QPalette::Mid, mid);
        pal.setColor(g, QPalette::Shadow, shadow);
        pal.setColor(g, QPalette::Highlight, highlight);
        pal.setColor(g, QPalette::HighlightedText, white);
    }
    QApplication::setPalette(pal);

    QPalette panel;
    panel.setBrush(QPalette::Base, panelColor);
    panel.setBrush(QPalette::Window, panelColor);
    panel.setBrush(QPalette::WindowText, highlightColor);
    panel.setBrush(QPalette::ButtonText, highlightColor);
    // Has to follow the setBrush calls, which write all three colour groups and would overwrite
    // this disabled colour.
    panel.setColor(QPalette::Disabled, QPalette::WindowText, highlightLightColor);
    panelPalette = panel;
}

// Takes no ownership. The list accepts null and duplicates, and the entry of a window destroyed
// later turns null and stays in place.
bool yb_gApplication::add_child(QWidget* window) {
    YB_LOG_AS("yb_gApplication::add_child", 7, "Entering");
    windows_.append(QPointer<QWidget>(window));
    YB_LOG_AS("yb_gApplication::add_child", 7, "Normal end");
    return true;
}

// Finds descendants of the registered windows, not the windows themselves. With the same name
// under two windows, the one registered first wins. The object returned still belongs to its
// parent.
QObject* yb_gApplication::nameToObject(const QString& name) const {
    const QByteArray text = name.toUtf8();
    YB_LOG_AS("yb_gApplication::nameToObject", 7, "Entering (%s)", text.constData());
    int i = 0;
    for (const QPointer<QWidget>& w : windows_) {
        if (!w) continue;
        YB_LOG_AS("yb_gApplication::nameToObject", 7, "child(%d) name : '%s'", i++,
                  w->objectName().toUtf8().constData());
        // Direct children in child order first, then child by child further down.
        if (QObject* found = w->findChild<QObject*>(name, Qt::FindChildrenRecursively)) {
            YB_LOG_AS("yb_gApplication::nameToObject", 7, "Normal end");
            return found;
        }
    }
    YB_LOG_AS("yb_gApplication::nameToObject", 7, "Bad end (%s)", text.constData());
    return nullptr;
}

// Centres the window horizontally but puts its middle a third of the way down. For an area 0,0 to
// 1920,1040 and a window of 801x401, cx is 960 and cy 347, giving 560,147. At a height of 901, y
// would be -103 and is raised to top, so the upper edge stays reachable.
QPoint yb_gApplication::center_position(bool has_screen, int left, int top, int right,
                                        int bottom, int w, int h) {
    int x = -1, y = -1;
    if (has_screen) {
        const int cx = left + (right - left + 1) / 2;
        const int cy = top + (bottom - top + 1) / 3;
        x = cx - (w - 1) / 2;
        y = cy - (h - 1) / 2;
        if (x < left) x = left;
        if (y < top) y = top;
    }
    // Without a screen both values are still -1 and become 50; a negative coordinate that survived
    // the clamping is replaced likewise.
    if (x < 0) x = 50;
    if (y < 0) y = 50;
    return QPoint(x, y);
}

bool yb_gApplication::center_window(QWidget* window) {
    if (!window) {
        YB_BADEND_AS("yb_gApplication::center_window", 7);
        return false;
    }
    // The cast yields null without an application or with a non-GUI one, and primaryScreen is then
    // not asked.
    QScreen* screen = qobject_cast<QGuiApplication*>(QCoreApplication::instance())
                          ? QGuiApplication::primaryScreen()
                          : nullptr;
    int left = 0, top = 0, right = 0, bottom = 0;
    if (screen) {
        const QRect area = screen->availableGeometry();
        left = area.x();
        top = area.y();
        right = area.x() + area.width();
        bottom = area.y() + area.height();
        YB_LOG_AS("yb_gApplication::center_window", 7, "Desktop: x=%d,y=%d,w=%d,h=%d", left,
                  top, right - left + 1, bottom - top + 1);
        YB_LOG_AS("yb_gApplication::center_window", 7, "Window: x=%d,y=%d,w=%d,h=%d", 0, 0,
                  window->width(), window->height());
    }
    // The move comes before fit_window, which starts from the window's current position and
    // corrects it.
    window->move(center_position(screen != nullptr, left, top, right, bottom, window->width(),
                                 window->height()));
    // A window larger than the work area is shrunk to it and kept inside it.
    fit_window(window);
    YB_LOG_AS("yb_gApplication::center_window", 7, "Normal end");
    return true;
}

// The minimum beats the room when they conflict, so the result can exceed the area. Right and
// bottom are corrected first, left and top last, so an oversized window keeps its top-left corner
// visible. With room 0,0 1000x700 and minimum 200x150, a window at 900,100 of 400x900 becomes
// 400x700 at 600,0.
QRect yb_gApplication::fit_rect(const QRect& area, const QMargins& frame, const QRect& geometry,
                                const QSize& minimum) {
    const QRect room = area.marginsRemoved(frame);
    QRect out = geometry;
    out.setWidth(qMax(minimum.width(), qMin(geometry.width(), room.width())));
    out.setHeight(qMax(minimum.height(), qMin(geometry.height(), room.height())));
    if (out.right() > room.right()) out.moveRight(room.right());
    if (out.bottom() > room.bottom()) out.moveBottom(room.bottom());
    if (out.left() < room.left()) out.moveLeft(room.left());
    if (out.top() < room.top()) out.moveTop(room.top());
    return out;
}

bool yb_gApplication::fit_window(QWidget* window) {
    if (!window) {
        YB_BADEND_AS("yb_gApplication::fit_window", 7);
        return false;
    }
    QScreen* screen = window->screen();
    if (!screen && qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        screen = QGuiApplication::primaryScreen();
    // Without a screen there is nothing to fit to, which counts as success.
    if (!screen) return true;
    const QRect area = screen->availableGeometry();
    QMargins frame(window->geometry().left() - window->frameGeometry().left(),
                   window->geometry().top() - window->frameGeometry().top(),
                   window->frameGeometry().right() - window->geometry().right(),
                   window->frameGeometry().bottom() - window->geometry().bottom());
    // Zero margins are believed once the native window exists, as for a frameless one; before that
    // they are estimated. A font height of 16 gives a top margin of 24 + 4 = 28.
    if (frame.isNull() && !window->testAttribute(Qt::WA_WState_Created)) {
        // Not yet known: a title bar of a line and a half of text and thin borders.
        const int border = 4;
        frame = QMargins(border, window->fontMetrics().height() * 3 / 2 + border, border, border);
    }
    // The window's layout keeps the minimum it computed first; what the content needs now
    // (pages built or changed since) is asked afresh.
    if (QLayout* layout = window->layout()) {
        layout->invalidate();
    }
    // In the frame's coordinates, as move() and pos() give a window's place.
    const QSize minimum = window->minimumSizeHint().grownBy(frame);
    const QRect outer(window->pos(), window->size().grownBy(frame));
    // The margins passed are empty because outer and minimum already include the frame.
    const QRect fitted = fit_rect(area, QMargins(), outer, minimum);
    // resize takes the size without the frame, so it is taken off again, while move takes the
    // frame's corner. A window that already fits is left untouched.
    if (fitted.size() != outer.size()) window->resize(fitted.size().shrunkBy(frame));
    if (fitted.topLeft() != outer.topLeft()) window->move(fitted.topLeft());
    YB_LOG_AS("yb_gApplication::fit_window", 7, "Area %d,%d %dx%d: window %d,%d %dx%d",
              area.x(), area.y(), area.width(), area.height(), fitted.x(), fitted.y(),
              fitted.width(), fitted.height());
    return true;
}

// Delivers synchronously and leaves the event with the caller, so it may live on the stack. The
// accepted flag is not cleared here: Qt creates events accepted, so one that should climb must be
// ignored by the caller or by a handler. A receiver that leaves the event unaccepted must survive
// its handler, since its parent is read next.
bool yb_gApplication::sendEvent(QObject* receiver, QEvent* event) {
    YB_LOG_AS("yb_gApplication::sendEvent", 9, "Entering");
    if (!receiver || !event || !QCoreApplication::instance()) {
        YB_BADEND_AS("yb_gApplication::sendEvent", 7);
        return false;
    }
    for (QObject* r = receiver; r; r = r->parent()) {
        YB_LOG_AS("yb_gApplication::sendEvent", 9, "Receiver (%s)",
                  r->objectName().toUtf8().constData());
        // Clears the spontaneous flag and runs the receiver's handlers now; what the
        // delivery itself answers does not count, only the accepted flag.
        QCoreApplication::sendEvent(r, event);
        if (event->isAccepted()) {
            YB_LOG_AS("yb_gApplication::sendEvent", 9, "Event has been accepted");
            YB_LOG_AS("yb_gApplication::sendEvent", 9, "Normal end");
            return true;
        }
    }
    YB_BADEND_AS("yb_gApplication::sendEvent", 7);
    return false;
}
