// The input steps of gui_probe show: mouse, keys, focus, events from the host, waiting. NAME is
// a full object name.
//   click:NAME                    a left click in the widget's middle
//   press:NAME:left|right|middle  a press and release of that button
//   key:NAME:KEY                  Return, Enter (keypad), Space, Escape, Tab, Delete, Up, Down or
//                                 one character, to the widget (given the focus first)
//   type:NAME:TEXT                the characters of TEXT, to the widget (given the focus first)
//   focus:NAME                    gives the widget the keyboard focus
//   send:NAME:CODE, post:NAME:CODE  a kind-2 event from the host to NAME, sent up the parent
//                                 chain at once or posted to NAME alone
//   wait:MS                       runs the event loop for MS milliseconds (at most 60000)
#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QCoreApplication>
#include <QRadioButton>
#include <QTest>

#include <cstdlib>

#include "probe_show.h"
#include "yb_gApplication.h"
#include "yb_gEvent.h"

namespace {

bool steps_number(const std::string& s, long max, long* out) {
    if (s.empty() || s.size() > 9 || s.find_first_not_of("0123456789") != std::string::npos)
        return false;
    *out = strtol(s.c_str(), nullptr, 10);
    return *out <= max;
}

// Keys go to the focus widget, so the target takes the focus first, as a user's click would
// give it.
void give_focus(QWidget* w) {
    if (w->focusPolicy() != Qt::NoFocus && !w->hasFocus()) {
        w->setFocus(Qt::MouseFocusReason);
        probe_show_settle();
    }
}

// Characters as the keyboard gives them; QTest itself types ASCII only.
void type_text(QWidget* w, const QString& text) {
    for (const QChar c : text) {
        if (c.unicode() < 128) {
            QTest::keyClick(w, char(c.unicode()));
            continue;
        }
        for (QEvent::Type t : {QEvent::KeyPress, QEvent::KeyRelease}) {
            QKeyEvent e(t, 0, Qt::NoModifier, QString(c));
            QApplication::sendEvent(w, &e);
        }
    }
}

int click(ShowHost& host, const std::vector<std::string>& f) {
    QWidget* w = probe_show_find_widget(host, f[0]);
    if (!w) return SHOW_FAILED;
    // A check or radio button takes clicks on its indicator and label only, at its left.
    const bool left = qobject_cast<QCheckBox*>(w) || qobject_cast<QRadioButton*>(w);
    QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier,
                      left ? QPoint(8, w->height() / 2) : QPoint());
    return SHOW_DONE;
}

int steps_press(ShowHost& host, const std::vector<std::string>& f) {
    Qt::MouseButton b;
    if (f[1] == "left")
        b = Qt::LeftButton;
    else if (f[1] == "right")
        b = Qt::RightButton;
    else if (f[1] == "middle")
        b = Qt::MiddleButton;
    else
        return SHOW_USAGE;
    QWidget* w = probe_show_find_widget(host, f[0]);
    if (!w) return SHOW_FAILED;
    QTest::mousePress(w, b);
    QTest::mouseRelease(w, b);
    return SHOW_DONE;
}

int key(ShowHost& host, const std::vector<std::string>& f) {
    static const struct {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers mods;
    } keys[] = {
        {"Return", Qt::Key_Return, Qt::NoModifier}, {"Enter", Qt::Key_Enter, Qt::KeypadModifier},
        {"Space", Qt::Key_Space, Qt::NoModifier},   {"Escape", Qt::Key_Escape, Qt::NoModifier},
        {"Tab", Qt::Key_Tab, Qt::NoModifier},       {"Delete", Qt::Key_Delete, Qt::NoModifier},
        {"Up", Qt::Key_Up, Qt::NoModifier},         {"Down", Qt::Key_Down, Qt::NoModifier},
    };
    const QString text = QString::fromUtf8(f[1].c_str());
    int found = -1;
    for (size_t i = 0; i < sizeof keys / sizeof keys[0]; ++i)
        if (f[1] == keys[i].name) found = static_cast<int>(i);
    if (found < 0 && text.size() != 1) return SHOW_USAGE;
    QWidget* w = probe_show_find_widget(host, f[0]);
    if (!w) return SHOW_FAILED;
    give_focus(w);
    if (found >= 0)
        QTest::keyClick(w, keys[found].key, keys[found].mods);
    else
        type_text(w, text);
    return SHOW_DONE;
}

int type(ShowHost& host, const std::vector<std::string>& f) {
    QWidget* w = probe_show_find_widget(host, f[0]);
    if (!w) return SHOW_FAILED;
    give_focus(w);
    type_text(w, QString::fromUtf8(f[1].c_str()));
    return SHOW_DONE;
}

int focus(ShowHost& host, const std::vector<std::string>& f) {
    QWidget* w = probe_show_find_widget(host, f[0]);
    if (!w) return SHOW_FAILED;
    w->setFocus(Qt::OtherFocusReason);
    return SHOW_DONE;
}

int deliver(ShowHost& host, const std::vector<std::string>& f, bool post) {
    long code = 0;
    if (!steps_number(f[1], 99999999, &code)) return SHOW_USAGE;
    QObject* target = probe_show_find(host, f[0]);
    if (!target) return SHOW_FAILED;
    if (post) {
        QCoreApplication::postEvent(target,
                                    new yb_gEvent(YB_GEVENT_GUI, &host, nullptr, int(code)));
    } else {
        yb_gEvent event(YB_GEVENT_GUI, &host, nullptr, int(code));
        yb_gApplication::sendEvent(target, &event);
    }
    return SHOW_DONE;
}

int send(ShowHost& host, const std::vector<std::string>& f) {
    return deliver(host, f, false);
}

int post(ShowHost& host, const std::vector<std::string>& f) {
    return deliver(host, f, true);
}

int wait(ShowHost&, const std::vector<std::string>& f) {
    long ms = 0;
    if (!steps_number(f[0], 60000, &ms)) return SHOW_USAGE;
    QTest::qWait(int(ms));
    return SHOW_DONE;
}

PROBE_SHOW_STEP("click", 1, 1, click);
PROBE_SHOW_STEP("press", 2, 2, steps_press);
PROBE_SHOW_STEP("key", 2, 2, key);
PROBE_SHOW_STEP("type", 2, 2, type);
PROBE_SHOW_STEP("focus", 1, 1, focus);
PROBE_SHOW_STEP("send", 2, 2, send);
PROBE_SHOW_STEP("post", 2, 2, post);
PROBE_SHOW_STEP("wait", 1, 1, wait);

}  // namespace
