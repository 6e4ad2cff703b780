// filewright's identity and transaction table.
#include "filewright.h"

const char* usage[] = {"filewright usage", "This program is not intented to be started on the command line",
                       ""};

namespace {

// Registered in this order. server = 1: also served to a peer host (modes other than 0 and 3).
// A new handler gets one line here, declared in filewright.h:
//   {"DORV_BKP_EXEC", 1, trans_bkp_exec, 0},
const yb_worker_trans kTable[] = {
    {"DORV_BKP_EXEC", 1, trans_bkp_exec, 0},
    {"DORV_RST_EXEC", 1, trans_rst_exec, 0},
    {"DORV_SND_FILE", 1, trans_snd_file, 1},
    {"DORV_SND_FILE", 2, trans_snd_file2, 1},
    {"DORV_GET_FILE", 1, trans_get_file, 0},
    {"DORV_RCV_FILE", 1, trans_rcv_file, 0},
    {"DORV_RCV_ALBUM_FILE", 1, trans_rcv_album_file, 0},
};

// Work done once before the command line is read: the data key.
void filewright_extra_init() {
    filewright_load_key();
}

const yb_worker_def kFilewright = {
    "filewright",
    "client",
    "FILEWRIGHT",
    4,
    15,
    0,
    kTable,
    sizeof kTable / sizeof kTable[0],
    filewright_extra_init,
    nullptr,
    "Failed to init network",
};

}  // namespace

int main(int argc, char** argv) {
    yb_worker_main(argc, argv, &kFilewright);
}
