// Record-list files: copy and sort.
#include <cstdio>
#include <cstring>

#include "probe.h"
#include "yb_list.h"

namespace {
// The comparator receives only two elements, so the property name reaches it through this
// variable. It must be set before yb_list_sort runs with by_prop.
const char* g_sort_prop = nullptr;

// Ascending by the property's text (a missing property sorts as the empty text).
int by_prop(PELEM a, PELEM b) {
    const char* va = yb_list_getprop(a, g_sort_prop);
    const char* vb = yb_list_getprop(b, g_sort_prop);
    return strcmp(vb ? vb : "", va ? va : "");
}
}  // namespace

PROBE_COMMAND_NAMED(list_copy, "list-copy", "IN OUT") {
    if (argc != 3) return probe_usage("list-copy");
    PLIST list = yb_list_newlist();
    // The chain stops at the first failure, so the output is not written when the input could not
    // be read.
    int ok = list && yb_list_read(argv[1], list) && yb_list_write(argv[2], list);
    if (list) yb_list_del(list);
    return ok ? PROBE_OK : PROBE_FAILED;
}

PROBE_COMMAND_NAMED(list_sort, "list-sort", "FILE PROP") {
    if (argc != 3) return probe_usage("list-sort");
    PLIST list = yb_list_newlist();
    if (!list || !yb_list_read(argv[1], list)) {
        // The list may exist although the read failed, so it is released here before leaving.
        if (list) yb_list_del(list);
        return PROBE_FAILED;
    }
    // This must come before the sort, because by_prop reads the name on each comparison.
    g_sort_prop = argv[2];
    yb_list_sort(list, by_prop);
    for (PELEM e = list->phead; e; e = e->pnext) {
        const char* v = yb_list_getprop(e, argv[2]);
        printf("%s\n", v ? v : "");
    }
    yb_list_del(list);
    return PROBE_OK;
}
