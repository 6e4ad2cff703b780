// Sessions in tests: the network library started as the tests use it, plain loopback
// connections, sessions released, a loopback listener whose connections open as passive sessions, and the PING transaction of
// the yb_probe servers. Header-only, so that only
// the programs that link the network library see it.
#pragma once
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "yb_conn.h"
#include "yb_log.h"
#include "yb_mem.h"
#include "yb_sess.h"
#include "yb_trans.h"
#include "yb_xerror.h"

namespace kt {

// The library as the tests use it, once per program: lines under logname at the level of
// YB_TEST_LEVEL (0: silent), host 31, group 41.
inline void start_library(const char* logname) {
    static bool done = false;
    if (done) return;
    done = true;
    const char* level = getenv("YB_TEST_LEVEL");
    yb_log_init(".", logname, level ? atoi(level) : 0, 0);
    init_xerror();
    init_conn(31, 41);
}

// The address 127.0.0.1:port.
inline sockaddr_in loopback_addr(int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    return a;
}

// A plain TCP connection to 127.0.0.1:port (close-on-exec), or -1.
inline int connect_loopback(int port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in a = loopback_addr(port);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Releases a session outside the table and frees its record.
inline void drop(PSESS& s) {
    if (!s) return;
    yb_session_free(s);
    yb_free(s);
    s = nullptr;
}

// A listening socket on 127.0.0.1 with a port chosen by the system. Close-on-exec: a child
// that a test starts never holds it open.
struct Listener {
    int fd = -1;
    int port = 0;
    Listener() {
        fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        listen(fd, 32);
        socklen_t len = sizeof a;
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
    }
    ~Listener() { close(fd); }
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;
    // The next connection (close-on-exec), waiting at most timeout_ms; -1 when none came. A
    // test hands it to the code under test in place of a port number to listen on, which
    // another program could take first.
    int accept_fd(int timeout_ms = 10000) {
        pollfd p{fd, POLLIN, 0};
        int r;
        while ((r = poll(&p, 1, timeout_ms)) < 0 && errno == EINTR) {
        }
        return r == 1 ? accept4(fd, nullptr, nullptr, SOCK_CLOEXEC) : -1;
    }
    // The next connection opened passively as a session outside the table, or null.
    PSESS accept_session(int options = 0) {
        int s = accept(fd, nullptr, nullptr);
        return s < 0 ? nullptr : yb_session_open_passive(0, s, port, 30, options);
    }
};

// One PING (version 1, one UINT4) on a client session whose service is started: the UINT4
// values of the answer (the argument, then the serving pid with the yb_probe servers); empty
// on failure.
inline std::vector<uint32_t> ping(PSESS s, uint32_t arg) {
    void* vals[1] = {&arg};
    int tys[1] = {YB_UINT4};
    PTRANS t = yb_trans_send(s, "PING", 1, 1, vals, tys, 1);
    if (!t) return {};
    std::vector<uint32_t> out;
    {
        yb_trans_args got;
        int last = 0;
        if (got.read(t, &last, 8) && last) {
            for (int i = 0; i < got.count; ++i)
                if (got.types[i] == YB_UINT4) out.push_back(*static_cast<uint32_t*>(got.values[i]));
        }
    }
    yb_trans_close(t);
    return out;
}

}  // namespace kt
