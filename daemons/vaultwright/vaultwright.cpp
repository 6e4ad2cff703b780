// vaultwright's identity and its recount mode; its transaction table is vaultwright.h's.
#include <iterator>

#include "vaultwright.h"

// The second form is the recount below (a storage is named by its id, not its path).
const char* usage[] = {"vaultwright usage", " no argument in p2p connection",
                       " <groupid> 0 <storageid> to check usedspace", ""};

namespace {

// "vaultwright GROUPID 0 STORAGEID": recounts the storage's used space, without network.
int recount(uint32_t groupid, uint32_t storageid) {
    vaultwright_check_used_space(groupid, storageid);
    return 0;
}

const yb_worker_def kVaultwright = {
    .logname = "vaultwright",
    .prefname = "vaultwright",
    .loglevelname = "VAULTWRIGHT",
    .prio_class = 5,
    .prio_level = 50,
    .priority_after_network = 1,
    .table = kVaultwrightTable,
    .table_size = std::size(kVaultwrightTable),
    .third_arg_run = recount,
    .network_failed = "Failed to initialize the network",
};

}  // namespace

int main(int argc, char** argv) {
    yb_worker_main(argc, argv, &kVaultwright);
}
