// vaultwright's identity, its transaction table and its recount mode.
#include "vaultwright.h"

const char* usage[] = {"vaultwright usage", " no argument in p2p connection",
                       " -checkspace <groupid> <path> to check usedspace", ""};

namespace {

// Registered in this order. server = 1: also served to a peer host (modes other than 0 and 3).
const yb_worker_trans kTable[] = {
    {"DORV_BKP_FILE", 1, trans_bkp_file, 1},
    {"DORV_RST_FILE", 1, trans_rst_file, 1},
    {"DORV_RM_FILE", 1, trans_rm_file, 0},
    {"DORV_CPY_BLOCK", 1, trans_cpy_block, 0},
    {"DORV_MIG_BLOCK", 1, trans_mig_block, 0},
    {"DORV_RCV_BLOCK", 1, trans_rcv_block, 1},
    {"DORV_CHECK_BLOCK", 1, trans_check_block, 0},
    {"DORV_CHECK_DB", 1, trans_check_db, 0},
};

// "vaultwright GROUPID 0 STORAGEID": recounts the storage's used space, without network.
int recount(uint32_t groupid, uint32_t storageid) {
    vaultwright_check_used_space(groupid, storageid);
    return 0;
}

const yb_worker_def kVaultwright = {
    "vaultwright",
    "vaultwright",
    "VAULTWRIGHT",
    5,
    50,
    1,
    kTable,
    sizeof kTable / sizeof kTable[0],
    nullptr,
    recount,
    "Failed to initialize the network",
};

}  // namespace

int main(int argc, char** argv) {
    yb_worker_main(argc, argv, &kVaultwright);
}
