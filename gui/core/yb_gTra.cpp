/*
 * Holds a request's texts and typed arguments and turns them into a self-contained Call. The
 * constructor copies the texts and stores the arguments one by one; call() copies both again, so
 * the Call can outlive the request. Both loops raise argc only after a value is stored, so a
 * failure midway leaves a count that covers just the stored values.
 */
#include "yb_gTra.h"

#include <algorithm>

#include "yb_gvalue.h"
#include "yb_log.h"
#include "yb_mem.h"
#include "yb_netio.h"

namespace {

char* own_copy(const char* text) {
    return text ? yb_mem_copy(text) : nullptr;
}

// Takes the pointer by reference to leave it null, so a second release of the same field does
// nothing.
void release(char*& text) {
    if (text) yb_free(text);
    text = nullptr;
}

// Keeps a null text apart from an empty one: null becomes nullopt, "" an empty string.
std::optional<std::string> opt(const char* text) {
    return text ? std::optional<std::string>(text) : std::nullopt;
}

}  // namespace

yb_gTra::yb_gTra(QObject* parent, uint32_t hostid_, const char* host_, int port_,
                 const char* user_, const char* passwd_, const char* service_,
                 const char* trans_name_, int trans_version_, int argc_, void** values_,
                 int* types_, int last_, uint8_t flags_)
    : QObject(parent),
      hostid(hostid_),
      port(port_),
      trans_version(trans_version_),
      last(last_),
      flags(flags_) {
    YB_LOG_AS("yb_gTra::yb_gTra", 8, "Entering");
    host = own_copy(host_);
    user = own_copy(user_);
    passwd = own_copy(passwd_);
    service = own_copy(service_);
    trans_name = own_copy(trans_name_);
    // The worker's arrays hold 12 entries: a longer request is never stored or sent.
    if (argc_ < 0 || argc_ > YB_GTRA_MAX_ARGS || (argc_ > 0 && (!values_ || !types_))) {
        YB_LOG_AS("yb_gTra::yb_gTra", 3, "Request %s with %d arguments refused",
                  trans_name ? trans_name : "(null)", argc_);
        valid = false;
        YB_BADEND_AS("yb_gTra::yb_gTra", 8);
        return;
    }
    for (int i = 0; i < argc_; ++i) {
        void* value = values_[i];
        // Without this flag the caller's own pointer is stored, so it must stay valid while the
        // request uses it. Flags 25 (0x19) contain 0x08 and therefore copy.
        if (flags & YB_GTRA_DEEP_COPY) {
            value = yb_gvalue_copy(types_[i], values_[i], false);
            if (!value) {
                YB_LOG_AS("yb_gTra::yb_gTra", 3, "Argument %d of type %d cannot be copied", i,
                          types_[i]);
                valid = false;
                YB_BADEND_AS("yb_gTra::yb_gTra", 8);
                return;
            }
        }
        types.append(types_[i]);
        values.append(value);
        argc = i + 1;
    }
    YB_LOG_AS("yb_gTra::yb_gTra", 8, "Normal end");
}

yb_gTra::~yb_gTra() {
    YB_LOG_AS("yb_gTra::~yb_gTra", 8, "Entering");
    release(host);
    release(user);
    release(passwd);
    release(service);
    release(trans_name);
    if ((flags & YB_GTRA_OWNS_ARGS) && !trans_free_args()) {
        YB_BADEND_AS("yb_gTra::~yb_gTra", 3);
        return;
    }
    YB_LOG_AS("yb_gTra::~yb_gTra", 8, "Normal end");
}

bool yb_gTra::trans_free_args() {
    YB_LOG_AS("yb_gTra::trans_free_args", 8, "Entering");
    void* v[YB_GTRA_MAX_ARGS] = {};
    int t[YB_GTRA_MAX_ARGS] = {};
    const int n = static_cast<int>(qMin<qsizetype>(values.size(), YB_GTRA_MAX_ARGS));
    for (int i = 0; i < n; ++i) {
        v[i] = values[i];
        // A value without a matching type entry is passed with type -1.
        t[i] = i < types.size() ? types[i] : -1;
    }
    const bool ok = yb_gvalue_release(n, v, t, false);
    // Written back before the result is tested, so that after a failed release too the list holds
    // the pointers as the release left them.
    for (int i = 0; i < n; ++i) values[i] = v[i];
    if (!ok) {
        YB_BADEND_AS("yb_gTra::trans_free_args", 3);
        return false;
    }
    YB_LOG_AS("yb_gTra::trans_free_args", 8, "Normal end");
    return true;
}

int yb_gTra::connection_options(uint8_t f) {
    // Tested first, so it wins when both bits are set: flags 0x05 give 0x88, not 8.
    if (f & YB_GTRA_CONN_088) return 0x88;
    if (f & YB_GTRA_CONN_SSL) return 8;
    return 0;
}

yb_gTra::Call::~Call() {
    // The last argument matches the true given to yb_gvalue_copy in call(); the request's own
    // copies use false for both.
    yb_gvalue_release(argc, values, types, true);
    if (passwd) std::fill(passwd->begin(), passwd->end(), '\0');
}

std::unique_ptr<yb_gTra::Call> yb_gTra::call() const {
    auto c = std::make_unique<Call>();
    if (!valid) return c;
    c->hostid = hostid;
    c->host = opt(host);
    c->port = port;
    c->service = opt(service);
    c->user = opt(user);
    c->passwd = opt(passwd);
    c->trans_name = opt(trans_name);
    c->trans_version = trans_version;
    c->options = connection_options(flags);
    c->last = last;
    for (int i = 0; i < argc; ++i) {
        // Binary values carry their size in their code, so they copy like the others.
        c->types[i] = types[i];
        c->values[i] = yb_gvalue_copy(types[i], values[i], true);
        // With five values and a failure at the third, argc stays 2 and valid false, and the
        // Call's destructor releases those two.
        if (!c->values[i]) return c;
        c->argc = i + 1;
    }
    c->valid = true;
    return c;
}
