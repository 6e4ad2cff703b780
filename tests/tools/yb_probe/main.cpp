/*
 * Dispatches a command line to the subcommand registered under its first argument, whose return
 * value becomes the exit status.
 */
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "probe.h"

namespace {
struct Entry {
    const char* usage;
    probe_fn fn;
};
std::map<std::string, Entry>& commands() {
    // Built on first call, so registrars in other files can use it during static initialization,
    // whatever their order.
    static std::map<std::string, Entry> m;
    return m;
}
}  // namespace

ProbeCommand::ProbeCommand(const char* name, const char* usage, probe_fn fn) {
    // A duplicate name silently replaces the earlier entry.
    commands()[name] = Entry{usage, fn};
}

int probe_usage(const char* name) {
    auto it = commands().find(name);
    fprintf(stderr, "usage: yb_probe %s %s\n", name,
            it == commands().end() ? "" : it->second.usage);
    return PROBE_USAGE;
}

int main(int argc, char** argv) {
    if (argc < 2 || commands().find(argv[1]) == commands().end()) {
        fprintf(stderr, "usage: yb_probe COMMAND ARGS...\ncommands:\n");
        for (auto& [name, e] : commands()) fprintf(stderr, "  %s %s\n", name.c_str(), e.usage);
        return PROBE_USAGE;
    }
    // Drops the program name: "yb_probe album-lookup A 7" arrives with argc 3.
    return commands()[argv[1]].fn(argc - 1, argv + 1);
}
