// Connections: one TCP socket, optionally under TLS, carrying the layer's own packets.
//
// Every packet starts with a 36-byte header in network byte order; DATA packets carry up to
// 131072 payload bytes behind it. The layer runs its own opening (SYN, SYN-ACK, ACK) and closing
// (CLOSE, CLOSE-ACK, ACK) handshakes, asks for an acknowledgement every 22 unacknowledged
// packets, keeps idle connections alive with NOP packets on the peer's request and limits the
// transfer rate, so that the layers above see an ordered byte stream with a defined end.
//
// Functions return 1 for success and 0 for failure (or a pointer and null); the error stack and
// the thread's yb_errno say why. A record belongs to the code that opened it and is used by one
// thread at a time; only the keep-alive alarm writes on it from another thread, under the
// record's write lock.
#pragma once
#include "yb_waits.h"
#include <openssl/ssl.h>

#include <cstdint>
#include <ctime>

// ---- Packet header -----------------------------------------------------------------------

enum {
    YB_CONN_MAGIC = 0x804F,
    YB_CONN_VERSION = 1,
    YB_CONN_HDRSZ = 36,
    // Payload bytes of one DATA packet, and the size of each of the two record buffers.
    YB_CONN_BUFSZ = 131072,
};

// Packet kind bits of the header's flag byte.
enum {
    YB_CONN_PKT_SYN = 0x80,
    YB_CONN_PKT_CLOSE = 0x40,
    YB_CONN_PKT_OPTION = 0x20,
    YB_CONN_PKT_NOP = 0x10,
    YB_CONN_PKT_DATA = 0x08,
    YB_CONN_PKT_ACK = 0x04,
    YB_CONN_PKT_PUSH = 0x02,
    YB_CONN_PKT_SYNACK = 0x84,
    YB_CONN_PKT_CLOSEACK = 0x44,
    YB_CONN_PKT_DATAACK = 0x0C,
};

// Decoded header, host byte order. hostid and groupid come before wndsz and blocksz here,
// while the wire header places them after.
typedef struct conn_pkt_info {
    uint16_t magic;
    uint8_t version;
    uint8_t hdrsz;
    uint32_t seq_num;
    uint32_t ack_num;
    uint8_t flag;
    uint8_t option;
    uint16_t crc;
    uint32_t hostid;
    uint32_t groupid;
    uint32_t wndsz;
    uint32_t blocksz;
    uint32_t option_val;
} CONN_PKT_INFO;

// Option carried by an OPTION packet in its option and option_val fields.
typedef struct yb_conn_option {
    uint8_t type;
    uint32_t value;
} CONN_OPTION;

enum {
    YB_CONN_OPTION_NOP = 1,          // value: keep-alive interval in seconds
    YB_CONN_OPTION_WINDOW_SIZE = 2,  // accepted and ignored
};

// ---- Connection record -------------------------------------------------------------------

// Option bits of yb_conn.options.
enum {
    YB_CONN_USE_TIMER = 0x0001,
    YB_CONN_NO_CLOSE = 0x0002,
    YB_CONN_HANDED_OVER = 0x0004,
    YB_CONN_SSL = 0x0008,
    YB_CONN_SSL_SERVER = 0x0010,
    YB_CONN_SSL_CLIENT = 0x0020,
    YB_CONN_SSL_CERT_NO_REQUIRED = 0x0040,
    YB_CONN_SSL_NO_HOSTKEY = 0x0080,
    YB_CONN_BIND_RETRY = 0x0100,
    YB_CONN_OPEN_TIMER = 0x0200,
    YB_CONN_CHECK_GROUPID = 0x0400,
    YB_CONN_CHECK_HOSTID = 0x0800,
    YB_CONN_SHORT_WAIT = 0x1000,
    YB_CONN_SSL_KEEP_SESSION = 0x2000,
};

// States of yb_conn.status.
enum {
    CONN_CREATED = 1,
    CONN_LISTEN = 2,
    CONN_SYNSENT = 3,
    CONN_SYNRECV = 4,
    CONN_CONNECTED = 5,
    CONN_FIN_WAIT = 6,
    CONN_FIN_WAIT2 = 7,
    CONN_CLOSE_WAIT = 8,
    CONN_CLOSE_WAIT2 = 9,
    CONN_CLOSING = 10,
    CONN_CLOSED = 11,
    CONN_BROKEN = 12,
};

// End tags of an argument vector, as the session layer's argument reader reports them.
enum { YB_CONN_NOTLAST = 1000, YB_CONN_LAST = 1001 };

struct yb_conn_lock;  // the record's write lock; private to the layer

typedef struct yb_conn {
    int sockfd;                // -1 once closed
    char* hostname;            // peer host name given to an active open, or null
    char* hostip;              // peer dotted address given to an open, or null
    int portnum;               // peer port of an active open; 20000 on an accepted connection
    int binding_port;          // local port bound (0: the system chose)
    char* in_ipaddr;           // peer address of an accepted connection (session listener)
    uint32_t in_portnum;       // peer port of an accepted connection (session listener)
    SSL_CTX* ssl_ctx;          // the connection's own TLS context; released at close
    SSL_SESSION* ssl_session;  // TLS session kept for reuse
    SSL* ssl;                  // TLS object while TLS runs, else null
    uint8_t* ssl_session_id;   // 33-byte block: id of the last TLS session
    int options;               // YB_CONN_* option bits
    int16_t option_nop_ti;     // keep-alive interval (s) the peer asked for
    int64_t option_last_opt;   // monotonic time (s) of the last packet sent
    int v_cert;                // 1 when the peer certificate passed the check
    int timer;                 // time limit in seconds; -1: none
    uint8_t status;            // CONN_* state
    uint16_t magic;            // not used
    uint8_t version;           // not used
    uint16_t hdrsz;            // not used
    uint32_t seq_num;          // sequence number of the next packet to send
    uint32_t ack_num;          // last received sequence number plus one
    uint32_t last_ack;         // acknowledgement number of the last packet received
    uint32_t hostid;           // own host id written into the headers
    uint32_t groupid;          // own group id written into the headers
    uint32_t hostid_r;         // host id expected of the peer (0: any)
    uint32_t groupid_r;        // group id expected of the peer
    uint32_t wndsz;            // own window size (always 0)
    uint32_t wndsz_r;          // the peer's window size (stored only)
    uint8_t* pkt_dflt_h;       // 36-byte default header, built at the first packet sent
    uint8_t* ct_buf_o;         // output buffer, YB_CONN_BUFSZ bytes
    int ct_buf_o_len;          // bytes waiting in the output buffer
    uint8_t* ct_buf_i;         // input buffer, YB_CONN_BUFSZ bytes
    int ct_buf_i_len;          // read position in the input buffer
    int ct_buf_i_avail;        // unread bytes from the read position on
    int64_t uaverage;          // upload limit, bytes per second; 0: none
    int64_t uvolume;           // bytes handed to sending since the limit was (re)started
    int64_t ulast_t;           // monotonic time (s) at which the upload limit was set
    int64_t daverage;          // download limit, bytes per second; 0: none
    int64_t dvolume;           // bytes received since the limit was (re)started
    int64_t dlast_t;           // monotonic time (s) at which the download limit was set
    // Tick count (yb_time_tickcount, ms) by which every read and TLS handshake on the
    // connection must be done, whatever the time limit says; 0: none. A copy of a record
    // (hand-over) starts without one.
    uint64_t read_by_ms;
    // With a wait bound set by yb_conn_set_wait_bound: read_by_ms moves on to now plus this
    // many milliseconds each time a data packet or an acknowledgement moves either way, so the
    // bound limits a wait on the peer, never a transfer that keeps moving. 0: read_by_ms is
    // a fixed deadline.
    uint32_t read_idle_ms;
    // Tick count (yb_conn_now_ms) by which every write on the connection must be done, however
    // the peer keeps taking its bytes; 0: none (a slow reader that keeps reading is never cut).
    // Set by a server that bounds the time an answer may take.
    uint64_t write_by_ms;
    // Another connection whose peer's hang-up ends every wait on this one's peer (a read, an
    // acknowledgement, room to write): the relay's other leg, so that a relay writing toward a
    // silent leg ends as soon as the leg it serves has closed. nullptr: none.
    struct yb_conn* hangup_leg;
    // Private to the layer; made by yb_conn_new, released by yb_conn_free. A copy of a record
    // (hand-over to a child) must get its own from yb_conn_new, never share this one.
    yb_conn_lock* wlock;
} CONN, *PCONN;

// Per-thread state of the layer.
typedef struct gv_conn {
    int socket_closed;  // set by sock_close; tested after each socket transfer
    int _toopen;        // 1 while an active open of this thread may go on
    int _toaccept;      // not used
} GV_CONN;

// ---- Start-up, records, utilities (connection packets and record) --------------------------

int init_conn(uint32_t hostid, uint32_t groupid);
void yb_conn_init(void);
int yb_conn_thread_init(void);
GV_CONN* yb_conn_gv(void);
int yb_conn_thread_close(void);
int yb_conn_set_hostid(uint32_t hostid);
int yb_conn_set_groupid(uint32_t groupid);
// The process-wide local ids that new connection and session records take.
uint32_t yb_conn_get_local_hostid(void);
uint32_t yb_conn_get_local_groupid(void);

PCONN yb_conn_new(void);
const char* yb_conn_get_status(PCONN pconn);
char* yb_conn_strerror(int err);
const char* yb_conn_gethostname(void);
const char* yb_conn_getipaddr(void);
// The address this host announces to a peer reached through toward (dotted IPv4 of the group
// daemon, rendezvous server or gateway): the LOCAL_IP_ADDRESS preference when set; else the
// address of the interface that reaches toward; else the host name's address. A loopback
// address is taken only when nothing else is found (toward is then this very host). Written
// into buf (at least 16 bytes); 1/0.
int yb_conn_own_ipaddr(const char* toward, char* buf, size_t len);
const char* yb_conn_getmacaddr(void);
int yb_conn_nonblock_sock(int sockfd);
// Sets the connection's read deadline (read_by_ms) to seconds from now; seconds <= 0 clears it.
void yb_conn_set_deadline(PCONN pconn, int seconds);
// Bounds each wait on the peer to seconds from the last data or acknowledgement that moved
// on the connection (read_idle_ms); seconds <= 0 clears it and the deadline.
void yb_conn_set_wait_bound(PCONN pconn, int seconds);

uint8_t* conn_set_pkt_hb(CONN_PKT_INFO* info);
int conn_set_pkt_h(PCONN pconn, CONN_PKT_INFO* info, uint8_t* out);
int conn_get_pkt_h(const uint8_t* in, CONN_PKT_INFO* info);
int conn_do_CRC16(const uint8_t* data, int length);
void conn_display_pktinfo(const CONN_PKT_INFO* info);
void conn_display_pkth(const uint8_t* raw);
void sock_close(int sig);

// ---- Data transfer -----------------------------------------------------------------------

int yb_conn_write(void* pconn, const void* bytes, int count);
int yb_conn_write_flush(PCONN pconn);
int yb_conn_read(void* pconn, void* dest, int destsize, int count);
int yb_conn_send_pkt(PCONN pconn, int type, const void* payload, int length);
int yb_conn_recv_pkt(PCONN pconn, CONN_PKT_INFO* info, int close_on_close);
int yb_conn_recv_pkt_data(PCONN pconn, CONN_PKT_INFO* info, uint8_t* dest);
int conn_really_write(PCONN pconn, const uint8_t* bytes, int count);
int conn_really_read(PCONN pconn, uint8_t* dest, int size, int count);

int yb_conn_received_option(PCONN pconn, CONN_PKT_INFO* info);
int yb_conn_add_nop_candidate(PCONN pconn);
int yb_conn_remove_nop_candidate(PCONN pconn);
int yb_conn_send_option_nop_request(PCONN pconn);
void conn_nop_alarm_handler(int unused);
int yb_conn_set_average_uspeed(PCONN pconn, int kbit);
int yb_conn_set_average_dspeed(PCONN pconn, int kbit);

struct yb_list;
struct yb_elem;

// Typed values (yb_netio) straight on a connection.
int yb_conn_snd_text(PCONN pconn, const char* text);
int yb_conn_snd_uint2(PCONN pconn, uint16_t value);
int yb_conn_snd_int2(PCONN pconn, int16_t value);
int yb_conn_snd_uint4(PCONN pconn, uint32_t value);
int yb_conn_snd_int4(PCONN pconn, int32_t value);
int yb_conn_snd_bin(PCONN pconn, const void* bytes, int32_t count);
int yb_conn_snd_last(PCONN pconn);
int yb_conn_snd_notlast(PCONN pconn);
int yb_conn_snd_list(PCONN pconn, yb_list* list);
int yb_conn_snd_elem(PCONN pconn, yb_elem* elem);
int yb_conn_read_text(PCONN pconn, char* dest, int maxlen, int32_t* size);
int yb_conn_rcv_text(PCONN pconn, char* dest, int maxlen);
int yb_conn_read_uint4(PCONN pconn, uint32_t* value);
int yb_conn_rcv_uint4(PCONN pconn, uint32_t* value);
int yb_conn_read_int4(PCONN pconn, int32_t* value);
int yb_conn_rcv_int4(PCONN pconn, int32_t* value);
int yb_conn_read_uint2(PCONN pconn, uint16_t* value);
int yb_conn_rcv_uint2(PCONN pconn, uint16_t* value);
int yb_conn_read_int2(PCONN pconn, int16_t* value);
int yb_conn_rcv_int2(PCONN pconn, int16_t* value);
int yb_conn_read_bin(PCONN pconn, void* dest, int32_t destsize, int32_t* size);
int yb_conn_rcv_bin(PCONN pconn, void* dest, int32_t destsize);
int yb_conn_read_list(PCONN pconn, yb_list* list);
int yb_conn_rcv_list(PCONN pconn, yb_list* list);
int yb_conn_read_elem(PCONN pconn, yb_elem* elem);
int yb_conn_rcv_elem(PCONN pconn, yb_elem* elem);

// ---- Opening -----------------------------------------------------------------------------

PCONN yb_conn_open(int localport, uint32_t hostid_r, const char* hostname, const char* hostip,
                   int port, int options);
// Simultaneous open: connects from localport to hostip:port about once a second while it
// listens on localport, until a connection made either way completes the handshake with host
// hostid_r (0: any; with TLS, the host its certificate proves). A connection from anyone else
// ends alone: a silent one after a few seconds, a wrong certificate at once.
PCONN yb_conn_p2p_open(int localport, uint32_t hostid_r, const char* hostip, int port, int options);
// Bounds the connect phase of the calling thread's later active and simultaneous opens: none
// goes on past until_ms (yb_conn_now_ms time), and within the bound a refused or unreachable
// peer is tried again once a second instead of failing the open at once. 0 removes the bound.
void yb_conn_set_open_until(uint64_t until_ms);
// The clock of yb_conn_set_open_until: milliseconds of a monotonic clock.
uint64_t yb_conn_now_ms(void);
// The milliseconds that the calling thread has spent waiting on its connections' peers so far
// (for a read's bytes to come, for a write's room to free): a server counts the time between
// two looks as its own work less what this grew by.
uint64_t yb_conn_peer_wait_ms(void);
// The segment size for a path that drops large packets without a word: what a connection
// that stalled on its first full-size packets tries next.
enum { YB_CONN_SMALL_SEGMENT = 536 };
// Caps the TCP segments of the sockets that the process's later opens make (connecting and
// listening) at bytes; 0 leaves them to the system.
void yb_conn_set_max_segment(int bytes);
// 1 when an open's connection since the last call was established and then stalled on its
// first full-size packets (its handshake ended with large segments unacknowledged), else 0;
// the note is cleared.
int yb_conn_take_stall(void);
PCONN yb_conn_open_active(int p2p, int localport, uint32_t hostid_r, const char* hostname,
                          const char* hostip, int port, int options);
// Passive opening: on an accepted socket (sockfd > 0), or on the first connection to port
// within timeout seconds. With an accepted socket and timeout > 0 the whole handshake (TLS and
// the connection's SYN exchange) must end within timeout seconds. A peer whose certificate
// verified must write that certificate's host id in every header (YB_CONN_CHECK_HOSTID is set):
// the record's hostid_r is the id the certificate proves, never one a header claims.
PCONN yb_conn_open_passive2(int sockfd, int port, uint32_t hostid_r, int timeout, int options);
PCONN yb_conn_open_passive(int sockfd, int port, int timeout, int options);
// The passive open on port of yb_conn_open_passive2 when the peer is expected from the IPv4
// address peer_ip (the one a rendezvous server named): its connections are taken before any
// other, and take the place of a stranger's when every place is held.
PCONN yb_conn_open_passive_from(int port, uint32_t hostid_r, const char* peer_ip, int timeout,
                                int options);
PCONN conn_open(int localport, const char* hostname, const char* hostip, int port, int options);
// The simultaneous open of yb_conn_p2p_open with any host (no host id expected).
PCONN conn_p2p_open(int localport, const char* hostip, int port, int options);
PCONN yb_conn_wait(int port, int timeout);

// ---- Closing and the relay loop ----------------------------------------------------------

// Whether the peer has closed the connection or sent something a read would take at once (1),
// or nothing waits (0); 1 too for a connection that is gone. A side that asked nothing learns
// so that the peer ended the exchange, as a rendezvous server ends the session of a pairing
// whose other end has gone.
int yb_conn_peer_ended(PCONN pconn);
int yb_conn_close(PCONN pconn);
int yb_conn_close_active(PCONN pconn);
int yb_conn_close_passive(PCONN pconn);
int conn_close_active(PCONN pconn);
int conn_close_passive(PCONN pconn);
int conn_close(PCONN pconn);
int yb_conn_ssl_shutdown(PCONN pconn, int wait_peer);
int yb_conn_ssl_close(PCONN pconn, int free_session);
void yb_conn_free(PCONN pconn);
void conn_free(PCONN pconn);
// The relay loop: the packets of each connection go on to the other until one closes (1) or
// fails (0). Every wait is bounded by idle_seconds: neither connection bringing a packet, a
// packet once begun arriving whole, the acknowledgement a leg owes, and the room a write waits
// for; a leg that cannot be moved within it ends the relay, both legs marked broken and shut
// down (their peers learn of the end at once, the caller's close waits on neither), and 0 is
// returned. idle_seconds 0 takes YB_CONN_RELAY_IDLE_WAIT, as yb_conn_conn2conn does.
enum { YB_CONN_RELAY_IDLE_WAIT = YB_WAIT_RELAY_IDLE };
int yb_conn_conn2conn(PCONN owner, PCONN provider);
int yb_conn_conn2conn2(PCONN owner, PCONN provider, int idle_seconds);
// yb_conn_conn2conn2 with its idle bound in milliseconds (0: the default). The programs relay
// with whole seconds; a test or fuzz harness whose inputs leave both ends quiet takes a short
// bound.
int yb_conn_conn2conn_ms(PCONN owner, PCONN provider, int64_t idle_ms);
