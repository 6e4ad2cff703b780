// Sessions: the conversation two programs hold over one connection.
//
// A session is opened with its own three-way handshake (SYN, SYN-ACK, ACK) that agrees on a
// 16-bit session id, carries at most one named service at a time (SERV answered by SERV-ACK)
// and, inside it, a series of transactions; it ends with its own closing exchange (CLOSE,
// CLOSE-ACK, ACK) before the connection closes. Every session message is a 28-byte header in
// network byte order plus an optional payload, written whole into the connection's stream.
// Above the packets each session offers a buffered byte stream in both directions, on which
// typed values (yb_netio) and whole argument vectors travel.
//
// Table sessions: up to YB_SESSION_TABLE_SIZE records that the library opens and reuses by
// itself (yb_session_find_session, used by the transaction client) and that a request
// listener accepts. The table has a lock. A table record that a thread works on is reserved
// for it: _yb_session_allocate and yb_session_find_session hand out reserved records, and the
// reservation ends when the session is idle again (yb_session_set_idle, called by
// yb_trans_close) or released (yb_session_free). Reserved records are never found, reclaimed
// or inspected by other threads. Code that serves table sessions of its own (the request
// listener) takes a session with yb_session_table_reserve, which finds and reserves it in one
// step under the table lock, and calls yb_session_set_idle afterwards. The transaction server
// (yb_trans_wait) leaves the reservation of the session it serves with its caller, also when
// a handler ends serving and the session is released.
//
// Sessions outside the table (yb_session_open, built on a connection, rebuilt in a child)
// belong to the caller, who releases them with yb_session_free and then frees the record with
// yb_free.
//
// Functions return 1 for success and 0 for failure (or a pointer and null).
#pragma once
#include <cstdint>

#include "yb_conn.h"
#include "yb_netio.h"

struct yb_list;
struct yb_elem;

// ---- Session packets ---------------------------------------------------------------------

enum {
    YB_SESS_MAGIC = 0x62E4,
    YB_SESS_VERSION = 1,
    YB_SESS_HDRSZ = 28,
    // Size of each of the record's two stream buffers, and the largest DATA payload.
    YB_SESS_BUFSZ = 131072,
    // Receive buffer of a service name: names are 1 to 1023 bytes.
    YB_SESS_SERVICE_BUFSZ = 1024,
    YB_SESSION_TABLE_SIZE = 20,
};

// Packet kind bits of the header's flag byte.
enum {
    YB_SESS_PKT_SYN = 0x80,
    YB_SESS_PKT_CLOSE = 0x40,
    YB_SESS_PKT_OPTION = 0x20,
    YB_SESS_PKT_SERV = 0x10,
    YB_SESS_PKT_DATA = 0x08,
    YB_SESS_PKT_ACK = 0x04,
    YB_SESS_PKT_SYNACK = 0x84,
    YB_SESS_PKT_CLOSEACK = 0x44,
    YB_SESS_PKT_SERVACK = 0x14,
};

// Decoded session header, host byte order.
typedef struct sess_pkt_info {
    uint16_t magic;
    uint8_t version;
    uint16_t hdrsz;
    uint8_t flag;
    uint8_t option;
    uint16_t crc;
    uint32_t blocksz;
    uint32_t hostid;
    uint32_t groupid;
    uint16_t sessionid;
    uint32_t option_val;
} SESS_PKT_INFO;

// ---- Session record ----------------------------------------------------------------------

// Session states; the names are also the status texts.
enum {
    SESS_FREE = 0,
    SESS_CREATED = 1,
    SESS_SYNSENT = 2,
    SESS_SYNRECV = 3,
    SESS_ESTABLISH = 4,
    SESS_SERVSENT = 5,
    SESS_SERVRECV = 6,
    SESS_CONNECTED = 7,
    SESS_FIN_WAIT = 8,
    SESS_FIN_WAIT2 = 9,
    SESS_CLOSE_WAIT = 10,
    SESS_CLOSE_WAIT2 = 11,
    SESS_CLOSING = 12,
    SESS_CLOSED = 13,
    SESS_USED = 14,
    SESS_BROKEN = 15,
};

typedef struct _yb_sess {
    char* host;             // peer host name given by the opener, or null
    char* hostip;           // peer address text, or null
    int port;               // peer port given by the opener; 0 on accepted/existing connections
    char* service;          // current service, null when none is started
    char* user;             // login (e-mail) given by the opener, or "unused"
    char* passwd;           // password given by the opener, or "unused"; never logged
    int v_passwd;           // 1 once the serving side accepted the login of this session
    int timer;              // closing budget in seconds; -1: none
    int options;            // connection options given at opening (YB_CONN_*)
    PCONN pconn;            // the carrying connection; null once lost or released
    int status;             // SESS_* state
    int sessnum;            // table slot 0..19, or -1 outside the table
    int64_t created_date;   // seconds since 1970
    int64_t lastused_date;  // last opening, service start or service receipt
    uint16_t magic;         // not used
    uint8_t version;        // not used
    uint16_t hdrsz;         // not used
    uint32_t hostid;        // local host id, from the connection layer at creation
    uint32_t groupid;       // local group id, likewise
    uint16_t sessionid;     // id agreed by the handshake
    uint8_t* pkt_dflt_h;    // 28-byte default header, built at the first packet sent
    uint8_t* ct_buf_o;      // output buffer, YB_SESS_BUFSZ bytes
    int ct_buf_o_len;       // bytes waiting in the output buffer
    uint8_t* ct_buf_i;      // input buffer, YB_SESS_BUFSZ bytes
    int ct_buf_i_len;       // read position in the input buffer
    int ct_buf_i_avail;     // unread bytes from the read position on
    // Seconds within which each value read by yb_session_rcv_arg must arrive whole (the
    // connection's read deadline is set anew at the start of each); 0: no such bound.
    int value_wait;
    // A served peer's silences before its requests and the time its requests kept this side
    // busy, in ms (yb_trans_wait_peer).
    int64_t idle_ms;
    int64_t busy_ms;
    // Private to the session table (guarded by its lock): 1 while a thread works on this
    // table record. A copy of a record (hand-over to a child) starts with 0.
    int reserved;
} yb_sess, SESS, *PSESS;

// Login check of a serving side: non-zero when the user and password are accepted.
typedef int (*session_validate)(const char* user, const char* passwd);
// Handler of yb_session_wait_service, called with a session in SESS_SERVRECV.
typedef int (*session_service_funcp)(PSESS psess);

// ---- Records, table, header (session packets, record and table) ----------------------------

PSESS yb_session_new(const char* host, const char* hostip, int port, const char* user,
                     const char* passwd, int options);
int yb_session_init(void);
// A fresh table record for a new session, reserved for the caller, or null when every slot
// is busy.
PSESS _yb_session_allocate(const char* host, const char* hostip, int port, const char* user,
                           const char* passwd, int options);
// The state's name; "unknown" for a null session or a state outside the enumeration.
// The text is static: callers do not free it.
const char* yb_session_get_status(PSESS psess);
void yb_session_display(PSESS psess);
void yb_session_all_display(void);

// Table access for code that serves table sessions (the request listener).
// The record in a slot (null when the table is not set up or the slot is out of range), for
// inspection only: another thread may reclaim and free it at once. To work on a table record,
// take it with yb_session_table_reserve.
PSESS yb_session_table_get(int slot);
// The record in a slot, already reserved for the calling thread: found and reserved in one
// step under the table lock, so that no other thread can reclaim it in between. With sockfd
// >= 0 the record must also still be carried by a connection on that socket. Null when the
// table is not set up, the slot is out of range, the record is another session, or some
// thread holds the record; *held (when given) is then 1 for the last case, else 0.
PSESS yb_session_table_reserve(int slot, int sockfd, int* held);
// Reserves a table record for the calling thread: 1 when it was free to take, 0 when another
// thread holds it. Records outside the table are always granted.
int yb_session_reserve(PSESS psess);
// Ends a transaction or other work on a session: SESS_USED becomes SESS_CONNECTED, and a
// table record's reservation ends. 1, 0 for a null session.
int yb_session_set_idle(PSESS psess);

uint8_t* session_set_pkt_hb(const SESS_PKT_INFO* info);
int session_set_pkt_h(PSESS psess, const SESS_PKT_INFO* info, uint8_t* out);
int session_get_pkt_h(const uint8_t* in, SESS_PKT_INFO* info);
int session_do_CRC16(void);

// ---- Packet exchange, opening and closing ---------------------------------------------------

int yb_session_send_pkt(PSESS psess, int flag, const void* payload, int length);
// Reads one header; the payload, if any, stays in the stream. reply_close: answer a CLOSE at
// once with the passive closing exchange.
int yb_session_recv_pkt(PSESS psess, SESS_PKT_INFO* info, int reply_close);
int yb_session_recv_pkt_data(PSESS psess, const SESS_PKT_INFO* info, uint8_t* buf, int bufsize);
int session_really_read(PSESS psess, uint8_t* buf, int length);
int session_really_write(PSESS psess, const uint8_t* bytes, int length);

// Every opening returns the session in SESS_ESTABLISH, or null. A session outside the table
// whose opening failed is released and freed before null is returned.
PSESS yb_session_open(int localport, uint32_t hostid_r, const char* host, const char* hostip,
                      int port, const char* user, const char* passwd, int options);
PSESS yb_session_p2p_open(int localport, uint32_t hostid_r, const char* hostip, int port,
                          int options);
PSESS yb_session_open_active(int in_table, int p2p, int localport, uint32_t hostid_r,
                             const char* host, const char* hostip, int port, const char* user,
                             const char* passwd, int options);
PSESS session_open_active(int in_table, int p2p, int localport, uint32_t hostid_r, const char* host,
                          const char* hostip, int port, const char* user, const char* passwd,
                          int options);
// The passive openings take an accepted socket (sockfd > 0; 0: wait for a connection on
// port) and close it on failure, whatever failed (no table slot, the connection, the
// handshake). With an accepted socket and timeout > 0, the connection's and the session's
// handshakes together must end within timeout seconds.
PSESS yb_session_open_passive(int in_table, int sockfd, int port, int timeout, int options);
PSESS session_open_passive(int in_table, int sockfd, int port, int timeout, int options);
PSESS yb_session_open_from_conn(PCONN pconn, int options);
PSESS session_open_from_conn(PCONN pconn, int options);

int yb_session_close_passive(PSESS psess);
int session_close_passive(PSESS psess);
int session_close_active(PSESS psess);
// Closes and releases everything the record holds; the record itself stays with its owner.
int yb_session_free(PSESS psess);
// Releases every table session without any closing exchange and frees the table's records.
int yb_session_free_all(void);
int yb_session_ssl_shutdown(PSESS psess, int mode);
int yb_session_ssl_close(PSESS psess, int mode);

// ---- Services ----------------------------------------------------------------------------

int yb_session_start_service(PSESS psess, const char* name);
// buf holds at least YB_SESS_SERVICE_BUFSZ bytes, zeroed by the caller.
int yb_session_provide_service(PSESS psess, char* buf);
int yb_session_final_service_ack(PSESS psess);
int yb_session_close_service(PSESS psess);
int yb_session_wait_service(PSESS psess, session_service_funcp handler, int loop);
// A table session in SESS_CONNECTED with the service started, reserved for the caller, or
// null. A service start that fails releases the session it opened.
PSESS yb_session_find_session(uint32_t hostid_r, const char* host, const char* hostip, int port,
                              const char* service, const char* user, const char* passwd,
                              int options);

// ---- Data stream and typed arguments -------------------------------------------------------

// Byte writer and reader of the session stream (netio_w_func / netio_r_func; ctx = PSESS).
int yb_session_write(void* psess, const void* bytes, int length);
int yb_session_write_flush(PSESS psess);
int yb_session_read(void* psess, void* dest, int destsize, int length);

// Sends count values by their type codes, then "0010" (last) or "0011", then flushes. The
// session must be in SESS_USED.
int yb_session_write_args(PSESS psess, int count, void** values, const int* types, int last);
// Reads one argument vector into arrays of capacity slots; the session must be in SESS_USED.
// A vector ended by "0011" stores YB_CONN_NOTLAST in the type slot behind its values, so it
// holds at most capacity - 1 values; one ended by "0010" at most capacity. A longer vector is
// read on to its end marker with the extra values dropped, so that the stream stays in step,
// and the call fails with *overflow set (when given) and YB_CODE_TOO_SMALL on the error stack;
// the values in the arrays remain the caller's to free. A vector that does not end within
// YB_SESS_MAX_DRAIN extra values fails without *overflow: the stream is then out of step.
int yb_session_read_args(PSESS psess, int* count, void** values, int* types, int capacity,
                         int* last, int* overflow);
enum { YB_SESS_MAX_DRAIN = 4096 };
// Reads one tagged value: a new allocation in *value with its type code, or an end marker
// (*last = 1 for "0010", type YB_CONN_NOTLAST and a null value for "0011").
int yb_session_rcv_arg(PSESS psess, void** value, int* type, int* last);

int yb_session_snd_text(PSESS psess, const char* text);
int yb_session_snd_uint1(PSESS psess, uint8_t value);
int yb_session_snd_int1(PSESS psess, int8_t value);
int yb_session_snd_uint2(PSESS psess, uint16_t value);
int yb_session_snd_int2(PSESS psess, int16_t value);
int yb_session_snd_uint4(PSESS psess, uint32_t value);
int yb_session_snd_int4(PSESS psess, int32_t value);
int yb_session_snd_bin(PSESS psess, const void* bytes, int32_t size);
int yb_session_snd_last(PSESS psess);
int yb_session_snd_notlast(PSESS psess);
int yb_session_snd_list(PSESS psess, yb_list* list);
int yb_session_snd_elem(PSESS psess, yb_elem* elem);

int yb_session_read_text(PSESS psess, char* buf, int maxlen, int32_t* size);
int yb_session_rcv_text(PSESS psess, char* buf, int maxlen);
int yb_session_read_uint4(PSESS psess, uint32_t* value);
int yb_session_rcv_uint4(PSESS psess, uint32_t* value);
int yb_session_read_int4(PSESS psess, int32_t* value);
int yb_session_rcv_int4(PSESS psess, int32_t* value);
int yb_session_read_uint2(PSESS psess, uint16_t* value);
int yb_session_rcv_uint2(PSESS psess, uint16_t* value);
int yb_session_read_int2(PSESS psess, int16_t* value);
int yb_session_rcv_int2(PSESS psess, int16_t* value);
int yb_session_read_uint1(PSESS psess, uint8_t* value);
int yb_session_rcv_uint1(PSESS psess, uint8_t* value);
int yb_session_read_int1(PSESS psess, int8_t* value);
int yb_session_rcv_int1(PSESS psess, int8_t* value);
int yb_session_read_bin(PSESS psess, void* buf, int32_t bufsize, int32_t* size);
int yb_session_rcv_bin(PSESS psess, void* buf, int32_t bufsize);
int yb_session_read_list(PSESS psess, yb_list* list);
int yb_session_rcv_list(PSESS psess, yb_list* list);
int yb_session_read_elem(PSESS psess, yb_elem* elem);
int yb_session_rcv_elem(PSESS psess, yb_elem* elem);
