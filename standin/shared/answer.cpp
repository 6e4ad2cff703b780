// Registration of the roles' handlers and the answer rows they send.
#include "answer.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include "db.h"
#include "yb_log.h"

namespace {

std::mutex g_table_mutex;
std::map<std::string, standin_handler>& table() {
    static std::map<std::string, standin_handler> t;
    return t;
}
// Transactions served to hosts only: a session without a certificate is refused them.
std::set<std::string>& host_only() {
    static std::set<std::string> t;
    return t;
}

// Transactions whose request is followed by one more row from the client.
std::set<std::string>& with_block() {
    static std::set<std::string> t;
    return t;
}

thread_local const yb_trans_args* t_further = nullptr;

// A scripted answer that waits for the handler's data rows (reply ... ROWS=k): sent once the
// handler has sent k of them.
struct RowsScript {
    bool armed = false;
    int rows = 0;
    std::string vals;
};
thread_local RowsScript t_rows_script;

// The further row of the request being handled, released with the scope: the arrays hold the
// slots, the owner (made after them, so gone before them) the values read into them.
struct FurtherRow {
    void* values[YB_TRANS_MAX_ARGS] = {};
    int types[YB_TRANS_MAX_ARGS] = {};
    yb_trans_args row{0, values, types};
    FurtherRow() = default;
    FurtherRow(const FurtherRow&) = delete;
    FurtherRow& operator=(const FurtherRow&) = delete;
    ~FurtherRow() { t_further = nullptr; }
};

// The longest hold a scripted delay gets, so that a typing slip cannot park a session.
constexpr int kMaxDelayMs = 120000;

// Sends a scripted answer (one "TYPE:VALUE" a line); false when a value cannot be sent as
// scripted (the client then gets an error row).
bool send_scripted(PTRANS ptrans, const std::string& vals) {
    Answer a;
    std::vector<StandinList> lists;
    std::istringstream in(vals);
    std::string v;
    while (std::getline(in, v)) {
        std::string type = v.substr(0, v.find(':'));
        std::string text = v.size() > type.size() ? v.substr(type.size() + 1) : "";
        int64_t n = 0;
        if (type == "s") {
            a.s(text);
        } else if (type == "l" && text.size() > 1 && text[0] == '@') {
            StandinList l(yb_list_newlist());
            if (!l || !yb_list_read(text.c_str() + 1, l.get(), 0)) return false;
            a.list(l.get());
            lists.push_back(std::move(l));
        } else if (parse_i64(text.c_str(), &n) && type == "i4") {
            a.i4(static_cast<int32_t>(n));
        } else if (parse_i64(text.c_str(), &n) && type == "u4") {
            a.u4(static_cast<uint32_t>(n));
        } else if (parse_i64(text.c_str(), &n) && type == "i2") {
            a.i2(static_cast<int16_t>(n));
        } else {
            return false;
        }
    }
    return a.send(ptrans) != 0;
}

// A scripted answer: "none" ends the session without an answer (the client's null row).
int send_scripted_or_close(PTRANS ptrans, const std::string& scripted) {
    if (scripted == "none") return 0;
    if (send_scripted(ptrans, scripted)) return 1;
    return _yb_trans_senderror(ptrans, TRANS_ERROR, "Scripted answer not sendable");
}

// The request's values pass on to the handler, so the roads that answer without it free them
// by hand.
int dispatch(PTRANS ptrans, int count, void** values, int* types) {
    standin_handler handler = nullptr;
    bool block = false;
    {
        std::lock_guard<std::mutex> lock(g_table_mutex);
        auto it = table().find(ptrans->trans_name ? ptrans->trans_name : "");
        if (it != table().end()) handler = it->second;
        block = with_block().count(ptrans->trans_name ? ptrans->trans_name : "") > 0;
    }
    if (!handler) {
        yb_trans_free_args(count, values, types);
        return _yb_trans_senderror(ptrans, TRANS_UNKNOWN, "Unknown transac");
    }
    FurtherRow further;
    if (block) {
        int last = 0, overflow = 0;
        yb_trans_args& r = further.row;
        if (!yb_session_read_args(ptrans->psess, &r.count, r.values, r.types, YB_TRANS_MAX_ARGS,
                                  &last, &overflow)) {
            r.free();
            yb_trans_free_args(count, values, types);
            YB_LOG(1, "Can't read the block of %s", ptrans->trans_name);
            // A row too long was read to its end; any other failure leaves the stream unusable.
            if (!overflow) return 0;
            return Answer().i4(TRANS_ERROR).s("Too many values in the block").send(ptrans);
        }
        t_further = &further.row;
    }
    const uint32_t cert = standin_peer_hostid(ptrans);
    // A session without a certificate passed the login check: its user is the request's.
    const char* user = cert ? nullptr : ptrans->user;
    const char* service = ptrans->psess ? ptrans->psess->service : nullptr;
    // A password is never recorded: the password argument of VALIDATE_PASSWORD and any text
    // equal to the session's password are written as "*".
    static char kMasked[] = "*";
    std::vector<void*> shown(values, values + count);
    const bool validate = strcmp(ptrans->trans_name, "VALIDATE_PASSWORD") == 0;
    for (int i = 0; i < count; ++i) {
        if (types[i] != YB_PCHAR || !values[i]) continue;
        if ((validate && i == 1) ||
            (ptrans->passwd && *ptrans->passwd && strcmp(ptrans->passwd, "unused") != 0 &&
             strcmp(static_cast<const char*>(values[i]), ptrans->passwd) == 0))
            shown[i] = kMasked;
    }
    std::vector<int> shown_types(types, types + count);
    for (int i = 0; i < further.row.count; ++i) {
        shown.push_back(further.row.values[i]);
        shown_types.push_back(further.row.types[i]);
    }
    db_record_request(ptrans->trans_name, cert, static_cast<int>(shown.size()), shown.data(),
                      shown_types.data(), service, user);
    bool hosts_only;
    {
        std::lock_guard<std::mutex> lock(g_table_mutex);
        hosts_only = host_only().count(ptrans->trans_name) > 0;
    }
    if (hosts_only && !cert) {
        yb_trans_free_args(count, values, types);
        return Answer().i4(TRANS_ERROR).s("Hosts only: no certificate").send(ptrans);
    }
    if (int ms = db_take_delay(ptrans->trans_name)) {
        YB_LOG(5, "Holding %s for %d ms", ptrans->trans_name, ms);
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min(ms, kMaxDelayMs)));
    }
    std::string scripted;
    if (db_take_reply(ptrans->trans_name, user ? user : "", &scripted)) {
        YB_LOG(3, "Scripted answer of %s", ptrans->trans_name);
        int64_t rows = 0;
        if (scripted.rfind("rows:", 0) == 0) {
            const size_t nl = scripted.find('\n');
            if (nl == std::string::npos ||
                !parse_i64(scripted.substr(5, nl - 5).c_str(), &rows) || rows < 0)
                rows = -1;
            scripted.erase(0, nl == std::string::npos ? scripted.size() : nl + 1);
        }
        if (rows <= 0) {
            yb_trans_free_args(count, values, types);
            if (rows < 0)
                return _yb_trans_senderror(ptrans, TRANS_ERROR, "Scripted answer not sendable");
            return send_scripted_or_close(ptrans, scripted);
        }
        // After the handler's first rows: it sends the scripted row in place of its k+1-th.
        t_rows_script = {true, static_cast<int>(rows), scripted};
        int result = handler(ptrans, count, values, types, cert);
        t_rows_script = {};
        return result;
    }
    int32_t code = 0, reason = 0;
    bool has_reason = false;
    if (db_take_failure(ptrans->trans_name, cert, &code, &reason, &has_reason)) {
        yb_trans_free_args(count, values, types);
        YB_LOG(3, "Injected failure of %s: %d", ptrans->trans_name, code);
        Answer a;
        a.i4(code);
        if (has_reason) a.i4(reason);
        return a.s("Injected failure").send(ptrans);
    }
    return handler(ptrans, count, values, types, cert);
}

}  // namespace

bool standin_scripted_after_rows(PTRANS t, int rows_sent, int* result) {
    if (!t_rows_script.armed || rows_sent != t_rows_script.rows) return false;
    const std::string vals = t_rows_script.vals;
    t_rows_script = {};
    *result = send_scripted_or_close(t, vals);
    return true;
}

void standin_add(const char* name, standin_handler handler) {
    standin_add_version(name, 1, handler);
}

void standin_add_version(const char* name, int version, standin_handler handler) {
    {
        std::lock_guard<std::mutex> lock(g_table_mutex);
        table()[name] = handler;
    }
    yb_trans_add(name, version, dispatch);
}

void standin_add_host_block(const char* name, standin_handler handler) {
    {
        std::lock_guard<std::mutex> lock(g_table_mutex);
        with_block().insert(name);
    }
    standin_add_host(name, handler);
}

const yb_trans_args* standin_further_row(void) {
    return t_further;
}

void standin_add_host(const char* name, standin_handler handler) {
    {
        std::lock_guard<std::mutex> lock(g_table_mutex);
        host_only().insert(name);
    }
    standin_add(name, handler);
}

Answer& Answer::i4(int32_t v) {
    ints_.push_back(v);
    values_.push_back(&ints_.back());
    types_.push_back(YB_INT4);
    return *this;
}

Answer& Answer::u4(uint32_t v) {
    uints_.push_back(v);
    values_.push_back(&uints_.back());
    types_.push_back(YB_UINT4);
    return *this;
}

Answer& Answer::i2(int16_t v) {
    shorts_.push_back(v);
    values_.push_back(&shorts_.back());
    types_.push_back(YB_INT2);
    return *this;
}

Answer& Answer::s(const std::string& v) {
    texts_.push_back(v);
    values_.push_back(texts_.back().data());
    types_.push_back(YB_PCHAR);
    return *this;
}

Answer& Answer::list(yb_list* v) {
    values_.push_back(v);
    types_.push_back(YB_LIST);
    return *this;
}

int Answer::send(PTRANS ptrans, int last) {
    return yb_trans_write(ptrans, count(), values_.data(), types_.data(), last);
}

bool arg_u4(int count, void** values, const int* types, int i, uint32_t* out) {
    if (i >= count || types[i] != YB_UINT4 || !values[i]) return false;
    *out = *static_cast<uint32_t*>(values[i]);
    return true;
}

bool arg_i4(int count, void** values, const int* types, int i, int32_t* out) {
    if (i >= count || types[i] != YB_INT4 || !values[i]) return false;
    *out = *static_cast<int32_t*>(values[i]);
    return true;
}

bool arg_i2(int count, void** values, const int* types, int i, int16_t* out) {
    if (i >= count || types[i] != YB_INT2 || !values[i]) return false;
    *out = *static_cast<int16_t*>(values[i]);
    return true;
}

yb_list* arg_list(int count, void** values, const int* types, int i) {
    if (i >= count || types[i] != YB_LIST) return nullptr;
    return static_cast<yb_list*>(values[i]);
}

std::string dec(int64_t v) {
    return std::to_string(v);
}

bool parse_i64(const char* s, int64_t* out) {
    if (!s || !*s) return false;
    errno = 0;
    char* end = nullptr;
    long long v = strtoll(s, &end, 10);
    if (errno || *end) return false;
    *out = v;
    return true;
}

bool parse_u32(const char* s, uint32_t* out) {
    int64_t v = 0;
    if (!s || *s < '0' || *s > '9' || !parse_i64(s, &v) || v > UINT32_MAX) return false;
    *out = static_cast<uint32_t>(v);
    return true;
}

yb_elem* standin_new_elem(yb_list* list) {
    PELEM e = yb_list_newelem();
    if (e && !yb_list_insertelem(list, e)) {
        yb_list_free_elem(e);
        return nullptr;
    }
    return e;
}
