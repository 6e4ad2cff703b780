// carewright: the worker of the service "serv_mt", the group daemon's maintenance orders on a
// host (storage folders and records, the log files, the group list, the album list). Started
// without argument it fetches the group list from the main daemon instead.
#pragma once
#include "care_trans.h"
#include "yb_list.h"
#include "yb_trans.h"
#include "yb_worker.h"

// Storages and logs (care_storage.cpp).
int trans_storage_path_create(PTRANS ptrans, int count, void** values, int* types);
int trans_reload_storage(PTRANS ptrans, int count, void** values, int* types);
int trans_remove_storage(PTRANS ptrans, int count, void** values, int* types);
int trans_remove_log(PTRANS ptrans, int count, void** values, int* types);

// Group list (care_group.cpp).
int trans_reload_group(PTRANS ptrans, int count, void** values, int* types);
// Writes the remote group list as the host's group list unless it equals the local one (same
// groups, names and default, in any order). 1, or 0 when there is no list or the write failed.
int reload_group(yb_list* remote);
// The group list asked from the main daemon (CORE_GROUP_LIST), then reload_group. 1/0.
int carewright_reload_group(void);

// Album list (care_album.cpp).
int trans_album_update(PTRANS ptrans, int count, void** values, int* types);

// The table of handlers (descriptions in care_trans.h), registered in this order.
inline constexpr yb_worker_trans kCarewrightTable[] = {
    {&kDorvReloadGroup, trans_reload_group, YB_WORKER_LOCAL_ONLY},
    {&kDorvRemoveLog, trans_remove_log, YB_WORKER_LOCAL_ONLY},
    {&kDorvStoragePathCreate, trans_storage_path_create, YB_WORKER_LOCAL_ONLY},
    {&kDorvReloadStorage, trans_reload_storage, YB_WORKER_LOCAL_ONLY},
    {&kDorvRemoveStorage, trans_remove_storage, YB_WORKER_LOCAL_ONLY},
    {&kDorvAlbumUpdate, trans_album_update, YB_WORKER_LOCAL_ONLY},
};
