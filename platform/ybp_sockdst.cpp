#include "ybp_sockdst.h"

#include <arpa/inet.h>
#include <linux/netfilter_ipv4.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include "ybp_net.h"

int ybp_sock_original_dst(int fd, char* buf, size_t len) {
    if (fd < 0 || !buf || len < INET_ADDRSTRLEN) return 0;
    sockaddr_in a{};
    socklen_t alen = sizeof a;
    // Without connection tracking (no translation rule loaded) the option fails: the socket's
    // own address is then the one the peer used.
    if (getsockopt(fd, SOL_IP, SO_ORIGINAL_DST, &a, &alen) == 0 && a.sin_family == AF_INET &&
        a.sin_addr.s_addr != htonl(INADDR_ANY))
        return inet_ntop(AF_INET, &a.sin_addr, buf, static_cast<socklen_t>(len)) != nullptr;
    return ybp_net_sock_ipv4(fd, buf, len);
}
