// probewright's identity; its transaction table is probewright.h's.
#include <iterator>

#include "probewright.h"
#include "yb_worker.h"

const char* usage[] = {"probewright usage",
                       "This program is not intented to be started on the command line", ""};

namespace {

// table_size is counted from kProbewrightTable itself, 2 entries now, so a handler added there
// needs no change here.
const yb_worker_def kProbewright = {
    .logname = "probewright",
    .prefname = "client",
    .loglevelname = "PROBEWRIGHT",
    .prio_class = 4,
    .prio_level = 15,
    .priority_after_network = 1,
    .table = kProbewrightTable,
    .table_size = std::size(kProbewrightTable),
    .network_failed = "Failed to init network",
    .args = YB_WORKER_ARGS_NONE,
    .term = YB_WORKER_TERM_NONE,
    .semaphore = "kelno_probewright",
};

}  // namespace

int main(int argc, char** argv) {
    // Any result is dropped: if this call returns, main falls off its end and the process exits
    // with status 0.
    yb_worker_main(argc, argv, &kProbewright);
}
