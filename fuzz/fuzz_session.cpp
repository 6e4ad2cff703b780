// The serving side of a session, fed by a peer that writes the fuzz bytes: the passive opening
// (connection and session handshakes), the service request and its acknowledgement, then the
// transaction server over every request that follows (login check, version checks, arguments
// of every type, handlers that answer with rows). The library's end is one socket of a pair;
// the peer writes the input into the other and reads whatever comes back.
#include <sys/socket.h>

#include <cstring>

#include "fuzz_net.h"
#include "fuzz_support.h"
#include "yb_conn.h"
#include "yb_mem.h"
#include "yb_sess.h"
#include "yb_trans.h"

namespace {

int check_login(const char* user, const char* passwd) {
    return strcmp(user, "alice") == 0 && strcmp(passwd, "unused") == 0;
}

// Answers with the values it received, in one row.
int echo(PTRANS t, int count, void** values, int* types) {
    yb_trans_args args{count, values, types};
    int ok = yb_trans_write(t, count, values, types, 1);
    return ok;
}

// Answers with a message, then ends serving.
int quit(PTRANS t, int count, void** values, int* types) {
    yb_trans_args args{count, values, types};
    yb_trans_snd_msg(t, "bye");
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fz::start_quiet();
    init_conn(31, 41);
    yb_trans_add("PING", 1, echo);
    yb_trans_add("PING", 2, echo);
    yb_trans_add("QUIT", 1, quit);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fz::InputScope scope;
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return 0;
    fz::Peer peer(sv[1], std::string(reinterpret_cast<const char*>(data), size));
    PSESS s = yb_session_open_passive(0, sv[0], 0, 5, 0);
    if (s) {
        char service[YB_SESS_SERVICE_BUFSZ] = {};
        if (yb_session_provide_service(s, service) && yb_session_final_service_ack(s))
            yb_trans_wait(s, 1, check_login);
        yb_session_free(s);
        yb_free(s);
    }
    return 0;
}
