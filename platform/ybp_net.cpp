/*
 * Asks the host for names, addresses and ports, and reads or sets TCP options, through thin
 * helpers over the socket calls. Yes-or-no helpers and option setters answer 1 or 0, while those
 * that yield a descriptor or a byte count answer -1 on failure. Sockets made here are
 * close-on-exec from the start, because the flag goes into the creating call itself. The table
 * ybp_net_calls is changeable state shared by the process: ybp_net_accept calls through it, and
 * ybp_net_calls_reset puts the system's functions back without taking a lock.
 */
#include "ybp_net.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <linux/tcp.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

int ybp_net_hostname(char* buf, size_t len) {
    if (!buf || len == 0) return 0;
    if (gethostname(buf, len) != 0) return 0;
    // A name that exactly fills or exceeds the buffer may come back without its terminator, so the
    // last byte is forced to zero at the cost of one character.
    buf[len - 1] = '\0';
    return 1;
}

int ybp_net_resolve_ipv4(const char* host, char* buf, size_t len) {
    if (!host || !buf || len < INET_ADDRSTRLEN) return 0;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* res = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &res) != 0 || !res) return 0;
    // The AF_INET hint limits the results to IPv4, which is what makes this cast valid. Only the
    // first address of the list is used, in the resolver's order.
    auto* sin = reinterpret_cast<sockaddr_in*>(res->ai_addr);
    int ok = inet_ntop(AF_INET, &sin->sin_addr, buf, static_cast<socklen_t>(len)) != nullptr;
    freeaddrinfo(res);
    return ok;
}

int ybp_net_sock_ipv4(int fd, char* buf, size_t len) {
    if (fd < 0 || !buf || len < INET_ADDRSTRLEN) return 0;
    sockaddr_in a{};
    socklen_t alen = sizeof a;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&a), &alen) != 0 || a.sin_family != AF_INET ||
        a.sin_addr.s_addr == htonl(INADDR_ANY))
        return 0;
    return inet_ntop(AF_INET, &a.sin_addr, buf, static_cast<socklen_t>(len)) != nullptr;
}

int ybp_net_route_ipv4(const char* dest, char* buf, size_t len) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(9);
    if (!dest || inet_pton(AF_INET, dest, &a.sin_addr) != 1) return 0;
    // Connecting a datagram socket only asks the routing table; nothing leaves the host.
    int fd = ybp_net_socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) return 0;
    // Once connected, the socket's local address is the source address the kernel chose for dest.
    // buf and len are checked by ybp_net_sock_ipv4, so a short buffer gives 0 and the descriptor
    // is still closed below.
    int ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
             ybp_net_sock_ipv4(fd, buf, len);
    close(fd);
    return ok;
}

int ybp_net_is_loopback(const char* ip) {
    in_addr a{};
    return ip && inet_pton(AF_INET, ip, &a) == 1 && (ntohl(a.s_addr) >> 24) == 127;
}

int ybp_net_first_mac(unsigned char* addr, size_t len, size_t* addrlen) {
    if (!addr || !addrlen) return 0;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return 0;
    int found = 0;
    for (ifaddrs* ifa = list; ifa && !found; ifa = ifa->ifa_next) {
        // An entry may have no address at all, so the pointer is tested before its family. Only
        // AF_PACKET entries carry a hardware address.
        if (!ifa->ifa_addr || ifa->ifa_addr->sa_family != AF_PACKET) continue;
        if (ifa->ifa_flags & IFF_LOOPBACK) continue;
        auto* ll = reinterpret_cast<sockaddr_ll*>(ifa->ifa_addr);
        if (ll->sll_halen == 0) continue;
        bool zero = true;
        for (int i = 0; i < ll->sll_halen; ++i) zero = zero && ll->sll_addr[i] == 0;
        if (zero) continue;
        // A short buffer gets a truncated address and no error: with 6 bytes present and len 4, 4
        // are copied and *addrlen is 4. When no interface qualifies, *addrlen is left untouched.
        size_t n = ll->sll_halen < len ? ll->sll_halen : len;
        memcpy(addr, ll->sll_addr, n);
        *addrlen = n;
        found = 1;
    }
    freeifaddrs(list);
    return found;
}

int ybp_net_send_buffer_grows_to(void) {
    // Third figure of tcp_wmem: the most that autotuning gives a send buffer. Read once.
    static const int max = [] {
        int lo = 0, def = 0, top = 0;
        FILE* f = fopen("/proc/sys/net/ipv4/tcp_wmem", "r");
        if (!f) return 0;
        // All three figures must parse, else the answer is 0, the same as for a file that cannot
        // be opened. That 0 is then kept for the life of the process too.
        if (fscanf(f, "%d %d %d", &lo, &def, &top) != 3) top = 0;
        fclose(f);
        return top;
    }();
    return max;
}

int ybp_net_share_port(int fd) {
#if defined(SO_REUSEPORT)
    int on = 1;
    return setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on) == 0;
#else
    (void)fd;
    errno = ENOPROTOOPT;
    return 0;
#endif
}

// Binds a loopback port and keeps it for as long as the returned descriptor stays open. With *port
// 0 the kernel picks a free port, and getsockname reads back which one. *port is written only on
// success.
int ybp_net_hold_loopback(int* port, int shared) {
    const int fd = ybp_net_socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return -1;
    int on = 1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(*port));
    socklen_t len = sizeof a;
    // Bound before it is shared: a port that any socket has bound (another hold among them) is
    // refused, so two holds never share a port; shared afterwards, it lets a program's own
    // socket bind beside it.
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        (shared && (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
                    !ybp_net_share_port(fd))) ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        // close may overwrite errno, so the cause of the failure is saved across it.
        const int saved = errno;
        close(fd);
        errno = saved;
        return -1;
    }
    *port = ntohs(a.sin_port);
    return fd;
}

// Translates Winsock error numbers to errno values, for example 10054 to ECONNRESET. A number not
// listed, 0 included, is returned unchanged, so a value that is already an errno passes through.
int ybp_net_errno_from_wsa(int wsa) {
    switch (wsa) {
        case 10004:
            return EINTR;
        case 10009:
            return EBADF;
        case 10013:
            return EACCES;
        case 10014:
            return EFAULT;
        case 10022:
            return EINVAL;
        case 10024:
            return EMFILE;
        case 10035:
            return EWOULDBLOCK;
        case 10036:
            return EINPROGRESS;
        case 10037:
            return EALREADY;
        case 10038:
            return ENOTSOCK;
        case 10040:
            return EMSGSIZE;
        case 10048:
            return EADDRINUSE;
        case 10049:
            return EADDRNOTAVAIL;
        case 10050:
            return ENETDOWN;
        case 10051:
            return ENETUNREACH;
        case 10052:
            return ENETRESET;
        case 10053:
            return ECONNABORTED;
        case 10054:
            return ECONNRESET;
        case 10055:
            return ENOBUFS;
        case 10056:
            return EISCONN;
        case 10057:
            return ENOTCONN;
        case 10058:
            return ESHUTDOWN;
        case 10060:
            return ETIMEDOUT;
        case 10061:
            return ECONNREFUSED;
        case 10064:
            return EHOSTDOWN;
        case 10065:
            return EHOSTUNREACH;
        case 11001:
            return ENOENT;  // host not found
        case 11002:
            return EAGAIN;  // temporary failure of the name service
        default:
            return wsa;
    }
}

namespace {

constexpr ybp_net_call_table kSystemCalls = {::recv,    ::send,    ::sendmsg,
                                             ::sendto,  ::accept4, ::connect};

}  // namespace

// A writable copy of the constant table, so single entries can be replaced while kSystemCalls
// keeps the originals for the reset.
ybp_net_call_table ybp_net_calls = kSystemCalls;

void ybp_net_calls_reset(void) {
    ybp_net_calls = kSystemCalls;
}

int ybp_net_socket(int domain, int type, int protocol) {
    return socket(domain, type | SOCK_CLOEXEC, protocol);
}

int ybp_net_socketpair(int domain, int type, int protocol, int sv[2]) {
    return socketpair(domain, type | SOCK_CLOEXEC, protocol, sv);
}

int ybp_net_accept(int lfd, struct sockaddr* addr, unsigned* len) {
    // The cast of len below is valid only while both types have the same size.
    static_assert(sizeof(unsigned) == sizeof(socklen_t));
    int s;
    // An interrupted accept is retried, so callers never see EINTR. The flag in the call leaves no
    // moment in which another thread's fork and exec could inherit the new socket.
    do s = ybp_net_calls.accept4(lfd, addr, reinterpret_cast<socklen_t*>(len), SOCK_CLOEXEC);
    while (s < 0 && errno == EINTR);
    return s;
}

int64_t ybp_net_bytes_received(int fd) {
    tcp_info ti{};
    socklen_t len = sizeof ti;
    if (getsockopt(fd, IPPROTO_TCP, TCP_INFO, &ti, &len) != 0) return -1;
    // Kernels before 4.1 give a shorter record without the count.
    if (len < offsetof(tcp_info, tcpi_bytes_received) + sizeof ti.tcpi_bytes_received) {
        errno = ENOTSUP;
        return -1;
    }
    return static_cast<int64_t>(ti.tcpi_bytes_received);
}

int ybp_net_peer_bound(int fd, int seconds) {
    if (seconds < 4) seconds = 4;
    // Half the time idle before the first probe, then three probes over the other half.
    const int idle = seconds / 2, count = 3, interval = (seconds - idle) / count;
    const int on = 1;
    // Keepalive probes cover an idle connection; this limit, in milliseconds, covers sent data
    // that stays unacknowledged. 30 seconds become 30000.
    const unsigned user_timeout = static_cast<unsigned>(seconds) * 1000u;
    return setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on) == 0 &&
           setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle) == 0 &&
           setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval) == 0 &&
           setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count) == 0 &&
           setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &user_timeout, sizeof user_timeout) == 0;
}

int ybp_net_set_max_segment(int fd, int bytes) {
    return setsockopt(fd, IPPROTO_TCP, TCP_MAXSEG, &bytes, sizeof bytes) == 0;
}

// The kernel's TCP states as TCP_INFO gives them (its tcp_states.h, not exported with
// linux/tcp.h).
enum { kTcpEstablished = 1, kTcpFinWait1 = 4, kTcpCloseWait = 8, kTcpLastAck = 9 };

// Tells whether a connection has data in flight, has had to retransmit, and sends segments larger
// than small. With small 1200, a segment size of 1448, 3 segments unacknowledged and 2
// retransmissions give 1; a segment size of 1200 gives 0. The retransmission count covers the
// connection's whole life, so an earlier, recovered loss counts as well.
int ybp_net_stalled_full_size(int fd, int small) {
    tcp_info ti{};
    socklen_t len = sizeof ti;
    if (getsockopt(fd, IPPROTO_TCP, TCP_INFO, &ti, &len) != 0) return 0;
    // tcpi_total_retrans lies behind the other fields read here, so a record that reaches its end
    // holds them all. A shorter one, like a failed query, answers 0.
    if (len < offsetof(tcp_info, tcpi_total_retrans) + sizeof ti.tcpi_total_retrans) return 0;
    // Established, or closing with its data still queued (a handshake cut at its deadline).
    const bool connected = ti.tcpi_state == kTcpEstablished || ti.tcpi_state == kTcpFinWait1 ||
                           ti.tcpi_state == kTcpCloseWait || ti.tcpi_state == kTcpLastAck;
    return connected && ti.tcpi_unacked > 0 && ti.tcpi_total_retrans > 0 &&
           static_cast<int>(ti.tcpi_snd_mss) > small;
}
