// taskwright's NAT-test command loop against a hostile test service: the request goes over a real
// session to a fake service whose answer is a stream of command rows built from the fuzz bytes
// (command lists with any FUNCTION, slot, loopback or malformed addresses, ports and waits, rows
// of other shapes, the last flag anywhere), then a result row of any shape. No address the
// commands name is one a session is opened to, and every port is refused or out of bounds, so
// that no partner is ever reached: the loop's own reading of the service is under test.
//
// The service reads the host's answers to the end, as a test service does (its rows are all
// written first: the host's answers are not what is under test).
//
// Checked: the loop gives the measured value exactly when the commands ended well (END or the
// last flag, before any row it cannot take or any command that must end the test) and the
// result row is a success (status 0 then the value); 0 otherwise; it ends within the rows sent.
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "fuzz_net.h"
#include "fuzz_support.h"
#include "natcheck.h"
#include "yb_list.h"
#include "yb_mem.h"
#include "yb_sess.h"
#include "yb_trans.h"
#include "ybp_net.h"

namespace {

int g_listener = -1, g_port = 0;
std::string g_closed[2];  // two held loopback ports nothing listens on

struct Row {
    enum Kind { Command, TwoValues, NotAList } kind = Command;
    std::map<std::string, std::string> props;
    bool last = false;
};
std::vector<Row> g_rows;
// The result row: its values as (type, number or text).
std::vector<std::pair<int, uint32_t>> g_result;

// A loopback port held for the whole run by a bound socket that never listens: connections to
// it are refused, and no other program can take it while the inputs replay. The hold shares the
// port (SO_REUSEADDR, SO_REUSEPORT), so the loop may still bind it as a local port.
std::string closed_port() {
    int port = 0;
    if (ybp_net_hold_loopback(&port, 1) < 0) abort();
    return std::to_string(port);
}

std::string pick(fz::Input& in, const std::vector<std::string>& choices) {
    return choices[in.byte() % choices.size()];
}

// The rows of the service from the input, and what the loop must give for them.
uint32_t build(fz::Input& in) {
    g_rows.clear();
    g_result.clear();
    static const std::vector<std::string> kFunctions = {
        "END", "WAIT", "SESSION_OPEN", "EXEC_TRANS", "SESSION_CLOSE", "CLOSE", "CONNECT", "P2PCONNECT",
        "end", ""};
    // No address is one the loop would open a session to (that opening retries for a minute
    // when refused): the commands that would reach out end at their parameters or at the
    // missing partner.
    static const std::vector<std::string> kIps = {"127.0.0.256", "", "1.2.3", "::1", "127.0.0.1 ",
                                                  "0x7f.1", "localhost"};
    // The destination and the local port are never the same: a connection to oneself would succeed.
    const std::vector<std::string> dest_ports = {g_closed[0], "0", "65536", "-1", "1x", ""};
    const std::vector<std::string> local_ports = {g_closed[1], "0", "65536", "-1", "1x", ""};
    static const std::vector<std::string> slots = {"0", "1", "2", "3", "4", "-1", "", "x"};
    static const std::vector<std::string> waits = {"1", "0", "301", "", "9999999999999999999999"};
    bool ended = false, failed = false;
    int ended_at = -1;
    const int rows = 1 + in.byte() % 12;
    for (int i = 0; i < rows; ++i) {
        Row r;
        const uint8_t shape = in.byte();
        r.kind = shape % 16 == 0 ? Row::TwoValues : shape % 16 == 1 ? Row::NotAList : Row::Command;
        const uint8_t has = in.byte();
        std::string fn;
        if (has & 1) r.props["FUNCTION"] = fn = pick(in, kFunctions);
        if (has & 2) r.props["CONNECTION_ID"] = pick(in, slots);
        if (has & 4) r.props["DEST_IP"] = pick(in, kIps);
        if (has & 8) r.props["DEST_PORT"] = pick(in, dest_ports);
        if (has & 16) r.props["LOCAL_PORT"] = pick(in, local_ports);
        if (has & 32) r.props["TIMEOUT"] = pick(in, waits);
        if (has & 64) r.props["TRANS"] = in.byte() % 2 ? "PING" : "";
        if (has & 128) r.props["VERSION"] = in.byte() % 2 ? "1" : "x";
        r.last = in.byte() % 8 == 0;
        g_rows.push_back(r);
        if (ended || failed) continue;
        // What the loop does with this row.
        if (r.kind != Row::Command || !(has & 1)) {
            failed = true;
        } else if (fn == "END") {
            ended = true;
            ended_at = i;
        } else if (fn == "SESSION_OPEN" || fn == "EXEC_TRANS" || fn == "SESSION_CLOSE" || fn == "CLOSE" ||
                   fn == "CONNECT" || fn == "P2PCONNECT") {
            // No partner is ever reached: a transaction on a slot's partner always fails the test.
            if (!(has & 2)) failed = true;
            else if (fn == "EXEC_TRANS" && r.props["CONNECTION_ID"].size() == 1 &&
                     r.props["CONNECTION_ID"][0] >= '0' && r.props["CONNECTION_ID"][0] <= '3')
                failed = true;
        }
        if (!failed && !ended && r.last) {
            ended = true;
            ended_at = i;
        }
    }
    // The result row.
    const uint8_t res = in.byte();
    const uint32_t value = in.byte();
    switch (res % 6) {
        case 0:
            g_result = {{YB_UINT4, 0}, {YB_UINT4, value}};
            break;
        case 1:
            g_result = {{YB_UINT4, 0}, {YB_UINT4, value}, {YB_PCHAR, 0}};
            break;
        case 2:
            g_result = {{YB_UINT4, 1}, {YB_UINT4, value}};
            break;
        case 3:
            g_result = {{YB_UINT4, 0}, {YB_PCHAR, 0}};
            break;
        case 4:
            g_result = {{YB_INT4, 0}, {YB_UINT4, value}};
            break;
        default:
            g_result = {{YB_UINT4, 0}};
    }
    // The row after the end is read as the result: a command row there fails the test.
    if (!ended || failed || ended_at != rows - 1) return 0;
    return res % 6 <= 1 ? value : 0;
}

int write_list_row(PTRANS t, const Row& r) {
    yb_list* l = yb_list_newlist();
    if (!l) return 0;
    for (const auto& [name, value] : r.props) yb_list_addlprop(l, name.c_str(), value.c_str());
    uint32_t n = 7;
    void* v[2] = {l, &n};
    int ty[2] = {YB_LIST, YB_UINT4};
    int ok = r.kind == Row::NotAList ? yb_trans_write(t, 1, v + 1, ty + 1, r.last)
                                     : yb_trans_write(t, r.kind == Row::TwoValues ? 2 : 1, v, ty, r.last);
    yb_list_del(l);
    return ok;
}

// Reads (and drops) what the host sends until it closes the session, each wait bounded: a test
// service reads the host's answer to each row, so the host's answers never meet a closed
// connection (whose reset could take the rows and the result not yet read from the host).
void drain(PTRANS t) {
    const int fd = t->psess && t->psess->pconn ? t->psess->pconn->sockfd : -1;
    if (fd < 0) return;
    char buf[4096];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 5000) <= 0) return;
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) return;
    }
}

// The fake test service: every command row, then the result row, then the host's answers are
// read until it closes the session.
int fake_nat_check(PTRANS t, int count, void** values, int* types) {
    yb_trans_args args{count, values, types};
    for (const Row& r : g_rows)
        if (!write_list_row(t, r)) return 0;
    std::vector<void*> v;
    std::vector<int> ty;
    std::vector<uint32_t> numbers(g_result.size());
    for (size_t i = 0; i < g_result.size(); ++i) {
        numbers[i] = g_result[i].second;
        v.push_back(g_result[i].first == YB_PCHAR ? static_cast<void*>(const_cast<char*>("ok")) : &numbers[i]);
        ty.push_back(g_result[i].first);
    }
    if (!yb_trans_write(t, static_cast<int>(v.size()), v.data(), ty.data(), 1)) return 0;
    drain(t);
    return 1;
}

void serve() {
    // The loop's own timers send signals to the process: a wait cut by one goes on.
    int fd;
    do fd = accept4(g_listener, nullptr, nullptr, SOCK_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) return;
    PSESS s = yb_session_open_passive(0, fd, g_port, 5, 0);
    if (!s) return;
    char service[YB_SESS_SERVICE_BUFSZ] = {};
    if (yb_session_provide_service(s, service) && yb_session_final_service_ack(s))
        yb_trans_wait_bounded(
            s, 1, [](const char*, const char*) { return 1; }, 5, 5);
    if (s->pconn) s->pconn->options |= YB_CONN_NO_CLOSE;
    yb_session_free(s);
    yb_free(s);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fz::start_quiet();
    init_conn(31, 41);
    yb_trans_add("NAT_CHECK_DETECT_PORT", 1, fake_nat_check);
    g_listener = fz::loopback_listener(&g_port);
    g_closed[0] = closed_port();
    g_closed[1] = closed_port();
    if (g_closed[0] == g_closed[1]) abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fz::InputScope scope;
    fz::Input in{data, size};
    const uint32_t expected = build(in);
    std::thread server(serve);
    PSESS s = yb_session_open(0, 0, nullptr, "127.0.0.1", g_port, "alice", "unused", 0);
    if (s && yb_session_start_service(s, "serv_nattest")) {
        yb_list* req = yb_list_newlist();
        yb_list_addlprop(req, "HOSTID", "501");
        void* v[1] = {req};
        int ty[1] = {YB_LIST};
        PTRANS t = yb_trans_send(s, "NAT_CHECK_DETECT_PORT", 1, 1, v, ty, 1);
        yb_list_del(req);
        if (t) {
            tw_endpoint ep{};
            const uint32_t got = taskwright_nat_run(t, &ep);
            FZ_CHECK(got == expected);
            yb_trans_close(t);
        }
    }
    if (s) {
        if (s->pconn) s->pconn->options |= YB_CONN_NO_CLOSE;
        yb_session_free(s);
        yb_free(s);
    }
    server.join();
    return 0;
}
