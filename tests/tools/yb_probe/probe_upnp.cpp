// Gateway client probes: each discovers the gateway, then runs one action on it.
//
//   yb_probe upnp-discover
//     Prints "ip=A", "port=N", "control_url=U" (or "NULL") and "path=P".
//   yb_probe upnp-add DESC REMOTE CLIENT EXTPORT INTPORT PROTO
//     CLIENT "-" maps to this host's address as the connectors take it (the interface that
//     reaches the gateway), printed first as "client=A".
//   yb_probe upnp-remove REMOTE PORT PROTO
//   yb_probe upnp-getinfo REMOTE PORT PROTO
//   yb_probe upnp-status
//     Print "ok" or "failed".
//   yb_probe upnp-remove-own REMOTE PORT PROTO CLIENT INTPORT
//     Discovers the gateway, prints "found" and reads one line of standard input before it
//     removes the mapping through that record when it is CLIENT:INTPORT's (so that a test can
//     restart the gateway in between); prints "ok" or "failed".
//   yb_probe state-files PORT
//     Writes the connectors' state files of the application folder (KELNODIR) as they do: PORT
//     as the emergency port (conf/ep) and a mapping of PORT that could not be removed
//     (conf/upnpleft); prints "ep=1|0 upnpleft=1|0", whether each was written.
// Without a gateway every command prints "no gateway" and exits 1. The environment is read as
// preferences, so KELNO_SSDP_TARGET=127.0.0.1:PORT sends the search to a test gateway.
// YB_PROBE_LEVEL sets the log level (lines go to standard error).
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "clientcommon.h"
#include "probe.h"
#include "yb_conn.h"
#include "yb_env.h"
#include "yb_log.h"
#include "yb_upnp_nat.h"

namespace {

NAT_INFO* start_and_discover() {
    const char* level = getenv("YB_PROBE_LEVEL");
    yb_log_init(".", "yb_probe", level ? atoi(level) : 1, 0);
    init_myenviron();
    NAT_INFO* nat = yb_upnpnat_discover();
    if (!nat) printf("no gateway\n");
    return nat;
}

// A decimal number in [lo, hi]; false for anything else.
bool parse_int(const char* text, long lo, long hi, long* out) {
    char* end = nullptr;
    errno = 0;
    long v = strtol(text, &end, 10);
    if (errno || end == text || *end || v < lo || v > hi) return false;
    *out = v;
    return true;
}

int report(NAT_INFO* nat, int ok) {
    printf("%s\n", ok ? "ok" : "failed");
    yb_upnpnat_free(nat);
    return ok ? PROBE_OK : PROBE_FAILED;
}

// upnp-remove and upnp-getinfo: REMOTE PORT PROTO.
int mapping_command(const char* name, int argc, char** argv,
                    int (*action)(NAT_INFO*, const char*, int, const char*)) {
    long port = 0;
    if (argc != 4 || !parse_int(argv[2], -2147483647L - 1, 2147483647L, &port))
        return probe_usage(name);
    NAT_INFO* nat = start_and_discover();
    if (!nat) return PROBE_FAILED;
    return report(nat, action(nat, argv[1], static_cast<int>(port), argv[3]));
}

}  // namespace

PROBE_COMMAND_NAMED(upnp_discover, "upnp-discover", "") {
    (void)argv;
    if (argc != 1) return probe_usage("upnp-discover");
    NAT_INFO* nat = start_and_discover();
    if (!nat) return PROBE_FAILED;
    printf("ip=%s\nport=%d\ncontrol_url=%s\npath=%s\n", nat->ip, nat->port,
           nat->control_url ? nat->control_url : "NULL", nat->path);
    yb_upnpnat_free(nat);
    return PROBE_OK;
}

PROBE_COMMAND_NAMED(upnp_add, "upnp-add", "DESC REMOTE CLIENT EXTPORT INTPORT PROTO") {
    long ext = 0;
    long in = 0;
    if (argc != 7 || !parse_int(argv[4], 0, 65535, &ext) || !parse_int(argv[5], 0, 65535, &in))
        return probe_usage("upnp-add");
    NAT_INFO* nat = start_and_discover();
    if (!nat) return PROBE_FAILED;
    char own[64] = "";
    const char* client = argv[3];
    if (strcmp(client, "-") == 0) {
        if (!yb_upnpnat_internal_client(nat, own, sizeof own)) own[0] = '\0';
        printf("client=%s\n", own);
        client = own;
    }
    return report(nat, yb_upnpnat_add_port_mapping(nat, argv[1], argv[2], client,
                                                   static_cast<uint16_t>(ext),
                                                   static_cast<uint16_t>(in), argv[6]));
}

PROBE_COMMAND_NAMED(upnp_remove, "upnp-remove", "REMOTE PORT PROTO") {
    return mapping_command("upnp-remove", argc, argv, yb_upnpnat_remove_port_mapping);
}

PROBE_COMMAND_NAMED(upnp_getinfo, "upnp-getinfo", "REMOTE PORT PROTO") {
    return mapping_command("upnp-getinfo", argc, argv, yb_upnpnat_getinfo_port_mapping);
}

PROBE_COMMAND_NAMED(upnp_remove_own, "upnp-remove-own", "REMOTE PORT PROTO CLIENT INTPORT") {
    long port = 0;
    long in = 0;
    if (argc != 6 || !parse_int(argv[2], 0, 65535, &port) || !parse_int(argv[5], 0, 65535, &in))
        return probe_usage("upnp-remove-own");
    NAT_INFO* nat = start_and_discover();
    if (!nat) return PROBE_FAILED;
    printf("found\n");
    fflush(stdout);
    char line[16];
    if (!fgets(line, sizeof line, stdin)) line[0] = '\0';
    return report(nat, yb_upnpnat_remove_own_port_mapping(nat, argv[1], static_cast<int>(port),
                                                          argv[3], argv[4],
                                                          static_cast<int>(in)));
}

PROBE_COMMAND_NAMED(upnp_status, "upnp-status", "") {
    (void)argv;
    if (argc != 1) return probe_usage("upnp-status");
    NAT_INFO* nat = start_and_discover();
    if (!nat) return PROBE_FAILED;
    return report(nat, yb_upnpnat_get_status_info(nat));
}

PROBE_COMMAND_NAMED(state_files, "state-files", "PORT") {
    long port = 0;
    if (argc != 2 || !parse_int(argv[1], 1, 65535, &port)) return probe_usage("state-files");
    const int p = static_cast<int>(port);
    const int ep = client_save_emergency_port(p) == p;
    const int left = client_note_upnp_left("10.9.8.1", "", p, "TCP", "10.9.8.2", p);
    printf("ep=%d upnpleft=%d\n", ep, left);
    return ep && left ? PROBE_OK : PROBE_FAILED;
}
