// taskwright's NAT behaviour tests. The group daemon's test service drives each test: taskwright
// sends one request, then carries out every command list the server sends on that transaction
// (open a session to a test partner, run a transaction there, wait for or make connections,
// close them), answers each, and finally reads the result. The partner's end of each exchange
// lives in three four-entry slot tables indexed by CONNECTION_ID.
//
// The server may direct this host to any address and port: measuring what the router does with
// such traffic is the point of the test. What it sends is still bounded before use: slot
// numbers 0-3, dotted IPv4 addresses, ports 1-65535, waits of 1-300 s, at most kMaxCommands
// commands per test.
#include "natcheck.h"

#include <arpa/inet.h>

#include <cstdio>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "clientcommon.h"
#include "dv_net.h"
#include "yb_env.h"
#include "yb_waits.h"
#include "yb_log.h"
#include "yb_mem.h"
#include "yb_nat_type.h"
#include "yb_upnp_nat.h"

namespace {

constexpr int kSlots = 4;
constexpr int kMaxCommands = 256;
constexpr int kMaxTimeout = YB_WAIT_NAT_COMMAND_MAX;
constexpr int kP2pStepSeconds = YB_WAIT_NAT_P2P_STEP;

// Bounds the connect phase of the opens of one step (the connection layer's own time-outs
// reach minutes behind a router that drops packets).
struct StepBound {
    explicit StepBound(int seconds) {
        yb_conn_set_open_until(yb_conn_now_ms() + static_cast<uint64_t>(seconds) * 1000);
    }
    ~StepBound() { yb_conn_set_open_until(0); }
    StepBound(const StepBound&) = delete;
    StepBound& operator=(const StepBound&) = delete;
};
constexpr uint32_t kStatusDone = 0;
constexpr uint32_t kStatusFailed = 5;
// Connection options of the test's own session, of partner sessions and of CONNECT.
constexpr int kTestSessionOptions = 40;
constexpr int kPartnerSessionOptions = 553;
constexpr int kConnectOptions = 809;

// One status answer on the test transaction; failures go with the last flag.
int status(PTRANS t, uint32_t code) {
    void* v[1] = {&code};
    int ty[1] = {YB_UINT4};
    return yb_trans_write(t, 1, v, ty, code == kStatusDone ? 0 : 1);
}

int failed(PTRANS t) {
    status(t, kStatusFailed);
    return 0;
}

// A command parameter as a number within [min, max]; false when missing or out of bounds.
bool param(yb_list* cmd, const char* name, uint64_t min, uint64_t max, uint64_t* out) {
    const char* text = yb_list_getlprop(cmd, name);
    return text && taskwright_decimal(text, max, out) && *out >= min && *out <= max;
}

bool port_param(yb_list* cmd, const char* name, int* out) {
    uint64_t v = 0;
    if (!param(cmd, name, 1, 65535, &v)) return false;
    *out = static_cast<int>(v);
    return true;
}

bool timeout_param(yb_list* cmd, int* out) {
    uint64_t v = 0;
    if (!param(cmd, "TIMEOUT", 1, kMaxTimeout, &v)) return false;
    *out = static_cast<int>(v);
    return true;
}

// DEST_IP: dotted IPv4 text only (never resolved).
const char* ip_param(yb_list* cmd) {
    const char* text = yb_list_getlprop(cmd, "DEST_IP");
    in_addr a{};
    if (!text || strlen(text) > 15 || inet_pton(AF_INET, text, &a) != 1) return nullptr;
    return text;
}

// Writes a partner command list {FUNCTION, extra properties} on the partner transaction, not last.
int partner_write(PTRANS partner, const char* function, const char* name1 = nullptr,
                  int value1 = 0, const char* name2 = nullptr, int value2 = 0) {
    if (!partner) return 0;
    yb_list* l = yb_list_newlist();
    if (!l) return 0;
    char text[16];
    if (name2) {
        snprintf(text, sizeof text, "%d", value2);
        yb_list_addlprop(l, name2, text);
    }
    if (name1) {
        snprintf(text, sizeof text, "%d", value1);
        yb_list_addlprop(l, name1, text);
    }
    yb_list_addlprop(l, "FUNCTION", function);
    void* v[1] = {l};
    int ty[1] = {YB_LIST};
    int ok = yb_trans_write(partner, 1, v, ty, 0);
    yb_list_del(l);
    return ok;
}

// Reads the partner's answer into *a (its last flag in *last), waiting up to wait_seconds more
// than a server's answer; false when none came.
bool partner_read(PTRANS partner, int wait_seconds, tw_reply* a, int* last) {
    if (!partner) return false;
    if (partner->psess && partner->psess->pconn)
        partner->psess->pconn->timer = YB_WAIT_SERVER + wait_seconds;
    return a->read(partner, last) != 0;
}

// Forwards the partner's answer a as read (count, values, types, last flag). In place of the
// partner's answer when the local action failed (local_ok false), and when the answer could not
// be read (read false), status 5 goes to the server: exactly one answer per command. 1 when the
// answer was forwarded.
int forward(PTRANS t, bool read, const tw_reply& a, int last, bool local_ok) {
    if (!read || !local_ok || !yb_trans_write(t, a.count, a.values, a.types, last))
        return failed(t);
    return 1;
}

// Reads the partner's answer and forwards it (see forward).
int partner_forward(PTRANS t, PTRANS partner, int wait_seconds, bool local_ok = true) {
    tw_reply a;
    int last = 0;
    const bool read = partner_read(partner, wait_seconds, &a, &last);
    return forward(t, read, a, last, local_ok);
}

void drop_conn(PCONN& c) {
    if (!c) return;
    yb_conn_close(c);
    yb_conn_free(c);
    c = nullptr;
}

// A partner transaction with its session (yb_trans_free releases the session's content; the
// session record is ours).
void drop_partner(PTRANS& t, PSESS& s) {
    if (t) {
        PSESS owner = t->psess;
        yb_trans_free(t);
        if (owner) yb_free(owner);
        if (owner == s) s = nullptr;
        t = nullptr;
    }
    if (s) {
        yb_session_free(s);
        yb_free(s);
        s = nullptr;
    }
}

// The state of one test: the slot tables, the gateway (type test only), the slot WAIT uses.
struct NatTest {
    PSESS sess[kSlots] = {};
    PTRANS trans[kSlots] = {};
    PCONN conn[kSlots] = {};
    std::string partner_ip[kSlots];  // DEST_IP of the slot's SESSION_OPEN
    NAT_INFO* gw = nullptr;
    tw_endpoint* ep = nullptr;
    int current = 0;
    // A WAIT found its port held on the gateway by another host of the home (another host's
    // test for the same partner, started at the same moment): the partner's connection would
    // go there, and what either test measured would not be its host's way. The test ends at
    // once (no connection of the partner disturbs the other host's test), and is run again
    // once the gateway has let the port go (clash_host, clash_port: the mapping's partner and
    // port).
    // In the type test a WAIT whose two ends disagree (this host took a connection that the
    // partner says it never made, or the partner's connection got through while none came
    // here) clashed as well: the connection taken was another's (another host's test aiming at
    // the same port of the home's public address, which the gateway now forwards here), or the
    // partner's went to another host of the home. Nothing of that WAIT reaches the server, and
    // the test is run again (stranger).
    bool type_test = false;
    bool clashed = false;
    bool stranger = false;
    std::string clash_host;
    int clash_port = 0;
    int clash_wait = 0;  // the TIMEOUT of the WAIT that met a stranger
    NatTest() = default;
    NatTest(const NatTest&) = delete;
    NatTest& operator=(const NatTest&) = delete;
    void clash(const char* host, int port, bool by_stranger, int wait) {
        clashed = true;
        stranger = by_stranger;
        clash_host = host;
        clash_port = port;
        clash_wait = wait;
    }
    // Everything a test leaves in its slots is released at its end.
    ~NatTest() {
        release_slots();
        if (gw) yb_upnpnat_free(gw);
    }
    // The partners' sessions and connections, closed before the test's own session: a test
    // that ends early leaves its partner waiting for a command on its session, and the test
    // service ends (and answers the close of the test's session) only once its partner has.
    void release_slots() {
        for (int i = 0; i < kSlots; ++i) {
            drop_conn(conn[i]);
            drop_partner(trans[i], sess[i]);
        }
    }
};

enum class Step { next, stop, fail };

// CONNECTION_ID: Step::fail when missing (the test ends), a status 5 answer when it is not a
// slot number; else the slot in *slot, which also becomes the slot of later WAITs.
Step slot_of(PTRANS t, NatTest* nt, yb_list* cmd, int* slot) {
    const char* text = yb_list_getlprop(cmd, "CONNECTION_ID");
    if (!text) return Step::fail;
    uint64_t v = 0;
    if (!param(cmd, "CONNECTION_ID", 0, kSlots - 1, &v)) {
        YB_LOG(1, "Bad CONNECTION_ID %s", text);
        status(t, kStatusFailed);
        *slot = -1;
        return Step::next;
    }
    *slot = static_cast<int>(v);
    nt->current = *slot;
    return Step::next;
}

// WAIT with the gateway's mapping of the port listened on, for the partner's address (the one
// its session was opened to; else the group daemon's), so that the partner's connection to that
// port of the router arrives here: what the test measures is then the way a peer reaches this
// host. The mapping is removed afterwards only when it is this host's (a port that another host
// of the network holds is refused and left to it).
// The mapping of a WAIT in progress, for the stop (taskwright_nat_unmap_on_stop), which runs on
// the main thread while the test runs on its own: a WAIT's end takes the mapping back to remove
// it itself unless a stop has taken it; a stop's removal runs on a thread of its own while the
// test's gateway record stays whole (the test's thread waits for that removal before it goes
// on). Never freed: a process that ends during a removal leaves it in place.
struct WaitMapping {
    std::mutex lock;
    std::condition_variable removed;
    enum { none, waiting, removing } phase = none;
    NAT_INFO* gw = nullptr;
    std::string host, me;
    int port = 0;
};

WaitMapping& wait_mapping() {
    static WaitMapping* w = new WaitMapping;
    return *w;
}

// The WAIT's end: true when the mapping is still the test's to remove.
bool take_back_mapping() {
    WaitMapping& w = wait_mapping();
    std::unique_lock<std::mutex> l(w.lock);
    w.removed.wait(l, [&] { return w.phase != WaitMapping::removing; });
    const bool mine = w.phase == WaitMapping::waiting;
    w.phase = WaitMapping::none;
    w.gw = nullptr;
    return mine;
}

PCONN wait_with_mapping(PTRANS t, NatTest* nt, int slot, yb_list* cmd) {
    int port = 0;
    const char* host =
        nt->partner_ip[slot].empty() ? nt->ep->grpd_host : nt->partner_ip[slot].c_str();
    bool mapped = false;
    char me[64] = "";
    if (nt->gw && port_param(cmd, "LOCAL_PORT", &port)) {
        if (!yb_upnpnat_internal_client(nt->gw, me, sizeof me)) me[0] = '\0';
        // A refusal with the port held by no one when asked: another host's mapping that has
        // just gone, or a refusal of this host's own (the add is asked once more).
        for (int ask = 0; ask < 2 && !mapped; ++ask) {
            mapped = yb_upnpnat_add_port_mapping(nt->gw, "kelno", host, me,
                                                 static_cast<uint16_t>(port),
                                                 static_cast<uint16_t>(port), "TCP") != 0;
            if (mapped) break;
            YB_LOG(3, "Can't add the port mapping of port %d", port);
            // The gateway holds the port for the partner already, and not for this host (its
            // own mapping would have been taken): another host of the home holds it.
            if (yb_upnpnat_getinfo_port_mapping(nt->gw, host, port, "TCP")) {
                YB_LOG(3, "Port %d of the gateway is another host's: the test ends and is "
                          "run again once the port is free",
                       port);
                nt->clash(host, port, false, 0);
                return nullptr;
            }
        }
    }
    if (mapped) {
        WaitMapping& w = wait_mapping();
        std::lock_guard<std::mutex> l(w.lock);
        w.phase = WaitMapping::waiting;
        w.gw = nt->gw;
        w.host = host;
        w.me = me;
        w.port = port;
    }
    bool stranger = false;
    PCONN c = taskwright_wait(t, nt->trans[slot], cmd, nt->type_test ? &stranger : nullptr);
    if (mapped && take_back_mapping()) {
        bool unreached = false;
        yb_upnpnat_remove_own_port_mapping(nt->gw, host, port, "TCP", me, port, &unreached);
        if (unreached) client_note_upnp_left(nt->gw->ip, host, port, "TCP", me, port);
    }
    if (stranger) {
        YB_LOG(3, "The connection of the wait on port %d was not the test partner's: the test "
                  "ends and is run again",
               port);
        int wait = 0;
        nt->clash(host, port, true, timeout_param(cmd, &wait) ? wait : 0);
    }
    return c;
}

// Carries out one command list.
Step execute(PTRANS t, NatTest* nt, yb_list* cmd, const char* fn) {
    int slot = -1;
    if (strcmp(fn, "END") == 0) return Step::stop;
    if (strcmp(fn, "WAIT") == 0) {
        if (yb_list_getlprop(cmd, "CONNECTION_ID")) {
            if (slot_of(t, nt, cmd, &slot) == Step::fail || slot < 0) return Step::next;
        }
        slot = nt->current;
        PCONN c = wait_with_mapping(t, nt, slot, cmd);
        if (nt->clashed) return Step::fail;
        if (c) {
            drop_conn(nt->conn[slot]);
            nt->conn[slot] = c;
        }
        return Step::next;
    }
    const bool known = strcmp(fn, "SESSION_OPEN") == 0 || strcmp(fn, "EXEC_TRANS") == 0 ||
                       strcmp(fn, "SESSION_CLOSE") == 0 || strcmp(fn, "CLOSE") == 0 ||
                       strcmp(fn, "CONNECT") == 0 || strcmp(fn, "P2PCONNECT") == 0;
    if (!known) {
        YB_LOG(1, "Function %s unknown", fn);
        return Step::next;
    }
    if (slot_of(t, nt, cmd, &slot) == Step::fail) return Step::fail;
    if (slot < 0) return Step::next;
    if (strcmp(fn, "SESSION_OPEN") == 0) {
        PSESS s = taskwright_session_open(t, cmd);
        if (s) {
            drop_partner(nt->trans[slot], nt->sess[slot]);
            nt->sess[slot] = s;
            nt->partner_ip[slot] = ip_param(cmd);
        }
    } else if (strcmp(fn, "EXEC_TRANS") == 0) {
        PTRANS p = taskwright_exec_trans(t, nt->sess[slot], cmd);
        if (!p) return Step::fail;
        // A transaction record replaced on the same session: the session stays in the slot.
        if (nt->trans[slot]) yb_trans_close(nt->trans[slot]);
        nt->trans[slot] = p;
    } else if (strcmp(fn, "SESSION_CLOSE") == 0) {
        if (nt->trans[slot]) {
            // taskwright_session_close releases both, whatever the exchange gave.
            if (nt->sess[slot] == nt->trans[slot]->psess) nt->sess[slot] = nullptr;
            taskwright_session_close(t, nt->trans[slot]);
            nt->trans[slot] = nullptr;
        } else {
            status(t, kStatusFailed);
        }
        drop_partner(nt->trans[slot], nt->sess[slot]);
    } else if (strcmp(fn, "CLOSE") == 0) {
        taskwright_close(t, nt->trans[slot], nt->conn[slot]);
        nt->conn[slot] = nullptr;
    } else {
        PCONN c = strcmp(fn, "CONNECT") == 0 ? taskwright_connect(t, nt->trans[slot], cmd)
                                             : taskwright_p2pconnect(t, nt->trans[slot], cmd);
        if (c) {
            drop_conn(nt->conn[slot]);
            nt->conn[slot] = c;
        }
    }
    return Step::next;
}

// The command stream and the result; the measured value, 0 on failure.
uint32_t run_test(PTRANS t, NatTest* nt) {
    if (t->psess && t->psess->pconn) t->psess->pconn->timer = YB_WAIT_SERVER;
    for (int n = 0;; ++n) {
        // A task daemon told to stop carries out no further command (nor makes a mapping).
        if (tw.taskwright_quit) {
            YB_LOG(1, "Stopping: the NAT test is abandoned");
            return 0;
        }
        if (n == kMaxCommands) {
            YB_LOG(1, "More than %d commands: test abandoned", kMaxCommands);
            return 0;
        }
        tw_reply a;
        int last = 0;
        if (!a.read(t, &last)) {
            YB_LOG(1, "Error reading transaction NAT_CHECK_DETECT");
            return 0;
        }
        if (a.count != 1) {
            YB_LOG(1, "Bad number of arguments (need 1)");
            return 0;
        }
        if (a.types[0] != YB_LIST || !a.values[0]) return 0;
        yb_list* cmd = static_cast<yb_list*>(a.values[0]);
        yb_list_display_with_level(cmd, "Check nat list", 0, 5);
        const char* fn = yb_list_getlprop(cmd, "FUNCTION");
        if (!fn) return 0;
        YB_LOG(1, "FUNCTION %s", fn);
        Step s = execute(t, nt, cmd, fn);
        if (s == Step::fail) return 0;
        if (s == Step::stop || last) break;
    }
    tw_reply r;
    int last = 0;
    if (!r.read(t, &last)) {
        YB_LOG(1, "Error reading transaction NAT_CHECK_DETECT");
        return 0;
    }
    if (r.count != 2 && r.count != 3) {
        YB_LOG(1, "Bad number of arguments (need 2 or 3)");
        return 0;
    }
    if (!r.typed({YB_UINT4, r.types[1]}) && !r.typed({YB_UINT4, r.types[1], r.types[2]})) {
        YB_LOG(1, "Bad type for argument 0: want UINT4");
        return 0;
    }
    if (r.u4(0) != 0 || r.types[1] != YB_UINT4) {
        YB_LOG(1, "My nat type is unknown");
        return 0;
    }
    uint32_t result = r.u4(1);
    YB_LOG(1, "My nat type is %d", static_cast<int>(result));
    return result;
}

// The request list: HOSTID, LOCAL_PORT, then (type test, gateway found) UPNP_NAT_SUPPORT, then
// OPENED_PORT, each placed first.
yb_list* request_list(tw_endpoint* ep, bool upnp) {
    yb_list* l = yb_list_newlist();
    if (!l) return nullptr;
    char text[16];
    snprintf(text, sizeof text, "%u", ep->hostid);
    yb_list_addlprop(l, "HOSTID", text);
    snprintf(text, sizeof text, "%u", tw.localport);
    yb_list_addlprop(l, "LOCAL_PORT", text);
    if (upnp) yb_list_addlprop(l, "UPNP_NAT_SUPPORT", "1");
    if (const char* opened = getpref("OPENED_PORT")) yb_list_addlprop(l, "OPENED_PORT", opened);
    return l;
}

}  // namespace

bool taskwright_nat_type_wanted(uint16_t np, bool gateway, bool opened_port) {
    if (np == 0xFFFF) return false;
    const int t = yb_nat_type_of(static_cast<int16_t>(np));
    // Type 3 (a port-preserving router that resets unsolicited SYNs) is tested again as 1 is;
    // 6 is a type of older profiles that the test replaces.
    const bool behind_router =
        t == YB_NAT_KEEPS_PORTS || t == YB_NAT_NEW_PORTS || t == YB_NAT_KEEPS_PORTS_RESETS;
    return t == 0 || (t == YB_NAT_UPNP && !gateway) || ((behind_router || t == 6) && gateway) ||
           (t == 6 && !opened_port) || (behind_router && opened_port);
}

uint16_t taskwright_check_nat(tw_endpoint* ep, uint16_t np, bool again) {
    const bool opened = getpref("OPENED_PORT") != nullptr;
    if (opened) YB_LOG(3, "Got an open de port");
    // One search serves the whole check: the type test uses the gateway it found (a search
    // that finds none costs its whole listening time, so it is never made twice).
    NAT_INFO* gw = yb_upnpnat_discover();
    const bool gateway = gw != nullptr;
    // Mappings this host could not remove when the gateway was down are removed now.
    if (gw) client_remove_upnp_left(gw);
    if (np == 0xFFFF) {
        if (gw) yb_upnpnat_free(gw);
        return np;
    }
    if (again) YB_LOG(3, "A connector asked for the NAT type to be measured again");
    if (again || taskwright_nat_type_wanted(np, gateway, opened)) {
        uint32_t r = taskwright_check_nat_type(ep, gw);
        gw = nullptr;
        if (r) np = static_cast<uint16_t>((np & 0xFF00) | (r & 0xFF));
    }
    if (gw) yb_upnpnat_free(gw);
    if ((np >> 8) == 0 && !tw.taskwright_quit) {
        uint16_t r = taskwright_check_nat_port(ep);
        if (r) np = static_cast<uint16_t>(np | r);
    }
    return np;
}

namespace {

// How many times the type test runs at most while another host of the home holds the port its
// WAIT maps, or its WAIT meets another's connection: two hosts that start together test
// together, and the one refused (or reached by the other's test) measures again once the other's
// test has let the port go.
constexpr int kTypeRuns = 3;
// How long a refused test waits for the other host's test to let the port go, looking at the
// gateway once a second: a test's WAIT lasts seconds, and its mapping goes at its end.
constexpr int kClashWaitSeconds = YB_WAIT_UPNP * 3;

struct Clash {
    bool clashed = false;
    // The WAIT met another's connection (NatTest::stranger); wait: its TIMEOUT.
    bool stranger = false;
    int wait = 0;
    std::string host;
    int port = 0;
};

uint32_t type_test_once(tw_endpoint* ep, NAT_INFO* gw, Clash* clash);

// Waits until the gateway no longer holds the port for the partner (another host's test has
// ended), within kClashWaitSeconds; false when it still does, or the task daemon stops.
bool port_let_go(NAT_INFO* gw, const Clash& clash) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(kClashWaitSeconds);
    while (gw && !tw.taskwright_quit) {
        if (!yb_upnpnat_getinfo_port_mapping(gw, clash.host.c_str(), clash.port, "TCP"))
            return true;
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    return !tw.taskwright_quit;
}

// After a WAIT that met another's connection: the other test's WAIT, which the server bounds
// alike, began before this one ended, so it has ended within this one's TIMEOUT. False when the
// task daemon stops meanwhile.
bool other_wait_over(const Clash& clash) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(clash.wait);
    while (!tw.taskwright_quit && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    return !tw.taskwright_quit;
}

}  // namespace

uint32_t taskwright_check_nat_type(tw_endpoint* ep, NAT_INFO* gw) {
    YB_LOG(1, "Entering");
    uint32_t result = 0;
    for (int run = 1; run <= kTypeRuns && !tw.taskwright_quit; ++run) {
        Clash clash;
        result = type_test_once(ep, gw, &clash);
        if (!clash.clashed) break;
        result = 0;
        if (run == kTypeRuns) {
            YB_LOG(1, "Another host of the home held or reached the test's port %d in each of "
                      "%d tests: no type measured",
                   clash.port, kTypeRuns);
            break;
        }
        if (clash.stranger && !other_wait_over(clash)) break;
        if (!port_let_go(gw, clash)) {
            YB_LOG(1, "Another host of the home held the test's port %d for %d s: no type "
                      "measured",
                   clash.port, kClashWaitSeconds);
            break;
        }
        YB_LOG(3, "Port %d is free again: the type is measured again", clash.port);
    }
    if (gw) yb_upnpnat_free(gw);
    return result;
}

namespace {

uint32_t type_test_once(tw_endpoint* ep, NAT_INFO* gw, Clash* clash) {
    NatTest nt;
    nt.ep = ep;
    nt.gw = gw;
    nt.type_test = true;
    // The gateway record is the caller's: each run uses it.
    struct GatewayLent {
        NatTest& nt;
        ~GatewayLent() { nt.gw = nullptr; }
    } lent{nt};
    yb_list* req = request_list(ep, nt.gw != nullptr);
    if (!req || !ep->grpd_host) {
        if (req) yb_list_del(req);
        return 0;
    }
    // The test service answers at the group daemon: its certificate must be the group daemon's.
    PSESS psess = yb_session_open(0, ep->grpd_hostid, ep->grpd_host, nullptr,
                                  static_cast<int>(ep->grpd_port), nullptr, nullptr,
                                  kTestSessionOptions);
    if (!psess) {
        YB_LOG(1, "Error openning a conection with the trysthub");
        yb_list_del(req);
        return 0;
    }
    if (psess->pconn) psess->pconn->timer = YB_WAIT_SERVER;
    uint32_t result = 0;
    if (!yb_session_start_service(psess, "serv_nattest")) {
        YB_LOG(1, "Error starting service with the trysthub");
    } else {
        void* v[1] = {req};
        int ty[1] = {YB_LIST};
        PTRANS t = yb_trans_send(psess, "NAT_CHECK_DETECT_TYPE", 1, 1, v, ty, 1);
        if (!t) {
            YB_LOG(1, "Error sending transaction NAT_CHECK_DETECT");
        } else {
            result = run_test(t, &nt);
            nt.release_slots();
            yb_trans_close(t);
        }
    }
    yb_list_del(req);
    yb_session_free(psess);
    yb_free(psess);
    clash->clashed = nt.clashed;
    clash->stranger = nt.stranger;
    clash->wait = nt.clash_wait;
    clash->host = nt.clash_host;
    clash->port = nt.clash_port;
    return result;
}

}  // namespace

uint32_t taskwright_nat_run(PTRANS t, tw_endpoint* ep) {
    NatTest nt;
    nt.ep = ep;
    return run_test(t, &nt);
}

uint16_t taskwright_check_nat_port(tw_endpoint* ep) {
    YB_LOG(1, "Entering");
    if (!ep->grpd_host) return 0;
    yb_list* req = request_list(ep, false);
    if (!req) return 0;
    void* v[1] = {req};
    int ty[1] = {YB_LIST};
    PTRANS t = yb_trans_exec_h(ep->grpd_hostid, ep->grpd_host, static_cast<int>(ep->grpd_port),
                               "serv_nattest", "unused", "unused", "NAT_CHECK_DETECT_PORT", 1, 1,
                               v, ty, 1);
    yb_list_del(req);
    if (!t) {
        YB_LOG(1, "Error sending transaction NAT_CHECK_DETECT");
        return 0;
    }
    uint32_t result = taskwright_nat_run(t, ep);
    yb_trans_close(t);
    return static_cast<uint16_t>(result & 0xFFFF);
}

PSESS taskwright_session_open(PTRANS t, yb_list* cmd) {
    const char* ip = ip_param(cmd);
    int dport = 0, lport = 0;
    if (!ip || !port_param(cmd, "DEST_PORT", &dport) || !port_param(cmd, "LOCAL_PORT", &lport)) {
        failed(t);
        return nullptr;
    }
    // The partner is whatever host the test service names: no host id is expected of it.
    PSESS s = yb_session_open(lport, 0, nullptr, ip, dport, nullptr, nullptr,
                              kPartnerSessionOptions);
    if (!s) {
        failed(t);
        return nullptr;
    }
    if (s->pconn) s->pconn->timer = YB_WAIT_SERVER;
    // Transactions run on the partner session without a service start.
    s->status = SESS_CONNECTED;
    if (!status(t, kStatusDone)) {
        yb_session_free(s);
        yb_free(s);
        return nullptr;
    }
    return s;
}

PTRANS taskwright_exec_trans(PTRANS t, PSESS partner_session, yb_list* cmd) {
    const char* name = yb_list_getlprop(cmd, "TRANS");
    uint64_t version = 0;
    if (!name || !*name || strlen(name) > YB_TRANS_TEXT_MAX ||
        !param(cmd, "VERSION", 0, 65535, &version) || !partner_session) {
        failed(t);
        return nullptr;
    }
    YB_LOG(0, "Trans: %s version %d", name, static_cast<int>(version));
    yb_session_display(partner_session);
    void* v[1] = {cmd};
    int ty[1] = {YB_LIST};
    PTRANS p = yb_trans_send(partner_session, name, static_cast<uint16_t>(version), 1, v, ty, 1);
    if (!p) {
        failed(t);
        return nullptr;
    }
    partner_forward(t, p, 0);
    return p;
}

int taskwright_session_close(PTRANS t, PTRANS partner) {
    int ok = partner_write(partner, "SESSION_CLOSE");
    if (ok)
        ok = partner_forward(t, partner, 0);
    else
        failed(t);
    PSESS s = partner ? partner->psess : nullptr;
    if (partner) yb_trans_free(partner);
    if (s) yb_free(s);
    return ok;
}

PCONN taskwright_wait(PTRANS t, PTRANS partner, yb_list* cmd, bool* stranger) {
    int port = 0, timeout = 0;
    if (!port_param(cmd, "LOCAL_PORT", &port) || !timeout_param(cmd, &timeout) ||
        !partner_write(partner, "CONNECT", "DEST_PORT", port, "TIMEOUT", timeout)) {
        failed(t);
        return nullptr;
    }
    PCONN c = yb_conn_open_passive(0, port, timeout, 0);
    tw_reply a;
    int last = 0;
    const bool read = partner_read(partner, timeout, &a, &last);
    if (stranger && read) {
        // The partner's status: 0 when its connection got through.
        const bool partner_in = a.count >= 1 && a.types[0] == YB_UINT4 && a.values[0] &&
                                a.u4(0) == kStatusDone;
        if (partner_in != (c != nullptr)) {
            *stranger = true;
            if (c) drop_conn(c);
            return nullptr;
        }
    }
    if (!forward(t, read, a, last, c != nullptr)) {
        if (c) drop_conn(c);
        return nullptr;
    }
    return c;
}

int taskwright_close(PTRANS t, PTRANS partner, PCONN conn) {
    int ok = partner_write(partner, "CLOSE");
    drop_conn(conn);
    if (ok)
        partner_forward(t, partner, 0);
    else
        failed(t);
    return 1;
}

PCONN taskwright_connect(PTRANS t, PTRANS partner, yb_list* cmd) {
    const char* ip = ip_param(cmd);
    int dport = 0, lport = 0, timeout = 0;
    if (!ip || !port_param(cmd, "DEST_PORT", &dport) || !port_param(cmd, "LOCAL_PORT", &lport) ||
        !timeout_param(cmd, &timeout) ||
        !partner_write(partner, "WAIT", "LOCAL_PORT", dport, "TIMEOUT", timeout)) {
        failed(t);
        return nullptr;
    }
    // The partner's end: no host id is expected of it.
    PCONN c = nullptr;
    {
        StepBound bound(timeout);
        c = yb_conn_open(lport, 0, nullptr, ip, dport, kConnectOptions);
    }
    partner_forward(t, partner, timeout, c != nullptr);
    return c;
}

PCONN taskwright_p2pconnect(PTRANS t, PTRANS partner, yb_list* cmd) {
    const char* ip = ip_param(cmd);
    int dport = 0, lport = 0;
    if (!ip || !port_param(cmd, "DEST_PORT", &dport) || !port_param(cmd, "LOCAL_PORT", &lport) ||
        !partner_write(partner, "CONNECT", "DEST_PORT", lport, "LOCAL_PORT", dport)) {
        failed(t);
        return nullptr;
    }
    PCONN c = nullptr;
    {
        StepBound bound(kP2pStepSeconds);
        c = yb_conn_p2p_open(lport, 0, ip, dport, 0);
    }
    partner_forward(t, partner, 0, c != nullptr);
    return c;
}

void taskwright_nat_unmap_on_stop(int seconds) {
    WaitMapping& w = wait_mapping();
    std::unique_lock<std::mutex> l(w.lock);
    if (w.phase != WaitMapping::waiting || !w.gw) return;
    // Recorded first: should the removal not end in time, the next visit to the gateway
    // removes it.
    client_note_upnp_left(w.gw->ip, w.host.c_str(), w.port, "TCP", w.me.c_str(), w.port);
    w.phase = WaitMapping::removing;
    std::thread([&w] {
        yb_log_thread_init();
        yb_conn_thread_init();
        YB_LOG(1, "Stopping: removing the port mapping of %d for %s", w.port, w.host.c_str());
        bool unreached = false;
        yb_upnpnat_remove_own_port_mapping(w.gw, w.host.c_str(), w.port, "TCP", w.me.c_str(),
                                           w.port, &unreached);
        if (!unreached) client_remove_upnp_left(w.gw);
        {
            std::lock_guard<std::mutex> g(w.lock);
            w.phase = WaitMapping::none;
            w.gw = nullptr;
        }
        w.removed.notify_all();
        yb_conn_thread_close();
        yb_log_thread_close();
    }).detach();
    if (!w.removed.wait_for(l, std::chrono::seconds(seconds),
                            [&] { return w.phase != WaitMapping::removing; }))
        YB_LOG(1, "The gateway did not answer within %d s: the mapping is left to the record",
               seconds);
}
