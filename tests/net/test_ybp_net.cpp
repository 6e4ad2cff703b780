// Host network facts and the socket error numbers of the platform layer.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <regex>
#include <string>

#include "yb_conn.h"
#include "yb_env.h"
#include "ybp_net.h"

TEST(PlatformNet, WindowsSocketErrorsMapToTheirPosixNumbers) {
    const std::pair<int, int> cases[] = {
        {10035, EWOULDBLOCK},   {10036, EINPROGRESS}, {10037, EALREADY}, {10048, EADDRINUSE},
        {10049, EADDRNOTAVAIL}, {10051, ENETUNREACH}, {10056, EISCONN},  {10060, ETIMEDOUT},
        {10061, ECONNREFUSED},  {10004, EINTR},       {11002, EAGAIN},   {12345, 12345},
    };
    for (auto [wsa, posix] : cases) EXPECT_EQ(ybp_net_errno_from_wsa(wsa), posix) << wsa;
}

TEST(PlatformNet, HostFactsHaveTheirTextForms) {
    const char* name = yb_conn_gethostname();
    ASSERT_NE(name, nullptr);
    EXPECT_GT(std::string(name).size(), 0u);
    char ip[64];
    EXPECT_EQ(ybp_net_resolve_ipv4("localhost", ip, sizeof ip), 1);
    EXPECT_EQ(std::string(ip).rfind("127.", 0), 0u) << ip;
    EXPECT_EQ(ybp_net_resolve_ipv4("no-such-host.invalid", ip, sizeof ip), 0);
    EXPECT_GT(ybp_net_send_buffer_grows_to(), 0);
    // A machine without a network adapter has no hardware address; one with an adapter of six
    // bytes gives 17 characters such as 00-1a-2b-3c-4d-5e.
    if (const char* mac = yb_conn_getmacaddr()) {
        EXPECT_TRUE(std::regex_match(mac, std::regex("([0-9a-f]{2}-)+[0-9a-f]{2}"))) << mac;
    }
}

// The listening and the connecting socket of a simultaneous open bind one local port.
TEST(PlatformNet, SharedPortLetsTwoSocketsBindOnePort) {
    auto bound = [](int port, bool share, int* fd) {
        *fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int one = 1;
        setsockopt(*fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        if (share && !ybp_net_share_port(*fd)) return -1;
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<uint16_t>(port));
        if (bind(*fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return -1;
        socklen_t len = sizeof a;
        getsockname(*fd, reinterpret_cast<sockaddr*>(&a), &len);
        return static_cast<int>(ntohs(a.sin_port));
    };
    int first = -1, second = -1, third = -1;
    int port = bound(0, true, &first);
    ASSERT_GT(port, 0);
    ASSERT_EQ(listen(first, 1), 0);
    EXPECT_EQ(bound(port, true, &second), port);
    // Without the option on the newcomer the port stays taken.
    EXPECT_EQ(bound(port, false, &third), -1);
    EXPECT_EQ(errno, EADDRINUSE);
    for (int fd : {first, second, third}) close(fd);
}

namespace {

sockaddr_in loopback(int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    return a;
}

// 0 when a connection to the port succeeds, else the errno of the failure.
int connect_error(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return errno;
    const sockaddr_in a = loopback(port);
    const int r = connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a);
    const int err = r == 0 ? 0 : errno;
    close(fd);
    return err;
}

// Whether a second socket binds the port, with both reuse options set or none.
bool binds_beside(int port, bool sharing) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    int on = 1;
    if (sharing) {
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on);
    }
    const sockaddr_in a = loopback(port);
    const bool ok = bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
    close(fd);
    return ok;
}

}  // namespace

// A held loopback port: connections are refused while it is held, only a socket that shares
// the port can bind it beside a shared hold, and no hold joins another (two holds of one port
// would each take the other's for their own).
TEST(PlatformNet, HeldLoopbackPortRefusesAndIsSharedOnlyWhenAsked) {
    for (const int shared : {0, 1}) {
        SCOPED_TRACE(shared ? "shared hold" : "exclusive hold");
        int port = 0;
        const int fd = ybp_net_hold_loopback(&port, shared);
        ASSERT_GE(fd, 0) << strerror(errno);
        ASSERT_GT(port, 0);
        EXPECT_EQ(connect_error(port), ECONNREFUSED);
        EXPECT_FALSE(binds_beside(port, false));
        EXPECT_EQ(binds_beside(port, true), shared == 1);

        // The same port asked for again while held, by either kind of hold: refused.
        for (const int second_shared : {0, 1}) {
            int again = port;
            const int second = ybp_net_hold_loopback(&again, second_shared);
            EXPECT_LT(second, 0) << "a second hold of the port";
            if (second >= 0) {
                close(second);
            } else {
                EXPECT_EQ(errno, EADDRINUSE);
            }
        }
        close(fd);
    }
}

// The receive count of a TCP connection: what the far end sent (here read already); a socket
// that is no TCP connection gives -1.
TEST(PlatformNet, BytesReceivedCountsWhatTheFarEndSent) {
    const int lfd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = loopback(0);
    socklen_t len = sizeof a;
    ASSERT_EQ(bind(lfd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(listen(lfd, 1), 0);
    ASSERT_EQ(getsockname(lfd, reinterpret_cast<sockaddr*>(&a), &len), 0);
    const int client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    const int server = accept(lfd, nullptr, nullptr);
    ASSERT_GE(server, 0);
    EXPECT_EQ(ybp_net_bytes_received(server), 0);
    ASSERT_EQ(send(client, "hello", 5, 0), 5);
    char buf[5];
    ASSERT_EQ(recv(server, buf, 5, MSG_WAITALL), 5);
    EXPECT_EQ(ybp_net_bytes_received(server), 5);
    EXPECT_EQ(ybp_net_bytes_received(client), 0);
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    EXPECT_EQ(ybp_net_bytes_received(pair[0]), -1);
    for (int fd : {lfd, client, server, pair[0], pair[1]}) close(fd);
}

// The address a host announces: the preference when set; else never the host name's loopback
// address (127.0.1.1 on a default Debian) when an interface reaches the server.
TEST(PlatformNet, OwnAddressFollowsTheRouteToTheServer) {
    char ip[64] = "";
    ASSERT_EQ(1, ybp_net_route_ipv4("127.0.0.1", ip, sizeof ip));
    EXPECT_STREQ("127.0.0.1", ip);
    EXPECT_EQ(0, ybp_net_route_ipv4("not-an-address", ip, sizeof ip));
    for (auto [text, loop] : {std::pair<const char*, int>{"127.0.1.1", 1}, {"127.255.0.9", 1},
                              {"192.168.1.10", 0}, {"128.0.0.1", 0}, {"junk", 0}})
        EXPECT_EQ(loop, ybp_net_is_loopback(text)) << text;

    ASSERT_EQ(1, setpref("LOCAL_IP_ADDRESS", "192.0.2.7"));
    ASSERT_EQ(1, yb_conn_own_ipaddr("127.0.0.1", ip, sizeof ip));
    EXPECT_STREQ("192.0.2.7", ip);
    unsetpref("LOCAL_IP_ADDRESS");
    // A server on this very host is reached on loopback: that address is then the right one,
    // unless the host name gives a usable one.
    ASSERT_EQ(1, yb_conn_own_ipaddr("127.0.0.1", ip, sizeof ip));
    const char* named = yb_conn_getipaddr();
    if (named && !ybp_net_is_loopback(named))
        EXPECT_STREQ(named, ip);
    else
        EXPECT_STREQ("127.0.0.1", ip);
    EXPECT_EQ(0, yb_conn_own_ipaddr("127.0.0.1", ip, 8)) << "too small a buffer";
}
