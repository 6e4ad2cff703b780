// The group role's NAT test service "serv_nattest", served by a child of the group role.
//
// NAT_CHECK_DETECT_TYPE and NAT_CHECK_DETECT_PORT (one list: LOCAL_PORT, HOSTID, ...) are
// answered by a script of command lists, one list per intermediate answer, each followed by
// the host's status answer; then {FUNCTION END} and the result (u4 0, u4 r, s), r being the
// host setting NATTEST_TYPE or NATTEST_PORT when set; else the port test gives 0x0100 and the
// type test measures what a peer meets (see nat_check: 1, 2, 3, 4 or 8) from the port the
// partner saw the host's session come from and from the WAIT step, where the partner connects
// unasked to that port; a successful test also updates the host's NP (type into the low byte, port
// OR-ed in), as the group daemon then hands it out. A WAIT, CONNECT or P2PCONNECT that the
// host's router turns away is a finding, not a failure of the test.
// The script is the host setting NATTEST_SCRIPT (a file of lines NAME=VALUE,... in which
// {PARTNER_IP}, {PARTNER_PORT}, {LISTEN_PORT}, {LOCAL_PORT} and {FREE_PORT} are replaced, each
// {FREE_PORT} by a new port that the stand-in holds for the test without listening on it; the
// row property _LAST=1 sends the row with the last flag and ends the script after the host's
// answer, _NOANSWER=1 expects no answer, and a row RESULT=A:B makes the result (u4 A, u4 B,
// s)), else the default script on slot 0: SESSION_OPEN from LOCAL_PORT to the partner,
// EXEC_TRANS NAT_PARTNER 1, WAIT on LOCAL_PORT, CONNECT, P2PCONNECT (each followed by CLOSE),
// SESSION_CLOSE, END.
//
// The partner is a thread of this process on free loopback ports: it serves NAT_PARTNER on a
// session without a service start and does its side of each further row the host writes on
// that transaction (CONNECT: connect to the host's observed address, or a simultaneous open
// when it names a LOCAL_PORT; WAIT: accept; CLOSE: close; SESSION_CLOSE: end), answering each
// (u4 0 or 5, s), the last one after SESSION_CLOSE. Every wait of the partner is bounded.
//
// For the tests, the requests table also records each answer the host sends on the test
// transaction (NATTEST_ANSWER, NATTEST_ANSWER_LAST with the last flag) and the partner's end
// (NATTEST_PARTNER: s "SESSION_CLOSE" or "dropped", u4 connections the host closed, u4
// connections still open when the session ended).
#include "nattest.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include "ybp_net.h"
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "answer.h"
#include "db.h"
#include "standin.h"
#include "yb_conn.h"
#include "yb_list.h"
#include "yb_log.h"
#include "yb_mem.h"
#include "yb_nat_type.h"
#include "yb_net.h"
#include "yb_sess.h"
#include "yb_ssl.h"
#include "yb_trans.h"

namespace {

using List = StandinList;
constexpr int kPartnerWaitSeconds = 20;
constexpr int kMaxRows = 64;

// A listening loopback socket on a free port (or the port given); -1 on failure.
int listen_on(int* port) {
    return standin_listen_loopback(port);
}

// The ports of the script's {FREE_PORT}s, each held until the test ends by a bound socket that
// never listens: connections to them are refused and no other program (another test) can take
// one meanwhile, while the host and the partner may still bind them to listen or connect from.
class HeldPorts {
public:
    HeldPorts() = default;
    HeldPorts(const HeldPorts&) = delete;
    HeldPorts& operator=(const HeldPorts&) = delete;
    ~HeldPorts() {
        for (int fd : fds_) close(fd);
    }
    // A new held port; 0 when none can be had.
    int take() {
        int port = 0;
        // Shared, so that a program told to use the port can still bind it beside the hold.
        int fd = ybp_net_hold_loopback(&port, 1);
        if (fd < 0) return 0;
        fds_.push_back(fd);
        return port;
    }

private:
    std::vector<int> fds_;
};

// Accepts one connection within the time given; -1 on time-out or failure.
int accept_within(int lfd, int seconds) {
    pollfd p{lfd, POLLIN, 0};
    if (poll(&p, 1, seconds * 1000) != 1) return -1;
    return ybp_net_accept(lfd, nullptr, nullptr);
}

int number(yb_list* l, const char* name, int fallback) {
    int64_t v = 0;
    return parse_i64(yb_list_getlprop(l, name), &v) ? static_cast<int>(v) : fallback;
}

struct Partner {
    int session_fd = -1;  // listening socket of the partner session
    int session_port = 0;
    int listen_fd = -1;  // listening socket for the host's CONNECT
    int listen_port = 0;
    std::string host_ip;  // the host's observed address
    uint32_t host = 0;
    uint32_t closed = 0;  // connections closed on the host's CLOSE
    std::atomic<bool> ok{true};
    // The public port that the partner saw the host's session come from (0: no session).
    std::atomic<int> seen_port{0};
    // A connection of the partner to the host that did not get through was answered by a reset
    // (else it went unanswered).
    std::atomic<bool> reset_seen{false};
};

// Whether a plain connection to ip:port is refused (a reset comes back) within the time given.
bool refused_within(const std::string& ip, int port, int ms) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    if (inet_pton(AF_INET, ip.c_str(), &a.sin_addr) != 1) return false;
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    bool refused = false;
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        if (errno == ECONNREFUSED) {
            refused = true;
        } else if (errno == EINPROGRESS) {
            pollfd p{fd, POLLOUT, 0};
            int err = 0;
            socklen_t len = sizeof err;
            refused = poll(&p, 1, ms) == 1 &&
                      getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == ECONNREFUSED;
        }
    }
    close(fd);
    return refused;
}

// The port of the far end of a connected socket; 0 when unknown.
int peer_port(int fd) {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0 || a.sin_family != AF_INET)
        return 0;
    return ntohs(a.sin_port);
}

// One answer row of the partner: (u4 status, text), last or not.
bool partner_answer(PSESS s, uint32_t status, const char* text, int last) {
    void* v[2] = {&status, const_cast<char*>(text)};
    int ty[2] = {YB_UINT4, YB_PCHAR};
    s->status = SESS_USED;
    return yb_session_write_args(s, 2, v, ty, last) != 0;
}

void drop_conn(PCONN& c, bool passive) {
    if (!c) return;
    if (passive)
        yb_conn_close_passive(c);
    else
        yb_conn_close(c);
    yb_conn_free(c);
    c = nullptr;
}

// The partner's side of one row; its status.
uint32_t partner_step(Partner* p, yb_list* row, PCONN* conn) {
    const char* fn = yb_list_getlprop(row, "FUNCTION");
    const std::string f = fn ? fn : "";
    const int timeout = number(row, "TIMEOUT", 10);
    // Every connect of the partner ends by the row's time-out: behind a router that drops
    // packets the connection layer's own limits would reach minutes.
    yb_conn_set_open_until(yb_conn_now_ms() + static_cast<uint64_t>(timeout) * 1000);
    struct Unbound {
        ~Unbound() { yb_conn_set_open_until(0); }
    } unbound;
    if (f == "CONNECT" && yb_list_getlprop(row, "LOCAL_PORT")) {
        // Simultaneous open from our port to the host's.
        *conn = yb_conn_p2p_open(number(row, "LOCAL_PORT", 0), 0, p->host_ip.c_str(),
                                 number(row, "DEST_PORT", 0), 0);
        return *conn ? 0 : 5;
    }
    if (f == "CONNECT") {
        // The host listens once it has written this row: try again until the time-out.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(timeout);
        while (!*conn && std::chrono::steady_clock::now() < end) {
            *conn = yb_conn_open(0, 0, nullptr, p->host_ip.c_str(), number(row, "DEST_PORT", 0), 0);
            if (!*conn) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        // Nothing got through: how the host's router turned an unsolicited connection away
        // (a reset, or silence) is part of what the test measures.
        if (!*conn && refused_within(p->host_ip, number(row, "DEST_PORT", 0), 2000))
            p->reset_seen = true;
        return *conn ? 0 : 5;
    }
    if (f == "WAIT") {
        int port = number(row, "LOCAL_PORT", 0);
        int lfd = port == p->listen_port ? p->listen_fd : listen_on(&port);
        int fd = lfd < 0 ? -1 : accept_within(lfd, timeout);
        if (lfd >= 0 && lfd != p->listen_fd) close(lfd);
        if (fd < 0) return 5;
        *conn = yb_conn_open_passive(fd, 0, timeout, YB_CONN_SSL | YB_CONN_SSL_SERVER);
        return *conn ? 0 : 5;
    }
    if (f == "CLOSE") {
        if (*conn) ++p->closed;
        drop_conn(*conn, true);
        return 0;
    }
    YB_LOG(3, "Partner: function %s unknown", f.c_str());
    return 5;
}

void partner_run(Partner* p) {
    int fd = accept_within(p->session_fd, kPartnerWaitSeconds);
    if (fd < 0) {
        p->ok = false;
        return;
    }
    p->seen_port = peer_port(fd);
    PSESS s =
        yb_session_open_passive(0, fd, 0, kPartnerWaitSeconds, YB_CONN_SSL | YB_CONN_SSL_SERVER);
    if (!s) {
        p->ok = false;
        return;
    }
    s->pconn->timer = kPartnerWaitSeconds;
    // Transactions run on this session without a service start.
    s->status = SESS_CONNECTED;
    char *user = nullptr, *pass = nullptr, *name = nullptr;
    uint16_t version = 0;
    void* v[YB_TRANS_MAX_ARGS] = {};
    int ty[YB_TRANS_MAX_ARGS] = {};
    int last = 0;
    PCONN conn = nullptr;
    bool good = false;
    {
        yb_trans_args request{0, v, ty};
        good = yb_trans_wait_trans(s, &user, &pass, &name, &version, &request.count, v, ty,
                                   YB_TRANS_MAX_ARGS, &last) &&
               name && strcmp(name, "NAT_PARTNER") == 0;
    }
    if (user) yb_free(user);
    if (pass) yb_free(pass);
    if (name) yb_free(name);
    good = good && partner_answer(s, 0, "Partner ready", 0);
    const char* end = "dropped";
    for (int rows = 0; good && rows < kMaxRows; ++rows) {
        s->status = SESS_USED;
        // The slots are used again for each row; the owner frees the row's values.
        yb_trans_args args{0, v, ty};
        if (!yb_session_read_args(s, &args.count, v, ty, YB_TRANS_MAX_ARGS, &last, nullptr)) {
            good = false;
            break;
        }
        yb_list* row = args.count == 1 && ty[0] == YB_LIST ? static_cast<yb_list*>(v[0]) : nullptr;
        const char* fn = row ? yb_list_getlprop(row, "FUNCTION") : nullptr;
        if (fn && strcmp(fn, "SESSION_CLOSE") == 0) {
            partner_answer(s, 0, "Partner session closed", 1);
            end = "SESSION_CLOSE";
            break;
        }
        uint32_t status = row ? partner_step(p, row, &conn) : 5;
        good = partner_answer(s, status, status ? "Partner step failed" : "Partner step done", 0);
    }
    if (!good) p->ok = false;
    uint32_t open_left = conn ? 1 : 0;
    void* rv[3] = {const_cast<char*>(end), &p->closed, &open_left};
    int rt[3] = {YB_PCHAR, YB_UINT4, YB_UINT4};
    db_record_request("NATTEST_PARTNER", p->host, 3, rv, rt);
    drop_conn(conn, false);
    s->status = SESS_CONNECTED;
    yb_session_free(s);
    yb_free(s);
}

void partner_thread(Partner* p) {
    partner_run(p);
    yb_conn_thread_close();
    yb_ssl_thread_close();
}

std::string replace_all(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// The script's rows, their placeholders filled.
std::vector<std::string> script_rows(uint32_t host, const Partner& p, int local_port,
                                     HeldPorts& held) {
    std::vector<std::string> rows;
    const std::string file = db_host_setting(host, "NATTEST_SCRIPT");
    if (!file.empty()) {
        std::ifstream in(file);
        std::string line;
        while (std::getline(in, line))
            if (!line.empty() && line[0] != '#') rows.push_back(line);
    } else {
        rows = {
            "FUNCTION=SESSION_OPEN,CONNECTION_ID=0,DEST_IP={PARTNER_IP},DEST_PORT={PARTNER_PORT},"
            "LOCAL_PORT={LOCAL_PORT}",
            "FUNCTION=EXEC_TRANS,CONNECTION_ID=0,TRANS=NAT_PARTNER,VERSION=1",
            // The partner connects to the port the host opened its session from, which is the
            // port its gateway maps when it has one.
            "FUNCTION=WAIT,LOCAL_PORT={LOCAL_PORT},TIMEOUT=5",
            "FUNCTION=CLOSE,CONNECTION_ID=0",
            "FUNCTION=CONNECT,CONNECTION_ID=0,DEST_IP={PARTNER_IP},DEST_PORT={LISTEN_PORT},"
            "LOCAL_PORT={FREE_PORT},TIMEOUT=10",
            "FUNCTION=CLOSE,CONNECTION_ID=0",
            "FUNCTION=P2PCONNECT,CONNECTION_ID=0,DEST_IP={PARTNER_IP},DEST_PORT={FREE_PORT},"
            "LOCAL_PORT={FREE_PORT}",
            "FUNCTION=CLOSE,CONNECTION_ID=0",
            "FUNCTION=SESSION_CLOSE,CONNECTION_ID=0",
            "FUNCTION=END"};
    }
    // The partner's address as the host reaches it: the host setting NATTEST_PARTNER_IP (a
    // test puts the stand-in behind an address of its own), else the loopback.
    std::string partner_ip = db_host_setting(host, "NATTEST_PARTNER_IP");
    if (partner_ip.empty()) partner_ip = "127.0.0.1";
    for (std::string& r : rows) {
        r = replace_all(r, "{PARTNER_IP}", partner_ip);
        r = replace_all(r, "{PARTNER_PORT}", dec(p.session_port));
        r = replace_all(r, "{LISTEN_PORT}", dec(p.listen_port));
        r = replace_all(r, "{LOCAL_PORT}", dec(local_port));
        for (size_t at = r.find("{FREE_PORT}"); at != std::string::npos; at = r.find("{FREE_PORT}"))
            r.replace(at, 11, dec(held.take()));
    }
    return rows;
}

// A command list from a row NAME=VALUE,...; null when malformed.
yb_list* row_list(const std::string& row) {
    List l(yb_list_newlist());
    if (!l) return nullptr;
    size_t start = 0;
    while (start < row.size()) {
        size_t comma = row.find(',', start);
        std::string part = row.substr(start, comma == std::string::npos ? comma : comma - start);
        size_t eq = part.find('=');
        if (eq == std::string::npos || eq == 0) return nullptr;
        yb_list_addlprop(l.get(), part.substr(0, eq).c_str(), part.substr(eq + 1).c_str());
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return l.release();
}

int nat_check(PTRANS t, int count, void** values, int* types, uint32_t cert, const char* setting) {
    yb_trans_args args{count, values, types};
    yb_list* req = arg_list(count, values, types, 0);
    uint32_t host = 0;
    int64_t local_port = 0;
    bool ok = count == 1 && req && parse_u32(yb_list_getlprop(req, "HOSTID"), &host) &&
              parse_i64(yb_list_getlprop(req, "LOCAL_PORT"), &local_port);
    const char* upnp = req ? yb_list_getlprop(req, "UPNP_NAT_SUPPORT") : nullptr;
    const bool gateway = upnp && strcmp(upnp, "1") == 0;
    if (!ok) return Answer().u4(TRANS_ERROR).u4(0).s("HOSTID and LOCAL_PORT are required").send(t);
    if (host != cert)
        return Answer()
            .u4(TRANS_ERROR)
            .u4(0)
            .s("The host id is not the one of the certificate")
            .send(t);

    Partner p;
    char* obs = nullptr;
    uint32_t obs_port = 0;
    yb_trans_get_inaddr(t, &obs, &obs_port);
    p.host_ip = obs ? obs : "127.0.0.1";
    if (obs) yb_free(obs);
    p.session_fd = listen_on(&p.session_port);
    p.listen_fd = listen_on(&p.listen_port);
    if (p.session_fd < 0 || p.listen_fd < 0) {
        if (p.session_fd >= 0) close(p.session_fd);
        if (p.listen_fd >= 0) close(p.listen_fd);
        return Answer().u4(TRANS_ERROR).u4(0).s("No partner").send(t);
    }
    p.host = host;
    std::thread partner(partner_thread, &p);
    bool good = true;
    int64_t result_code = -1, result_value = 0;
    HeldPorts held;  // released after the partner has ended
    // The WAIT step's outcome: -1 none in the script, else its status.
    int64_t wait_status = -1;
    for (const std::string& r : script_rows(host, p, static_cast<int>(local_port), held)) {
        if (r.rfind("RESULT=", 0) == 0) {
            size_t colon = r.find(':');
            if (colon != std::string::npos) {
                parse_i64(r.substr(7, colon - 7).c_str(), &result_code);
                parse_i64(r.substr(colon + 1).c_str(), &result_value);
            }
            continue;
        }
        List cmd(row_list(r));
        if (!cmd) continue;
        const char* flag = yb_list_getlprop(cmd.get(), "_LAST");
        const bool last_row = flag && strcmp(flag, "1") == 0;
        flag = yb_list_getlprop(cmd.get(), "_NOANSWER");
        const bool no_answer = flag && strcmp(flag, "1") == 0;
        for (const char* meta : {"_LAST", "_NOANSWER"})
            if (yb_list_getlprop(cmd.get(), meta)) yb_list_dellprop(cmd.get(), meta, nullptr);
        void* v[1] = {cmd.get()};
        int ty[1] = {YB_LIST};
        if (!yb_trans_write(t, 1, v, ty, last_row ? 1 : 0)) {
            good = false;
            break;
        }
        const char* fn = yb_list_getlprop(cmd.get(), "FUNCTION");
        if (fn && strcmp(fn, "END") == 0) break;
        if (no_answer) continue;
        // The host's status answer (its own, or the partner's forwarded).
        yb_trans_args answer;
        int last = 0;
        if (!answer.read(t, &last)) {
            good = false;
            break;
        }
        uint32_t status = 0;
        const bool answered = arg_u4(answer.count, answer.values, answer.types, 0, &status);
        // A connection that the host's router rightly turns away is a finding of the test, not
        // its failure; the steps that carry the test itself must succeed.
        const std::string f = fn ? fn : "";
        const bool probe = f == "WAIT" || f == "CONNECT" || f == "P2PCONNECT";
        if (f == "WAIT") wait_status = answered ? status : 5;
        if (!answered || (status != 0 && !probe)) good = false;
        db_record_request(last ? "NATTEST_ANSWER_LAST" : "NATTEST_ANSWER", host, answer.count,
                          answer.values, answer.types);
        YB_LOG(5, "NAT test row %s: status %u", fn ? fn : "?", status);
        if (last_row) break;
    }
    partner.join();
    close(p.session_fd);
    close(p.listen_fd);
    // Without a configured value the type is measured. The host opened the partner session from
    // LOCAL_PORT, and the partner then connected to that port unasked (WAIT):
    // - it got through: the host is reachable, through its gateway's mapping (8, bit 0x08) when
    //   it has one, else directly (4, bit 0x04);
    // - the router kept the port (or there is none): simultaneous opens can meet; its router
    //   drops unsolicited packets (1) or answers them with a reset (3), which kills the early
    //   SYN of a peer behind a router that resets too;
    // - it picked another port: not reachable at all (2).
    // A script without WAIT measures the port only: kept 1, else 8 with a gateway, 2 without.
    // The port test's measured value is a port behaviour, the profile's high byte: OR-ed into
    // the profile, a 1 would change the NAT type.
    const bool type_test = strcmp(setting, "NATTEST_TYPE") == 0;
    int64_t r = type_test ? YB_NAT_KEEPS_PORTS : 0x0100;
    const std::string configured = db_host_setting(host, setting);
    if (!configured.empty()) {
        parse_i64(configured.c_str(), &r);
    } else if (type_test && p.seen_port != 0) {
        const bool kept = p.seen_port == local_port;
        if (wait_status == 0)
            r = gateway ? YB_NAT_UPNP : YB_NAT_OPEN;
        else if (wait_status > 0)
            r = kept ? (p.reset_seen ? YB_NAT_KEEPS_PORTS_RESETS : YB_NAT_KEEPS_PORTS)
                     : YB_NAT_NEW_PORTS;
        else
            r = kept ? YB_NAT_KEEPS_PORTS : (gateway ? YB_NAT_UPNP : YB_NAT_NEW_PORTS);
        YB_LOG(5, "NAT test of host %u: local port %d seen as %d, waited %s, reset %s: type %d",
               host, static_cast<int>(local_port), p.seen_port.load(),
               wait_status < 0 ? "never" : wait_status == 0 ? "reached" : "not reached",
               p.reset_seen ? "yes" : "no", static_cast<int>(r));
    }
    if (result_code >= 0)
        return Answer()
            .u4(static_cast<uint32_t>(result_code))
            .u4(static_cast<uint32_t>(result_value))
            .s("NAT test result set by the script")
            .send(t);
    if (!good || !p.ok) return Answer().u4(TRANS_ERROR).u4(0).s("The NAT test failed").send(t);
    // The host's NAT profile as the group daemon hands it out from now on: a type replaces the
    // low byte, a port behaviour is OR-ed in.
    if (r != 0) {
        int64_t np = 0xFFFF;
        parse_i64(db_host_setting(host, "NP").c_str(), &np);
        np = type_test ? ((np & 0xFF00) | (r & 0xFF)) : (np | r);
        db_exec("INSERT OR REPLACE INTO host_settings(host, name, value) VALUES(?, 'NP', ?)",
                {static_cast<int64_t>(host), dec(np & 0xFFFF)});
    }
    return Answer().u4(TRANS_OK).u4(static_cast<uint32_t>(r)).s("NAT test done").send(t);
}

int detect_type(PTRANS t, int count, void** values, int* types, uint32_t cert) {
    return nat_check(t, count, values, types, cert, "NATTEST_TYPE");
}

int detect_port(PTRANS t, int count, void** values, int* types, uint32_t cert) {
    return nat_check(t, count, values, types, cert, "NATTEST_PORT");
}

}  // namespace

void nattest_register(void) {
    standin_add("NAT_CHECK_DETECT_TYPE", detect_type);
    standin_add("NAT_CHECK_DETECT_PORT", detect_port);
}
