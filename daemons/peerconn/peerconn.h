// What linkwright and bridgewright share to reach a peer of a task: the command line, the peer
// information from the rendezvous server (checked before use), the emergency-port update, the
// connection orders (same public address, or the eleven-attempt ladder across NAT routers), one
// attempt with its UPnP mapping, and the RDVS_TASK_RUNNING notification.
//
// Functions follow the library's convention: 1 (true) for success, 0 (false) for failure, with
// the reason logged.
#pragma once
#include <array>
#include <cstdint>
#include <string>

#include "yb_conn.h"
#include "yb_nat_type.h"
#include "yb_sess.h"
#include "yb_task_mode.h"
#include "yb_upnp_nat.h"

struct yb_list;

// Connection options of the two roles: TLS with the short connect time-out, the task's
// initiator (and bridgewright's first leg) as TLS client, the server (second leg) as TLS server.
enum {
    PEERCONN_INITIATOR_OPTIONS = YB_CONN_SHORT_WAIT | YB_CONN_SSL_CLIENT | YB_CONN_SSL,  // 0x1028
    PEERCONN_SERVER_OPTIONS = YB_CONN_SHORT_WAIT | YB_CONN_SSL_SERVER | YB_CONN_SSL,     // 0x1018
};

// The end of a leg a connector plays: the task's initiator or server (linkwright, whether its
// peer is the other host or a relay), or one of the relay's legs (bridgewright: its first leg
// pairs with the task's server, its second with the initiator).
enum class pc_end { initiator, server, relay_to_server, relay_to_initiator };

// The twelve arguments after the program name.
struct pc_args {
    int local_port = 0;
    uint32_t groupid = 0;
    uint32_t hostid = 0;
    uint32_t taskid = 0;
    uint32_t ticket = 0;
    int mode = 0;
    std::string grpd_host;
    int grpd_port = 0;
    uint32_t grpd_hostid = 0;
    bool has_rdvs = false;  // only with exactly 13 words
    std::string rdvs_host;
    int rdvs_port = 0;
    uint32_t rdvs_hostid = 0;
};

// Reads the command line. With direct (linkwright), 10 or 13 words are read as they are; any
// other count is logged word by word and checked by init_cmdopt with a minimum of 10. Without
// direct (bridgewright) init_cmdopt always checks. false when init_cmdopt said stop (too few
// words, help, version): the program then ends normally.
// The ticket is the environment's CLIENT_TICKET_ENV when set (the task daemon's road; the
// entry is then removed), else the command line's word.
bool peerconn_read_args(int argc, char** argv, bool direct, pc_args* out);
// Names the task of the command line (its fourth argument) in every later line of the log,
// from the first: the connectors of a host share one log.
void peerconn_log_task(int argc, char** argv);

// Which lookup the peer information answers: it selects the messages of missing properties
// and whether FINAL_HOSTID is read.
enum class pc_leg { link_initiator, link_server, bridge_first, bridge_second };

struct pc_peer {
    std::string private_ip;
    int private_port = 0;
    std::string public_ip;
    int public_port = 0;
    uint32_t hostid = 0;
    uint32_t final_hostid = 0;
    int emergency = 0;  // 0: the peer has none
    int16_t np = 0;       // this host's NAT profile
    int16_t peer_np = 0;  // the peer's
    std::string my_public_ip;
};

// Reads the list-level properties in order and runs the emergency-port update between the
// peer's NAT profile and PUBLIC_IP. A property that is missing or fails its check (a dotted
// IPv4 address of at most 31 characters, a port in 1-65535 or 0 where "none" is allowed, a
// host id other than 0) logs the leg's message; false then.
bool peerconn_read_peer(const yb_list* info, pc_leg leg, int local_port, pc_peer* out);

// A dotted IPv4 address of at most 31 characters (never resolved).
bool peerconn_ipv4_ok(const char* text);

// The emergency-port update: with no port stored yet and bit 0x0800 of the profile clear, a
// PUBLIC_PORT (text, may be null) other than the local port is stored. 1 when it wrote.
int peerconn_update_emergency(int16_t np, const char* public_port, int local_port);

// The ladder: 11 (local port, peer port) pairs in attempt order; E = P when E is 0. The
// server's order tries P once more before E (attempts 2 and 3).
struct pc_attempt {
    int local;
    int peer;
};
std::array<pc_attempt, 11> peerconn_ladder(bool server_order, int L, int P, int E);

// The UPnP mapping of one ladder: the gateway record, the peer address named in it, the
// external port the gateway granted (0: none made) and where it sends it (this host's address
// toward the gateway, the task's port). given_up: the gateway is missing or granted no port, so
// the ladder's later attempts do not ask again.
struct pc_mapping {
    NAT_INFO* nat = nullptr;
    std::string remote_ip;
    int realport = 0;
    std::string client;
    int internal_port = 0;
    bool given_up = false;
    // The rendezvous server took the granted port for the peer (peerconn_tell_port).
    bool told = false;
};
// Removes the mapping when one was made and the gateway still sends it to this host's address
// and port (never another host's), and frees the record.
void peerconn_unmap(pc_mapping* m);
// On a stop request (a thread of its own): records each of the count mappings that was made
// (client_note_upnp_left), then removes them, waiting at most `seconds` in all for the
// gateways; a removal in time clears the record. true when they ended in time (or there was
// nothing to remove).
bool peerconn_unmap_on_stop(pc_mapping* const* ms, int count, int seconds);
// The program's stop, installed for signal 15 (and the console's stop events): what it does when
// told to stop, also run by a connection's opening when the rendezvous server ends the pairing
// meanwhile (the peer's connector has gone, or the task is over), since the attempt in progress
// can no longer meet anyone. It removes the program's mappings (peerconn_unmap_on_stop), ends
// its connections and the process, with a failure's status; it runs on a thread of its own.
// why: the reason, for the log.
using peerconn_stop_fn = void (*)(const char* why);
void peerconn_set_stop(peerconn_stop_fn stop);
// Asks the host's task daemon to measure the NAT type again (a file it looks for each pass).
void peerconn_ask_nat_recheck(void);
// Moves a mapping into another record (which must be empty).
void peerconn_move_mapping(pc_mapping* from, pc_mapping* to);

// The rendezvous server and the task as a connector names them there, for RDVS_PEER_PORT:
// leg is 0 for a task's end, the lookup's leg value (1, 2) for a relay's leg.
struct pc_rdvs {
    uint32_t rdvs_hostid = 0;
    std::string host;
    int port = 0;
    uint32_t groupid = 0;
    uint32_t hostid = 0;
    uint32_t taskid = 0;
    int32_t leg = 0;
};
// Tells the rendezvous server the external port that this end's gateway granted in place of the
// task's port (another device of the home holds that one), so that the peer aims there. true
// when the server took it.
bool peerconn_tell_port(const pc_rdvs& r, int port);
// The port the peer told the rendezvous server it waits behind; 0 when it told none (or the
// server did not answer).
int peerconn_ask_port(const pc_rdvs& r);

// Tells the rendezvous server that this end's ladder ended without meeting the peer (never
// after the server ended the pairing), so that the pair is handed on without waiting for a
// report of the task running. true when the server took it.
bool peerconn_tell_gave_up(const pc_rdvs& r);

// What every attempt of one connection shares.
struct pc_target {
    int16_t np = 0;
    int16_t peer_np = 0;
    // The end of the leg this connector plays: its rung is peerconn_role's.
    pc_end end = pc_end::initiator;
    int task_port = 0;    // the task's local port: the one mapped and waited on
    uint32_t peer_hostid = 0;
    int options = 0;
    pc_mapping* attempt = nullptr;  // the UPnP state of the attempt in progress
    // The ladder's schedule (yb_conn_now_ms time): attempt n (from 0) runs from
    // start + n * slot to start + (n + 1) * slot. Both ends start it when the rendezvous server
    // pairs them, so that their attempts of one rung cross. slot_ms 0: no schedule.
    uint64_t ladder_start_ms = 0;
    int slot_ms = 0;
    // The session of the peer lookup, kept open while the ladder runs: the rendezvous server
    // ends it when the peer's connector has gone, and the ladder then ends before its next
    // attempt. null: no such word.
    PSESS rendezvous = nullptr;
    // Where the port granted in place of the task's is told, and the peer's asked for
    // (RDVS_PEER_PORT). null: neither.
    const pc_rdvs* rdvs = nullptr;
};

// The length of one ladder attempt: the connection time of the options (YB_WAIT_CONN_SHORT with
// YB_CONN_SHORT_WAIT, else YB_WAIT_CONN_LONG).
int peerconn_slot_ms(int options);

// How an attempt reaches the peer, from the two NAT types (yb_nat_type.h): YB_NAT_OPEN or
// YB_NAT_UPNP is "open" (reachable by waiting).
// - wait: this host is open and the peer is not, or both are and this end waits (when one is
//   reached directly (YB_NAT_OPEN) and the other only through a mapping, the direct one waits
//   whatever the end): a passive
//   open on the task's port, behind a mapping of the gateway when one is granted (with
//   YB_NAT_UPNP and no port granted the peer cannot reach this host: the attempt ends at once);
// - active: both open and this end does not wait (or it is reached only through a mapping and
//   the peer directly);
// - simultaneous: this host is not open and the peer is (the peer waits; the open meets its
//   listener), or neither is and both routers keep ports, at most one of them resetting;
// - none: neither is open and a router picks new ports, or both reset: no direct open can
//   meet, the ladder ends at once (a relay carries such tasks).
// Types that no test gives (0, or anything else not open) keep the simultaneous open.
using pc_rung = yb_rung;
pc_rung peerconn_rung(int16_t np, int16_t peer_np, bool waits);
const char* peerconn_rung_name(pc_rung r);

// The end at the other side of a leg: for a task end, the other task end (direct) or the
// relay's leg toward it (relayed); for a relay's leg, the task end it pairs with.
pc_end peerconn_partner(pc_end me, bool relayed);

// The one role rule: the rung of this end of a leg, from the leg's facts that both ends know
// alike (the two NAT profiles and which end is which). On every leg one end is the side that
// waits when both are open: the task's server, and the relay toward the initiator; its partner
// opens. So the two ends of every leg take opposite roles: wait and active, wait and
// simultaneous, both simultaneous, or both none.
pc_rung peerconn_role(pc_end me, int16_t np, int16_t peer_np);

// One attempt by its rung (peerconn_rung). A port outside 1-65535 fails the attempt before any
// packet. The wait lasts YB_WAIT_CONN_SHORT with YB_CONN_SHORT_WAIT, else YB_WAIT_CONN_LONG. The UPnP mapping is asked for
// once per ladder (t.attempt keeps it): the task's port first, and when the gateway refuses it
// (another host holds it) the ports the peer's ladder aims at later (+1000, +2000, +3000), the
// first granted one sent to the task's port; a port other than the task's is told to the
// rendezvous server (t.rdvs), which gives it to the peer. With until_ms (yb_conn_now_ms time) not 0, nothing
// of the attempt goes on past it, and an open that the peer's router refuses is tried again
// until then.
PCONN peerconn_open_conn(const pc_target& t, int local_port, const char* ip, int port,
                         uint64_t until_ms = 0);

// The whole connection: when both hosts share their public address, first the private
// address with one open (server order: passive; else active) in a slot of
// YB_WAIT_CONN_PRIVATE of the schedule (two homes behind one carrier's NAT
// share a public address but cannot reach each other's private one), then one try toward the
// shared public address in a slot of YB_WAIT_SHARED_PUBLIC (only a box that loops traffic back
// carries it), after which the pair is left to a relay. Otherwise the ladder toward the peer's
// public address, each attempt in its slot of the schedule (it waits for its slot's start and
// ends by its slot's end). The ladder ends early when its rung cannot reach the peer
// (peerconn_role none, or a wait that no mapping can bring the peer to), or once the
// rendezvous server has ended the lookup's session (t.rendezvous: the peer has gone), or when
// this end waits behind a mapping that the peer's first attempt aimed at it reached in vain
// (toward the task's port or a later one: the gateway forwards nothing; with a
// measured type 8 the task daemon is asked to measure it again), or after two attempts when a
// NAT type is not measured yet (0). In those cases the pair is left to a relay. Toward a peer
// that waits, an attempt's opens go on in short spans, the server's word read between them;
// toward one that waits behind a gateway's mapping, the port it told the server
// (peerconn_ask_port) is asked for after a span that met no one, and once known every later
// open aims there (and a mapping told so counts as reached in vain after the second attempt). An
// attempt whose connection stalled on its first full-size packets (yb_conn_take_stall) has
// the later attempts cap their segments at YB_CONN_SMALL_SEGMENT. The connection that opens
// is logged as YB_RUNG_LOG with its rung; "Can't open p2p connection" when all fail, and the
// rendezvous server told so (peerconn_tell_gave_up) unless it ended the pairing itself.
PCONN peerconn_connect(const pc_target& t, const pc_peer& peer, bool server_order);

// A session to the rendezvous server with "serv_rdvs_connected" started, reusing *psess when it
// is still connected (else releasing it). null on failure, after the messages.
PSESS peerconn_rdvs_session(PSESS* psess, uint32_t hostid, const char* host, int port);

// Releases a session record of a lookup or peer and sets the pointer to null.
void peerconn_drop(PSESS* psess);

// The answer of a transaction: answered is false when the exchange failed (its message
// logged, the session released); shaped when it was (INT4 status, text) or (INT4 status, INT4
// code, text).
struct pc_reply {
    bool answered = false;
    bool shaped = false;
    int count = 0;
    int32_t status = -1;
    int32_t code = 0;
    std::string message;
};
// One transaction (version 1, one request row) on *psess, its first answer row read; the session
// stays in *psess unless the exchange broke it ("Error sending/reading transaction NAME").
pc_reply peerconn_trans(PSESS* psess, const char* name, int count, void** values,
                        const int* types);
// peerconn_trans on a rendezvous session (peerconn_rdvs_session) with the values (group, host,
// task).
pc_reply peerconn_rdvs_call(PSESS* psess, uint32_t rdvs_hostid, const char* rdvs_host,
                            int rdvs_port, const char* name, uint32_t groupid, uint32_t hostid,
                            uint32_t taskid);

// The attempts' shared values for a peer read by peerconn_read_peer, for the end `end`.
pc_target peerconn_target(const pc_peer& peer, pc_end end, int task_port, int options,
                          pc_mapping* attempt);

// RDVS_TASK_RUNNING (group, host, task) on *rdvs_psess (reused or opened anew; it stays there).
// Succeeds only with status 0 and a text message.
int notify_rdvs(PSESS* rdvs_psess, uint32_t rdvs_hostid, const char* rdvs_host, int rdvs_port,
                uint32_t groupid, uint32_t hostid, uint32_t taskid);
