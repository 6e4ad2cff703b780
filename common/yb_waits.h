#pragma once

// Every time limit of the programs, in seconds, named once by what it bounds: a wait on a peer,
// a server, a gateway, a mirror, a child process, another program or a thread. The network
// layers, the workers, the daemons, the windows and the stand-ins take their figures from here,
// so that changing one of them (say the no-progress bound of a value) is one edit that the
// stand-ins and the tests follow (the Python scenes read them with kelnotest.waits()). Not here: the
// pauses of a poll or a retry loop (how often a wait looks again, not how long it lasts), the
// lengths of a task's own work that a user or a server sets (preferences, a NAT test's own
// TIMEOUT values within YB_WAIT_NAT_COMMAND_MAX), the spacing of timers in the windows, and the
// waits of the test tools that play someone else (a stand-in's own waits as the server it plays:
// a NAT test partner, a pairing; the drive hook's wait for a step). The keepalive interval also travels in a connection's
// option packet.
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
    // A candidate connection of an opening that waits for its peer (the passive and the
    // simultaneous opens, so every listener that faces peers): its far end's first bytes, and
    // each further bytes of its handshake, come within YB_WAIT_CANDIDATE_STEP of the previous
    // ones, its first TLS record is whole within YB_WAIT_CANDIDATE_RECORD of that record's
    // header, and its whole handshake ends within YB_WAIT_CANDIDATE_HANDSHAKE of its first
    // byte; else it is dropped. A candidate that has received nothing for
    // YB_WAIT_CANDIDATE_STALLED has stalled: a newcomer may take its place. A peer's handshake
    // steps follow each other within a round trip and a few milliseconds of work, and its first
    // record is one small message sent at once.
    YB_WAIT_CANDIDATE_STEP = 5,
    YB_WAIT_CANDIDATE_HANDSHAKE = 10,
    YB_WAIT_CANDIDATE_STALLED = 1,
    YB_WAIT_CANDIDATE_RECORD = 3,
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
    // How long the rendezvous server holds a direct task whose host has no measured NAT type
    // yet (its NAT test runs beside its first task list), so that the pair is handed its
    // task with both types known; past it the task is handed as it is.
    YB_WAIT_UNMEASURED_HOLD = 60,
    // A connector told to stop waits this long for its gateway to remove its mapping.
    YB_WAIT_UNMAP_ON_STOP = 5,
    // The least budget a session has for its close.
    YB_WAIT_SESS_CLOSE = 120,
    // An FTP server's answer, or a stalled FTP data connection.
    YB_WAIT_FTP_IO = 120,
    // A storage peer's answer to a copied block, and each value of it: the block is stored
    // and counted first.
    YB_WAIT_BLOCK_ANSWER = 120,
    // A peer host's silence between two requests to a worker that serves it (filewright,
    // vaultwright): only a request ends it, never a keep-alive, and past a first bound in all
    // the session idles at most 31 times as long as its requests keep the worker busy. A peer
    // that stops sending requests is dropped, and the worker's task place with it. It covers
    // the initiator's longest pause between two requests: the checksum of a file read whole
    // before the next request (a changed file of a backup, a restore's partial file), some
    // 9 GB at a disk's 100 MB/s. The preference WORKER_PEER_IDLE_WAIT changes it.
    YB_WAIT_PEER_IDLE = 90,
    // A server's answer to the task daemon (group daemon, task list, NAT check).
    YB_WAIT_SERVER = 30,
    // A pairing end's wait for its partner at the pairing server.
    YB_WAIT_PAIRING = 60,
    // A task queued behind the busy slots of its storage host (SERVER_PARALLELISM) or of its
    // relay: the group server hands it to the other ends once that host takes it, and fails it
    // when the host has taken no task of that role for this long while it waited.
    YB_WAIT_TASK_SLOT = 1800,
    // A UPnP gateway: the discovery's listening for one, and each connect and answer of an
    // action exchange with it.
    YB_WAIT_UPNP = 10,
    // A console command's wait for the service to take a start or a stop control.
    YB_WAIT_SERVICE_CONTROL = 30,
    // A host that the main daemon does not know in the group waits this long before it retries.
    YB_WAIT_NOT_IN_GROUP = 2 * 3600,
    // A parent's wait for a new child to take the sessions handed to it.
    YB_WAIT_FORK_HANDOVER = 2,
    // A writer's wait for room in a local pipe, and a client's for a busy pipe server.
    YB_WAIT_PIPE = 20,
    // A mirror that stops answering or sending during an update: each wait on it, put ahead by
    // every bytes that arrive.
    YB_WAIT_MIRROR_STALL = 30,
    // The process's exit waits this long for the timeout handlers that run at that moment.
    YB_WAIT_EXIT_HANDLERS = 2,
    // A scan thread's wait for its page to register the job it runs.
    YB_WAIT_SCAN_JOB = 30,
    // The NAT test: the longest TIMEOUT a command of the test server may ask for, and the
    // bound of a simultaneous open whose command names no time (behind a router that drops
    // the partner's packets a failed step costs seconds, not minutes).
    YB_WAIT_NAT_COMMAND_MAX = 300,
    YB_WAIT_NAT_P2P_STEP = 10,
};
