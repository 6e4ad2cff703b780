#pragma once

// Every time limit of the programs, in seconds, named once by what it bounds. The network
// layers, the workers, the daemons and the stand-ins take their figures from here, so that
// changing one of them (say the no-progress bound of a value) is one edit that the stand-ins
// and the tests follow. The keepalive interval also travels in a connection's option packet.
enum {
    // No progress on a value: once a request has begun, each further value must arrive
    // within this bound, else the session is dropped.
    YB_WAIT_VALUE = 30,
    // A stalled write: a write waits at least this long (or the connection's own bound, when
    // longer) from the last bytes the peer took.
    YB_WAIT_STALLED_WRITE = 60,
    // One step of a connection's opening or closing (connect, accept, the close exchange).
    YB_WAIT_CONN_STEP = 60,
    // The whole open of a connection asked with a bound (YB_CONN_OPEN_TIMER).
    YB_WAIT_OPEN = 120,
    // A refused or unreachable peer is tried again, once a second, for up to this long.
    YB_WAIT_OPEN_RETRY = 60,
    // An accepted peer's whole opening at a listener.
    YB_WAIT_ACCEPT = 30,
    // A TLS handshake: the shortest bound it is given, and the bound of one candidate of a
    // simultaneous open.
    YB_WAIT_HANDSHAKE = 30,
    // A TLS connection's close exchange.
    YB_WAIT_TLS_CLOSE = 30,
    // The interval between keepalive packets when none is asked.
    YB_WAIT_KEEPALIVE = 30,
    // A relay's idle time: neither connection brings a packet.
    YB_WAIT_RELAY_IDLE = 30,
    // The short and long connection waits (YB_CONN_SHORT_WAIT or not): one attempt of a
    // peer connection.
    YB_WAIT_CONN_SHORT = 30,
    YB_WAIT_CONN_LONG = 120,
    // One open toward a peer's private address, when both hosts share a public address (a
    // home network answers at once).
    YB_WAIT_CONN_PRIVATE = 10,
    // The one try toward a public address that both hosts share, once the private one has
    // failed (only a box that loops traffic back inside carries it); then a relay's turn.
    YB_WAIT_SHARED_PUBLIC = 10,
    // The least budget a session has for its close.
    YB_WAIT_SESS_CLOSE = 120,
    // An FTP server's answer, or a stalled FTP data connection.
    YB_WAIT_FTP_IO = 120,
    // A storage peer's answer to a copied block, and each value of it: the block is stored
    // and counted first.
    YB_WAIT_BLOCK_ANSWER = 120,
    // A peer host's silence between two requests to a worker that serves it (filewright,
    // vaultwright). The worker asks the peer for a keep-alive every third of it and each one
    // restarts it, so an initiator that works between two requests (a large file's checksum
    // before it asks for the rest) is never cut; a peer that stops talking is dropped, and
    // the worker's task place with it. The preference WORKER_PEER_IDLE_WAIT changes it.
    YB_WAIT_PEER_IDLE = 90,
    // A server's answer to the task daemon (group daemon, task list, NAT check).
    YB_WAIT_SERVER = 30,
    // A pairing end's wait for its partner at the pairing server.
    YB_WAIT_PAIRING = 60,
};
