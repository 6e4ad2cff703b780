// taskwright's readers of server and profile texts: a record list (a profile file, a task list
// or a storage list as it arrives) applied as a profile, and every value put through the checks
// that guard the connector's command line and the server addresses.
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "taskwright.h"
#include "yb_list.h"

namespace {

void check_value(const char* v) {
    uint64_t n = 0;
    if (taskwright_decimal(v, UINT32_MAX, &n)) {
        FZ_CHECK(n <= UINT32_MAX && strspn(v, "0123456789") == strlen(v));
        FZ_CHECK(strtoull(v, nullptr, 10) == n);
    }
    if (taskwright_decimal(v, INT32_MAX, &n)) FZ_CHECK(n <= INT32_MAX);
    if (taskwright_host_ok(v)) {
        FZ_CHECK(*v && *v != '-');
        for (const char* p = v; *p; ++p) FZ_CHECK(*p > ' ' && *p != '/' && *p != '\\');
    }
}

void check_props(const yb_prop* p) {
    for (; p; p = p->pnext) {
        check_value(p->propnom);
        check_value(p->propval);
    }
}

}  // namespace

FZ_QUIET_START()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fz::InputScope scope;
    yb_list* l = yb_list_newlist();
    if (!l) return 0;
    if (yb_list_from_stream(l, reinterpret_cast<const char*>(data), size)) {
        uint32_t profile = 0x0101003E;
        FZ_CHECK(kelnopref_info(l, 7, &profile));
        // Only the five service bits and the two parallelism fields ever change.
        FZ_CHECK((profile & 0x0000FFC1u) == 0);
        check_props(l->pprop);
        for (const yb_elem* e = l->phead; e; e = e->pnext) check_props(e->pprop);
    }
    yb_list_del(l);
    return 0;
}
