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
    "carewright",
    "carewright",
    "CAREWRIGHT",
    5,
    50,
    1,
    kCarewrightTable,
    std::size(kCarewrightTable),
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
