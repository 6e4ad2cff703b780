// Transactions, client side: the record, the request ("start_trans"), the version check
// ("check_trans"), reading answer rows and ending a transaction.
#include "yb_trans.h"

#include <openssl/crypto.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "yb_env.h"
#include "yb_list.h"
#include "yb_log.h"
#include "yb_log_repeat.h"
#include "yb_mem.h"
#include "yb_sess_internal.h"
#include "yb_trans_internal.h"

namespace {

// Null and the literal "unused" both mean that there is no password. The same word is sent and
// stored in place of null, so the comparison must keep matching that placeholder. An empty string
// is not covered and counts as a real password.
bool is_unused(const char* pw) {
    return !pw || strcmp(pw, "unused") == 0;
}

// A missing session or connection gives false, so the password check in yb_trans_start then
// refuses instead of sending.
bool conn_has_tls(PSESS psess) {
    return psess && psess->pconn && (psess->pconn->options & YB_CONN_SSL);
}

}  // namespace

// ---- Texts that must not reach the log ---------------------------------------------------
// The typed-value layer traces every text it sends or receives; a password travels in the
// same encoding ("0001", "%05d" length with its NUL, the text and its NUL) but written and read
// here, so that no trace line carries it.

int trans_snd_secret(PSESS psess, const char* text) {
    // The length counts the closing NUL: "abc" gives 4, so the field is "00004" and four bytes
    // follow it.
    size_t len = strlen(text) + 1;
    // Tested before the first write, so a text that is too long leaves no half-written value in
    // the stream.
    if (len > YB_NETIO_TEXT_MAX) return 0;
    char field[6];
    snprintf(field, sizeof field, "%05d", static_cast<int>(len));
    return yb_session_write(psess, YB_NETIO_TAG_TEXT, YB_NETIO_TAGSZ) &&
           yb_session_write(psess, field, 6) &&
           yb_session_write(psess, text, static_cast<int>(len));
}

// Reads what trans_snd_secret writes. maxlen counts characters without the NUL. The caller owns
// the result and releases it with trans_wipe_free. Null covers every failure, and part of the
// value may by then have been consumed from the session.
char* trans_rcv_secret(PSESS psess, int maxlen) {
    char tag[YB_NETIO_TAGSZ];
    char field[6];
    if (yb_session_read(psess, tag, YB_NETIO_TAGSZ, YB_NETIO_TAGSZ) != YB_NETIO_TAGSZ ||
        memcmp(tag, YB_NETIO_TAG_TEXT, YB_NETIO_TAGSZ) != 0 ||
        yb_session_read(psess, field, 6, 6) != 6 || field[5] != '\0')
        return nullptr;
    char* end = nullptr;
    long len = strtol(field, &end, 10);
    // The conversion must use up all five characters: "0012x" stops one short and is refused. With
    // maxlen 3, "00004" still passes, because the extra one is room for the NUL.
    if (end != field + 5 || len < 1 || len > maxlen + 1) return nullptr;
    // Zeroed first: a read cut short leaves no unset bytes behind the part received. The
    // buffer is wiped by its length, never up to a NUL: a peer's text may lack one.
    auto* text = static_cast<char*>(yb_malloc(static_cast<size_t>(len)));
    if (!text) return nullptr;
    memset(text, 0, static_cast<size_t>(len));
    // The last byte must be NUL, since trans_wipe_free and other users of the text find its end by
    // searching for one.
    if (yb_session_read(psess, text, static_cast<int>(len), static_cast<int>(len)) != len ||
        text[len - 1] != '\0') {
        OPENSSL_cleanse(text, static_cast<size_t>(len));
        yb_free(text);
        return nullptr;
    }
    return text;
}

// Returns a mask in which bit i stands for argument i, counted from zero: 1u << 1 is 2 and marks
// the second argument. Names must match exactly, and a null or unlisted name gives 0, meaning that
// no argument is secret.
uint64_t trans_secret_args(const char* name) {
    static const struct {
        const char* name;
        uint64_t args;
    } kSecrets[] = {
        {"VALIDATE_PASSWORD", 1u << 1},  // e-mail, password
        {"START_TASK", 1u << 1},         // task, ticket[, final host]
    };
    if (!name) return 0;
    for (const auto& s : kSecrets)
        if (strcmp(s.name, name) == 0) return s.args;
    return 0;
}

// The text must end in a NUL, because its length is measured here. The wipe comes before the free
// and uses OPENSSL_cleanse, since a plain memset on memory about to be freed may be optimised
// away.
void trans_wipe_free(char* text) {
    if (!text) return;
    OPENSSL_cleanse(text, strlen(text));
    yb_free(text);
}

// Frees the record and its texts but leaves ptrans->psess alone: whoever ends the transaction must
// first set the session idle or free it, as the record holds the pointer to it.
void trans_free_record(PTRANS ptrans) {
    if (!ptrans) return;
    sess_free_text(&ptrans->host);
    sess_free_text(&ptrans->trans_name);
    sess_free_text(&ptrans->user);
    trans_wipe_free(ptrans->passwd);
    ptrans->passwd = nullptr;
    sess_free_text(&ptrans->serv_funct);
    yb_free(ptrans);
}

// ---- Records -----------------------------------------------------------------------------

PTRANS __yb_trans_create(PSESS psess, const char* user, const char* passwd, const char* name,
                         uint16_t version) {
    auto* t = static_cast<PTRANS>(yb_malloc(sizeof(yb_trans)));
    if (!t) {
        YB_LOG(1, "Can't allocate ptrans");
        YB_BADEND(1);
        return nullptr;
    }
    // Zeroing lets trans_free_record run on a half-built record: a text whose copy failed is null
    // there, not a stray pointer.
    memset(t, 0, sizeof *t);
    t->user = yb_mem_copy(user ? user : "unused");
    t->passwd = yb_mem_copy(passwd ? passwd : "unused");
    t->trans_name = yb_mem_copy(name ? name : "");
    if (!t->user || !t->passwd || !t->trans_name) {
        trans_free_record(t);
        YB_LOG(1, "Can't allocate ptrans");
        YB_BADEND(1);
        return nullptr;
    }
    t->trans_version = version;
    t->psess = psess;
    return t;
}

// ---- Client ------------------------------------------------------------------------------

int yb_trans_start(PSESS psess, const char* name, uint16_t version, int count, void** values,
                   const int* types, int last) {
    YB_LOG(7, "Enterring for %s (V%u)", name ? name : "null", version);
    if (!psess) {
        YB_LOG(1, "Error the sess is not opened");
        YB_BADEND(1);
        return 0;
    }
    // Carries the outcome to the single exit below: null is success, "" is a failure already
    // logged, and other text is the message still to be logged.
    const char* fail = nullptr;
    // The checks on status, name and password all come before the first send, so a refused request
    // puts nothing on the wire.
    if (psess->status != SESS_CONNECTED) {
        YB_LOG(1, "Invalid session, status:%s", yb_session_get_status(psess));
        fail = "";
    } else if (!name) {
        fail = "Null transaction name";
    } else if (!is_unused(psess->passwd) && !conn_has_tls(psess)) {
        fail = "Refusing to send a password on a connection without TLS";
    } else if (!yb_session_snd_text(psess, YB_START_TRANS)) {
        fail = "Error sending YB_START_TRANS";
    } else {
        // The request word is out, so the session is now in mid-request. yb_trans_read looks for
        // this status when it decides whether a failed read breaks the session.
        psess->status = SESS_USED;
        // The order on the wire is fixed: user, password, transaction name, version, arguments.
        // Null texts travel as "unused", so no position is ever left out.
        if (!yb_session_snd_text(psess, psess->user ? psess->user : "unused"))
            fail = "Error sending email";
        else if (!trans_snd_secret(psess, psess->passwd ? psess->passwd : "unused"))
            fail = "Error sending password";
        else if (!yb_session_snd_text(psess, name))
            fail = "Error sending trans_name";
        else if (!yb_session_snd_uint2(psess, version))
            fail = "Error sending trans_version";
        else {
            // Must be constructed before the arguments are written and stay alive during that
            // call. The enclosing block limits the mask to this one request.
            sess_secret_args secret(trans_secret_args(name));
            if (!yb_session_write_args(psess, count, values, types, last))
                fail = "Error sending arguments";
        }
    }
    // Every failure that reaches this point frees the session, even a wrong status or a null name.
    // After a 0 result the caller must not touch psess again; only its own record is left to free.
    if (fail) {
        if (*fail) YB_LOG(1, "%s", fail);
        yb_session_free(psess);
        YB_BADEND(1);
        return 0;
    }
    return 1;
}

// Finds a session, builds the record and sends the request. On success the caller owns the record,
// reads answer rows with yb_trans_read and finishes with yb_trans_close or yb_trans_free. On null
// nothing is left for the caller to release.
PTRANS yb_trans_exec2(uint32_t hostid_r, const char* host, const char* hostip, int port,
                      const char* service, const char* user, const char* passwd, int options,
                      const char* name, uint16_t version, int count, void** values,
                      const int* types, int last) {
    YB_LOG(7, "Enterring for %s (V%u) to %s:%d service %s", name ? name : "null", version,
           host ? host : (hostip ? hostip : "null"), port, service ? service : "null");
    PSESS psess =
        yb_session_find_session(hostid_r, host, hostip, port, service, user, passwd, options);
    if (!psess) {
        YB_LOG_REPEAT_SITE(1, "Can't open a session session");
        YB_BADEND(1);
        return nullptr;
    }
    PTRANS t = __yb_trans_create(psess, user, passwd, name, version);
    if (!t) {
        YB_LOG(1, "Can't create a ptrans");
        // Nothing has been sent yet, so the session is still usable and goes back as idle instead
        // of being freed.
        yb_session_set_idle(psess);
        YB_BADEND(1);
        return nullptr;
    }
    if (!yb_trans_start(psess, name, version, count, values, types, last)) {
        YB_LOG(1, "Can't send transaction");
        // The session is already released: only the record goes.
        trans_free_record(t);
        YB_BADEND(1);
        return nullptr;
    }
    return t;
}

// Addresses the peer by hostip, with a null host, and requests YB_CONN_SSL, the option that
// conn_has_tls looks for before a real password may go out.
PTRANS yb_trans_exec(uint32_t hostid_r, const char* hostip, int port, const char* service,
                     const char* user, const char* passwd, const char* name, uint16_t version,
                     int count, void** values, const int* types, int last) {
    return yb_trans_exec2(hostid_r, nullptr, hostip, port, service, user, passwd, YB_CONN_SSL, name,
                          version, count, values, types, last);
}

// Same as yb_trans_exec, except that the peer is given by host and hostip is null.
PTRANS yb_trans_exec_h(uint32_t hostid_r, const char* host, int port, const char* service,
                       const char* user, const char* passwd, const char* name, uint16_t version,
                       int count, void** values, const int* types, int last) {
    return yb_trans_exec2(hostid_r, host, nullptr, port, service, user, passwd, YB_CONN_SSL, name,
                          version, count, values, types, last);
}

// Runs a transaction on a session the caller already holds, with that session's own user and
// password. Ownership after null depends on the step: if the record could not be created, the
// session is untouched and still the caller's; if yb_trans_start failed, the session has been
// freed.
PTRANS yb_trans_send(PSESS psess, const char* name, uint16_t version, int count, void** values,
                     const int* types, int last) {
    if (!psess) {
        YB_LOG(1, "Error the sess is not opened");
        YB_BADEND(1);
        return nullptr;
    }
    PTRANS t = __yb_trans_create(psess, psess->user, psess->passwd, name, version);
    if (!t) {
        YB_LOG(1, "Can't create a ptrans");
        YB_BADEND(1);
        return nullptr;
    }
    if (!yb_trans_start(psess, name, version, count, values, types, last)) {
        YB_LOG(1, "Can't send transaction");
        trans_free_record(t);
        YB_BADEND(1);
        return nullptr;
    }
    return t;
}

// Reads one answer row into the caller's arrays, which must have room for capacity entries. The
// received values are released with yb_trans_free_args.
int yb_trans_read(PTRANS ptrans, int* count, void** values, int* types, int capacity, int* last) {
    if (!ptrans) {
        YB_LOG(1, "Transaction not initialised ");
        YB_BADEND(1);
        return 0;
    }
    if (!yb_session_read_args(ptrans->psess, count, values, types, capacity, last, nullptr)) {
        YB_LOG(1, "Error read_trans from session");
        // Only a session in mid-request is marked broken; any other status is kept as it stands.
        if (ptrans->psess && ptrans->psess->status == SESS_USED)
            ptrans->psess->status = SESS_BROKEN;
        YB_BADEND(1);
        return 0;
    }
    // Looked up again for each row. Only a value that atoi turns into 1 prints the row; "yes"
    // gives 0 and prints nothing.
    const char* dbg = getpref("YB_TRANS_DEBUG");
    if (dbg && atoi(dbg) == 1)
        yb_trans_display(ptrans->trans_name, ptrans->trans_version, *count, values, types, *last);
    return 1;
}

// Ends a transaction and keeps its session for reuse by setting it idle. The record is gone after
// a 1; when the session is missing, 0 is returned and the record stays with the caller.
int yb_trans_close(PTRANS ptrans) {
    if (!ptrans) {
        YB_LOG(1, "Transaction not initialised ");
        YB_BADEND(1);
        return 0;
    }
    if (!ptrans->psess) {
        YB_LOG(1, "Session not initialised");
        YB_BADEND(1);
        return 0;
    }
    yb_session_set_idle(ptrans->psess);
    trans_free_record(ptrans);
    return 1;
}

// Ends a transaction and drops its session too, for when the session should not be reused. If
// freeing the session fails, the record is kept and still belongs to the caller.
int yb_trans_free(PTRANS ptrans) {
    if (!ptrans) {
        YB_LOG(1, "Transaction not initialised");
        YB_BADEND(1);
        return 0;
    }
    if (!ptrans->psess) {
        YB_LOG(1, "Session not initialised");
        YB_BADEND(1);
        return 0;
    }
    if (!yb_session_free(ptrans->psess)) {
        YB_LOG(1, "Can't freed session");
        YB_BADEND(1);
        return 0;
    }
    trans_free_record(ptrans);
    return 1;
}

void yb_trans_free_args(int count, void** values, int* types) {
    if (!values || !types) return;
    for (int i = 0; i < count; ++i) {
        if (!values[i]) continue;
        // Binary values have a negative type that carries their size, so they pass this test and
        // are freed. Types above YB_ELEM are skipped, with their pointers left in place.
        if (types[i] > YB_ELEM) continue;
        sess_free_value(values[i], types[i]);
        // Cleared so that a second call on the same arrays frees nothing twice. The arrays
        // themselves remain the caller's.
        values[i] = nullptr;
    }
}

int yb_trans_args::read(PTRANS ptrans, int* last, int capacity) {
    // Runs before the slots are filled again, so one object can serve a loop over rows. Pointers
    // taken from the previous row must not be used after this call.
    free();
    values = slot_values_;
    types = slot_types_;
    // A larger request is cut to the limit of the object's own slots; a smaller one is passed on
    // unchanged.
    if (capacity > YB_TRANS_MAX_ARGS) capacity = YB_TRANS_MAX_ARGS;
    return yb_trans_read(ptrans, &count, values, types, capacity, last);
}

// Returns 1 only when the peer answers TRANS_OK; 0 means either another answer or a failure, and
// psess->status helps to tell them apart. Unlike yb_trans_start, it never frees the session.
int yb_trans_check(PSESS psess, const char* name, uint16_t version) {
    if (!psess) {
        YB_LOG(1, "Error the sess is not opened");
        YB_BADEND(1);
        return 0;
    }
    if (psess->status != SESS_CONNECTED) {
        YB_LOG(1, "Invalid session, status:%s", yb_session_get_status(psess));
        YB_BADEND(1);
        return 0;
    }
    if (!name) {
        YB_BADEND(1);
        return 0;
    }
    if (!yb_session_snd_text(psess, YB_CHECK_TRANS)) {
        YB_LOG(1, "Error sending YB_CHECK_TRANS");
        YB_BADEND(1);
        return 0;
    }
    psess->status = SESS_USED;
    if (!yb_session_snd_text(psess, name)) {
        YB_LOG(1, "Error sending trans_name");
        YB_BADEND(1);
        return 0;
    }
    if (!yb_session_snd_uint2(psess, version)) {
        YB_LOG(1, "Error sending trans_version");
        YB_BADEND(1);
        return 0;
    }
    int32_t answer = -1;
    // The flush must precede the read: a request still sitting in the buffer would leave both
    // sides waiting.
    if (!yb_session_write_flush(psess) || !yb_session_rcv_int4(psess, &answer)) {
        if (psess->status == SESS_USED) psess->status = SESS_BROKEN;
        YB_BADEND(1);
        return 0;
    }
    // The one-integer answer completes the exchange, so the session is ready for yb_trans_start,
    // which insists on this status.
    psess->status = SESS_CONNECTED;
    YB_LOG(7, "Check of %s (V%u): %d", name, version, answer);
    return answer == TRANS_OK ? 1 : 0;
}

void yb_trans_display(const char* name, int version, int count, void** values, const int* types,
                      int last) {
    printf("\nDisplaying transaction %s, version %d\n\n", name ? name : "", version);
    printf("Got %d argument(s)\n\n", count);
    for (int i = 0; values && types && i < count; ++i) {
        void* v = values[i];
        int t = types[i];
        // Null values print nothing, though they are included in the count printed above.
        if (!v) continue;
        // The negated type is the size in bytes: -16 prints '16'. The content is not shown.
        if (t < 0) {
            printf("\t\tBINARY\t\t size is: '%d'\n", -t);
            continue;
        }
        switch (t) {
            case YB_UINT4:
                printf("\t\tUINT4\t\t%u\n\n", *static_cast<uint32_t*>(v));
                break;
            case YB_INT4:
                printf("\t\tINT4\t\t%d\n\n", *static_cast<int32_t*>(v));
                break;
            case YB_UINT2:
                printf("\t\tUINT2\t\t%u\n\n", *static_cast<uint16_t*>(v));
                break;
            case YB_INT2:
                printf("\t\tINT2\t\t%d\n\n", *static_cast<int16_t*>(v));
                break;
            case YB_PCHAR:
                printf("\t\tTEXT\t\t%s\n\n", static_cast<char*>(v));
                break;
            case YB_LIST:
                printf("\t\tLIST\n");
                yb_list_display(static_cast<PLIST>(v), "Received list", 1);
                break;
            case YB_ELEM:
                printf("\t\t ITEM\n");
                yb_list_displayelem(static_cast<PELEM>(v), 1);
                break;
            default:
                printf("\t\tUNKNOWN ARGUMENT TYPE %d\t\t\n", t);
                break;
        }
    }
    printf(last ? "\t\tLAST\t\tYES\n\n" : "\t\tLAST\t\tNO\n\n");
    fflush(stdout);
}
