// Request listener and session pipe.
//
// The listener accepts connections on a port, opens a table session on each (the session
// table holds YB_SESSION_TABLE_SIZE of them, see yb_sess.h), takes its service request and
// calls the program's service function. That function either hands the session to a child
// process (yb_fork.h) or asks the listener to keep it ("connected mode"): the listener then
// serves the session's transactions itself, one transaction at a time across all its
// sessions, on its own thread. It watches at most YB_LISTEN_MAX_SOCKETS sockets, its
// listening socket included.
//
// The pipe copies raw bytes between the sockets of two sessions, below the session and
// connection framing, until one side ends.
#pragma once

#include "yb_sess.h"

enum {
    YB_LISTEN_MAX_SOCKETS = 64,
    // yb_session_wait_requests_bind tries the given port and up to this many after it.
    YB_LISTEN_BIND_TRIES = 20,
    YB_LISTEN_MAX_PORT = 65533,
    // Linger time of an accepted socket's close, in seconds.
    YB_LISTEN_LINGER = 20,
    // Bytes moved by the pipe in one receive.
    YB_PIPE_CHUNK = 10240,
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

// Runs the listener on a bound socket with the connection options given (YB_CONN_SSL asks
// for TLS in the server role) and the login check passed to the transaction server. Returns 1
// when the wait ends on a socket error (the listening socket itself included), 0 at once
// without a service function.
int yb_session_wait_requests_listen(int sockfd, session_request_funcp serv_funct,
                                    session_validate check, int options);

// Binds as above and runs the listener; failures are logged ("Failed to bind", "Failed to
// listen"). Returns the listener's result, 0 when it could not start.
int yb_session_wait_requests(int port, session_request_funcp serv_funct, session_validate check,
                             int options);

// Copies raw bytes between the two sessions' sockets until one side ends. Both connections
// are then released without any closing exchange and both sessions are left without a
// connection. 1 when a peer closed; 0 on a socket error (the connections released the same
// way) or a failed wait (nothing released).
int yb_session_pipe_sessions(PSESS owner, PSESS provider);
