// The call step of gui_probe show: call:NAME:METHOD[:ARG] runs one method of a wrapper.
//   set_text:TEXT, set_text_pchar:TEXT (the UTF-8 bytes), enable:true|false, clear,
//   set_current:ROW (list widget: element ROW of its list; tool box: page ROW), trigger (action).
// An object without that method fails the step (exit 1).
#include <QAction>

#include "probe_show.h"
#include "yb_gAction.h"
#include "yb_gCheckBox.h"
#include "yb_gGroupBox.h"
#include "yb_gIconButton.h"
#include "yb_gLabel.h"
#include "yb_gLineEdit.h"
#include "yb_gListWidget.h"
#include "yb_gPushButton.h"
#include "yb_gRadioButton.h"
#include "yb_gStackedWidget.h"
#include "yb_gToolBar.h"
#include "yb_gToolBox.h"
#include "yb_gToolButton.h"
#include "yb_list.h"

namespace {

// Runs f on o as the first of the classes W that o is; SHOW_FAILED when it is none of them.
template <typename... W, typename F>
int on_any(QObject* o, F&& f) {
    auto as = [&](auto* w) {
        if (!w) return false;
        f(w);
        return true;
    };
    return (as(qobject_cast<W*>(o)) || ...) ? SHOW_DONE : SHOW_FAILED;
}

int set_text(QObject* o, const std::string& arg) {
    const QString text = QString::fromUtf8(arg.c_str());
    return on_any<yb_gLabel, yb_gLineEdit, yb_gPushButton, yb_gIconButton, yb_gToolButton>(
        o, [&](auto* w) { w->set_text(text); });
}

int set_text_pchar(QObject* o, const std::string& arg) {
    if (auto* e = qobject_cast<yb_gLineEdit*>(o)) return e->set_text(arg.c_str()), SHOW_DONE;
    return on_any<yb_gLabel, yb_gPushButton, yb_gIconButton, yb_gToolButton>(
        o, [&](auto* w) { w->set_text_pchar(arg.c_str()); });
}

int enable(QObject* o, const std::string& arg) {
    bool on;
    if (arg == "true" || arg == "1")
        on = true;
    else if (arg == "false" || arg == "0")
        on = false;
    else
        return SHOW_USAGE;
    return on_any<yb_gLabel, yb_gLineEdit, yb_gPushButton, yb_gIconButton, yb_gToolButton,
                  yb_gCheckBox, yb_gRadioButton, yb_gGroupBox, yb_gAction, yb_gToolBar,
                  yb_gStackedWidget, yb_gToolBox>(o, [&](auto* w) { w->enable(on); });
}

int clear(QObject* o, const std::string&) {
    return on_any<yb_gLineEdit, yb_gListWidget, yb_gToolBar>(o, [](auto* w) { w->clear(); });
}

int set_current(QObject* o, const std::string& arg) {
    if (arg.empty() || arg.size() > 6 || arg.find_first_not_of("0123456789") != std::string::npos)
        return SHOW_USAGE;
    const int row = std::stoi(arg);
    if (auto* l = qobject_cast<yb_gListWidget*>(o))
        return l->set_current(yb_list_elem_at(l->get_current_list(), row)), SHOW_DONE;
    if (auto* t = qobject_cast<yb_gToolBox*>(o)) return t->set_current(t->widget(row)), SHOW_DONE;
    return SHOW_FAILED;
}

int trigger(QObject* o, const std::string&) {
    return on_any<QAction>(o, [](QAction* a) { a->trigger(); });
}

const struct {
    const char* method;
    bool needs_arg;
    // SHOW_FAILED when o has no such method, SHOW_USAGE for a malformed argument.
    int (*run)(QObject* o, const std::string& arg);
} kCalls[] = {
    {"set_text", true, set_text},       {"set_text_pchar", true, set_text_pchar},
    {"enable", true, enable},           {"clear", false, clear},
    {"set_current", true, set_current}, {"trigger", false, trigger},
};

int call(ShowHost& host, const std::vector<std::string>& f) {
    for (const auto& c : kCalls) {
        if (f[1] != c.method) continue;
        if (c.needs_arg != (f.size() == 3)) return SHOW_USAGE;
        QObject* o = probe_show_find(host, f[0]);
        if (!o) return SHOW_FAILED;
        return c.run(o, f.size() == 3 ? f[2] : std::string());
    }
    return SHOW_FAILED;
}

PROBE_SHOW_STEP("call", 2, 3, call);

}  // namespace
