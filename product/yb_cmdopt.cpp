#include "yb_cmdopt.h"

#include <getopt.h>

#include <string>

#include "dv_common.h"
#include "yb_log.h"

namespace {

// The command line as logged: at most this many bytes, cut on a UTF-8 character boundary.
constexpr size_t kCommandMax = 2047;

std::string joined_command(int argc, char** argv) {
    std::string cmd;
    for (int i = 0; i < argc && argv; ++i) {
        if (i) cmd += ' ';
        cmd += argv[i] ? argv[i] : "";
        if (cmd.size() > kCommandMax) break;
    }
    if (cmd.size() > kCommandMax) {
        size_t cut = kCommandMax - 3;
        while (cut > 0 && (static_cast<unsigned char>(cmd[cut]) & 0xC0) == 0x80) --cut;
        cmd.resize(cut);
        cmd += "...";
    }
    return cmd;
}

void reset_getopt() {
    // optind 0 makes glibc re-initialise its parser, pending short-option position included.
    optind = 0;
    opterr = 0;
    optopt = 0;
}

}  // namespace

int init_cmdopt(int argc, char** argv, int minimum) {
    int ret = 1;
    YB_LOG(4, "Enterring");
    YB_LOG(4, "The command is '%s'", joined_command(argc, argv).c_str());

    static const option long_options[] = {
        {"usage", no_argument, nullptr, 'u'},
        {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, 'v'},
        {nullptr, 0, nullptr, 0},
    };
    if (argc > 0 && argv) {
        opterr = 0;
        optind = 0;
        int c;
        // The leading '-' returns non-option arguments in order (as code 1): they are
        // skipped here, and the parser never reorders the program's argv.
        while ((c = getopt_long(argc, argv, "-vhu", long_options, nullptr)) != -1) {
            switch (c) {
                case 'v':
                    app_print_version();
                    ret = 0;
                    minimum = argc;
                    break;
                case 'h':
                case 'u':
                    app_print_usage();
                    ret = 0;
                    minimum = argc;
                    break;
                default:
                    break;
            }
        }
    }
    if (argc < minimum) {
        YB_LOG(1, "Not enough parameters in the command line got (%d) need (%d)", argc, minimum);
        app_print_usage();
        ret = 0;
    }
    reset_getopt();
    YB_LOG(4, "return ret= %d", ret);
    return ret;
}
