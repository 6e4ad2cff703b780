// Session pairs on loopback for the session and transaction tests: a client session opened
// with yb_session_open and its server side opened passively on the accepted socket, each side
// able to run on its own thread.
#pragma once
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <thread>

#include "yb_conn.h"
#include "yb_log.h"
#include "yb_mem.h"
#include "yb_sess.h"
#include "yb_xerror.h"

namespace kt {

// A listening socket on 127.0.0.1 with a port chosen by the system.
struct Listener {
    int fd = -1;
    int port = 0;
    Listener() {
        fd = socket(AF_INET, SOCK_STREAM, 0);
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
    // The next connection opened passively as a session outside the table, or null.
    PSESS accept_session(int options = 0) {
        int s = accept(fd, nullptr, nullptr);
        return s < 0 ? nullptr : yb_session_open_passive(0, s, port, 30, options);
    }
};

inline void start_library() {
    static bool done = false;
    if (done) return;
    done = true;
    const char* level = getenv("YB_TEST_LEVEL");
    yb_log_init(".", "test_sess", level ? atoi(level) : 0, 0);
    init_xerror();
    init_conn(31, 41);
}

// Releases a session outside the table and frees its record.
inline void drop(PSESS& s) {
    if (!s) return;
    yb_session_free(s);
    yb_free(s);
    s = nullptr;
}

// A client and a server session on one loopback connection, both in SESS_ESTABLISH.
struct Pair {
    Listener l;
    PSESS client = nullptr;
    PSESS server = nullptr;
    Pair() {
        start_library();
        std::thread t([this] { server = l.accept_session(); });
        client = yb_session_open(0, 0, nullptr, "127.0.0.1", l.port, nullptr, nullptr, 0);
        t.join();
    }
    // Starts a service from the client while the server takes it and acknowledges it.
    bool serve(const char* name) {
        bool served = false;
        std::thread t([&] {
            char buf[YB_SESS_SERVICE_BUFSZ] = {};
            served = yb_session_provide_service(server, buf) && strcmp(buf, name) == 0 &&
                     yb_session_final_service_ack(server);
        });
        bool started = yb_session_start_service(client, name);
        t.join();
        return started && served;
    }
    ~Pair() {
        // Each side ends on its own thread: the server answers the client's closing exchange,
        // then both close their connection at about the same time.
        std::thread t([this] {
            if (server && server->pconn && server->status != SESS_BROKEN) {
                server->pconn->timer = 10;
                char b[1];
                yb_session_read(server, b, 1, 1);
            }
            drop(server);
        });
        drop(client);
        t.join();
    }
};

}  // namespace kt
