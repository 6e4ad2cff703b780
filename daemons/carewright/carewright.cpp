// carewright's identity and its group-list reload mode; its transaction table is
// carewright.h's.
#include <iterator>

#include "carewright.h"
#include "yb_log.h"
#include "yb_worker.h"

const char* usage[] = {"carewright usage:", "\t ./carewright", ""};

namespace {

// Without argument: the group list fetched from the main daemon.
int reload(void) {
    YB_LOG(1, "Reloading an updated group list");
    return carewright_reload_group() ? 0 : 1;
}

const yb_worker_def kCarewright = {
    .logname = "carewright",
    .prefname = "carewright",
    .loglevelname = "CAREWRIGHT",
    .prio_class = 5,
    .prio_level = 50,
    .priority_after_network = 1,
    .table = kCarewrightTable,
    .table_size = std::size(kCarewrightTable),
    .network_failed = "Failed to initialize the network",
    .args = YB_WORKER_ARGS_GROUP,
    .term = YB_WORKER_TERM_LOOP,
    .no_arg_run = reload,
};

}  // namespace

int main(int argc, char** argv) {
    yb_worker_main(argc, argv, &kCarewright);
}
