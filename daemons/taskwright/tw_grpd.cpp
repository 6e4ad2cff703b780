// The group daemon: its address (cache file, else the main daemon), the login, the reachability
// test, the logout, and the rendezvous server's address that it hands out.
#include <unistd.h>
#include <openssl/x509_vfy.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>
#include <cstring>
#include <thread>

#include "dv_common.h"
#include "dv_hostcert.h"
#include "dv_net.h"
#include "taskwright.h"
#include "yb_conn.h"
#include "yb_file.h"
#include "yb_handles.h"
#include "yb_list.h"
#include "yb_log.h"
#include "yb_log_repeat.h"
#include "yb_mem.h"
#include "yb_sess.h"
#include "yb_ssl.h"
#include "yb_xerror.h"
#include "yb_waits.h"

namespace {

// A host that the main daemon does not know in the group waits this long before it retries.
constexpr int kNotInGroupMs = YB_WAIT_NOT_IN_GROUP * 1000;

void push(int code) {
    xerror_set_error(code, code, __LINE__);
}

// Sets a u32 field from a decimal property; false when it is missing or not a number.
bool prop_u32(yb_elem* e, const char* name, uint32_t* out) {
    // The value is parsed into a 64-bit local first, so on a missing, malformed or too large
    // property the caller's field keeps what it had.
    uint64_t v = 0;
    if (!taskwright_decimal(yb_list_getprop(e, name), UINT32_MAX, &v)) return false;
    *out = static_cast<uint32_t>(v);
    return true;
}

// Takes the group daemon's address from a cache or main-daemon record. A host name that is no
// plain host name or address leaves the address unset, so the next test fails for want of it.
int take_grpd(tw_endpoint* ep, yb_elem* e, bool log) {
    // Both numbers are read into locals and the endpoint is written only once all three properties
    // are present, so an incomplete record leaves the old address whole. A refused host name is
    // different: the result is still 1, with the new id and port set and the name cleared.
    uint32_t hostid = 0, port = 0;
    if (!prop_u32(e, "GRPDAEMON_HOSTID", &hostid)) {
        if (log) YB_LOG(3, "Failed to load GRPDAEMON_HOSTID");
        return 0;
    }
    const char* host = yb_list_getprop(e, "GRPDAEMON_HOSTNAME");
    if (!host) {
        if (log) YB_LOG(3, "Failed to load GRPDAEMON_HOSTNAME");
        return 0;
    }
    if (!prop_u32(e, "GRPDAEMON_PORT", &port)) {
        if (log) YB_LOG(3, "Failed to load GRPDAEMON_PORT");
        return 0;
    }
    ep->grpd_hostid = hostid;
    ep->grpd_port = port;
    if (taskwright_host_ok(host)) {
        taskwright_set_text(&ep->grpd_host, host);
    } else {
        YB_LOG(3, "Refusing the group daemon's host name");
        taskwright_set_text(&ep->grpd_host, nullptr);
    }
    return 1;
}

// Ends an exchange on its failure paths and on success alike. The transaction goes first because
// it runs on the session; the session record itself is released last. Either pointer may be null.
void release(PSESS psess, PTRANS ptrans) {
    if (ptrans) yb_trans_close(ptrans);
    if (psess) {
        yb_session_free(psess);
        yb_free(psess);
    }
}

}  // namespace

// Must be called before i4, u4, i2, text or list, which dereference their slot unchecked. The
// count is compared first, so the loop never reads past the answer's columns, and a null value
// fails the whole row.
bool tw_reply::typed(std::initializer_list<int> want) const {
    if (count != static_cast<int>(want.size())) return false;
    int i = 0;
    for (int t : want) {
        if (types[i] != t || !values[i]) return false;
        ++i;
    }
    return true;
}

// Gives -1 for a missing stack, an empty stack and an unreadable entry alike, so callers can
// compare the result with a code without further tests.
int taskwright_last_error(void) {
    int code = -1;
    gv_xerror* gv = yb_xerror_gv();
    if (!gv || !gv->yb_last_xerror || !xerror_get_code(gv->yb_last_xerror, &code)) return -1;
    return code;
}

// Accepts digits only: no sign, blank or empty text, though leading zeros pass, so "007" gives 7.
// Twenty characters is the length of the largest 64-bit value. *out is written only on success.
bool taskwright_decimal(const char* text, uint64_t max, uint64_t* out) {
    if (!text || !*text || strlen(text) > 20) return false;
    uint64_t v = 0;
    for (const char* p = text; *p; ++p) {
        if (*p < '0' || *p > '9') return false;
        uint64_t d = static_cast<uint64_t>(*p - '0');
        // Tests the bound before multiplying, so v can't overflow. With max 65535 and v at 6553,
        // digit 5 passes because (65535 - 5) / 10 is 6553, while digit 6 gives 6552 and is
        // refused.
        if (d > max || v > (max - d) / 10) return false;
        v = v * 10 + d;
    }
    *out = v;
    return true;
}

bool taskwright_host_ok(const char* text) {
    // 253 characters is the longest host name that DNS allows. The leading '-' is refused here
    // because the loop below accepts that character at any position.
    if (!text || !*text || *text == '-' || strlen(text) > 253) return false;
    for (const char* p = text; *p; ++p) {
        char c = *p;
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  c == '.' || c == '-';
        if (!ok) return false;
    }
    return true;
}

void taskwright_set_text(char** field, const char* value) {
    // The copy is made before the old text is freed, so value may point into the very field being
    // replaced.
    char* copy = value ? yb_mem_copy(value) : nullptr;
    if (*field) yb_free(*field);
    *field = copy;
}

namespace {

// Why the group's handshake failed, when dates are the reason: this host took the group's
// certificate for ended (or not valid yet) by its own clock, or its own certificate has ended
// (or is not valid yet) and the group refuses it. Said once, then with a count every few
// minutes, with what the user does.
void tell_certificate_dates() {
    // A refusal for dates concerns the group's certificate as seen by this host's clock. Any other
    // result falls through to the state of this host's own certificate, whose text is empty when
    // there is nothing to tell.
    const long refused = yb_ssl_take_last_refusal();
    std::string text;
    if (refused == X509_V_ERR_CERT_HAS_EXPIRED || refused == X509_V_ERR_CERT_NOT_YET_VALID) {
        const time_t now = time(nullptr);
        struct tm tm {};
        // The question mark stays in the message if the clock value can't be converted to a
        // calendar date.
        char day[16] = "?";
        if (gmtime_r(&now, &tm)) strftime(day, sizeof day, "%Y-%m-%d", &tm);
        text = std::string("The group's certificate is ") +
               (refused == X509_V_ERR_CERT_HAS_EXPIRED ? "ended" : "not valid yet") +
               " by this host's clock, which reads " + day +
               " (UTC): if that date is wrong, set this host's clock right";
    } else {
        text = dorv_hostcert_text(dorv_hostcert_read());
    }
    if (!text.empty())
        YB_LOG_REPEAT(1, "certificate dates", text);
    else
        YB_LOG_REPEAT_END(1, "certificate dates", "The certificates are within their dates");
}

}  // namespace

// Opens a session, starts the service, sends the request and reads one row, and each exit after
// the open releases what was acquired. The two pushed codes matter to _load_grpdinfo:
// YB_CODE_TRANS_EXEC_FAILED makes it look for another address, while YB_CODE_KO makes it give up.
int taskwright_grpd_exchange(tw_endpoint* ep, const char* name, int count, void** values,
                             const int* types, tw_reply* reply, bool push_errors,
                             const char* read_what) {
    PSESS psess =
        yb_session_open(0, ep->grpd_hostid, ep->grpd_host, nullptr, static_cast<int>(ep->grpd_port),
                        nullptr, nullptr, YB_CONN_SSL | YB_CONN_SSL_CLIENT);
    if (!psess) {
        // Met again at every pass while the group daemon cannot be reached.
        YB_LOG_REPEAT(1, "group connection", "Error openning a connection with the tansmaster");
        tell_certificate_dates();
        if (push_errors) push(YB_CODE_TRANS_EXEC_FAILED);
        return 0;
    }
    YB_LOG_REPEAT_END(1, "group connection", "A connection with the group daemon again");
    // Set as soon as the session exists, so that the service start, the send and the read below
    // all run with this limit.
    if (psess->pconn) psess->pconn->timer = YB_WAIT_SERVER;
    if (!yb_session_start_service(psess, "serv_transmaster")) {
        YB_LOG(1, "Error starting service with the transmaster");
        if (push_errors) push(YB_CODE_TRANS_EXEC_FAILED);
        release(psess, nullptr);
        return 0;
    }
    PTRANS ptrans = yb_trans_send(psess, name, 1, count, values, types, 1);
    if (!ptrans) {
        YB_LOG(1, "Error sending transaction %s", name);
        if (push_errors) push(YB_CODE_TRANS_EXEC_FAILED);
        release(psess, nullptr);
        return 0;
    }
    int last = 0;
    if (!reply->read(ptrans, &last)) {
        YB_LOG(3, "Error reading %s", read_what);
        if (push_errors) push(YB_CODE_KO);
        release(psess, ptrans);
        return 0;
    }
    // The session can go before the caller looks at the answer, since the values belong to reply
    // and are released with it.
    release(psess, ptrans);
    return 1;
}

// Safe to call repeatedly: once a login has succeeded, later calls return 1 without any exchange.
// The number of columns tells the answers apart, five for a login with its parameters and three
// for a refusal.
int taskwright_login(tw_endpoint* ep) {
    if (tw.already_logged) return 1;
    if (!ep->grpd_host) return 0;
    char version[64];
    snprintf(version, sizeof version, "%d.%d.%d", _dorv_version_major, _dorv_version_minor,
             _dorv_release);
    uint32_t hostid = ep->hostid;
    void* values[2] = {&hostid, version};
    int types[2] = {YB_UINT4, YB_PCHAR};
    tw_reply r;
    if (!taskwright_grpd_exchange(ep, "HOST_LOGIN", 2, values, types, &r, true,
                                  "transaction HOST_LOGIN"))
        return 0;
    if (r.count == 5) {
        if (!r.typed({YB_INT4, YB_INT4, YB_INT4, YB_INT2, YB_PCHAR})) {
            YB_LOG(1, "Bad type of argument");
            push(YB_CODE_KO);
            return 0;
        }
        if (r.i4(0) != 0) {
            YB_LOG(3, "Transaction HOST_LOGIN failed");
            push(YB_CODE_KO);
            return 0;
        }
        tw.lp1 = r.i4(1);
        tw.lp2 = r.i4(2);
        // The column is a signed 16-bit integer but the value is used unsigned: 40000 arrives as
        // -25536 and the cast restores 40000.
        tw.np = static_cast<uint16_t>(r.i2(3));
        tw.already_logged = 1;
        YB_LOG(5, "Transaction HOST_LOGIN succeed");
        return 1;
    }
    if (r.count == 3) {
        if (!r.typed({YB_INT4, YB_INT4, YB_PCHAR})) {
            YB_LOG(1, "Bad type of argument");
            push(YB_CODE_KO);
            return 0;
        }
        // A host the group daemon does not know, or has removed, has no work for this group
        // until it is installed again: it stops asking and waits for its stop request.
        if (r.i4(0) == 101) {
            YB_LOG(0, "Host unknown: pause");
            taskwright_wait_for_stop();
        } else if (r.i4(0) == 103) {
            YB_LOG(0, "Host removed: pause");
            taskwright_wait_for_stop();
        }
        // Also reached after the wait above returns, so a stopped host still reports a failed
        // login. That is why _load_grpdinfo tests taskwright_quit straight after its first login.
        push(YB_CODE_KO);
        return 0;
    }
    YB_LOG(1, "Bad number of argument");
    push(YB_CODE_KO);
    return 0;
}

// Returns 1 when there is nothing to undo, either because no login succeeded or because the logout
// is already done. already_logged_out is set only after a confirmed answer, so a failed logout can
// be tried again.
int taskwright_logout(tw_endpoint* ep) {
    if (!tw.already_logged) {
        YB_LOG(5, "Exiting before to be logged");
        return 1;
    }
    if (tw.already_logged_out) {
        YB_LOG(5, "Already logged out");
        return 1;
    }
    if (!ep || !ep->grpd_host) return 0;
    uint32_t hostid = ep->hostid;
    void* values[1] = {&hostid};
    int types[1] = {YB_UINT4};
    tw_reply r;
    if (!taskwright_grpd_exchange(ep, "HOST_LOGOUT", 1, values, types, &r, false,
                                  "transaction HOST_LOGOUT"))
        return 0;
    // Covers the column count as well as the types, which makes reading text(1) in the failure
    // message below valid.
    if (!r.typed({YB_INT4, YB_PCHAR})) {
        YB_LOG(1, "Bad type of argument");
        return 0;
    }
    if (r.i4(0) != 0) {
        YB_LOG(3, "Transaction HOST_LOGOUT failed %s", r.text(1));
        return 0;
    }
    tw.already_logged_out = 1;
    YB_LOG(5, "Transaction HOST_LOGOUT succeed");
    return 1;
}

// Sends a request without arguments and expects a zero code back. Every failure pushes an error
// code except the missing host name, which returns at once, so a caller that reads the last error
// must check grpd_host itself.
int taskwright_testgrpd(tw_endpoint* ep) {
    if (!ep->grpd_host) return 0;
    tw_reply r;
    if (!taskwright_grpd_exchange(ep, "HOST_NOP", 0, nullptr, nullptr, &r, true, "transaction NOP"))
        return 0;
    if (r.count != 2) {
        YB_LOG(1, "Bad number of argument");
        push(YB_CODE_KO);
        return 0;
    }
    if (!r.typed({YB_INT4, YB_PCHAR})) {
        YB_LOG(1, "Bad type of argument");
        push(YB_CODE_KO);
        return 0;
    }
    if (r.i4(0) != 0) {
        YB_LOG(3, "Transaction NOP failed");
        push(YB_CODE_KO);
        return 0;
    }
    YB_LOG(5, "Transaction NOP succeed");
    return 1;
}

// Pushes no errors of its own; the caller learns of a failure from the 0 alone. An answer of two
// columns is the group daemon's refusal, one of five carries the address.
int taskwright_grpd_rdvsinfo(tw_endpoint* ep) {
    if (!ep->grpd_host) return 0;
    uint32_t hostid = ep->hostid;
    void* values[1] = {&hostid};
    int types[1] = {YB_UINT4};
    tw_reply r;
    if (!taskwright_grpd_exchange(ep, "RDVS_GETINFO", 1, values, types, &r, false,
                                  "transaction RDVS_INFO"))
        return 0;
    if (r.count == 2) {
        YB_LOG(3, "Failed to retreive RDVS info");
        return 0;
    }
    if (r.count != 5) {
        YB_LOG(1, "Bad number of argument");
        return 0;
    }
    if (!r.typed({YB_INT4, YB_UINT4, YB_PCHAR, YB_UINT4, YB_PCHAR})) {
        YB_LOG(1, "Bad type of argument");
        return 0;
    }
    if (r.i4(0) != 0) {
        YB_LOG(3, "Transaction RDVS_INFO failed");
        return 0;
    }
    // Id and port are stored before the address is checked, so after a refusal they are already
    // the new ones. A null rdvs_ip is what marks the endpoint as unusable.
    ep->rdvs_hostid = r.u4(1);
    ep->rdvs_port = r.u4(3);
    if (!taskwright_host_ok(r.text(2))) {
        // An address that is no plain host name or address is never used: the next
        // rendezvous exchange fails for want of it and the address is asked for again.
        YB_LOG(3, "Refusing the rendezvous server's address");
        taskwright_set_text(&ep->rdvs_ip, nullptr);
        return 0;
    }
    taskwright_set_text(&ep->rdvs_ip, r.text(2));
    YB_LOG(5, "Got RDV server info (ip:%s, port:%u)", ep->rdvs_ip, ep->rdvs_port);
    return 1;
}

// The order is fixed: the registration goes to the address that the first call has just stored in
// ep.
int _load_rdvsinfo(tw_endpoint* ep, uint32_t profile) {
    if (!taskwright_grpd_rdvsinfo(ep)) {
        YB_LOG(5, "Failed to retreive information from group daemon");
        return 0;
    }
    if (!taskwright_rdvs_peer_register(ep, profile)) {
        YB_LOG(3, "Failed to connect RDVS to register local machine as peer provider");
        return 0;
    }
    return 1;
}

// Replaces the address in ep with the one the main daemon knows. For a group that this host is not
// in, it blocks the calling thread for the whole wait and then still returns 0.
int load_grpdinfo_from_daemon(tw_endpoint* ep) {
    yb_elem* e = dorv_get_grpd_from_daemon(ep->groupid, nullptr, nullptr);
    if (!e) {
        YB_LOG(3, "Failed to get new grpdaemon conx info from main daemon");
        if (taskwright_last_error() == KELNO_XERROR_INVALID_GROUP) {
            YB_LOG(3, "Current host is not registered in groupid=%u", ep->groupid);
            // Done before the sleep so that transactions are not held throughout the long wait.
            yb_trans_freeall();
            std::this_thread::sleep_for(std::chrono::milliseconds(kNotInGroupMs));
        }
        return 0;
    }
    int ok = take_grpd(ep, e, false);
    // take_grpd has copied the host name into ep, so the record can be freed whatever the result.
    yb_list_free_elem(e);
    if (ok) YB_LOG(5, "Got new grpdaemon for group %u", ep->groupid);
    return ok;
}

// Fills ep from the cached record, logs in, then tests the address and replaces it from the main
// daemon while it can't be reached. Only an address that passed the test is written back to the
// cache. The record in cached is owned here, so each return has to free it. A failed login or
// storage load is logged but doesn't change the result.
int _load_grpdinfo(tw_endpoint* ep) {
    ep->groupid = tw.groupid;
    if (!ep->groupid) {
        YB_LOG(3, "Invalid group %u", ep->groupid);
        return 0;
    }
    ep->hostid = dorv_get_hostid();
    if (!ep->hostid) {
        YB_LOG(3, "Failed to load CLIENT_HOSTID");
        return 0;
    }
    yb_elem* cached = dorv_get_grpd(ep->groupid);
    if (cached) {
        // A record that exists but lacks a field ends the load here; only an absent record goes on
        // to the test and the main daemon.
        if (!take_grpd(ep, cached, true)) {
            yb_list_free_elem(cached);
            return 0;
        }
    } else {
        YB_LOG(3, "Could not get GROUPE DAEMON information");
    }
    if (!tw.already_logged && taskwright_login(ep) != 1)
        YB_LOG(3, "Failed to login on remote server for host '%u'", ep->hostid);
    // The login may have blocked until the stop request came, and then no further exchange should
    // start.
    if (tw.taskwright_quit) {
        if (cached) yb_list_free_elem(cached);
        return 0;
    }

    int refreshed = 0;
    for (int test = 1;; ++test) {
        if (taskwright_testgrpd(ep)) break;
        int code = taskwright_last_error();
        // With a host name set and any other code, the session was opened and the request sent, so
        // a new address wouldn't help. A missing host name pushes no code, hence the separate
        // check.
        if (ep->grpd_host && code != YB_CODE_TRANS_EXEC_FAILED) {
            YB_LOG(3, "Failed to update login information");
            if (cached) yb_list_free_elem(cached);
            return 0;
        }
        // At most three tests and two lookups: tests 1 and 2 each fetch a new address when they
        // fail, and a failure of test 3 ends the load.
        if (test == 3 || !load_grpdinfo_from_daemon(ep)) {
            if (cached) yb_list_free_elem(cached);
            return 0;
        }
        YB_LOG(5, "Retreived new group daemon connection info");
        ++refreshed;
    }

    if (refreshed) {
        YB_LOG(5, "Updating groupid.%u file", ep->groupid);
        if (!cached) cached = yb_list_newelem();
        char num[16];
        // Each step runs only if the ones before it succeeded, so dorv_set_grpd never stores a
        // record with only some of the three properties updated.
        bool ok = cached != nullptr && ep->grpd_host;
        if (ok) {
            ok = yb_list_modprop(cached, "GRPDAEMON_HOSTNAME", ep->grpd_host);
            snprintf(num, sizeof num, "%u", ep->grpd_hostid);
            ok = ok && yb_list_modprop(cached, "GRPDAEMON_HOSTID", num);
            snprintf(num, sizeof num, "%u", ep->grpd_port);
            ok = ok && yb_list_modprop(cached, "GRPDAEMON_PORT", num);
            ok = ok && dorv_set_grpd(ep->groupid, cached);
        }
        // A cache that can't be updated fails the whole load, even though the group daemon has
        // just answered.
        if (!ok) {
            if (cached) yb_list_free_elem(cached);
            return 0;
        }
    }
    if (cached) yb_list_free_elem(cached);

    // Does nothing if the first login succeeded; otherwise this is the attempt at the address that
    // has now passed the test.
    if (taskwright_login(ep) != 1)
        YB_LOG(3, "Failed to login on remote server for host '%u'", ep->hostid);

    // The stamp is taken before the load, so a marker that changes while the storages are being
    // read still differs from it and is noticed later.
    client_storage_marker_stamp(ep->groupid, &tw.storage_stamp);
    if (!_load_storage_info(ep)) YB_LOG(5, "Can't load storage info");
    return 1;
}
