// What the workers' transaction harnesses share: a serving session on a loopback listener whose
// handlers are the worker's (registered by the harness), the values of one request row, and
// short texts taken from the fuzz bytes.
#pragma once
#include <sys/socket.h>

#include <string>
#include <thread>
#include <vector>

#include "fuzz_net.h"
#include "fuzz_support.h"
#include "yb_conn.h"
#include "yb_mem.h"
#include "yb_sess.h"
#include "yb_trans.h"

namespace fz {

// Takes one connection on listener and serves its transactions, every wait bounded to 5 s.
inline void serve_worker(int listener, int port) {
    int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    PSESS s = yb_session_open_passive(0, fd, port, 5, 0);
    if (!s) return;
    char service[YB_SESS_SERVICE_BUFSZ] = {};
    if (yb_session_provide_service(s, service) && yb_session_final_service_ack(s))
        yb_trans_wait_bounded(
            s, 1, [](const char*, const char*) { return 1; }, 5, 5);
    if (s->pconn) s->pconn->options |= YB_CONN_NO_CLOSE;
    yb_session_free(s);
    yb_free(s);
}

// Values of one row, released with the holder.
struct Row {
    std::vector<void*> v;
    std::vector<int> t;
    Row() = default;
    Row(const Row&) = delete;
    Row& operator=(const Row&) = delete;
    ~Row() { yb_trans_free_args(static_cast<int>(v.size()), v.data(), t.data()); }
    void add(void* value, int type) {
        v.push_back(value);
        t.push_back(type);
    }
    int n() const { return static_cast<int>(v.size()); }
};

// A text of up to max bytes (zero bytes replaced).
inline std::string text(Input& in, size_t max) {
    size_t len = in.byte() % (max + 1);
    std::string s;
    for (size_t i = 0; i < len && in.n; ++i) {
        char c = static_cast<char>(in.byte());
        s += c ? c : '0';
    }
    return s;
}

// Ends a client session without the closing exchange (the serving side may be gone).
inline void drop_client(PSESS s) {
    if (!s) return;
    if (s->pconn) s->pconn->options |= YB_CONN_NO_CLOSE;
    yb_session_free(s);
    yb_free(s);
}

// One fuzz input against the worker's handlers: a session to the serving thread, the service
// started, then up to four requests made by request(session, input) while it answers true.
template <class Request>
void drive_worker(int listener, int port, const char* service, Input& in, Request request) {
    std::thread server(serve_worker, listener, port);
    PSESS s = yb_session_open(0, 0, nullptr, "127.0.0.1", port, "alice", "unused", 0);
    if (s && yb_session_start_service(s, service)) {
        for (int i = 0; i < 4 && in.n && request(s, in); ++i) {
        }
    }
    drop_client(s);
    server.join();
}

}  // namespace fz
