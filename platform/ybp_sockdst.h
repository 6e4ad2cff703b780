// The address a peer sent its connection to.
//
// A server reached through the network's address translation (a DNAT rule in front of it, as
// a home router or a test's namespace sets up) sees its own address on the socket; the peer
// sent its packets to another one, the only one it can use. Linux keeps that original
// destination in its connection tracking.
//
// Returns: 1 or 0.
#pragma once
#include <cstddef>

// The IPv4 address that the peer of the connected socket fd sent its connection to, as
// dotted text: the original destination when the network translated it, else the socket's
// own address. 1/0.
int ybp_sock_original_dst(int fd, char* buf, size_t len);
