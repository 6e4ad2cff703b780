#include "peerconn.h"

#include <arpa/inet.h>
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <memory>
#include <cstdlib>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "clientcommon.h"
#include "dv_common.h"
#include "yb_cmdopt.h"
#include "yb_env.h"
#include "yb_list.h"
#include "yb_log.h"
#include "yb_mem.h"
#include "yb_sig.h"
#include "yb_trans.h"
#include "ybp_file.h"

namespace {

// A whole decimal text (an optional sign, then digits) within [lo, hi].
bool decimal(const char* text, long long lo, long long hi, long long* out) {
    if (!text || !*text) return false;
    const char* p = text;
    if (*p == '-' || *p == '+') ++p;
    if (!*p || strspn(p, "0123456789") != strlen(p) || strlen(p) > 18) return false;
    errno = 0;
    long long v = strtoll(text, nullptr, 10);
    if (errno || v < lo || v > hi) return false;
    *out = v;
    return true;
}

// The properties in the order they are read, and each leg's message when one is missing.
enum Prop {
    kPrivateIp,
    kPrivatePort,
    kPublicIp,
    kPublicPort,
    kHostid,
    kFinalHostid,
    kEmergency,
    kNp,
    kPeerNp,
    kMyPublicPort,
    kMyPublicIp,
    kProps
};

const char* const kNames[kProps] = {"PEER_PRIVATE_IP",   "PEER_PRIVATE_PORT", "PEER_PUBLIC_IP",
                                    "PEER_PUBLIC_PORT",  "PEER_HOSTID",       "FINAL_HOSTID",
                                    "PEER_EMERGENCY_PORT", "NAT_PROFILE",     "PEER_NAT_PROFILE",
                                    "PUBLIC_PORT",       "PUBLIC_IP"};

const char* const kMessages[4][kProps] = {
    // linkwright, initiator
    {"Can't find peer private ip address", "Can't find peer private port number",
     "Can't find peer public ip address", "Can't find peer port number", "Can't find port hostid",
     "Can't find final hostid", "Can't find emergency port", "Can't find local nat profile",
     "Can't find peer nat profile", "Can't find public port", "Can't find peer public ip address"},
    // linkwright, server
    {"Can't find peer private ip address", "Can't find peer private port number",
     "Can't find peer public ip address", "Can't find peer public port number",
     "Can't find port hostid", "Can't find provider hostid", "Can't find emergency port",
     "Can't find nat profile", "Can't find peer nat profile", "Can't find public port",
     "Can't find peer public ip address"},
    // bridgewright, first peer
    {"Can't find peer private ip address", "Can't find peer private port number",
     "Can't find peer public_ip address", "Can't find peer port number", "Can't find peer hostid",
     nullptr, "Can't find emergency port", "Can't find nat profile", "Can't find nat profile",
     "Can't find public port", "Can't find public ip address"},
    // bridgewright, second peer
    {"Can't find peer private ip address", "Can't find peer private port number",
     "Can't find peer public ip address", "Can't find peer public port number",
     "Can't find peer hostid", nullptr, "Can't find peer emergency port",
     "Can't find local nat profile", "Can't find peer nat profile", "Can't find my public port",
     "Can't find my public ip address"},
};

bool port_ok(int port) {
    return port >= 1 && port <= 65535;
}

// Bounds the connect phase of the calling thread's opens (0: as the options say) while it lives.
struct OpenBound {
    explicit OpenBound(uint64_t until) { yb_conn_set_open_until(until); }
    ~OpenBound() { yb_conn_set_open_until(0); }
    OpenBound(const OpenBound&) = delete;
    OpenBound& operator=(const OpenBound&) = delete;
};

}  // namespace

int peerconn_slot_ms(int options) {
    return ((options & YB_CONN_SHORT_WAIT) ? YB_WAIT_CONN_SHORT : YB_WAIT_CONN_LONG) * 1000;
}

pc_rung peerconn_rung(int16_t np, int16_t peer_np, bool waits) {
    const int mine = yb_nat_type_of(np), theirs = yb_nat_type_of(peer_np);
    const bool open = yb_nat_reachable(mine), peer_open = yb_nat_reachable(theirs);
    // Both can be reached, one directly and the other only through its gateway's mapping: the
    // direct one waits and the mapped one opens, as toward any server. A connection it opens
    // itself needs nothing of its gateway, whereas a mapping can be granted and yet carry
    // nothing (a router behind another box, a firewall in the way).
    if (open && peer_open) {
        const bool direct = yb_nat_needs_no_mapping(mine),
                   peer_direct = yb_nat_needs_no_mapping(theirs);
        if (direct != peer_direct) return direct ? pc_rung::wait : pc_rung::active;
    }
    if (open) return !peer_open || waits ? pc_rung::wait : pc_rung::active;
    if (peer_open) return pc_rung::simultaneous;
    // Neither end can be reached: the two SYNs must cross. A router that picks a new port sends
    // this end's SYN from a port the peer's router does not expect; two routers that reset an
    // early SYN each kill the other's attempt before their own SYN has opened the way.
    if (mine == YB_NAT_NEW_PORTS || theirs == YB_NAT_NEW_PORTS ||
        (mine == YB_NAT_KEEPS_PORTS_RESETS && theirs == YB_NAT_KEEPS_PORTS_RESETS))
        return pc_rung::none;
    return pc_rung::simultaneous;
}

const char* peerconn_rung_name(pc_rung r) {
    return yb_rung_name(r);
}

pc_end peerconn_partner(pc_end me, bool relayed) {
    switch (me) {
    case pc_end::initiator: return relayed ? pc_end::relay_to_initiator : pc_end::server;
    case pc_end::server: return relayed ? pc_end::relay_to_server : pc_end::initiator;
    case pc_end::relay_to_server: return pc_end::server;
    case pc_end::relay_to_initiator: return pc_end::initiator;
    }
    return pc_end::initiator;
}

pc_rung peerconn_role(pc_end me, int16_t np, int16_t peer_np) {
    // The waiting side of each leg: the task's server (toward the initiator or the relay), and
    // the relay toward the initiator (which opens toward the relay as toward a server).
    const bool waits = me == pc_end::server || me == pc_end::relay_to_initiator;
    return peerconn_rung(np, peer_np, waits);
}

namespace {

// Guards the mapping records while a mapping is made or removed, so that a stop request, served
// on a thread of its own, removes a mapping that is whole (peerconn_unmap_on_stop).
std::timed_mutex& mapping_mutex() {
    static std::timed_mutex m;
    return m;
}

// The mapping of the ladder: asked for once (given_up or a granted port ends the asking).
// The peer aims at the task's port in its first attempts and at +1000, +2000, +3000 in its
// attempts 4 to 6: when another host of this network holds the task's port, one of those is
// taken instead, so that a later attempt of the peer arrives here.
void map_task_port(const pc_target& t, pc_mapping* m, const char* ip) {
    if (m->realport || m->given_up) return;
    NAT_INFO* nat = yb_upnpnat_discover();
    if (!nat) {
        YB_LOG(3, "No UPnP gateway found");
        m->given_up = true;
        return;
    }
    // Mappings this host could not remove on an earlier visit (the gateway was down) go first.
    client_remove_upnp_left(nat);
    std::lock_guard<std::timed_mutex> guard(mapping_mutex());
    // The gateway maps to the address it sees this host as: that of the interface reaching it.
    char me[64] = "";
    if (!yb_upnpnat_internal_client(nat, me, sizeof me)) me[0] = '\0';
    for (int step = 0; step <= 3; ++step) {
        const int ext = t.task_port + step * 1000;
        if (ext > 65535) break;
        if (yb_upnpnat_add_port_mapping(nat, "Kelno", ip, me, static_cast<uint16_t>(ext),
                                        static_cast<uint16_t>(t.task_port), "TCP")) {
            yb_upnpnat_free(m->nat);
            m->nat = nat;
            m->remote_ip = ip;
            m->realport = ext;
            m->client = me;
            m->internal_port = t.task_port;
            YB_LOG(5, "The gateway maps its port %d to %s:%d for %s", ext, me, t.task_port, ip);
            return;
        }
        YB_LOG(3, "The gateway refused its port %d", ext);
    }
    YB_LOG(3, "The gateway granted no port for %s", ip);
    yb_upnpnat_free(nat);
    m->given_up = true;
}

// Whether this end can be reached by waiting: directly (bit 0x04), or through a granted
// mapping (bit 0x08).
bool reachable(const pc_target& t, const pc_mapping* m) {
    return yb_nat_needs_no_mapping(yb_nat_type_of(t.np)) || (m && m->realport);
}

// Whether the ladder's rung can still meet the peer.
bool rung_possible(const pc_target& t) {
    const pc_rung r = peerconn_role(t.end, t.np, t.peer_np);
    if (r == pc_rung::none) return false;
    if (r == pc_rung::wait && t.attempt && t.attempt->given_up && !reachable(t, t.attempt))
        return false;
    return true;
}

// The program's stop (peerconn_set_stop).
std::atomic<peerconn_stop_fn> g_stop{nullptr};

// Watches the rendezvous server's session while a connection is being opened: the server ends
// it when the pairing is over (the peer's connector has gone, the task is over), and an attempt
// in progress, which can then meet no one, is not waited out (a wait behind a mapping, a TLS
// handshake across a lossy path): the program's stop ends the process at once, its mappings
// removed. Only the socket is looked at (never its TLS), from a thread of its own.
class PairingWatch {
public:
    explicit PairingWatch(PSESS rendezvous) {
        if (!rendezvous || !rendezvous->pconn || rendezvous->pconn->sockfd < 0 || !g_stop.load())
            return;
        if (pipe2(wake_, O_CLOEXEC) != 0) {
            wake_[0] = wake_[1] = -1;
            return;
        }
        const int fd = rendezvous->pconn->sockfd;
        thread_ = std::thread([this, fd] { watch(fd); });
    }
    ~PairingWatch() {
        if (thread_.joinable()) {
            const char b = 0;
            if (write(wake_[1], &b, 1) != 1) YB_LOG(1, "Can't end the pairing's watch");
            thread_.join();
        }
        for (int fd : wake_)
            if (fd >= 0) close(fd);
    }
    PairingWatch(const PairingWatch&) = delete;
    PairingWatch& operator=(const PairingWatch&) = delete;

private:
    void watch(int fd) {
        pollfd p[2] = {{fd, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        for (;;) {
            const int r = poll(p, 2, -1);
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0 || p[1].revents) return;
            if (p[0].revents) break;
        }
        yb_log_thread_init();
        yb_conn_thread_init();
        YB_LOG(3, "The rendezvous server ended the pairing while the connection was being "
                  "opened: the connector stops");
        if (peerconn_stop_fn stop = g_stop.load()) stop("the rendezvous server ended the pairing");
        yb_conn_thread_close();
        yb_log_thread_close();
    }
    int wake_[2] = {-1, -1};
    std::thread thread_;
};

// The span of an open toward a peer that waits, between two looks at the rendezvous server's
// word (peerconn_connect).
constexpr int kGoneSpanMs = 5000;

// The attempts of an unmeasured pair.
constexpr int kUnmeasuredAttempts = 2;

// Whether this end waits behind a mapping that the peer's first attempt aimed at it has reached
// in vain before attempt n: the peer aims at the task's port from its attempt 1 on and at
// +1000, +2000, +3000 in its attempts 4 to 6. Both ends run each attempt in the same slot, so
// a mapping that carries anything carries the first attempt aimed at it; a gateway that grants
// mappings but forwards nothing (a router behind another box, a firewall) would otherwise hold
// the pair for the whole ladder, each attempt a whole slot.
// A port told to the rendezvous server reaches the peer within its first attempt (it asks after
// each span that met no one): the mapping has the peer's first two attempts.
bool mapping_dead(const pc_target& t, pc_rung taken, int n) {
    if (taken != pc_rung::wait || !t.attempt || !t.attempt->realport) return false;
    const int step = (t.attempt->realport - t.task_port) / 1000;
    const int first = step <= 0 ? 1 : t.attempt->told ? 2 : 3 + step;
    return n > first;
}

// A word on the pairing to the rendezvous server, on a session of its own (the lookup's is
// watched for the server's end of the pairing): (group, host, task, leg), then the port when
// one is given (RDVS_PEER_PORT; 0 asks for the peer's).
pc_reply pairing_call(const pc_rdvs& r, const char* name, const int* port) {
    PSESS s = nullptr;
    if (!peerconn_rdvs_session(&s, r.rdvs_hostid, r.host.c_str(), r.port)) return pc_reply{};
    uint32_t groupid = r.groupid, hostid = r.hostid, taskid = r.taskid;
    int32_t leg = r.leg, value = port ? *port : 0;
    void* values[5] = {&groupid, &hostid, &taskid, &leg, &value};
    int types[5] = {YB_UINT4, YB_UINT4, YB_UINT4, YB_INT4, YB_INT4};
    pc_reply reply = peerconn_trans(&s, name, port ? 5 : 4, values, types);
    peerconn_drop(&s);
    return reply;
}

}  // namespace

PCONN peerconn_open_conn(const pc_target& t, int local_port, const char* ip, int port,
                         uint64_t until_ms) {
    if (!port_ok(local_port) || !port_ok(port)) {
        YB_LOG(3, "Port out of range (local %d, peer %d): attempt skipped", local_port, port);
        return nullptr;
    }
    // The connect phase of the opens below ends by the attempt's end (none: as the options say).
    OpenBound bound(until_ms);
    const pc_rung rung = peerconn_role(t.end, t.np, t.peer_np);
    if (rung == pc_rung::none) {
        YB_LOG(3, "No direct open can meet the peer (NAT types %d and %d)", t.np & 0xFF,
               t.peer_np & 0xFF);
        return nullptr;
    }
    if (rung == pc_rung::simultaneous) {
        YB_LOG(5, "Simultaneous open from %d to %s:%d", local_port, ip, port);
        return yb_conn_p2p_open(local_port, t.peer_hostid, ip, port, t.options);
    }
    if (rung == pc_rung::active) {
        YB_LOG(5, "Active open from %d to %s:%d", local_port, ip, port);
        return yb_conn_open(local_port, t.peer_hostid, nullptr, ip, port, t.options);
    }
    pc_mapping local;
    pc_mapping* m = t.attempt ? t.attempt : &local;
    // An open host is reached as it is: no gateway is searched for.
    if (!yb_nat_needs_no_mapping(yb_nat_type_of(t.np))) map_task_port(t, m, ip);
    // The peer aims at the task's port in its first attempts: another port is told to it
    // through the rendezvous server.
    if (m->realport && m->realport != t.task_port && !m->told && t.rdvs) {
        m->told = peerconn_tell_port(*t.rdvs, m->realport);
        YB_LOG(3, m->told ? "The rendezvous server takes port %d for the peer"
                          : "The rendezvous server did not take port %d for the peer",
               m->realport);
    }
    struct LocalUnmap {
        pc_mapping* m;
        ~LocalUnmap() { peerconn_unmap(m); }
    } unmap_local{&local};
    if (!reachable(t, m)) {
        YB_LOG(3, "No port of the gateway leads here: the peer cannot reach this host");
        return nullptr;
    }
    int wait_s = (t.options & YB_CONN_SHORT_WAIT) ? YB_WAIT_CONN_SHORT : YB_WAIT_CONN_LONG;
    if (until_ms) {
        const uint64_t now = yb_conn_now_ms();
        const int left_s = now < until_ms ? static_cast<int>((until_ms - now) / 1000) : 0;
        if (left_s < wait_s) wait_s = left_s;
        if (wait_s < 1) {
            YB_LOG(3, "No time left in the attempt to wait for the peer");
            return nullptr;
        }
    }
    YB_LOG(5, "Waiting for the peer on port %d (%d s)", t.task_port, wait_s);
    return yb_conn_open_passive_from(t.task_port, t.peer_hostid, ip, wait_s, t.options);
}

bool peerconn_tell_port(const pc_rdvs& r, int port) {
    if (!port_ok(port)) return false;
    const pc_reply reply = pairing_call(r, "RDVS_PEER_PORT", &port);
    return reply.answered && reply.shaped && reply.count == 3 && reply.status == 0 &&
           reply.code == port;
}

int peerconn_ask_port(const pc_rdvs& r) {
    const int ask = 0;
    const pc_reply reply = pairing_call(r, "RDVS_PEER_PORT", &ask);
    if (!reply.answered || !reply.shaped || reply.count != 3 || reply.status != 0) return 0;
    return port_ok(reply.code) ? reply.code : 0;
}

bool peerconn_tell_gave_up(const pc_rdvs& r) {
    const pc_reply reply = pairing_call(r, "RDVS_PEER_GIVEUP", nullptr);
    return reply.answered && reply.shaped && reply.count == 2 && reply.status == 0;
}

void peerconn_log_task(int argc, char** argv) {
    if (argc > 4) yb_log_set_tag(("task=" + std::to_string(strtoul(argv[4], nullptr, 10))).c_str());
}

bool peerconn_read_args(int argc, char** argv, bool direct, pc_args* out) {
    if (!direct || (argc != 10 && argc != 13)) {
        if (direct)
            // The task's ticket (argv[5]) is a secret: its length only.
            for (int i = 0; i < argc; ++i) {
                if (i == 5)
                    YB_LOG(1, "argv[%d] : a ticket of %zu characters", i, strlen(argv[i]));
                else
                    YB_LOG(1, "argv[%d] : %s", i, argv[i]);
            }
        if (!init_cmdopt(argc, argv, 10)) return false;
    }
    out->local_port = static_cast<int>(strtol(argv[1], nullptr, 10));
    out->groupid = static_cast<uint32_t>(strtoul(argv[2], nullptr, 10));
    out->hostid = static_cast<uint32_t>(strtoul(argv[3], nullptr, 10));
    out->taskid = static_cast<uint32_t>(strtoul(argv[4], nullptr, 10));
    out->ticket = static_cast<uint32_t>(strtoul(argv[5], nullptr, 10));
    // The task daemon hands the ticket through the environment; the entry is removed so that
    // no program started from here inherits it.
    if (const char* t = getenv(CLIENT_TICKET_ENV)) {
        if (*t) out->ticket = static_cast<uint32_t>(strtoul(t, nullptr, 10));
        unsetenv(CLIENT_TICKET_ENV);
        unsetpref(CLIENT_TICKET_ENV);
    }
    out->mode = static_cast<int>(strtol(argv[6], nullptr, 10));
    out->grpd_host = argv[7];
    out->grpd_port = static_cast<int>(strtol(argv[8], nullptr, 10));
    out->grpd_hostid = static_cast<uint32_t>(strtoul(argv[9], nullptr, 10));
    out->has_rdvs = argc == 13;
    if (out->has_rdvs) {
        out->rdvs_host = argv[10];
        out->rdvs_port = static_cast<int>(strtol(argv[11], nullptr, 10));
        out->rdvs_hostid = static_cast<uint32_t>(strtoul(argv[12], nullptr, 10));
    }
    return true;
}

bool peerconn_ipv4_ok(const char* text) {
    in_addr a;
    return text && strlen(text) <= 31 && inet_pton(AF_INET, text, &a) == 1;
}

int peerconn_update_emergency(int16_t np, const char* public_port, int local_port) {
    if (client_load_emergency_port() != 0 || (np & 0x0800)) return 0;
    long long port = 0;
    if (!decimal(public_port, 0, 65535, &port) || port == 0 || port == local_port) return 0;
    if (client_save_emergency_port(static_cast<int>(port)) < 0) {
        YB_LOG(3, "Can't save the emergency port %lld", port);
        return 0;
    }
    YB_LOG(5, "Emergency port %lld saved", port);
    return 1;
}

bool peerconn_read_peer(const yb_list* info, pc_leg leg, int local_port, pc_peer* out) {
    const char* const* msg = kMessages[static_cast<int>(leg)];
    yb_list* l = const_cast<yb_list*>(info);
    auto text = [&](Prop p) { return yb_list_getlprop(l, kNames[p]); };
    auto missing = [&](Prop p) {
        YB_LOG(1, "%s", msg[p]);
        return false;
    };
    auto number = [&](Prop p, long long lo, long long hi, long long* v) {
        return decimal(text(p), lo, hi, v);
    };
    long long v = 0;
    const char* s = text(kPrivateIp);
    if (!peerconn_ipv4_ok(s)) return missing(kPrivateIp);
    out->private_ip = s;
    if (!number(kPrivatePort, 1, 65535, &v)) return missing(kPrivatePort);
    out->private_port = static_cast<int>(v);
    s = text(kPublicIp);
    if (!peerconn_ipv4_ok(s)) return missing(kPublicIp);
    out->public_ip = s;
    if (!number(kPublicPort, 1, 65535, &v)) return missing(kPublicPort);
    out->public_port = static_cast<int>(v);
    // Host id 0 would accept any certificate.
    if (!number(kHostid, 1, UINT32_MAX, &v)) return missing(kHostid);
    out->hostid = static_cast<uint32_t>(v);
    if (msg[kFinalHostid]) {
        if (!number(kFinalHostid, 0, UINT32_MAX, &v)) return missing(kFinalHostid);
        out->final_hostid = static_cast<uint32_t>(v);
    }
    if (!number(kEmergency, 0, 65535, &v)) return missing(kEmergency);
    out->emergency = static_cast<int>(v);
    if (!number(kNp, INT16_MIN, UINT16_MAX, &v)) return missing(kNp);
    out->np = static_cast<int16_t>(static_cast<uint16_t>(v));
    if (!number(kPeerNp, INT16_MIN, UINT16_MAX, &v)) return missing(kPeerNp);
    out->peer_np = static_cast<int16_t>(static_cast<uint16_t>(v));
    if (client_load_emergency_port() == 0 && !(out->np & 0x0800)) {
        if (!text(kMyPublicPort)) YB_LOG(3, "%s", msg[kMyPublicPort]);
        peerconn_update_emergency(out->np, text(kMyPublicPort), local_port);
    }
    s = text(kMyPublicIp);
    if (!peerconn_ipv4_ok(s)) return missing(kMyPublicIp);
    out->my_public_ip = s;
    return true;
}

std::array<pc_attempt, 11> peerconn_ladder(bool server_order, int L, int P, int E) {
    if (E == 0) E = P;
    std::array<pc_attempt, 11> a = {{{L, P},
                                     {L, server_order ? P : E},
                                     {L, server_order ? E : P},
                                     {L + 1000, P + 1000},
                                     {L + 2000, P + 2000},
                                     {L + 3000, P + 3000},
                                     {L, E},
                                     {L, E + 1},
                                     {L, E + 2},
                                     {L, E - 1},
                                     {L, E - 2}}};
    return a;
}

namespace {

void unmap_locked(pc_mapping* m) {
    if (!m || !m->nat) return;
    if (m->realport) {
        YB_LOG(5, "Removing the port mapping of %d for %s", m->realport, m->remote_ip.c_str());
        bool unreached = false;
        yb_upnpnat_remove_own_port_mapping(m->nat, m->remote_ip.c_str(), m->realport, "TCP",
                                           m->client.c_str(), m->internal_port, &unreached);
        // A gateway that is down now and starts again keeps no lease of the mapping: it is
        // recorded, and removed when this host reaches that gateway next.
        if (unreached)
            client_note_upnp_left(m->nat->ip, m->remote_ip.c_str(), m->realport, "TCP",
                                  m->client.c_str(), m->internal_port);
    }
    yb_upnpnat_free(m->nat);
    m->nat = nullptr;
    m->realport = 0;
}

}  // namespace

void peerconn_unmap(pc_mapping* m) {
    std::lock_guard<std::timed_mutex> guard(mapping_mutex());
    unmap_locked(m);
}

bool peerconn_unmap_on_stop(pc_mapping* const* ms, int count, int seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    std::unique_lock<std::timed_mutex> guard(mapping_mutex(), std::defer_lock);
    // A mapping being made or removed meanwhile holds the lock: its end is awaited, bounded.
    if (!guard.try_lock_until(deadline)) {
        YB_LOG(1, "The gateway's mapping step did not end within %d s: a mapping it made is "
                  "left to the gateway's lease", seconds);
        return false;
    }
    struct Removal {
        NAT_INFO* nat;
        pc_mapping copy_of;
    };
    std::vector<Removal> removals;
    std::string gateways;
    for (int i = 0; i < count; ++i) {
        pc_mapping* m = ms[i];
        if (!m || !m->nat || !m->realport) continue;
        // Recorded first: should the removal not end in time, the next visit to the gateway
        // removes it.
        client_note_upnp_left(m->nat->ip, m->remote_ip.c_str(), m->realport, "TCP",
                              m->client.c_str(), m->internal_port);
        if (m->nat->ip) gateways += std::string(gateways.empty() ? "" : ", ") + m->nat->ip;
        removals.push_back({m->nat, pc_mapping{nullptr, m->remote_ip, m->realport, m->client,
                                               m->internal_port, false, false}});
        m->nat = nullptr;
        m->realport = 0;
    }
    if (removals.empty()) return true;
    struct Shared {
        std::mutex mu;
        std::condition_variable cv;
        bool done = false;
    };
    auto shared = std::make_shared<Shared>();
    // The removals run on a thread of their own so that a gateway that does not answer holds
    // the stop no longer than `seconds`; a removal that ends in time clears the record.
    std::thread([shared, removals]() mutable {
        yb_log_thread_init();
        yb_conn_thread_init();
        for (Removal& r : removals) {
            bool unreached = false;
            YB_LOG(1, "Stopping: removing the port mapping of %d for %s", r.copy_of.realport,
                   r.copy_of.remote_ip.c_str());
            yb_upnpnat_remove_own_port_mapping(r.nat, r.copy_of.remote_ip.c_str(),
                                               r.copy_of.realport, "TCP",
                                               r.copy_of.client.c_str(),
                                               r.copy_of.internal_port, &unreached);
            if (!unreached) client_remove_upnp_left(r.nat);
            yb_upnpnat_free(r.nat);
        }
        {
            std::lock_guard<std::mutex> l(shared->mu);
            shared->done = true;
        }
        shared->cv.notify_all();
        yb_conn_thread_close();
        yb_log_thread_close();
    }).detach();
    std::unique_lock<std::mutex> l(shared->mu);
    const bool done = shared->cv.wait_until(l, deadline, [&] { return shared->done; });
    if (!done)
        YB_LOG(1, "The gateway %s did not answer within %d s: the mapping is left to the record",
               gateways.c_str(), seconds);
    return done;
}

namespace {

void stop_on_signal(int sig) {
    YB_LOG(1, "Signal trapped id:%s", get_strsignal(sig) ? get_strsignal(sig) : "?");
    if (peerconn_stop_fn stop = g_stop.load()) stop("told to stop");
}

int stop_on_console(int event) {
    stop_on_signal(event == 0 ? 2 : 15);
    return 1;
}

}  // namespace

void peerconn_set_stop(peerconn_stop_fn stop) {
    g_stop.store(stop);
    NTsignal(15, stop_on_signal);
    yb_sig_console_handler(stop_on_console);
}

void peerconn_ask_nat_recheck(void) {
    char* path = dorv_nat_recheck_file();
    if (!path) return;
    // temp/ is the members' to write: the marker is opened checked (never a link nor a FIFO
    // put there), whatever sits at its name made anew.
    const int fd = ybp_file_open_checked_path(path, O_WRONLY | O_CREAT, 0600, geteuid(),
                                              static_cast<unsigned>(-1), YBP_CHECKED_REMAKE);
    if (fd >= 0) close(fd);
    YB_LOG(3, fd >= 0 ? "The NAT type is to be measured again" : "Can't ask for a new NAT test");
    yb_free(path);
}

void peerconn_move_mapping(pc_mapping* from, pc_mapping* to) {
    // A stop request reads the records under the same lock.
    std::lock_guard<std::timed_mutex> guard(mapping_mutex());
    *to = std::move(*from);
    *from = pc_mapping{};
}

namespace {

// One connector's climb toward its peer: the schedule of slots both ends share, the rendezvous
// server's word that the peer has gone, and the two stages (the peer's private address when
// both ends share a public one, then the ladder toward the public address).
class Climb {
public:
    Climb(const pc_target& t, const pc_peer& peer, bool server_order)
        : t_(t), peer_(peer), server_order_(server_order), slot_begin_(t.ladder_start_ms) {}

    // Whether the rendezvous server said that the peer's connector has gone.
    bool gone() const { return gone_; }

    // Both ends see the same public address on both sides: one open toward the peer's private
    // address, in a short slot.
    PCONN private_address() {
        YB_LOG(5, "Same public address %s: the peer's private address %s:%d",
               peer_.public_ip.c_str(), peer_.private_ip.c_str(), peer_.private_port);
        const char* ip = peer_.private_ip.c_str();
        const int L = t_.task_port, P = peer_.private_port;
        auto active = [&](uint64_t until) {
            OpenBound b(until);
            return yb_conn_open(L, t_.peer_hostid, nullptr, ip, P, t_.options);
        };
        auto passive = [&](uint64_t until) {
            int wait_s = YB_WAIT_CONN_PRIVATE;
            if (until) {
                const uint64_t now = yb_conn_now_ms();
                wait_s = now < until ? std::min<int>(YB_WAIT_CONN_PRIVATE,
                                                     static_cast<int>((until - now) / 1000))
                                     : 0;
            }
            return wait_s < 1 ? nullptr
                              : yb_conn_open_passive_from(L, t_.peer_hostid, ip, wait_s,
                                                          t_.options);
        };
        // A home network answers at once, and nothing lies between two hosts of one: one
        // open in a short slot tells (the server waits, the initiator opens). Two homes
        // behind one carrier's box cannot reach each other's private address at all, and
        // further tries would only hold the pair from its relay.
        const int slot_ms = YB_WAIT_CONN_PRIVATE * 1000;
        uint64_t until = 0;
        PCONN c = nullptr;
        if (next_slot(&until, slot_ms) && !peer_gone())
            c = server_order_ ? passive(until) : active(until);
        if (!c) {
            after_failed_attempt();
            YB_LOG(3, "The peer's private address %s:%d did not answer: the ladder goes on",
                   ip, P);
        }
        return c;
    }

    // The ladder toward the peer's public address; *taken the rung this end plays.
    PCONN public_ladder(bool shared, pc_rung* taken) {
        PCONN c = nullptr;
        const auto ladder =
            peerconn_ladder(server_order_, t_.task_port, peer_.private_port, peer_.emergency);
        *taken = peerconn_role(t_.end, t_.np, t_.peer_np);
        YB_LOG(5, "Ladder toward %s: %s (NAT types %d and %d)", peer_.public_ip.c_str(),
               peerconn_rung_name(*taken), yb_nat_type_of(t_.np), yb_nat_type_of(t_.peer_np));
        // Two homes behind one carrier's box share its public address: only a box that loops
        // traffic back inside carries an open toward it, and one short try tells. The pair is
        // then left to a relay.
        const int slot_ms = shared ? YB_WAIT_SHARED_PUBLIC * 1000 : t_.slot_ms;
        if (shared)
            YB_LOG(5, "One try toward the shared public address (%d s), then a relay's turn",
                   static_cast<int>(YB_WAIT_SHARED_PUBLIC));
        // A type that no NAT test has measured yet (0) tells nothing of the way: a short try,
        // then the pair is left to a relay rather than held for the whole ladder.
        const bool unmeasured = yb_nat_type_of(t_.np) == 0 || yb_nat_type_of(t_.peer_np) == 0;
        if (unmeasured)
            YB_LOG(5, "A NAT type is not measured yet: %d attempts, then a relay's turn",
                   static_cast<int>(kUnmeasuredAttempts));
        int n = 0;
        for (const pc_attempt& a : ladder) {
            ++n;
            if (!rung_possible(t_)) {
                YB_LOG(3, "No attempt left that can reach the peer: the ladder ends");
                break;
            }
            if (unmeasured && n > kUnmeasuredAttempts) {
                YB_LOG(3, "The unmeasured NAT types met no way in %d attempts: the ladder ends "
                          "and the pair is left to a relay",
                       static_cast<int>(kUnmeasuredAttempts));
                break;
            }
            if (mapping_dead(t_, *taken, n)) {
                YB_LOG(3, "The gateway's port %d carried nothing in the attempt aimed at it: "
                          "the ladder ends and the pair is left to a relay",
                       t_.attempt->realport);
                // The type was measured while the gateway forwarded: it is measured again.
                if (yb_nat_type_of(t_.np) == YB_NAT_UPNP) peerconn_ask_nat_recheck();
                break;
            }
            if (shared && n > 1) {
                YB_LOG(3, "The shared public address did not carry the open: the ladder ends "
                          "and the pair is left to a relay");
                break;
            }
            uint64_t until = 0;
            if (!next_slot(&until, slot_ms)) continue;
            if (peer_gone()) break;
            YB_LOG(5, "Attempt %d: local port %d, peer %s:%d", n, a.local,
                   peer_.public_ip.c_str(), told_port_ ? told_port_ : a.peer);
            c = attempt(a, until, *taken);
            if (c || gone_) break;
            after_failed_attempt();
        }
        if (c && *taken == pc_rung::wait && t_.attempt && t_.attempt->realport)
            *taken = pc_rung::mapped_wait;
        return c;
    }

private:
    // Slot n (from 0) of the schedule: waits for its start; false when it is over already.
    // Both ends run attempt n in the same slot: an end whose attempt failed early waits for the
    // next slot rather than running ahead of the other end (a router that resets a SYN does so
    // until the other end's own attempt has opened its way).
    bool next_slot(uint64_t* until, int slot_ms) {
        *until = 0;
        if (t_.slot_ms <= 0) return true;
        const uint64_t begin = slot_begin_;
        slot_begin_ += static_cast<uint64_t>(slot_ms);
        *until = begin + static_cast<uint64_t>(slot_ms);
        const uint64_t now = yb_conn_now_ms();
        if (now >= *until) return false;
        if (now < begin) std::this_thread::sleep_for(std::chrono::milliseconds(begin - now));
        return true;
    }

    // The rendezvous server's word that the peer has gone, read before each attempt.
    bool peer_gone() {
        if (!gone_ && t_.rendezvous && t_.rendezvous->pconn &&
            yb_conn_peer_ended(t_.rendezvous->pconn)) {
            YB_LOG(3, "The rendezvous server ended the pairing: the peer's connector has gone");
            gone_ = true;
        }
        return gone_;
    }

    // A connection that stalled on its first full-size packets after a good TCP handshake
    // went through a path that drops large packets without a word: the later attempts use
    // small segments.
    static void after_failed_attempt() {
        if (!yb_conn_take_stall()) return;
        YB_LOG(3, "The path dropped the connection's full-size packets: the next attempts use "
                  "%d-byte segments",
               static_cast<int>(YB_CONN_SMALL_SEGMENT));
        yb_conn_set_max_segment(YB_CONN_SMALL_SEGMENT);
    }

    // One rung's attempt in its slot (ending at until). Toward a peer that waits the whole
    // slot, the opens go on in short spans with the rendezvous server's word read between
    // them: a peer that gave up (its mapping carried nothing) ends this connector within a
    // span rather than at the slot's end.
    PCONN attempt(const pc_attempt& a, uint64_t until, pc_rung taken) {
        const bool spans = t_.rendezvous && until && t_.slot_ms > kGoneSpanMs &&
                           (taken == pc_rung::active ||
                            (taken == pc_rung::simultaneous &&
                             yb_nat_reachable(yb_nat_type_of(t_.peer_np))));
        // A peer behind its gateway's mapping may wait behind another port than the task's
        // (another device of its home holds that one): it told the rendezvous server.
        const bool ask = spans && t_.rdvs && yb_nat_type_of(t_.peer_np) == YB_NAT_UPNP;
        for (;;) {
            const uint64_t now = yb_conn_now_ms();
            const uint64_t span_end =
                spans ? std::min<uint64_t>(until, now + kGoneSpanMs) : until;
            PCONN c = peerconn_open_conn(t_, a.local, peer_.public_ip.c_str(),
                                         told_port_ ? told_port_ : a.peer, span_end);
            if (!c && ask && !told_port_) {
                told_port_ = peerconn_ask_port(*t_.rdvs);
                if (told_port_)
                    YB_LOG(3, "The peer waits behind its gateway's port %d: the opens aim there",
                           told_port_);
            }
            if (c || !spans || span_end >= until || yb_conn_now_ms() + 1000 >= until ||
                peer_gone())
                return c;
        }
    }

    const pc_target& t_;
    const pc_peer& peer_;
    const bool server_order_;
    uint64_t slot_begin_;
    bool gone_ = false;
    int told_port_ = 0;  // the port the peer told the rendezvous server it waits behind
};

}  // namespace

PCONN peerconn_connect(const pc_target& t, const pc_peer& peer, bool server_order) {
    const PairingWatch watch(t.rendezvous);
    Climb climb(t, peer, server_order);
    // Both ends see the same public address on both sides: the same facts, the same schedule.
    const bool shared = peer.my_public_ip == peer.public_ip;
    pc_rung taken = pc_rung::private_address;
    PCONN c = shared ? climb.private_address() : nullptr;
    if (!c && !climb.gone()) c = climb.public_ladder(shared, &taken);
    if (c) YB_LOG(1, YB_RUNG_LOG, yb_rung_name(taken));
    if (!c) YB_LOG(1, "Can't open p2p connection");
    // A pair whose ends both gave up is handed on (a relay) at once, rather than after the
    // time that a pair that met takes to report the task running.
    if (!c && !climb.gone() && t.rdvs && !peerconn_tell_gave_up(*t.rdvs))
        YB_LOG(3, "The rendezvous server did not take the word that this end gave up");
    return c;
}

void peerconn_drop(PSESS* psess) {
    if (!*psess) return;
    yb_session_free(*psess);
    yb_free(*psess);
    *psess = nullptr;
}

PSESS peerconn_rdvs_session(PSESS* psess, uint32_t hostid, const char* host, int port) {
    if (*psess && (*psess)->status == SESS_CONNECTED) return *psess;
    peerconn_drop(psess);
    PSESS s = yb_session_open(0, hostid, host, nullptr, port, nullptr, nullptr,
                              YB_CONN_SSL | YB_CONN_SSL_CLIENT);
    if (!s) {
        YB_LOG(1, "Error openning a conection with the trysthub");
        return nullptr;
    }
    if (!yb_session_start_service(s, "serv_rdvs_connected")) {
        YB_LOG(1, "Error starting service with the trysthub");
        yb_session_free(s);
        yb_free(s);
        return nullptr;
    }
    *psess = s;
    return s;
}

pc_reply peerconn_trans(PSESS* psess, const char* name, int count, void** values,
                        const int* types) {
    pc_reply r;
    PTRANS t = yb_trans_send(*psess, name, 1, count, values, types, 1);
    if (!t) {
        YB_LOG(1, "Error sending transaction %s", name);
        peerconn_drop(psess);
        return r;
    }
    int last = 0;
    yb_trans_args row;
    const int got = row.read(t, &last, 4);
    if (!got) {
        yb_trans_close(t);
        YB_LOG(1, "Error reading transaction %s", name);
        peerconn_drop(psess);
        return r;
    }
    auto i4 = [&](int i) { return row.types[i] == YB_INT4 && row.values[i]; };
    auto text = [&](int i) { return row.types[i] == YB_PCHAR && row.values[i]; };
    r.answered = true;
    r.count = row.count;
    r.shaped =
        (row.count == 2 && i4(0) && text(1)) || (row.count == 3 && i4(0) && i4(1) && text(2));
    if (row.count >= 1 && i4(0)) r.status = *static_cast<int32_t*>(row.values[0]);
    if (r.shaped) {
        if (row.count == 3) r.code = *static_cast<int32_t*>(row.values[1]);
        r.message = static_cast<char*>(row.values[row.count - 1]);
    }
    yb_trans_close(t);
    return r;
}

pc_reply peerconn_rdvs_call(PSESS* psess, uint32_t rdvs_hostid, const char* rdvs_host,
                            int rdvs_port, const char* name, uint32_t groupid, uint32_t hostid,
                            uint32_t taskid) {
    if (!peerconn_rdvs_session(psess, rdvs_hostid, rdvs_host, rdvs_port)) return pc_reply{};
    void* values[3] = {&groupid, &hostid, &taskid};
    int types[3] = {YB_UINT4, YB_UINT4, YB_UINT4};
    return peerconn_trans(psess, name, 3, values, types);
}

pc_target peerconn_target(const pc_peer& peer, pc_end end, int task_port, int options,
                          pc_mapping* attempt) {
    pc_target t;
    t.np = peer.np;
    t.peer_np = peer.peer_np;
    t.end = end;
    t.task_port = task_port;
    t.peer_hostid = peer.hostid;
    t.options = options;
    t.attempt = attempt;
    // Called as the peer information arrives: the rendezvous server answers both ends of a
    // task when it pairs them, which starts both schedules at the same moment.
    t.ladder_start_ms = yb_conn_now_ms();
    t.slot_ms = peerconn_slot_ms(options);
    return t;
}

int notify_rdvs(PSESS* rdvs_psess, uint32_t rdvs_hostid, const char* rdvs_host, int rdvs_port,
                uint32_t groupid, uint32_t hostid, uint32_t taskid) {
    pc_reply r = peerconn_rdvs_call(rdvs_psess, rdvs_hostid, rdvs_host, rdvs_port,
                                    "RDVS_TASK_RUNNING", groupid, hostid, taskid);
    int ok = 0;
    // Any status but 0 is a refusal, whatever the number of values.
    if (!r.answered) {
    } else if (r.count != 2 || r.status != 0) {
        YB_LOG(1, "Transaction RDVS_TASK_RUNNING failed");
    } else if (!r.shaped) {
        YB_LOG(1, "Bad type of argument(1)");
    } else {
        YB_LOG(5, "msg: %s", r.message.c_str());
        ok = 1;
    }
    if (!ok) YB_BADEND(1);
    return ok;
}
