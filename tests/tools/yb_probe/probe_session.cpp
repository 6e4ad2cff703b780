// A scripted client session, for the workers' tests.
//
//   yb_probe trans-session HOST PORT SERVICE --tls SECDIR --peer-hostid N
//     Opens a TLS session to HOST:PORT (the peer's certificate must name N), starts SERVICE
//     ("ready" once acknowledged), then runs tab-separated commands from standard input:
//       send NAME VERSION LAST ARG...   starts a transaction with its first request row
//       write LAST ARG...               one more request row
//       sendfile FILE PIECE             FILE as binary values of PIECE bytes, the last one
//                                       short or empty and marked last
//       read                            one answer row
//       readall                         answer rows up to the last one
//       close                           ends the transaction, keeping the session
//       call NAME VERSION ARG...        send (last), readall, close
//     ARG: u4:N i4:N u2:N i2:N s:TEXT b:HEX (b: is the empty binary value), L:FILE or E:FILE
//     (a list, or the first element of a list, read from a record-list file), L: (an absent
//     list). An answer row is one JSON line, {"last":1,"v":[["i4",0],["s","text"],
//     ["l",{"p":[["K","V"]],"e":[[["K","V"]]]}],["b","hex"]]}; other commands print "ok". A
//     failure prints "error TEXT" and exits 1. The end of the input closes the session.
// YB_PROBE_LEVEL sets the log level (lines go to standard error).
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "probe.h"
#include "probe_net.h"
#include "probe_values.h"
#include "yb_list.h"
#include "yb_log.h"
#include "yb_mem.h"
#include "yb_net.h"
#include "yb_netio.h"
#include "yb_sess.h"
#include "yb_trans.h"
#include "yb_xerror.h"

namespace {

std::vector<std::string> split_tabs(const std::string& line) {
    std::vector<std::string> out(1);
    for (char c : line) {
        if (c == '\t')
            out.emplace_back();
        else
            out.back() += c;
    }
    return out;
}

std::string json_text(const char* s) {
    std::string out = "\"";
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(s ? s : ""); *p; ++p) {
        if (*p == '"' || *p == '\\') {
            out += '\\';
            out += static_cast<char>(*p);
        } else if (*p < 0x20) {
            char buf[8];
            snprintf(buf, sizeof buf, "\\u%04x", *p);
            out += buf;
        } else {
            out += static_cast<char>(*p);
        }
    }
    return out + "\"";
}

std::string json_props(const yb_prop* p) {
    std::string out = "[";
    for (bool first = true; p; p = p->pnext, first = false)
        out += (first ? "" : ",") + ("[" + json_text(p->propnom) + "," + json_text(p->propval) + "]");
    return out + "]";
}

std::string json_value(void* v, int t) {
    if (t < 0)
        return "[\"b\",\"" + probe_hex(static_cast<unsigned char*>(v), static_cast<size_t>(-t)) + "\"]";
    if (t == YB_BIN_EMPTY) return "[\"b\",\"\"]";
    if (t == YB_LIST) {
        if (!v) return "[\"l\",null]";
        const yb_list* l = static_cast<yb_list*>(v);
        std::string out = "[\"l\",{\"p\":" + json_props(l->pprop) + ",\"e\":[";
        for (const yb_elem* e = l->phead; e; e = e->pnext)
            out += (e == l->phead ? "" : ",") + json_props(e->pprop);
        return out + "]}]";
    }
    if (t == YB_ELEM) return v ? "[\"e\"," + json_props(static_cast<yb_elem*>(v)->pprop) + "]" : "[\"e\",null]";
    if (!v) return "[\"?\",null]";
    switch (t) {
        case YB_UINT4:
            return "[\"u4\"," + std::to_string(*static_cast<uint32_t*>(v)) + "]";
        case YB_INT4:
            return "[\"i4\"," + std::to_string(*static_cast<int32_t*>(v)) + "]";
        case YB_UINT2:
            return "[\"u2\"," + std::to_string(*static_cast<uint16_t*>(v)) + "]";
        case YB_INT2:
            return "[\"i2\"," + std::to_string(*static_cast<int16_t*>(v)) + "]";
        case YB_UINT1:
            return "[\"u1\"," + std::to_string(*static_cast<uint8_t*>(v)) + "]";
        case YB_INT1:
            return "[\"i1\"," + std::to_string(*static_cast<int8_t*>(v)) + "]";
        case YB_PCHAR:
            return "[\"s\"," + json_text(static_cast<char*>(v)) + "]";
        default:
            return "[\"t" + std::to_string(t) + "\",null]";
    }
}

// Values of a command's arguments, released with the record: the vectors hold the arrays, the
// owner (made after them, so gone before them) the values.
struct Args {
    std::vector<void*> v;
    std::vector<int> t;
    yb_trans_args owned;
    void add(void* value, int type) {
        v.push_back(value);
        t.push_back(type);
        owned.count = static_cast<int>(v.size());
        owned.values = v.data();
        owned.types = t.data();
    }
};

bool make_arg(const std::string& a, Args* out) {
    void* v = nullptr;
    int t = 0;
    if (a == "b:") {
        t = YB_BIN_EMPTY;
    } else if (a == "L:") {
        t = YB_LIST;
    } else if (a.rfind("L:", 0) == 0 || a.rfind("E:", 0) == 0) {
        PLIST l = yb_list_newlist();
        if (!l || !yb_list_read(a.c_str() + 2, l)) {
            if (l) yb_list_del(l);
            return false;
        }
        if (a[0] == 'L') {
            v = l;
            t = YB_LIST;
        } else {
            PELEM e = l->phead;
            if (!e) {
                yb_list_del(l);
                return false;
            }
            yb_list_removelem(l, e);
            yb_list_del(l);
            v = e;
            t = YB_ELEM;
        }
    } else if (!probe_make_value(a, &v, &t)) {
        return false;
    }
    out->add(v, t);
    return true;
}

bool make_args(const std::vector<std::string>& w, size_t first, Args* out) {
    for (size_t i = first; i < w.size(); ++i)
        if (!make_arg(w[i], out)) return false;
    return true;
}

// One answer row as a JSON line; false when it cannot be read. *last: it was the last row.
bool read_row(PTRANS t, bool* last) {
    void* v[64] = {};
    int ty[64] = {};
    yb_trans_args row{0, v, ty};
    int l = 0;
    if (!yb_trans_read(t, &row.count, v, ty, 64, &l)) return false;
    std::string line = "{\"last\":" + std::to_string(l ? 1 : 0) + ",\"v\":[";
    for (int i = 0; i < row.count; ++i) line += (i ? "," : "") + json_value(v[i], ty[i]);
    printf("%s]}\n", line.c_str());
    fflush(stdout);
    *last = l != 0;
    return true;
}

bool send_file(PTRANS t, const std::string& file, long piece) {
    if (piece <= 0 || piece > YB_NETIO_VALUE_MAX) return false;
    int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    std::vector<unsigned char> buf(static_cast<size_t>(piece));
    bool ok = true;
    for (;;) {
        size_t got = 0;
        while (got < buf.size()) {
            ssize_t r = read(fd, buf.data() + got, buf.size() - got);
            if (r <= 0) break;
            got += static_cast<size_t>(r);
        }
        bool last = got < buf.size();
        void* v[1] = {got ? buf.data() : nullptr};
        int ty[1] = {got ? -static_cast<int>(got) : YB_BIN_EMPTY};
        if (!yb_trans_write(t, 1, v, ty, last)) {
            ok = false;
            break;
        }
        if (last) break;
    }
    close(fd);
    return ok;
}

int fail(const std::string& text) {
    printf("error %s\n", text.c_str());
    fflush(stdout);
    return PROBE_FAILED;
}

}  // namespace

PROBE_COMMAND_NAMED(trans_session, "trans-session",
                    "HOST PORT SERVICE --tls SECDIR --peer-hostid N") {
    if (argc != 8 || strcmp(argv[4], "--tls") != 0 || strcmp(argv[6], "--peer-hostid") != 0)
        return probe_usage("trans-session");
    const std::string secdir = argv[5];
    const uint32_t peer_id = static_cast<uint32_t>(strtoul(argv[7], nullptr, 10));
    const char* level = getenv("YB_PROBE_LEVEL");
    yb_log_init(".", "trans_session", level ? atoi(level) : 1, 0);
    init_xerror();
    if (!probe_init_network(secdir, probe_cert_hostid(secdir), 0)) return fail("network start");
    PSESS s = yb_session_open(0, peer_id, nullptr, argv[1], atoi(argv[2]), nullptr, nullptr,
                              YB_CONN_SSL);
    if (!s) return fail("cannot open the session");
    struct Release {
        PSESS s;
        ~Release() {
            yb_session_free(s);
            yb_free(s);
        }
    } release{s};
    if (!yb_session_start_service(s, argv[3])) return fail("service refused");
    printf("ready\n");
    fflush(stdout);
    PTRANS t = nullptr;
    std::string line;
    while (std::getline(std::cin, line)) {
        if (line.empty()) continue;
        std::vector<std::string> w = split_tabs(line);
        const std::string& cmd = w[0];
        if (cmd == "send" || cmd == "call") {
            const size_t first = cmd == "send" ? 4 : 3;
            Args a;
            if (w.size() < first || !make_args(w, first, &a)) return fail("bad command: " + line);
            const int last = cmd == "send" ? atoi(w[3].c_str()) : 1;
            if (t) yb_trans_close(t);
            t = yb_trans_send(s, w[1].c_str(), static_cast<uint16_t>(atoi(w[2].c_str())),
                              static_cast<int>(a.v.size()), a.v.data(), a.t.data(), last);
            if (!t) return fail("cannot send " + w[1]);
            if (cmd == "call") {
                bool l = false;
                while (!l)
                    if (!read_row(t, &l)) return fail("read failed");
                yb_trans_close(t);
                t = nullptr;
            } else {
                printf("ok\n");
            }
        } else if (cmd == "write") {
            Args a;
            if (!t || w.size() < 2 || !make_args(w, 2, &a)) return fail("bad command: " + line);
            if (!yb_trans_write(t, static_cast<int>(a.v.size()), a.v.data(), a.t.data(),
                                atoi(w[1].c_str())))
                return fail("write failed");
            printf("ok\n");
        } else if (cmd == "sendfile") {
            if (!t || w.size() != 3) return fail("bad command: " + line);
            if (!send_file(t, w[1], atol(w[2].c_str()))) return fail("sendfile failed");
            printf("ok\n");
        } else if (cmd == "read" || cmd == "readall") {
            if (!t) return fail("no transaction");
            bool l = false;
            do {
                if (!read_row(t, &l)) return fail("read failed");
            } while (cmd == "readall" && !l);
        } else if (cmd == "close") {
            if (t) yb_trans_close(t);
            t = nullptr;
            printf("ok\n");
        } else {
            return fail("unknown command " + cmd);
        }
        fflush(stdout);
    }
    if (t) yb_trans_close(t);
    yb_session_close_service(s);
    return PROBE_OK;
}
