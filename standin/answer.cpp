// Registration of the roles' handlers and the answer rows they send.
#include "answer.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <map>
#include <mutex>

#include "db.h"
#include "yb_log.h"

namespace {

// Routes named transactions to their handlers and builds the typed rows they send back.
// standin_add files a handler in the table under the mutex and registers the shared dispatch for
// its name; dispatch looks the name up again on a call, records the request, and runs the handler
// unless a stored failure is due. Handlers read their arguments through the arg_ functions and
// chain Answer calls that end in send.
std::mutex g_table_mutex;
std::map<std::string, standin_handler>& table() {
    static std::map<std::string, standin_handler> t;
    return t;
}

int dispatch(PTRANS ptrans, int count, void** values, int* types) {
    standin_handler handler = nullptr;
    {
        // The lock covers the lookup alone; the handler runs outside it, so a slow one holds up no
        // other call.
        std::lock_guard<std::mutex> lock(g_table_mutex);
        auto it = table().find(ptrans->trans_name ? ptrans->trans_name : "");
        if (it != table().end()) handler = it->second;
    }
    if (!handler) {
        yb_trans_free_args(count, values, types);
        return _yb_trans_senderror(ptrans, TRANS_UNKNOWN, "Unknown transac");
    }
    const uint32_t cert = standin_peer_hostid(ptrans);
    db_record_request(ptrans->trans_name, cert, count, values, types);
    int32_t code = 0, reason = 0;
    bool has_reason = false;
    if (db_take_failure(ptrans->trans_name, cert, &code, &reason, &has_reason)) {
        // The handler, which otherwise takes over the arguments, is not run on this path, so they
        // are freed here.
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

void standin_add(const char* name, standin_handler handler) {
    {
        std::lock_guard<std::mutex> lock(g_table_mutex);
        table()[name] = handler;
    }
    yb_trans_add(name, 1, dispatch);
}

Answer& Answer::i4(int32_t v) {
    ints_.push_back(v);
    // values_ holds the address of the stored copy, so ints_ must be a container that leaves
    // earlier elements in place as it grows.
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
    // Only the pointer is kept: the list must stay alive until send has run.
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
    // For "12x" end stops at the x and the text is refused; errno catches a number too large for
    // long long.
    if (errno || *end) return false;
    *out = v;
    return true;
}

bool parse_u32(const char* s, uint32_t* out) {
    int64_t v = 0;
    // The first character must be a digit, which shuts out the signs and leading blanks that
    // strtoll accepts. "4294967296" parses but is one above UINT32_MAX and is refused.
    if (!s || *s < '0' || *s > '9' || !parse_i64(s, &v) || v > UINT32_MAX) return false;
    *out = static_cast<uint32_t>(v);
    return true;
}
