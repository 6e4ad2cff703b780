// TLS under the connection layer: process-wide set-up, one TLS context per connection,
// handshakes on the connection's non-blocking socket, the peer check (certificate common
// name = decimal host id) and the session cache on disk that lets a later connection, also
// from another program of the machine, resume a session.
//
// The connection layer calls:
//   yb_ssl_initialize(pconn)      after the TCP connection exists (client role unless
//                                 YB_CONN_SSL_SERVER is set); 1 when the record holds `ssl`
//   yb_ssl_close(ssl, free, keep) when it releases a connection's TLS object
//   yb_ssl_restart(pconn, server) when a transfer finds TLS shut down on a live connection
// Reads and writes go through SSL_read / SSL_write on pconn->ssl in the connection layer.
#pragma once
#include <openssl/ssl.h>

#include <atomic>
#include <cstdint>
#include <ctime>

#include "dv_applayout.h"

struct yb_conn;

// Length of the session ids this system uses and of the record's ssl_session_id block.
enum { YB_SSL_SESSION_ID_LEN = 32, YB_SSL_SESSION_ID_BLOCK = 33 };

// Default session-cache folder, relative to the application directory: root's alone in the
// layout (dv_applayout.h).
#define YB_SSL_CACHE_DIR_DEFAULT DORV_DIR_SESSIONS
// Per-installation secret that encrypts the session files, in the security folder.
#define YB_SSL_CACHE_SECRET_FILE "session_cache.key"

// Per-thread TLS word and the process-wide one-time set-up.
int yb_ssl_thread_init(void);
int yb_ssl_thread_close(void);
int32_t* yb_ssl_gv(void);
int seed_prng(void);

// Records the session-cache folder (relative to the application directory, NULL for the
// default) and the host key, CA and DH file names (inside the application's security
// folder). Once it has succeeded, later calls return 1 without looking at their arguments.
int init_ssl(const char* cache_dir, const char* hostkey, const char* authkey, const char* dhkey);

// Handshake on pconn->sockfd in the role of pconn->options, bounded by pconn->timer (at
// least YB_WAIT_HANDSHAKE), then the peer check against pconn->hostid_r (0 = any host; then set
// to the peer's id). 1: pconn->ssl and pconn->ssl_ctx hold the TLS object and context.
int yb_ssl_initialize(yb_conn* pconn);
// Bounds the calling thread's later handshakes further: the first TLS record that the peer
// sends must come whole within seconds of its header, whatever it trickles (a peer's first
// record is one small message, sent at once). 0 removes the bound.
void yb_ssl_set_first_record_wait(int seconds);
// With that bound set, the calling thread's later handshakes set *whole (when not null) once
// the peer's first TLS record has come whole: a connection that has sent a whole record is a
// TLS peer's on its way, not a stranger's trickle. Null stops it.
void yb_ssl_set_first_record_note(std::atomic<bool>* whole);

// The whole size (header included) of the TLS handshake record whose first n bytes are head,
// or 0 when they are not the start of one (another content type, a version other than 3.x, a
// length beyond a record's) or fewer than its 5-byte header.
size_t yb_ssl_handshake_record_size(const unsigned char* head, size_t n);
// 1 when a whole TLS handshake record waits unread at the start of socket fd (looked at, not
// taken): the first flight of a TLS client, sent at once, where a stranger trickles.
int yb_ssl_first_record_waiting(int fd);
// 1 when the calling thread's last client handshake ended because the far end closed or reset
// the connection without a word of TLS (no alert, no refusal on either side): its passive open
// dropped it, and a new connection may be taken. Reset by each handshake.
int yb_ssl_last_closed_unanswered(void);

// 1 when the peer's certificate verified and its common name is the decimal host id
// *hostid_r (any id when *hostid_r is 0: it is then set to the peer's id).
int yb_ssl_check_cert(SSL* ssl, uint32_t* hostid_r);

// A process that serves hosts may hear of the certificates its handshakes refused because
// they ended (or are not valid yet): the hook gets the host id of the certificate's common name
// (only a certificate whose signature by a trusted authority verified is reported), the
// verification error and the certificate's end, on the handshake's thread. Null: none.
typedef void (*yb_ssl_refused_peer_hook)(uint32_t hostid, long error, time_t not_after);
void yb_ssl_set_refused_peer_hook(yb_ssl_refused_peer_hook hook);
// And of the handshakes that a client ended because it took this program's certificate (or
// its authority's) for ended, as a client whose clock is ahead does: the client has not shown
// its own certificate then, so the hook gets no host. Null: none.
typedef void (*yb_ssl_refused_by_peer_hook)(void);
void yb_ssl_set_refused_by_peer_hook(yb_ssl_refused_by_peer_hook hook);

// The verification error of the peer certificate that this thread's last handshake refused
// (X509_V_ERR_CERT_HAS_EXPIRED ...), 0 when it refused none, cleared as it is read: a client
// tells a server's certificate out of its dates by its own clock from a server that refused it.
long yb_ssl_take_last_refusal(void);

// Releases a TLS object. free_ssl_session: expire its session (its file goes at the next
// flush of the context's cache unless keep_on_disk); otherwise keep a counted reference to
// the session (SSL_get1_session) for the caller, who stores it in pconn->ssl_session.
int yb_ssl_close(SSL* ssl, int free_ssl_session, int keep_on_disk);

int load_dh_params(SSL_CTX* ctx, const char* file);
void destroy_ctx(SSL_CTX* ctx);
// Releases a closed connection's context, which no TLS object uses any more: its session
// cache is flushed as SSL_CTX_free would flush it (the remove callback runs for each session
// as it is set now), and the empty context may be kept to serve a later connection.
void yb_ssl_release_ctx(SSL_CTX* ctx);

// Starts TLS again on a live connection whose TLS was shut down: releases the record's TLS
// object (yb_conn_ssl_close with the session kept), takes the given role (server_role 1:
// the reading side that saw the peer's close-notify and has answered it; 0: the writing side
// that finds no TLS object, as a child that inherited the socket does) and runs
// yb_ssl_initialize. The server side also drops the previous session when the new handshake
// did not resume it. 1/0.
int yb_ssl_restart(yb_conn* pconn, int server_role);

// Session cache on disk.
int yb_ssl_convert_sessionid(const unsigned char* id, char* buf, int size);
int new_session_cb(SSL* ssl, SSL_SESSION* session);
void remove_session_cb(SSL_CTX* ctx, SSL_SESSION* session);
SSL_SESSION* get_session_cb(SSL* ssl, const unsigned char* id, int len, int* copy);
SSL_SESSION* yb_ssl_get_session(const unsigned char* id);
int yb_ssl_remove_session(const unsigned char* id);
int yb_ssl_session_clean(const unsigned char* id);
