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
    "filewright",
    "client",
    "FILEWRIGHT",
    4,
    15,
    0,
    kFilewrightTable,
    std::size(kFilewrightTable),
    filewright_extra_init,
    nullptr,
    "Failed to init network",
};

}  // namespace

int main(int argc, char** argv) {
    yb_worker_main(argc, argv, &kFilewright);
}
