// Transactions, server side: the handler table, the serving loop, error answers and rows.
#include <algorithm>
#include <cstring>
#include <mutex>

#include "yb_conn_life.h"
#include "yb_log.h"
#include "yb_mem.h"
#include "yb_sess_internal.h"
#include "yb_trans.h"
#include "yb_trans_internal.h"
#include "yb_xerror.h"

namespace {

// Handlers are usually registered before serving starts, but a program may serve on several
// threads while another registers: the table has a lock.
std::mutex g_fct_mutex;
PTRANSFCT g_fct[YB_TRANS_TABLE_SIZE];

enum class Req { Ok, NotKeyword, TooMany, Fail };

void push_ko(int line) {
    xerror_set_error(YB_CODE_KO, YB_CODE_KO, line);
    xerror_display_default();
}

// Once a request has begun, the peer may keep each of its values waiting no longer than the
// session's bound: the bound restarts whenever data moves, so a long value that keeps coming
// is never cut.
void value_begins(PSESS psess) {
    if (psess->value_wait > 0) yb_conn_set_wait_bound(psess->pconn, psess->value_wait);
}

char* rcv_text_copy(PSESS psess) {
    value_begins(psess);
    char buf[YB_TRANS_TEXT_MAX + 1] = {};
    int n = yb_session_rcv_text(psess, buf, YB_TRANS_TEXT_MAX);
    if (n == 0) return nullptr;
    return yb_mem_copy(buf);
}

struct Request {
    char* user = nullptr;
    char* passwd = nullptr;
    char* name = nullptr;
    uint16_t version = 0;
    int count = 0;
    int last = 0;
    void* values[YB_TRANS_MAX_ARGS] = {};
    int types[YB_TRANS_MAX_ARGS] = {};

    void free_texts() {
        sess_free_text(&user);
        trans_wipe_free(passwd);
        passwd = nullptr;
        sess_free_text(&name);
    }
    // By hand, not by an owner: the values pass on to the handler when one is called.
    void free_args() { yb_trans_free_args(count, values, types); }
};

char* rcv_secret_value(PSESS psess) {
    value_begins(psess);
    return trans_rcv_secret(psess, YB_TRANS_TEXT_MAX);
}

int rcv_uint2_value(PSESS psess, uint16_t* value) {
    value_begins(psess);
    return yb_session_rcv_uint2(psess, value);
}

// Reads one request after any number of version checks. The strings and values are the
// caller's on Ok and TooMany (values dropped there); released on Fail. value_wait: the bound of
// each value once a keyword came (0: none); the wait for the keyword is the caller's.
// keyword_at (when not null): set to the yb_conn_now_ms time at which the first keyword came.
Req read_request(PSESS psess, char** user, char** passwd, char** name, uint16_t* version,
                 int* count, void** values, int* types, int capacity, int* last,
                 int value_wait = 0, uint64_t* keyword_at = nullptr) {
    const char* fn = "yb_trans_wait_trans";
    *user = *passwd = *name = nullptr;
    *count = 0;
    *last = 0;
    if (!psess || !psess->pconn) {
        YB_LOG_AS(fn, 1, "The communication is not initialised");
        push_ko(__LINE__);
        return Req::Fail;
    }
    for (;;) {
        char kw[YB_TRANS_TEXT_MAX + 1] = {};
        int n = yb_session_rcv_text(psess, kw, YB_TRANS_TEXT_MAX);
        if (n == 0) {
            YB_LOG_AS(fn, 3, "Error receiving YB_START_TRANS");
            push_ko(__LINE__);
            return Req::Fail;
        }
        if (value_wait > 0) psess->value_wait = value_wait;
        if (keyword_at && !*keyword_at) *keyword_at = yb_conn_now_ms();
        if (n > 0 && strcmp(kw, YB_START_TRANS) == 0) {
            psess->status = SESS_USED;
            const char* err = nullptr;
            if (!(*user = rcv_text_copy(psess)))
                err = "Error receiving user email";
            else if (!(*passwd = rcv_secret_value(psess)))
                err = "Error receiving user password";
            else if (!(*name = rcv_text_copy(psess)))
                err = "Error receiving transaction name";
            else if (!rcv_uint2_value(psess, version))
                err = "Error receiving trans number";
            if (err) {
                YB_LOG_AS(fn, 1, "%s", err);
                push_ko(__LINE__);
            } else {
                int overflow = 0;
                sess_secret_args secret(trans_secret_args(*name));
                if (yb_session_read_args(psess, count, values, types, capacity, last, &overflow))
                    return Req::Ok;
                // The arrays are the caller's, who gets no values from a failed read.
                if (overflow) {
                    yb_trans_free_args(*count, values, types);
                    *count = 0;
                    return Req::TooMany;
                }
                YB_LOG_AS(fn, 1, "Error reading arguments");
                yb_trans_free_args(*count, values, types);
                *count = 0;
            }
            sess_free_text(user);
            trans_wipe_free(*passwd);
            *passwd = nullptr;
            sess_free_text(name);
            return Req::Fail;
        }
        if (n > 0 && strcmp(kw, YB_CHECK_TRANS) == 0) {
            char* cname = rcv_text_copy(psess);
            uint16_t cver = 0;
            if (!cname) {
                YB_LOG_AS(fn, 1, "Error receiving transaction name");
                push_ko(__LINE__);
                return Req::Fail;
            }
            if (!rcv_uint2_value(psess, &cver)) {
                YB_LOG_AS(fn, 1, "Error receiving trans number");
                push_ko(__LINE__);
                yb_free(cname);
                return Req::Fail;
            }
            int32_t answer = __yb_trans_getfct(cname, cver) ? TRANS_OK : TRANS_UNKNOWN;
            yb_free(cname);
            if (!yb_session_snd_int4(psess, answer)) {
                YB_LOG_AS(fn, 1, "Error sending result");
                push_ko(__LINE__);
                return Req::Fail;
            }
            if (!yb_session_write_flush(psess)) return Req::Fail;
            value_begins(psess);
            continue;
        }
        YB_LOG_AS(fn, 3, "Unknown keyword '%s'", kw);
        return Req::NotKeyword;
    }
}

// One error row [code, message], marked last; the session must carry a request (SESS_USED).
int send_error_row(PSESS psess, int32_t code, const char* message) {
    void* values[2] = {&code, const_cast<char*>(message)};
    int types[2] = {YB_INT4, YB_PCHAR};
    return yb_session_write_args(psess, 2, values, types, 1);
}

// Ends a served request's record: the session goes back to SESS_CONNECTED. The serving side
// keeps any table reservation it holds.
void end_served(PTRANS t) {
    if (t->psess && t->psess->status == SESS_USED) t->psess->status = SESS_CONNECTED;
    trans_free_record(t);
}

}  // namespace

// ---- Handler table -----------------------------------------------------------------------

int yb_trans_add(const char* name, int version, trans_funcp handler) {
    if (!name || !handler) {
        YB_BADEND(1);
        return 0;
    }
    std::lock_guard<std::mutex> lock(g_fct_mutex);
    int slot = -1;
    for (int i = 0; i < YB_TRANS_TABLE_SIZE; ++i) {
        PTRANSFCT f = g_fct[i];
        if (!f) {
            slot = i;
            break;
        }
        if (f->trans_funct == handler && f->trans_version == version && f->trans_name &&
            strcmp(f->trans_name, name) == 0) {
            YB_LOG(8, "Normal end");
            return 1;
        }
    }
    if (slot < 0) {
        YB_LOG(1, "Not enough space in the table: Maximum number reaches");
        YB_BADEND(1);
        return 0;
    }
    auto* f = static_cast<PTRANSFCT>(yb_malloc(sizeof(TRANSFCT)));
    char* copy = yb_mem_copy(name);
    if (!f || !copy) {
        if (f) yb_free(f);
        if (copy) yb_free(copy);
        YB_BADEND(1);
        return 0;
    }
    f->trans_name = copy;
    f->trans_version = version;
    f->trans_funct = handler;
    g_fct[slot] = f;
    YB_LOG(8, "Normal end got added %s(V%d)", name, version);
    return 1;
}

int yb_trans_remove(const char* name, int version) {
    if (!name) return 0;
    std::lock_guard<std::mutex> lock(g_fct_mutex);
    for (int i = 0; i < YB_TRANS_TABLE_SIZE; ++i) {
        PTRANSFCT f = g_fct[i];
        if (!f || !f->trans_name) continue;
        if (f->trans_version == version && strcmp(f->trans_name, name) == 0) {
            yb_free(f->trans_name);
            yb_free(f);
            g_fct[i] = nullptr;
            YB_LOG(8, "Transaction removed");
            return 1;
        }
    }
    YB_LOG(3, "Bad end: Transaction not found");
    return 0;
}

trans_funcp __yb_trans_getfct(const char* name, uint16_t version) {
    if (!name) return nullptr;
    std::lock_guard<std::mutex> lock(g_fct_mutex);
    for (int i = 0; i < YB_TRANS_TABLE_SIZE; ++i) {
        PTRANSFCT f = g_fct[i];
        if (!f || !f->trans_name) continue;
        if (f->trans_version == version && strcmp(f->trans_name, name) == 0) {
            YB_LOG(7, "Got found transaction %s, (Version %u)", name, version);
            return f->trans_funct;
        }
    }
    YB_LOG(3, "Not found transaction %s, (Version %u)", name, version);
    return nullptr;
}

// ---- Serving -----------------------------------------------------------------------------

int yb_trans_wait_trans(PSESS psess, char** user, char** passwd, char** name, uint16_t* version,
                        int* count, void** values, int* types, int capacity, int* last) {
    if (!user || !passwd || !name || !version || !count || !values || !types || !last) {
        YB_BADEND(1);
        return 0;
    }
    Req r = read_request(psess, user, passwd, name, version, count, values, types, capacity, last);
    switch (r) {
        case Req::Ok:
            return 1;
        case Req::NotKeyword:
            return 1;
        case Req::TooMany:
            YB_LOG(1, "Request with more than %d values refused", capacity);
            sess_free_text(user);
            trans_wipe_free(*passwd);
            *passwd = nullptr;
            sess_free_text(name);
            YB_BADEND(1);
            return 0;
        case Req::Fail:
        default:
            YB_BADEND(1);
            return 0;
    }
}

namespace {
// The serving loop of yb_trans_wait_bounded and yb_trans_wait_peer.
int serve(PSESS psess, int loop, passwd_funcp check, int value_wait, int idle_wait,
          bool idle_share);
}  // namespace

int yb_trans_wait(PSESS psess, int loop, passwd_funcp check) {
    return yb_trans_wait_bounded(psess, loop, check, YB_TRANS_VALUE_WAIT, YB_TRANS_IDLE_WAIT);
}

int yb_trans_wait_bounded(PSESS psess, int loop, passwd_funcp check, int value_wait,
                          int idle_wait) {
    return serve(psess, loop, check, value_wait, idle_wait, false);
}

int yb_trans_wait_peer(PSESS psess, int loop, passwd_funcp check, int value_wait, int idle_wait) {
    return serve(psess, loop, check, value_wait, idle_wait, idle_wait > 0);
}

namespace {

// A served peer's idle share (yb_trans_wait_peer): past its first idle_wait of silence in all,
// the session may idle at most this many times as long as its requests kept this side busy,
// and never bank more than kIdleCreditMaxMs of such credit ahead.
constexpr int64_t kIdlePerBusy = 31;
constexpr int64_t kIdleCreditMaxMs = 10 * 60 * 1000;

// Sets the bound of the silence before the next request, from wait_start: idle_wait (0: as long
// as the peer likes), or with idle_share what is left of the peer's share. false when the share
// is used up (logged): the peer is dropped.
bool arm_idle_wait(PSESS psess, int idle_wait, bool idle_share, uint64_t wait_start) {
    if (!idle_share) {
        yb_conn_set_deadline(psess->pconn, idle_wait);
        return true;
    }
    const int64_t bound = static_cast<int64_t>(idle_wait) * 1000;
    const int64_t left = bound + kIdlePerBusy * psess->busy_ms - psess->idle_ms;
    if (left <= 0) {
        YB_LOG(1, "The peer has idled %lld ms over %lld ms of requests: dropped",
               static_cast<long long>(psess->idle_ms), static_cast<long long>(psess->busy_ms));
        return false;
    }
    yb_conn_set_deadline(psess->pconn, 0);
    psess->pconn->read_by_ms = wait_start + static_cast<uint64_t>(std::min(bound, left));
    return true;
}

// Answers a request that is never dispatched (r: no keyword, or too many values) with its
// error row; the session goes back to connected. 0 when the row could not be sent (logged).
int answer_undispatched(PSESS psess, Req r, Request* rq) {
    int ok;
    if (r == Req::NotKeyword) {
        // Answered as an unknown transaction, no record made.
        psess->status = SESS_USED;
        ok = send_error_row(psess, TRANS_UNKNOWN, "Unknown transac");
        if (psess->status == SESS_USED) psess->status = SESS_CONNECTED;
    } else {
        YB_LOG(1, "Request %s with more than %d values refused", rq->name, YB_TRANS_MAX_ARGS);
        ok = send_error_row(psess, TRANS_BAD_NB, "Too many arguments");
        if (psess->status == SESS_USED) psess->status = SESS_CONNECTED;
        rq->free_texts();
    }
    if (!ok) YB_LOG(1, "Can't send the transaction result");
    return ok;
}

// Who may send the request: a peer that proved its host identity with its certificate, a
// session whose login was checked, or a login that check accepts now. Ok: served; Refused:
// answered TRANS_BAD_LOGIN by the caller; End: serving ends (a TLS session without a
// certificate nor a login check).
enum class Login { Ok, Refused, End };
Login check_login(PSESS psess, const Request& rq, passwd_funcp check) {
    PCONN c = psess->pconn;
    bool tls = c && (c->options & YB_CONN_SSL);
    if ((tls && c->v_cert) || psess->v_passwd) return Login::Ok;
    if (!check) {
        if (tls) {
            YB_LOG(1, "Within SSL, no cert is sent and no password verif ");
            return Login::End;
        }
        YB_LOG(1, "No login check for a connection without TLS: request refused");
        return Login::Refused;
    }
    if (!check(rq.user, rq.passwd)) return Login::Refused;
    psess->v_passwd = 1;
    return Login::Ok;
}

int serve(PSESS psess, int loop, passwd_funcp check, int value_wait, int idle_wait,
          bool idle_share) {
    YB_LOG_AS("yb_trans_wait_bounded", 7, "Enterring");
    if (!psess || !psess->pconn) {
        YB_LOG(1, "The communication is not initialised");
        YB_BADEND(1);
        return 0;
    }
    psess->pconn->timer = -1;
    // The bounds hold while this serves: whatever way it ends, the session is left without.
    struct Unbound {
        PSESS s;
        ~Unbound() {
            s->value_wait = 0;
            if (s->pconn) yb_conn_set_deadline(s->pconn, 0);
        }
    } unbound{psess};
    // The serving of a request counts as busy (idle_share): the time from its last value to
    // the end of its handler, less the handler's waits on the peer (the next value of a row
    // that the peer trickles, room for an answer that it reads slowly), which are the peer's
    // time, not this side's work. The credit it buys is capped.
    struct Busy {
        PSESS s;
        uint64_t since = 0;
        uint64_t work_from = 0, waited_before = 0;
        void start() {
            work_from = yb_conn_now_ms();
            waited_before = yb_conn_peer_wait_ms();
        }
        ~Busy() {
            if (!work_from) return;
            const int64_t spent = static_cast<int64_t>(yb_conn_now_ms() - work_from);
            const int64_t waited = static_cast<int64_t>(yb_conn_peer_wait_ms() - waited_before);
            s->busy_ms += std::max<int64_t>(0, spent - waited);
            const int64_t most = (kIdleCreditMaxMs + s->idle_ms) / kIdlePerBusy;
            if (s->busy_ms > most) s->busy_ms = most;
        }
    };
    do {
        // Between transactions the peer may stay silent for idle_wait (0: as long as it likes).
        // With idle_share only its requests count, never its keep-alives, and its silences in
        // all stay within its share (kIdlePerBusy).
        psess->value_wait = 0;
        const uint64_t wait_start = yb_conn_now_ms();
        Busy busy{psess};
        if (!arm_idle_wait(psess, idle_wait, idle_share, wait_start)) {
            YB_BADEND(3);
            return 0;
        }
        Request rq;
        Req r = read_request(psess, &rq.user, &rq.passwd, &rq.name, &rq.version, &rq.count,
                             rq.values, rq.types, YB_TRANS_MAX_ARGS, &rq.last, value_wait,
                             idle_share ? &busy.since : nullptr);
        if (busy.since) {
            psess->idle_ms += static_cast<int64_t>(busy.since - wait_start);
            busy.start();
        }
        if (r == Req::Fail) {
            if (idle_share && !busy.since)
                YB_LOG(1, "No request from the peer in %lld ms (idled %lld ms over %lld ms of "
                          "requests): dropped",
                       static_cast<long long>(yb_conn_now_ms() - wait_start),
                       static_cast<long long>(psess->idle_ms),
                       static_cast<long long>(psess->busy_ms));
            YB_BADEND(3);
            return 0;
        }
        if (r == Req::NotKeyword || r == Req::TooMany) {
            if (!answer_undispatched(psess, r, &rq)) {
                YB_BADEND(1);
                return 0;
            }
            continue;
        }
        PTRANS t = __yb_trans_create(psess, rq.user, rq.passwd, rq.name, rq.version);
        if (!t) {
            YB_LOG(1, "Can't create a ptrans");
            rq.free_args();
            rq.free_texts();
            YB_BADEND(1);
            return 0;
        }
        t->req_last = rq.last;
        const Login login = check_login(psess, rq, check);
        if (login == Login::End) {
            rq.free_args();
            rq.free_texts();
            end_served(t);
            YB_BADEND(1);
            return 0;
        }
        if (login == Login::Refused) {
            YB_LOG(1, "Bad email/password for user '%s'", rq.user);
            rq.free_args();
            int ok = _yb_trans_senderror(t, TRANS_BAD_LOGIN, "Bad login");
            rq.free_texts();
            end_served(t);
            if (!ok) {
                YB_BADEND(1);
                return 0;
            }
            continue;
        }
        YB_LOG(7, "Got transaction: %s", rq.name);
        YB_LOG(7, "Got transaction version: %u", rq.version);
        trans_funcp fn = __yb_trans_getfct(rq.name, rq.version);
        if (!fn) {
            rq.free_args();
            if (!_yb_trans_senderror(t, TRANS_UNKNOWN, "Unknown transac")) {
                rq.free_texts();
                end_served(t);
                YB_BADEND(1);
                return 0;
            }
        } else if (!fn(t, rq.count, rq.values, rq.types)) {
            // The handler ends serving: the session goes without a closing exchange. A table
            // session stays reserved for the caller, who may still look at the record; its
            // reservation ends with the caller's yb_session_set_idle.
            rq.free_texts();
            if (psess->pconn) psess->pconn->options |= YB_CONN_NO_CLOSE;
            sess_free_record_content(psess);
            psess->v_passwd = 0;
            if (!t->options) trans_free_record(t);
            YB_LOG(7, "Handler ended serving");
            return 0;
        }
        rq.free_texts();
        if (t->options)
            YB_LOG(7, "Trans DONT close has been required");
        else
            end_served(t);
    } while (loop);
    YB_LOG(7, "Normal end");
    return 1;
}

}  // namespace

int _yb_trans_senderror(PTRANS ptrans, int code, const char* message) {
    YB_LOG(7, "Enterring error number %d", code);
    int32_t c = code;
    void* values[2] = {&c, const_cast<char*>(message ? message : "")};
    int types[2] = {YB_INT4, YB_PCHAR};
    if (!yb_trans_write(ptrans, 2, values, types, 1)) {
        YB_LOG(1, "Can't send the transaction result");
        YB_BADEND(1);
        return 0;
    }
    return 1;
}

int yb_trans_write(PTRANS ptrans, int count, void** values, const int* types, int last) {
    if (!ptrans) {
        YB_LOG(1, "Transaction not initialised ");
        YB_BADEND(1);
        return 0;
    }
    if (!yb_session_write_args(ptrans->psess, count, values, types, last)) {
        YB_LOG(1, "Error write_trans from session");
        YB_BADEND(1);
        return 0;
    }
    return 1;
}

int yb_trans_snd_msg(PTRANS ptrans, const char* text) {
    YB_LOG(7, "Enterring for msg '%s'", text ? text : "");
    void* values[1] = {const_cast<char*>(text ? text : "")};
    int types[1] = {YB_PCHAR};
    return yb_trans_write(ptrans, 1, values, types, 0);
}

int yb_trans_get_inaddr(PTRANS ptrans, char** addr, uint32_t* port) {
    if (!ptrans || !ptrans->psess || !ptrans->psess->pconn || !addr || !port ||
        !ptrans->psess->pconn->in_ipaddr) {
        YB_BADEND(3);
        return 0;
    }
    *addr = yb_mem_copy(ptrans->psess->pconn->in_ipaddr);
    if (!*addr) return 0;
    *port = ptrans->psess->pconn->in_portnum;
    return 1;
}

int yb_trans_freeall(void) {
    {
        std::lock_guard<std::mutex> lock(g_fct_mutex);
        for (auto& f : g_fct) {
            if (!f) continue;
            if (f->trans_name) yb_free(f->trans_name);
            yb_free(f);
            f = nullptr;
        }
    }
    return yb_session_free_all();
}
