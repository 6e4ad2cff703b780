// Sockets, hexadecimal texts and the network start-up shared by the yb_probe subcommands.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// A TCP socket bound to 127.0.0.1:port with SO_REUSEADDR, listening with backlog when it is
// positive (else left to the caller, which may hand it to a library that listens itself).
// type_flags are or-ed into the socket type: SOCK_CLOEXEC where no child may inherit it.
// -1 on failure.
int probe_listen_loopback(int port, int backlog, int type_flags);

// The same on every local address (a server that peers reach across network namespaces).
int probe_listen_any(int port, int backlog, int type_flags);

// The local port a socket is bound to (the one the system picked for port 0), -1 on failure.
int probe_bound_port(int fd);

// Lower-case hexadecimal text of n bytes.
std::string probe_hex(const unsigned char* p, size_t n);

// Starts the network library as host hostid of group groupid: plain TCP when secdir is empty,
// else TLS with the host files of secdir, whose parent folder is the application directory.
bool probe_init_network(const std::string& secdir, uint32_t hostid, uint32_t groupid);

// The host id that the certificate in secdir/client.pem names (its common name), 0 when there
// is none.
uint32_t probe_cert_hostid(const std::string& secdir);
