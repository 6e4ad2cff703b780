// Subcommand registry of yb_probe.
//
// Conventions: one subcommand per library call; results on standard output, one per line;
// exit 0 when the call succeeded, 1 when it failed, 2 on a usage error.
#pragma once

enum { PROBE_OK = 0, PROBE_FAILED = 1, PROBE_USAGE = 2 };

// argv[0] is the subcommand's name; argc counts it.
using probe_fn = int (*)(int argc, char** argv);

struct ProbeCommand {
    ProbeCommand(const char* name, const char* usage, probe_fn fn);
};

// Registers a subcommand from any probe_*.cpp file:
//   PROBE_COMMAND(log, "APPDIR LOGNAME LEVELNAME LEVEL MESSAGE...") { ... }
#define PROBE_COMMAND(ident, usage)                                      \
    static int probe_##ident(int argc, char** argv);                     \
    static ProbeCommand probe_reg_##ident(#ident, usage, probe_##ident); \
    static int probe_##ident(int argc, char** argv)

// Same, for names that are not identifiers ("list-sort").
#define PROBE_COMMAND_NAMED(ident, name, usage)                        \
    static int probe_##ident(int argc, char** argv);                   \
    static ProbeCommand probe_reg_##ident(name, usage, probe_##ident); \
    static int probe_##ident(int argc, char** argv)

// Prints "usage: yb_probe NAME USAGE" on standard error; returns PROBE_USAGE.
int probe_usage(const char* name);
