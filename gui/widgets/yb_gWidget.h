// What every widget wrapper of the GUI library shares: its object name, its focus and size
// policy, how it reports a change to the page that holds it (a GUI event sent up the parent
// chain) and how a setter makes a change that reaches the page as the program's, not the user's.
//
// Reporting (every slot that reports a change): yb_gWidget_send builds a kind-2 GUI event on
// the stack, with the wrapper as sender, and delivers it to the wrapper's QObject parent with
// yb_gApplication::sendEvent. The argument value belongs to the sender: it is deleted when the
// delivery returns, so a receiver reads it only while it handles the event and never keeps or
// frees it.
//
// Programmatic change (every setter of a reported value): yb_gWidget_set disconnects every
// receiver of the Qt change signal (connections that other objects made as well), makes the
// change, emits the wrapper's own "2" signal (connected to the slot that reports with by_user
// 0) and connects the Qt signal again to the wrapper's user slot only. The programmatic report
// therefore runs once per call, also for an unchanged value, and before the setter returns;
// a setter called from inside a receiver's handler nests.
#pragma once
#include <QMetaMethod>
#include <QObject>
#include <QString>
#include <QWidget>

#include <initializer_list>
#include <memory>
#include <utility>

#include "yb_gGenericObject.h"

// The object name of a wrapper called name: the parent's object name, "_" and name (so a
// parent without a name gives "_name"); name alone without a parent.
QString yb_gWidget_name(const QObject* parent, const QString& name);

// The first construction steps of a widget wrapper, after its Qt base is built on parent:
// object name, Qt::StrongFocus, QSizePolicy::MinimumExpanding in both directions. The class's
// own settings follow and may override the last two.
void yb_gWidget_init(QWidget* widget, const QString& name);

// A new argument value: empty (kind 0), or holding value (bool kind 2, QString kind 5,
// QDateTime kind 6, yb_elem* kind 9, ...), with its by_user marker set.
std::unique_ptr<yb_gGenericObject> yb_gWidget_arg(bool by_user);
template <typename T>
std::unique_ptr<yb_gGenericObject> yb_gWidget_arg(T&& value, bool by_user) {
    auto arg = std::make_unique<yb_gGenericObject>(std::forward<T>(value));
    arg->by_user = by_user ? 1 : 0;
    return arg;
}

// Sends a kind-2 GUI event with code from sender to sender's QObject parent, which passes it
// up until a receiver accepts it; the argument (may be null) is deleted when the delivery
// returns. True when a receiver accepted it; a sender without a parent delivers nothing.
bool yb_gWidget_send(QObject* sender, int code,
                     std::unique_ptr<yb_gGenericObject> argument = nullptr);

// Starting with from itself and walking up the QObject parents, the first widget that
// inherits (by meta-object class name, base classes included) one of classes, all names
// tested on one object before moving up, so the nearest host wins; null when none.
QWidget* yb_gWidget_host(const QObject* from, std::initializer_list<const char*> classes);

// Whether the preference YB_GUI_TRACE is present (any value, even empty): focus, key and event
// handlers then write debug lines naming themselves.
bool yb_gWidget_gui_trace();

// A programmatic change of widget: disconnects every receiver of signal, runs change (which
// sets the value through the Qt base), runs report (which emits the wrapper's "2" signal),
// then connects signal to widget's user slot again. The reconnection is unique, so a setter
// that nests in another's report leaves exactly one connection.
template <typename W, typename Signal, typename Slot, typename Change, typename Report>
void yb_gWidget_set(W* widget, Signal signal, Slot user_slot, Change&& change, Report&& report) {
    QObject::disconnect(widget, QMetaMethod::fromSignal(signal), nullptr, QMetaMethod());
    change();
    report();
    QObject::connect(widget, signal, widget, user_slot, Qt::UniqueConnection);
}

// Traces "Entering" when built and "Exiting" when it goes out of scope, under label at level.
class yb_gWidgetTrace {
public:
    yb_gWidgetTrace(const char* label, int level);
    ~yb_gWidgetTrace();
    yb_gWidgetTrace(const yb_gWidgetTrace&) = delete;
    yb_gWidgetTrace& operator=(const yb_gWidgetTrace&) = delete;

private:
    const char* label_;
    int level_;
};
