// The client's answer-row reader: a real client session (connection and session handshakes,
// service start) sends a PING request to a real serving session, which reads the request and
// then answers with the fuzz bytes; the client reads rows with yb_trans_read until the last
// one or a failure. The first input byte chooses how the bytes travel: even, as the serving
// session's data stream (so they reach the row reader directly); odd, raw onto the serving
// socket (so the client's packet readers see them too).
#include <sys/socket.h>

#include <thread>

#include "fuzz_net.h"
#include "fuzz_support.h"
#include "yb_conn.h"
#include "yb_mem.h"
#include "yb_sess.h"
#include "yb_trans.h"

namespace {

int g_listener = -1;
int g_port = 0;


// The serving side: opens the session, acknowledges the service, reads the request, then
// sends the answer bytes and closes.
void serve(bool raw, const std::string& answer) {
    int fd = accept4(g_listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    PSESS s = yb_session_open_passive(0, fd, g_port, 5, 0);
    if (!s) return;
    char service[YB_SESS_SERVICE_BUFSZ] = {};
    char *user = nullptr, *passwd = nullptr, *name = nullptr;
    uint16_t version = 0;
    int last = 0, types[YB_TRANS_MAX_ARGS] = {};
    void* values[YB_TRANS_MAX_ARGS] = {};
    yb_trans_args request{0, values, types};
    if (yb_session_provide_service(s, service) && yb_session_final_service_ack(s) &&
        yb_trans_wait_trans(s, &user, &passwd, &name, &version, &request.count, values, types,
                            YB_TRANS_MAX_ARGS, &last) &&
        name) {
        request.free();
        if (raw) {
            // The socket takes the bytes as they are; done when the client has closed.
            fz::Peer peer(dup(s->pconn->sockfd), answer);
        } else {
            s->status = SESS_USED;
            yb_session_write(s, answer.data(), static_cast<int>(answer.size()));
            yb_session_write_flush(s);
            shutdown(s->pconn->sockfd, SHUT_WR);
        }
    }
    yb_free(user);
    yb_free(passwd);
    yb_free(name);
    s->pconn->options |= YB_CONN_NO_CLOSE;  // no closing exchange: the client may be gone
    yb_session_free(s);
    yb_free(s);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fz::start_quiet();
    init_conn(31, 41);
    g_listener = fz::loopback_listener(&g_port);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fz::InputScope scope;
    fz::Input in{data, size};
    bool raw = in.byte() & 1;
    std::string answer = in.rest();
    std::thread server([&] { serve(raw, answer); });
    PSESS s = yb_session_open(0, 0, nullptr, "127.0.0.1", g_port, "alice", "unused", 0);
    if (s && yb_session_start_service(s, "serv_fuzz")) {
        uint32_t arg = 7;
        void* values[1] = {&arg};
        int types[1] = {YB_UINT4};
        PTRANS t = yb_trans_send(s, "PING", 1, 1, values, types, 1);
        if (t) {
            for (int row = 0; row < 64; ++row) {
                yb_trans_args got;
                int last = 0;
                int ok = got.read(t, &last, 8);
                if (ok) FZ_CHECK(got.count >= 0 && got.count <= 8);
                if (!ok || last) break;
            }
            // Releases the session too; its record stays ours.
            if (s->pconn) s->pconn->options |= YB_CONN_NO_CLOSE;
            yb_trans_free(t);
            yb_free(s);
            s = nullptr;
        }
    }
    if (s) {
        if (s->pconn) s->pconn->options |= YB_CONN_NO_CLOSE;
        yb_session_free(s);
        yb_free(s);
    }
    server.join();
    return 0;
}
