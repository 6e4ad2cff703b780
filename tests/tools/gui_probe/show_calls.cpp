// The call step of gui_probe show: call:NAME:METHOD[:ARG] runs one method of a wrapper.
//   set_text:TEXT, set_text_pchar:TEXT (the UTF-8 bytes), enable:true|false, clear,
//   set_current:ROW (list widget: its element ROW; tool box: its page ROW), trigger (action).
// An object without that method fails the step (exit 1).
#include <cstdlib>
#include <cstring>

#include "probe_show.h"
#include "yb_gLabel.h"

namespace {

struct Call {
    const char* method;
    bool needs_arg;
    // SHOW_FAILED when o has no such method, SHOW_USAGE for a malformed argument.
    int (*run)(QObject* o, const std::string& arg);
};

int set_text(QObject* o, const std::string& arg) {
    const QString text = QString::fromUtf8(arg.c_str());
    if (auto* l = qobject_cast<yb_gLabel*>(o)) return l->set_text(text), SHOW_DONE;
    return SHOW_FAILED;
}

int set_text_pchar(QObject* o, const std::string& arg) {
    const char* text = arg.c_str();
    if (auto* l = qobject_cast<yb_gLabel*>(o)) return l->set_text_pchar(text), SHOW_DONE;
    return SHOW_FAILED;
}

int enable(QObject* o, const std::string& arg) {
    bool on;
    if (arg == "true" || arg == "1")
        on = true;
    else if (arg == "false" || arg == "0")
        on = false;
    else
        return SHOW_USAGE;
    if (auto* l = qobject_cast<yb_gLabel*>(o)) return l->enable(on), SHOW_DONE;
    return SHOW_FAILED;
}

int clear(QObject*, const std::string&) {
    return SHOW_FAILED;
}

int set_current(QObject*, const std::string& arg) {
    if (arg.empty() || arg.size() > 6 || arg.find_first_not_of("0123456789") != std::string::npos)
        return SHOW_USAGE;
    return SHOW_FAILED;
}

int trigger(QObject*, const std::string&) {
    return SHOW_FAILED;
}

const Call kCalls[] = {
    {"set_text", true, set_text},       {"set_text_pchar", true, set_text_pchar},
    {"enable", true, enable},           {"clear", false, clear},
    {"set_current", true, set_current}, {"trigger", false, trigger},
};

int call(ShowHost& host, const std::vector<std::string>& f) {
    const Call* c = nullptr;
    for (const Call& k : kCalls)
        if (f[1] == k.method) c = &k;
    if (!c) return SHOW_FAILED;
    if (c->needs_arg != (f.size() == 3)) return SHOW_USAGE;
    QObject* o = probe_show_find(host, f[0]);
    if (!o) return SHOW_FAILED;
    return c->run(o, f.size() == 3 ? f[2] : std::string());
}

PROBE_SHOW_STEP("call", 2, 3, call);

}  // namespace
