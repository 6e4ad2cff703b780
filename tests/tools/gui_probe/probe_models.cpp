/*
 * Prints what the file helpers give for each argument, a size text or a type code, one line at a
 * time.
 */
#include "probe_models.h"
#include "probe_exit.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "yb_gFile.h"

namespace {

int models_usage() {
    fputs("usage: gui_probe size2string N...\n"
          "       gui_probe filetype PATH...\n",
          stderr);
    return USAGE;
}

}  // namespace

int probe_size2string(int argc, char** argv) {
    if (argc < 3) return models_usage();
    for (int i = 2; i < argc; ++i) {
        char* end = nullptr;
        errno = 0;
        const long long n = strtoll(argv[i], &end, 10);
        // Refuses overflow (errno), no digits and trailing text such as 12k. Lines for earlier
        // arguments are already printed by then.
        if (errno || end == argv[i] || *end) return models_usage();
        printf("SIZE\t%lld\t%s\n", n, yb_gFile::size2string(n).toUtf8().constData());
    }
    return DONE;
}

int probe_filetype(int argc, char** argv) {
    if (argc < 3) return models_usage();
    for (int i = 2; i < argc; ++i) printf("TYPE\t%s\t%d\n", argv[i], yb_gFile::filetype_utf8(argv[i]));
    return DONE;
}

