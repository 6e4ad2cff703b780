// Host network facts and socket error numbers.
//
// The library was designed around the Windows socket library, whose error numbers (10035 for
// "would block", 10048 for "address in use" ...) the protocol code tests. On this platform a
// failed socket call leaves a POSIX errno; ybp_net_errno_from_wsa gives the errno that stands
// for a Windows socket error number, so code and stored numbers speak the same language.
//
// Returns: the facts of the host (names, addresses, whether an address is the loopback) 1 or 0,
// a size 0 when unknown, ybp_net_errno_from_wsa an errno; the options set on a socket
// (ybp_net_share_port, ybp_net_peer_bound) 1, or 0 with errno; the descriptors and counts
// (ybp_net_hold_loopback, ybp_net_accept, ybp_net_bytes_received) the value, or -1 with errno
// set. An interrupted accept is retried inside; none of these returns EINTR. The call table
// below has the system's own conventions.
#pragma once
#include <sys/socket.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>

// The socket calls of the network layers (the connections' data path, their opens and
// accepts, TLS, FTP, the gateway client and its discovery, the relay and the pipe of a
// listener, a forked connector's word to its parent, the local pipe between the programs),
// through one table: a test puts a function of its own in place of one to make it fail as a
// network does (an interruption, a reset, a short send) with no network set up for it, and
// puts the system's back with ybp_net_calls_reset; ybp_net_fault.h makes the n-th call of one
// entry fail, and a scene arms that by name (KELNO_FAULT, common/yb_fault.h). Each entry has
// its system call's signature and convention (-1 with errno); change the table only while no
// other thread makes these calls.
struct ybp_net_call_table {
    ssize_t (*recv)(int fd, void* buf, size_t len, int flags);
    ssize_t (*send)(int fd, const void* buf, size_t len, int flags);
    ssize_t (*sendmsg)(int fd, const struct msghdr* msg, int flags);
    ssize_t (*sendto)(int fd, const void* buf, size_t len, int flags, const struct sockaddr* to,
                      socklen_t tolen);
    int (*accept4)(int fd, struct sockaddr* addr, socklen_t* len, int flags);
    int (*connect)(int fd, const struct sockaddr* addr, socklen_t len);
};
extern ybp_net_call_table ybp_net_calls;
void ybp_net_calls_reset(void);

// This host's name (at most len - 1 bytes and a NUL); 1/0.
int ybp_net_hostname(char* buf, size_t len);

// The first IPv4 address of host as dotted text; 1/0 (0 when the name does not resolve).
int ybp_net_resolve_ipv4(const char* host, char* buf, size_t len);

// The local IPv4 address of a socket (its bound or connected side) as dotted text; 1/0.
int ybp_net_sock_ipv4(int fd, char* buf, size_t len);

// The address of this host's interface that the routing table picks for dotted IPv4 dest, as
// dotted text: what a peer at dest sees this host as (no packet is sent). 1/0.
int ybp_net_route_ipv4(const char* dest, char* buf, size_t len);

// Whether dotted IPv4 text names a loopback address (127.0.0.0/8).
int ybp_net_is_loopback(const char* ip);

// Hardware address of the first network adapter that has one and is not the loopback:
// up to len bytes copied into addr, their number in *addrlen; 1/0 (0 when there is none).
int ybp_net_first_mac(unsigned char* addr, size_t len, size_t* addrlen);

// The size up to which the system grows a TCP socket's send buffer by itself (as long as no
// size is set on the socket); 0 when it does not say.
int ybp_net_send_buffer_grows_to(void);

// Lets further sockets bind the local address and port that this socket binds, as the listening
// and the connecting socket of a simultaneous open both do (on this platform address reuse alone
// does not allow two sockets on one port). Set before bind; 1, or 0 with errno.
int ybp_net_share_port(int fd);

// A TCP socket bound to 127.0.0.1:*port (0: a port the system picks) that never listens:
// connections to the port are refused, and no other program can take it while the socket is
// open. The port is bound alone (a port that any socket has bound, another hold too, is
// refused with EADDRINUSE); with shared, SO_REUSEADDR and SO_REUSEPORT are set after the bind,
// so that code which sets SO_REUSEADDR may still bind the port itself (as the connection
// layer's local ports and the simultaneous open do). The socket (it does not survive exec)
// with its port in *port, or -1 with errno.
int ybp_net_hold_loopback(int* port, int shared);

// The POSIX errno for a Windows socket error number (10004 .. 11002); the number itself when
// it has no equivalent.
int ybp_net_errno_from_wsa(int wsa);

// Makes a connected TCP socket fail by itself, within about seconds, once its peer can no
// longer be reached: while the connection is idle the system probes the peer (a peer that is
// alive answers even while its program is busy), and data sent and not acknowledged for that
// long ends it too. 1, or 0 with errno.
int ybp_net_peer_bound(int fd, int seconds);

// A new socket, as socket(2), that never survives exec: every socket of these programs is
// made here, so that no program they start (a worker, a helper, the updater's installer)
// inherits a listening or connected socket by chance. The descriptor, or -1 with errno set.
int ybp_net_socket(int domain, int type, int protocol);
// A pair of connected sockets, as socketpair(2), both close-on-exec. 0, or -1 with errno set.
int ybp_net_socketpair(int domain, int type, int protocol, int sv[2]);

// Takes one connection from the listening socket lfd; the new socket does not survive exec.
// The peer's address goes to addr/len when they are given. The accepted socket, or -1 with
// errno set (EAGAIN on a non-blocking socket with nothing to take; an interruption is retried
// here).
int ybp_net_accept(int lfd, struct sockaddr* addr, unsigned* len);

// The data bytes that the peer of the TCP socket fd has sent on its connection so far (read or
// not); -1 with errno when the system does not say.
int64_t ybp_net_bytes_received(int fd);

// Caps the size of the TCP segments of socket fd, in both directions (the size it announces to
// its peer in its SYN and the size it sends), at bytes: for a path that drops large packets
// without saying so. Set before connect or listen (accepted sockets inherit it). 1, or 0 with
// errno.
int ybp_net_set_max_segment(int fd, int bytes);

// Whether the TCP connection of socket fd stalled on its full-size segments: it was
// established, data it sent in segments larger than `small` bytes is still unacknowledged and
// was sent again (a path that drops large packets without a word). 0 when the system does not
// say.
int ybp_net_stalled_full_size(int fd, int small);
