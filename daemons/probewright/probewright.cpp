// probewright's identity and its transaction table.
#include "probewright.h"
#include "yb_worker.h"

const char* usage[] = {"probewright usage",
                       "This program is not intented to be started on the command line", ""};

namespace {

const yb_worker_trans kTable[] = {
    {"DORV_SCAN", 1, trans_scan, 0},
    {"DORV_NAV", 1, trans_nav, 0},
};

const yb_worker_def kProbewright = {
    "probewright",
    "client",
    "PROBEWRIGHT",
    4,
    15,
    1,
    kTable,
    sizeof kTable / sizeof kTable[0],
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
