// filewright's identity; its transaction table is filewright.h's.
#include <iterator>

#include "filewright.h"

const char* usage[] = {"filewright usage", "This program is not intented to be started on the command line",
                       ""};

namespace {

// Work done once before the command line is read: the data key.
void filewright_extra_init() {
    filewright_load_key();
}

const yb_worker_def kFilewright = {
    .logname = "filewright",
    .prefname = "client",
    .loglevelname = "FILEWRIGHT",
    .prio_class = 4,
    .prio_level = 15,
    .priority_after_network = 0,
    .table = kFilewrightTable,
    .table_size = std::size(kFilewrightTable),
    .extra_init = filewright_extra_init,
    .network_failed = "Failed to init network",
};

}  // namespace

int main(int argc, char** argv) {
    yb_worker_main(argc, argv, &kFilewright);
}
