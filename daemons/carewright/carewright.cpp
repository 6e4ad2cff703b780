// carewright's identity, its transaction table and its group-list reload mode.
#include "carewright.h"
#include "yb_log.h"
#include "yb_worker.h"

const char* usage[] = {"carewright usage:", "\t ./carewright", ""};

namespace {

const yb_worker_trans kTable[] = {
    {"DORV_RELOAD_GROUP", 1, trans_reload_group, 0},
    {"DORV_REMOVE_LOG", 1, trans_remove_log, 0},
    {"DORV_STORAGEPATH_CREATE", 1, trans_storage_path_create, 0},
    {"DORV_RELOAD_STORAGE", 1, trans_reload_storage, 0},
    {"DORV_REMOVE_STORAGE", 1, trans_remove_storage, 0},
    {"DORV_ALBUM_UPDATE", 1, trans_album_update, 0},
};

// Without argument: the group list fetched from the main daemon.
int reload(void) {
    YB_LOG(1, "Reloading an updated group list");
    return carewright_reload_group() ? 0 : 1;
}

const yb_worker_def kCarewright = {
    "carewright",
    "carewright",
    "CAREWRIGHT",
    5,
    50,
    1,
    kTable,
    sizeof kTable / sizeof kTable[0],
    nullptr,
    nullptr,
    "Failed to initialize the network",
    YB_WORKER_ARGS_GROUP,
    YB_WORKER_TERM_LOOP,
    nullptr,
    reload,
};

}  // namespace

int main(int argc, char** argv) {
    yb_worker_main(argc, argv, &kCarewright);
}
