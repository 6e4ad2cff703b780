// The Internet gateway client: finds the gateway of the local network by SSDP, reads its
// device description for the control URL of its WANIPConnection service (version 1, or
// version 2, which answers the same actions) and performs
// port-mapping actions on it by SOAP over HTTP.
//
// No state is kept between calls: every call opens its own sockets and closes them before it
// returns, so the calls may run in several threads at once. Each call blocks its thread for the
// whole exchange, which is bounded: 10 s to connect to the gateway and 10 s for the whole
// answer of each HTTP exchange, and 10 s of listening for the discovery.
//
// Failures are logged, never pushed on the error stack.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// The gateway record; every string is a copy owned by the record (release it with
// yb_upnpnat_free).
typedef struct nat_info {
    char* ip;           // the gateway's IPv4 address, dotted, from the description location
    int port;           // TCP port of the gateway's HTTP server, from the location
    char* control_url;  // WANIPConnection control URL as the description writes it, or null
    char* path;         // path of the location, from its first "/" on
    char* xml_file;     // the whole answer to the description request (status, headers, body)
} NAT_INFO;

// Sends one M-SEARCH datagram to 255.255.255.255:1900 and listens for answers for 10 s; the
// first answering device whose description names a WANIPConnection service wins, and answers
// of other devices are skipped.
// A new record, or null when no usable gateway answered.
//
// The preference KELNO_SSDP_TARGET ("ADDRESS:PORT", tests only) sends the datagram there
// instead; it is honoured for an address in 127.0.0.0/8 only, and ignored with a log line
// otherwise.
NAT_INFO* yb_upnpnat_discover(void);

// The port-mapping actions: 1 when the gateway's answer holds "200 OK", else 0. Adding a
// mapping that the gateway holds already for the same internal client and port (its error 718)
// is a success too; one held for another client is not. A text argument
// holding "<", "&" or a control character is refused before anything is sent. The mapping is
// enabled and leased for 600 seconds.
int yb_upnpnat_add_port_mapping(NAT_INFO* nat, const char* description, const char* remote_host,
                                const char* internal_client, uint16_t external_port,
                                uint16_t internal_port, const char* protocol);
int yb_upnpnat_remove_port_mapping(NAT_INFO* nat, const char* remote_host, int external_port,
                                   const char* protocol);
// Removes the mapping only when the gateway still sends it to internal_client and
// internal_port: a mapping that another host holds (a gateway without secure mode lets any
// client delete any mapping), or that expired and was taken since, is left alone. A gateway
// that cannot be reached at the record's address (restarted on another port) is discovered
// again and the mapping checked and removed there; when it still cannot be reached the log
// says plainly that the port may still be forwarded. 1 when removed, 0 otherwise (nothing to
// remove counts as 0). unreached (may be null): set to whether no gateway could be reached,
// so that the mapping may still be there.
int yb_upnpnat_remove_own_port_mapping(NAT_INFO* nat, const char* remote_host, int external_port,
                                       const char* protocol, const char* internal_client,
                                       int internal_port, bool* unreached = nullptr);

// The record of the mappings this host made and could not remove (a file, one line each, read
// and rewritten under its lock by the callers in clientcommon): a gateway that was down when a
// mapping was to be removed keeps no lease of it once it starts again, so the forwarding would
// stay until the router restarts. The mappings of the record held by the gateway nat (by its
// address) are removed there; those that it no longer holds for this host are dropped from the
// record, those of a gateway that cannot be reached are kept. *lines is rewritten in place;
// the number removed.
int yb_upnpnat_remove_left(NAT_INFO* nat, std::string* lines);
// Asks for one mapping; nothing of the answer is returned.
int yb_upnpnat_getinfo_port_mapping(NAT_INFO* nat, const char* remote_host, int external_port,
                                    const char* protocol);
// GetStatusInfo of the WANCommonInterfaceConfig:1 service; nothing of the answer is returned.
int yb_upnpnat_get_status_info(NAT_INFO* nat);

// The internal client of a mapping on this gateway: the address of this host's interface that
// reaches the gateway (what the gateway sees this host as, and the only address a gateway
// accepts), whatever the host name resolves to. 1/0.
int yb_upnpnat_internal_client(const NAT_INFO* nat, char* buf, size_t len);

// Releases the record and its strings; null is ignored.
void yb_upnpnat_free(NAT_INFO* nat);
// Writes ip, port, control URL and path to standard output ("NULL" for a missing string).
void yb_upnpnat_display_info(NAT_INFO* nat);
