// The call step of gui_probe show: call:NAME:METHOD[:ARG] runs one method of a wrapper, as the
// drive hook's call step does (yb_gDriver::call):
//   set_text:TEXT, set_text_pchar:TEXT (the UTF-8 bytes), enable:true|false, clear,
//   set_current:ROW (list widget: element ROW of its list; tool box: page ROW), trigger (action).
// An object without that method fails the step (exit 1).
#include "probe_show.h"
#include "yb_gDriver.h"

namespace {

int call(ShowHost& host, const std::vector<std::string>& f) {
    static const char* const kMethods[] = {"set_text", "set_text_pchar", "enable",
                                           "clear",    "set_current",    "trigger"};
    bool known = false;
    for (const char* m : kMethods) known = known || f[1] == m;
    if (!known) return SHOW_FAILED;
    // A malformed argument is told before a missing object.
    QObject* o = probe_show_find(host, f[0]);
    const int result = yb_gDriver::call(o, QString::fromUtf8(f[1].c_str()),
                                        f.size() == 3 ? QString::fromUtf8(f[2].c_str()) : QString(),
                                        f.size() == 3);
    return result == yb_gDriver::STEP_MALFORMED ? SHOW_USAGE
           : result == yb_gDriver::STEP_FAILED  ? SHOW_FAILED
                                                : SHOW_DONE;
}

PROBE_SHOW_STEP("call", 2, 3, call);

}  // namespace
