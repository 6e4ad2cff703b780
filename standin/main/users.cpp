// What both daemons answer a user logged in with e-mail and password (TLS without a
// certificate, the login check passed): VALIDATE_PASSWORD, HOST_VALIDATE and USER_GETINFO; the
// main daemon also HOST_LIST_PER_USER.
// A host's session is refused them: they speak of the request's user.
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "answer.h"
#include "db.h"
#include "standin.h"
#include "yb_list.h"
#include "yb_log.h"
#include "yb_sess.h"

namespace {

// Code of a refusal (its shapes: code, text or code, reason, text).
constexpr int32_t kOtherAccount = 5, kUnknownMachine = 1;

int no_user(PTRANS t) {
    return Answer().i4(kRefused).s("A user's login is needed").send(t);
}

// Tests the index before it reads the type and the value, so a short argument list is harmless. On
// false, out is left untouched; on true it holds a copy of its own.
bool arg_text(int count, void** values, const int* types, int i, std::string* out) {
    if (i >= count || types[i] != YB_PCHAR || !values[i]) return false;
    *out = static_cast<const char*>(values[i]);
    return true;
}

int validate_password(PTRANS t, int count, void** values, int* types, uint32_t cert) {
    yb_trans_args args{count, values, types};
    std::string email, passwd;
    bool ok = count == 2 && arg_text(count, values, types, 0, &email) &&
              arg_text(count, values, types, 1, &passwd);
    const char* user = standin_session_user(t, cert);
    // Both the e-mail and the password must equal those the session logged in with; the users
    // table is not consulted. The null tests come first because the comparisons would read through
    // the pointers. The result is kept in a variable since the password copy is overwritten next.
    bool same = ok && user && t->passwd && email == user && passwd == t->passwd;
    std::fill(passwd.begin(), passwd.end(), '\0');
    // A missing login is reported ahead of wrong arguments, so a host's session gets the same
    // refusal whatever it sends.
    if (!user) return no_user(t);
    if (!same) return Answer().i4(kRefused).s("Inconsistent credentials").send(t);
    return Answer().i4(TRANS_OK).u4(standin_user_id(user)).s("Welcome").send(t);
}

int host_validate(PTRANS t, int count, void** values, int* types, uint32_t cert) {
    yb_trans_args args{count, values, types};
    uint32_t host = 0;
    bool ok = count == 1 && arg_u4(count, values, types, 0, &host);
    const char* user = standin_session_user(t, cert);
    if (!user) return no_user(t);
    if (!ok) return Answer().i4(kRefused).s("HOST_VALIDATE takes one host id").send(t);
    // Existence is tested before ownership so that the client can tell the cases apart: an id
    // without a row in hosts gives reason 1, a host whose USER setting is not this login's e-mail
    // gives reason 5.
    if (db_int("SELECT COUNT(*) FROM hosts WHERE id = ?", {static_cast<int64_t>(host)}, 0) == 0)
        return Answer().i4(kRefused).i4(kUnknownMachine).s("Unknown machine").send(t);
    if (db_host_setting(host, "USER") != user)
        return Answer()
            .i4(kRefused)
            .i4(kOtherAccount)
            .s("This machine belongs to another account")
            .send(t);
    return Answer().i4(TRANS_OK).s("OK").send(t);
}

int user_getinfo(PTRANS t, int count, void** values, int* types, uint32_t cert) {
    yb_trans_args args{count, values, types};
    uint32_t id = 0;
    bool ok = count == 1 && arg_u4(count, values, types, 0, &id);
    const char* user = standin_session_user(t, cert);
    if (!user) return no_user(t);
    if (!ok) return Answer().i4(kRefused).s("USER_GETINFO takes one user id").send(t);
    std::vector<DbRow> rows;
    db_exec("SELECT id, login FROM users WHERE email = ?", {std::string(user)}, &rows);
    // The row is looked up by the session's e-mail, never by the id asked for, so another user's
    // id can't select that user's data. An empty result takes the same refusal, which also covers
    // an e-mail without an account.
    if (rows.empty() || db_is_null(rows[0][0]) || db_as_int(rows[0][0]) != id)
        return Answer().i4(kRefused).s("Not your account").send(t);
    StandinList list(yb_list_newlist());
    if (!list) return Answer().i4(kRefused).s("Out of memory").send(t);
    yb_list_addlprop(list.get(), "EMAIL", user);
    yb_list_addlprop(list.get(), "USERID", dec(id).c_str());
    // LOGIN is left out when the column is null, so the client can see that none is set.
    if (!db_is_null(rows[0][1]))
        yb_list_addlprop(list.get(), "LOGIN", db_as_text(rows[0][1]).c_str());
    return Answer().i4(TRANS_OK).list(list.get()).s("OK").send(t);
}

// The hosts of the user: one element per host (by id) with HOSTNAME, OSID_STR, IPADDRESS and
// DECLARETIME when set, and HOSTID. Asked for another user's id: refused.
int host_list_per_user(PTRANS t, int count, void** values, int* types, uint32_t cert) {
    yb_trans_args args{count, values, types};
    uint32_t id = 0;
    bool ok = count == 1 && arg_u4(count, values, types, 0, &id);
    const char* user = standin_session_user(t, cert);
    if (!user) return no_user(t);
    if (!ok) return Answer().i4(kRefused).s("HOST_LIST_PER_USER takes one user id").send(t);
    // Zero is refused by itself because standin_user_id uses 0 as its default: without this test,
    // a request for id 0 could match an e-mail that has no account.
    if (id == 0 || standin_user_id(user) != id) return Answer().i4(kRefused).s("Not your account").send(t);
    std::vector<DbRow> hosts;
    // Ownership comes from the USER host setting, the same one that host_validate compares. A user
    // without hosts gets an empty list and TRANS_OK.
    db_exec("SELECT host FROM host_settings WHERE name = 'USER' AND value = ? ORDER BY host",
            {std::string(user)}, &hosts);
    StandinList list(yb_list_newlist());
    if (!list) return Answer().i4(kRefused).s("Out of memory").send(t);
    for (const DbRow& row : hosts) {
        const uint32_t host = static_cast<uint32_t>(db_as_int(row[0]));
        PELEM e = yb_list_addelem(list.get(), nullptr);
        if (!e) return Answer().i4(kRefused).s("Out of memory").send(t);
        const std::string osid = db_host_setting(host, "OSID");
        // Built anew for each host, with an empty string standing for a setting to leave out. An
        // OSID of "2" becomes "Linux", "7" becomes "OSID 7", and an empty one stays empty, so the
        // loop below skips it.
        const std::pair<const char*, std::string> props[] = {
            {"HOSTNAME", db_host_setting(host, "HOSTNAME")},
            {"OSID_STR", osid.empty() ? std::string() : osid == "2" ? "Linux" : "OSID " + osid},
            {"IPADDRESS", db_host_setting(host, "IPADDRESS")},
            {"DECLARETIME", db_host_setting(host, "DECLARETIME")},
            {"HOSTID", dec(host)},
        };
        for (const auto& [name, value] : props)
            if (!value.empty()) yb_list_addprop(e, name, value.c_str());
    }
    return Answer().i4(TRANS_OK).list(list.get()).s("OK").send(t);
}

}  // namespace

// The gate that the handlers here pass through. It gives null for a session with a certificate, or
// one without a checked password or a user name. The result points into the transaction and is not
// a copy, so it must not be used after t is gone.
const char* standin_session_user(PTRANS t, uint32_t cert) {
    if (cert || !t->psess || !t->psess->v_passwd || !t->user) return nullptr;
    return t->user;
}

// Callers compare the result with an id taken from the request, so they must treat 0 as no account
// and not as a match.
uint32_t standin_user_id(const char* email) {
    return static_cast<uint32_t>(
        db_int("SELECT id FROM users WHERE email = ?", {std::string(email)}, 0));
}

void standin_register_user_transactions(void) {
    standin_add("VALIDATE_PASSWORD", validate_password);
    standin_add("HOST_VALIDATE", host_validate);
    standin_add("USER_GETINFO", user_getinfo);
}

// Kept apart from the shared registration so that a daemon can offer the other three transactions
// without this one.
void standin_register_main_user_transactions(void) {
    standin_add("HOST_LIST_PER_USER", host_list_per_user);
}
