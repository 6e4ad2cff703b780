// The far end of a socket for the network harnesses: a thread that writes the fuzz bytes into
// its socket, then ends that direction, and reads (and drops) whatever the library's side
// writes until that side closes. Both directions move at once, so neither side ever waits on a
// full socket buffer.
#pragma once
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <errno.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <thread>

namespace fz {

// A listening socket on 127.0.0.1 with a port chosen by the system; aborts when there is none.
inline int loopback_listener(int* port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 8) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
        abort();
    *port = ntohs(a.sin_port);
    return fd;
}

class Peer {
public:
    Peer(int fd, std::string bytes) : fd_(fd), bytes_(std::move(bytes)) {
        fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_NONBLOCK);
        thread_ = std::thread([this] { run(); });
    }
    ~Peer() {
        thread_.join();
        close(fd_);
    }
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

private:
    void run() {
        size_t sent = 0;
        bool shut = false;
        char sink[65536];
        for (;;) {
            if (!shut && sent == bytes_.size()) {
                shutdown(fd_, SHUT_WR);
                shut = true;
            }
            pollfd p{fd_, static_cast<short>(POLLIN | (shut ? 0 : POLLOUT)), 0};
            if (poll(&p, 1, -1) < 0) continue;
            if (p.revents & POLLIN) {
                ssize_t n = recv(fd_, sink, sizeof sink, 0);
                if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) break;
            } else if (p.revents & (POLLHUP | POLLERR)) {
                break;
            }
            if (!shut && (p.revents & POLLOUT)) {
                ssize_t n = send(fd_, bytes_.data() + sent, bytes_.size() - sent, MSG_NOSIGNAL);
                if (n > 0) {
                    sent += static_cast<size_t>(n);
                } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
                    // The library's side closed while bytes were still to go.
                    sent = bytes_.size();
                }
            }
        }
    }

    int fd_;
    std::string bytes_;
    std::thread thread_;
};

}  // namespace fz
