// The album list and the album folders.
//
//   yb_probe album-lookup ALBUMID GROUPID
//     The record that the lookup finds in KELNODIR's album.inf, NAME=VALUE per line; exit 1
//     when there is none (or album.inf cannot be read under its lock).
//   yb_probe album-subpath ROOT FILE
//     The sub-path of FILE under the album root ROOT, or "none"; "refused" and exit 1 when the
//     sub-path would climb with "..".
//   yb_probe album-folder ALBUMID GROUPID
//     The album folder of that record; exit 1 when there is no record or no folder.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "dv_album.h"
#include "probe.h"
#include "yb_handles.h"
#include "yb_list.h"
#include "yb_xerror.h"

namespace {

bool group_number(const char* text, uint32_t* out) {
    char* end = nullptr;
    if (!*text || *text < '0' || *text > '9') return false;
    unsigned long long v = strtoull(text, &end, 10);
    if (*end || v > UINT32_MAX) return false;
    *out = static_cast<uint32_t>(v);
    return true;
}


// The record of the command line's album and group, or null; list keeps it.
yb_elem* record(const char* name, int argc, char** argv,
                yb_list_ptr* list, int* status) {
    uint32_t group = 0;
    if (argc != 3 || !group_number(argv[2], &group)) {
        *status = probe_usage(name);
        return nullptr;
    }
    init_xerror();
    list->reset(yb_list_newlist());
    if (!*list || dv_album_read(list->get()) != DV_ALBUM_OK) {
        printf("error album.inf cannot be read\n");
        *status = PROBE_FAILED;
        return nullptr;
    }
    yb_elem* e = dv_album_lookup(list->get(), argv[1], group);
    if (!e) {
        printf("none\n");
        *status = PROBE_FAILED;
    }
    return e;
}

}  // namespace

PROBE_COMMAND_NAMED(album_lookup, "album-lookup", "ALBUMID GROUPID") {
    yb_list_ptr list;
    int status = PROBE_OK;
    yb_elem* e = record("album-lookup", argc, argv, &list, &status);
    if (!e) return status;
    for (yb_prop* p = e->pprop; p; p = p->pnext) printf("%s=%s\n", p->propnom, p->propval);
    return PROBE_OK;
}

PROBE_COMMAND_NAMED(album_folder, "album-folder", "ALBUMID GROUPID") {
    yb_list_ptr list;
    int status = PROBE_OK;
    yb_elem* e = record("album-folder", argc, argv, &list, &status);
    if (!e) return status;
    std::string folder;
    if (!dv_album_folder(e, &folder)) {
        printf("error no album folder\n");
        return PROBE_FAILED;
    }
    printf("%s\n", folder.c_str());
    return PROBE_OK;
}

PROBE_COMMAND_NAMED(album_subpath, "album-subpath", "ROOT FILE") {
    if (argc != 3) return probe_usage("album-subpath");
    init_xerror();
    std::string sub;
    switch (dv_album_subpath(argv[1], argv[2], &sub)) {
        case DV_SUBPATH_FOUND:
            printf("%s\n", sub.c_str());
            return PROBE_OK;
        case DV_SUBPATH_NONE:
            printf("none\n");
            return PROBE_OK;
        default:
            printf("refused\n");
            return PROBE_FAILED;
    }
}
