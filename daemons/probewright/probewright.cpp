// probewright's identity; its transaction table is probewright.h's.
#include <iterator>

#include "probewright.h"
#include "yb_worker.h"

const char* usage[] = {"probewright usage",
                       "This program is not intented to be started on the command line", ""};

namespace {

const yb_worker_def kProbewright = {
    "probewright",
    "client",
    "PROBEWRIGHT",
    4,
    15,
    1,
    kProbewrightTable,
    std::size(kProbewrightTable),
    nullptr,
    nullptr,
    "Failed to init network",
    YB_WORKER_ARGS_NONE,
    YB_WORKER_TERM_NONE,
    "kelno_probewright",
    nullptr,
};

}  // namespace

int main(int argc, char** argv) {
    yb_worker_main(argc, argv, &kProbewright);
}
