// Helpers of the widget tests: a top-level host that records every GUI event reaching it, with
// a copy of its argument value (the value itself goes when the delivery returns), and key and
// mouse input through the application's normal delivery.
#pragma once
#include <QApplication>
#include <QDateTime>
#include <QKeyEvent>
#include <QString>
#include <QWidget>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "yb_gEvent.h"
#include "yb_gGenericObject.h"

namespace wt {

// One GUI event as the host saw it.
struct Seen {
    int code;
    QObject* sender;
    int arg_kind;   // -1 without an argument
    int by_user;    // -1 without an argument
    QString value;  // bool as true/false, a text, an ISO date-time, an element's address

    bool operator==(const Seen&) const = default;
};

inline QString value_text(const yb_gGenericObject* a) {
    switch (a->kind) {
        case 2:
            return a->boolValue ? QStringLiteral("true") : QStringLiteral("false");
        case 5:
            return a->string;
        case 6:
            return a->dateTime.toString(Qt::ISODate);
        case 9:
            return QString::number(reinterpret_cast<quintptr>(a->elem), 16);
        default:
            return QString();
    }
}

inline std::ostream& operator<<(std::ostream& os, const Seen& s) {
    return os << "{" << yb_gEvent::name(s.code).toStdString() << ", "
              << (s.sender ? s.sender->objectName().toStdString() : "null") << ", kind "
              << s.arg_kind << ", by_user " << s.by_user << ", \"" << s.value.toStdString()
              << "\"}";
}

// Accepts and records every GUI event; on_event (when set) runs inside the delivery, after the
// event is recorded.
class Host : public QWidget {
public:
    explicit Host(const QString& name = QStringLiteral("p"), QWidget* parent = nullptr)
        : QWidget(parent) {
        setObjectName(name);
    }
    std::vector<Seen> seen;
    std::function<void(const yb_gEvent&)> on_event;

    bool event(QEvent* e) override {
        if (e->type() != YB_GEVENT_TYPE) return QWidget::event(e);
        auto* ev = static_cast<yb_gEvent*>(e);
        auto* arg = qobject_cast<yb_gGenericObject*>(ev->argument);
        seen.push_back({ev->code, ev->sender, arg ? arg->kind : -1, arg ? int(arg->by_user) : -1,
                        arg ? value_text(arg) : QString()});
        ev->accept();
        if (on_event) on_event(*ev);
        return true;
    }
};

// Shorthands for the expected events.
inline Seen none(int code, QObject* sender) {
    return {code, sender, -1, -1, QString()};
}
inline Seen empty(int code, QObject* sender, int by_user) {
    return {code, sender, 0, by_user, QString()};
}
inline Seen flag(int code, QObject* sender, bool on, int by_user) {
    return {code, sender, 2, by_user, on ? QStringLiteral("true") : QStringLiteral("false")};
}
inline Seen text(int code, QObject* sender, const QString& t, int by_user) {
    return {code, sender, 5, by_user, t};
}

// A key press (and its release) delivered to w as the window system would, through the
// application, so that event filters and shortcuts see it; auto_repeat marks a held key.
inline void key(QWidget* w, int k, const QString& txt = QString(), bool auto_repeat = false,
                Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QKeyEvent press(QEvent::KeyPress, k, mods, txt, auto_repeat);
    QApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, k, mods, txt, auto_repeat);
    QApplication::sendEvent(w, &release);
}

}  // namespace wt
