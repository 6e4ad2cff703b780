// Session pairs on loopback for the session and transaction tests: a client session opened
// with yb_session_open and its server side opened passively on the accepted socket, each side
// able to run on its own thread.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <thread>

#include "netsupport.h"

namespace kt {

inline void start_library() {
    start_library("test_sess");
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
