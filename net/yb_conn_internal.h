// What the files of the connection layer share and nobody else uses.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>

#include "yb_conn.h"
#include "yb_thread.h"

// Serialises the packets written on one connection (the owner's and the keep-alive alarm's)
// and every use of its TLS object. Recursive: a packet that asks for an acknowledgement reads
// the answer, which may run the passive close, which writes again.
struct yb_conn_lock {
    std::recursive_mutex m;
};

// The process's "MUTEX-CONN".
YB_MUTEX conn_mutex(void);
// Pushes YB_CODE_CONNECTION_CLOSED (message index 5) and displays it.
void conn_push_closed(int line);
// Stores a socket error number in the thread's yb_errno.
void conn_set_errno(int err);
// conn_open that gives up once *cancel is not 0: the name lookup and the connect look at the
// word at least every 100 ms and fail with yb_errno ECANCELED. A null cancel is conn_open.
// With until_ms not 0 (conn_now_ms time) the connect gives up at that time too.
PCONN conn_open_cancel(int localport, const char* hostname, const char* hostip, int port,
                       int options, const std::atomic<int>* cancel, uint64_t until_ms = 0);
// The bound of an open's search for a free local port.
int conn_bind_range(void);
// Removes the connection from every keep-alive slot; true when it held one.
bool conn_nop_forget(PCONN pconn);
// Packet kind of a flag byte (YB_CONN_PKT_*), or -1 when the byte is no packet kind.
int conn_pkt_kind(int flag);

// Milliseconds of the monotonic clock.
uint64_t conn_now_ms(void);
// Data or an acknowledgement moved on the connection: a wait bound (read_idle_ms) starts again.
void conn_note_progress(PCONN pconn);

// Raises the record's time limit to at least min_seconds for one operation, and on leaving
// lowers the limit the caller had by the whole seconds the operation took (not below 0); a
// negative limit (none) is given back unchanged.
class ConnTimerScope {
public:
    ConnTimerScope(PCONN pconn, int min_seconds);
    ~ConnTimerScope();
    ConnTimerScope(const ConnTimerScope&) = delete;
    ConnTimerScope& operator=(const ConnTimerScope&) = delete;

private:
    PCONN pconn_;
    int saved_;
    uint64_t start_ms_;
};
