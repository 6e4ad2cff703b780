// Request listener and session pipe.
//
// The listener accepts connections on a port and serves each on a thread of its own, so that
// no peer holds up another: it opens a session on the connection (outside the session table:
// the session is that thread's), takes its service request and calls the program's service
// function. That function either hands the session to a child process (yb_fork.h) or asks the
// listener to keep it ("connected mode"): the session's thread then serves its transactions
// one after another until the session ends. At most max_sessions connections are served at
// once; a connection beyond is closed at once, with a log line. Every wait on a peer is
// bounded: the opening (TLS, the connection's and the session's handshakes, the service
// request) within open_wait seconds in all, each value of a begun request within value_wait;
// a session between transactions waits idle_wait (0: as long as the peer keeps it open).
// Service functions and transaction handlers run on the session's thread, whose preferences
// (yb_env) start empty.
//
// The pipe copies raw bytes between the sockets of two sessions, below the session and
// connection framing, until one side ends.
#pragma once

#include "yb_sess.h"

enum {
    // Default bounds of the listener: sessions served at once, and the seconds an accepted
    // peer has for the whole opening.
    YB_LISTEN_MAX_SESSIONS = 64,
    YB_LISTEN_OPEN_WAIT = YB_WAIT_ACCEPT,
    // yb_session_wait_requests_bind tries the given port and up to this many after it.
    YB_LISTEN_BIND_TRIES = 20,
    YB_LISTEN_MAX_PORT = 65533,
    // Linger time of an accepted socket's close, in seconds.
    YB_LISTEN_LINGER = 20,
    // Bytes moved by the pipe in one receive.
    YB_PIPE_CHUNK = 10240,
    // The pipe's bound on each wait: neither peer sending, or a peer taking no bytes.
    YB_PIPE_IDLE_WAIT = YB_WAIT_RELAY_IDLE,
};

// Service function: called with a new session in SESS_SERVRECV (its service set) and a
// connected-mode flag at 0. Returns non-zero when it took the service on: with *connected set
// non-zero the listener keeps the session and serves its transactions; left at 0 it means the
// session was handed to a child. Returning 0 refuses the service (the session is released with
// its closing exchange).
typedef int (*session_request_funcp)(PSESS psess, int* connected);

// Binds a listening socket (any local address) to the port in *port, or to the next free one
// up to *port + YB_LISTEN_BIND_TRIES (never above YB_LISTEN_MAX_PORT); stores the bound port.
// Returns the socket (close-on-exec), or -1.
int yb_session_wait_requests_bind(int* port);

// Bounds of a listener (see above); seconds, 0 for none except max_sessions.
typedef struct yb_listen_limits {
    int max_sessions;  // connections served at once
    int open_wait;     // from the accept to the service request, in all
    int value_wait;    // each value once a request has begun (yb_trans_wait_bounded)
    int idle_wait;     // a session between transactions
} YB_LISTEN_LIMITS;

// The defaults: YB_LISTEN_MAX_SESSIONS, YB_LISTEN_OPEN_WAIT, YB_TRANS_VALUE_WAIT and
// YB_TRANS_IDLE_WAIT.
void yb_listen_default_limits(YB_LISTEN_LIMITS* limits);

// Runs the listener on a bound socket with the connection options given (YB_CONN_SSL asks
// for TLS in the server role), the login check passed to the transaction server and the
// bounds given (null: the defaults). Returns 1 when the wait ends on an error of the
// listening socket, 0 at once without a service function. Session threads still running
// then go on to their ends.
int yb_session_wait_requests_serve(int sockfd, session_request_funcp serv_funct,
                                   session_validate check, int options,
                                   const YB_LISTEN_LIMITS* limits);
// yb_session_wait_requests_serve with the default bounds.
int yb_session_wait_requests_listen(int sockfd, session_request_funcp serv_funct,
                                    session_validate check, int options);

// Binds as above and runs the listener; failures are logged ("Failed to bind", "Failed to
// listen"). Returns the listener's result, 0 when it could not start.
int yb_session_wait_requests(int port, session_request_funcp serv_funct, session_validate check,
                             int options);

// Copies raw bytes between the two sessions' sockets until one side ends. Both connections
// are then released without any closing exchange and both sessions are left without a
// connection. 1 when a peer closed; 0 on a socket error (the connections released the same
// way, as after a peer silent or taking nothing for YB_PIPE_IDLE_WAIT) or a failed wait
// (nothing released).
int yb_session_pipe_sessions(PSESS owner, PSESS provider);
// yb_session_pipe_sessions with its bound in milliseconds (0: the default), for tests.
int yb_session_pipe_sessions_ms(PSESS owner, PSESS provider, int64_t idle_ms);
