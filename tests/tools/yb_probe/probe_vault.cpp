// The storage node's block store and storage records.
//
//   yb_probe block-path GROUPID STORAGEID SNID
//     The path of a block of the storage's record (the storage path <appdir>/storage when the
//     record's is empty); exit 1 when the storage has no record.
//   yb_probe storage-set ID GROUPID TOTAL USED PATH
//     Writes the storage record (available, created, not full) with those figures.
//   yb_probe storage-get ID
//     The record as NAME VALUE lines: STORAGEID GROUPID TOTALSPACE USEDSPACE AVAILABLE STATUS
//     FULL FS_FULL PATH; exit 1 when there is none.
// The application directory is KELNODIR's.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "clientcommon.h"
#include "probe.h"
#include "vault_store.h"
#include "yb_mem.h"
#include "yb_xerror.h"

namespace {

bool number(const char* text, uint64_t* out, uint64_t max) {
    char* end = nullptr;
    if (!*text || *text == '-') return false;
    unsigned long long v = strtoull(text, &end, 10);
    if (*end || v > max) return false;
    *out = v;
    return true;
}

}  // namespace

PROBE_COMMAND_NAMED(block_path, "block-path", "GROUPID STORAGEID SNID") {
    uint64_t g = 0, s = 0, n = 0;
    if (argc != 4 || !number(argv[1], &g, UINT32_MAX) || !number(argv[2], &s, UINT32_MAX) ||
        !number(argv[3], &n, UINT32_MAX))
        return probe_usage("block-path");
    init_xerror();
    char* path = nullptr;
    if (!_vaultwright_get_storage_info(static_cast<uint32_t>(s), nullptr, nullptr, &path)) {
        printf("error unknown storage\n");
        return PROBE_FAILED;
    }
    printf("%s\n", vaultwright_block_path(path, static_cast<uint32_t>(g), static_cast<uint32_t>(s),
                                          static_cast<uint32_t>(n))
                       .c_str());
    yb_free(path);
    return PROBE_OK;
}

PROBE_COMMAND_NAMED(storage_set, "storage-set", "ID GROUPID TOTAL USED PATH") {
    uint64_t id = 0, g = 0, total = 0, used = 0;
    if (argc != 6 || !number(argv[1], &id, UINT32_MAX) || !number(argv[2], &g, UINT32_MAX) ||
        !number(argv[3], &total, UINT64_MAX) || !number(argv[4], &used, UINT64_MAX) ||
        strlen(argv[5]) >= CLIENT_STORAGE_PATHSZ)
        return probe_usage("storage-set");
    init_xerror();
    CLIENT_STORAGE_INFO info;
    memset(&info, 0, sizeof info);
    info.version = CLIENT_STORAGE_VERSION;
    info.storageid = static_cast<uint32_t>(id);
    info.groupid = static_cast<uint32_t>(g);
    info.totalspace = total;
    info.usedspace = used;
    info.available = DORV_STORAGE_AVAILABLE;
    info.status = DORV_STORAGE_CREATED;
    info.full = DORV_STORAGE_NOT_FULL;
    info.fs_full = DORV_STORAGE_NOT_FSFULL;
    strcpy(info.path, argv[5]);
    return client_save_storage_info(&info, 0) ? PROBE_OK : PROBE_FAILED;
}

PROBE_COMMAND_NAMED(storage_get, "storage-get", "ID") {
    uint64_t id = 0;
    if (argc != 2 || !number(argv[1], &id, UINT32_MAX)) return probe_usage("storage-get");
    init_xerror();
    CLIENT_STORAGE_INFO* info = client_load_storage_info(static_cast<uint32_t>(id));
    if (!info) {
        printf("error unknown storage\n");
        return PROBE_FAILED;
    }
    printf("STORAGEID %u\nGROUPID %u\nTOTALSPACE %" PRIu64 "\nUSEDSPACE %" PRIu64
           "\nAVAILABLE %u\nSTATUS %u\nFULL %u\nFS_FULL %u\nPATH %s\n",
           info->storageid, info->groupid, info->totalspace, info->usedspace, info->available,
           info->status, info->full, info->fs_full, info->path);
    yb_free(info);
    return PROBE_OK;
}
