// The group daemon: "serv_transmaster" (HOST_LOGIN, HOST_NOP, HOST_LOGOUT, RDVS_GETINFO,
// STORAGE_MODIFY, STORAGE_LIST, TASK_LIST) served in connected mode from the state database.
// Hosts are served, each about itself: the host id in the arguments must be the one of the
// caller's certificate, and the storages changed must be the caller's. A user may log in with
// e-mail and password (no certificate) for the user transactions only; every host
// transaction refuses such a session.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "answer.h"
#include "backup.h"
#include "db.h"
#include "group.h"
#include "restore_index.h"
#include "restore_start.h"
#include "standin.h"
#include "storage_care.h"
#include "yb_conn.h"
#include "yb_list.h"
#include "yb_log.h"
#include "yb_process.h"
#include "yb_sig.h"
#include "ybp_sockdst.h"

namespace {

using List = StandinList;

// Answer texts: the client only logs them.

std::string host_state(uint32_t host) {
    if (db_int("SELECT COUNT(*) FROM hosts WHERE id = ?", {static_cast<int64_t>(host)}, 0) == 0)
        return "unknown";
    std::string s = db_host_setting(host, "STATE");
    return s.empty() ? "ok" : s;
}

int64_t host_number(uint32_t host, const char* name, int64_t fallback) {
    int64_t v = 0;
    std::string s = db_host_setting(host, name);
    return parse_i64(s.c_str(), &v) ? v : fallback;
}

int host_login(PTRANS t, int count, void** values, int* types, uint32_t cert) {
    yb_trans_args args{count, values, types};
    uint32_t host = 0;
    bool ok = count == 2 && arg_u4(count, values, types, 0, &host) && types[1] == YB_PCHAR;
    if (!ok)
        return Answer().i4(TRANS_ERROR).i4(0).s("HOST_LOGIN takes a host id and a version").send(t);
    if (host != cert) return Answer().i4(TRANS_ERROR).i4(0).s(kNotYours).send(t);
    std::string state = host_state(host);
    if (state == "unknown") return Answer().i4(101).i4(0).s("Host unknown").send(t);
    if (state == "removed") return Answer().i4(103).i4(0).s("Host removed").send(t);
    return Answer()
        .i4(TRANS_OK)
        .i4(static_cast<int32_t>(host_number(host, "LP1", 0)))
        .i4(static_cast<int32_t>(host_number(host, "LP2", 0)))
        .i2(static_cast<int16_t>(host_number(host, "NP", 0xFFFF)))
        .s("Logged in")
        .send(t);
}

// A host's HOST_NOP, and a logged-in user's: the connection test of an installation.
int host_nop(PTRANS t, int count, void** values, int* types, uint32_t cert) {
    yb_trans_args args{count, values, types};
    if (cert) return Answer().i4(TRANS_OK).s("NOP").send(t);
    if (!standin_session_user(t, cert))
        return Answer().i4(TRANS_ERROR).s("A user's login is needed").send(t);
    return Answer().i4(TRANS_OK).s("OK").send(t);
}

// Transactions whose only argument is the caller's host id, answered (code, text).
bool own_host_only(PTRANS t, int count, void** values, int* types, uint32_t cert,
                   const char* name) {
    yb_trans_args args{count, values, types};
    uint32_t host = 0;
    bool ok = count == 1 && arg_u4(count, values, types, 0, &host);
    if (!ok) {
        Answer().i4(TRANS_ERROR).s(std::string(name) + " takes one host id").send(t);
        return false;
    }
    if (host != cert) {
        Answer().i4(TRANS_ERROR).s(kNotYours).send(t);
        return false;
    }
    return true;
}

int host_logout(PTRANS t, int count, void** values, int* types, uint32_t cert) {
    if (!own_host_only(t, count, values, types, cert, "HOST_LOGOUT")) return 1;
    return Answer().i4(TRANS_OK).s("Logged out").send(t);
}

// The rendezvous server runs beside this group daemon: a host reaches it at the address its
// own connection here was sent to (behind the network's address translation, not the one this
// side's socket shows).
int rdvs_getinfo(PTRANS t, int count, void** values, int* types, uint32_t cert) {
    if (!own_host_only(t, count, values, types, cert, "RDVS_GETINFO")) return 1;
    uint32_t hostid = 0;
    int port = 0;
    if (!db_endpoint("rendezvous", &hostid, &port))
        return Answer().i4(TRANS_ERROR).s("No rendezvous server").send(t);
    char address[64] = "127.0.0.1";
    if (t->psess && t->psess->pconn)
        ybp_sock_original_dst(t->psess->pconn->sockfd, address, sizeof address);
    YB_LOG(5, "Host %u reached us at %s: the rendezvous server's address", cert, address);
    return Answer()
        .i4(TRANS_OK)
        .u4(hostid)
        .s(address)
        .u4(static_cast<uint32_t>(port))
        .s("Rendezvous server")
        .send(t);
}

// Storage properties a host may report, each a whole number.
struct StorageField {
    const char* prop;
    const char* column;
};
constexpr StorageField kStorageFields[] = {
    {"TOTALSPACE", "totalspace"}, {"USEDSPACE", "usedspace"},
    {"AVAILABLE", "available"},   {"FULL", "full"},
    {"FS_FULL", "fs_full"},       {"STATUS", "status"},
};

int storage_modify(PTRANS t, int count, void** values, int* types, uint32_t cert) {
    yb_trans_args args{count, values, types};
    uint32_t id = 0;
    yb_list* props = arg_list(count, values, types, 1);
    bool ok = count == 2 && arg_u4(count, values, types, 0, &id) && props;
    std::vector<std::pair<const char*, int64_t>> changes;
    bool bad = false;
    if (ok) {
        for (const StorageField& f : kStorageFields) {
            const char* v = yb_list_getlprop(props, f.prop);
            int64_t n = 0;
            if (!v) continue;
            if (!parse_i64(v, &n) || n < 0) bad = true;
            changes.emplace_back(f.column, n);
        }
    }
    if (!ok)
        return Answer().i4(TRANS_ERROR).s("STORAGE_MODIFY takes a storage id and a list").send(t);
    if (bad) return Answer().i4(TRANS_ERROR).s("A storage figure is not a whole number").send(t);
    if (db_int("SELECT host FROM storages WHERE id = ?", {static_cast<int64_t>(id)}, -1) !=
        static_cast<int64_t>(cert))
        return Answer().i4(TRANS_ERROR).s("Unknown storage").send(t);
    for (const auto& c : changes) {
        // A total the group changed reaches the host by a reload order: until then the host's
        // report still carries the old one, which must not undo it.
        if (strcmp(c.first, "totalspace") == 0 && care_reload_pending(id)) continue;
        // Column names come from the fixed table above, never from the request.
        std::string sql = std::string("UPDATE storages SET ") + c.first + " = ? WHERE id = ?";
        db_exec(sql.c_str(), {c.second, static_cast<int64_t>(id)});
    }
    return Answer().i4(TRANS_OK).s("Storage updated").send(t);
}

int storage_list(PTRANS t, int count, void** values, int* types, uint32_t cert) {
    yb_trans_args args{count, values, types};
    uint32_t zero = 0, host = 0, group = 0;
    bool ok = count == 3 && arg_u4(count, values, types, 0, &zero) &&
              arg_u4(count, values, types, 1, &host) && arg_u4(count, values, types, 2, &group);
    if (!ok) return Answer().i4(TRANS_ERROR).s("STORAGE_LIST takes 0, a host and a group").send(t);
    if (host != cert) return Answer().i4(TRANS_ERROR).s(kNotYours).send(t);
    if (!group_is_member(group, host)) return Answer().i4(TRANS_ERROR).s("Not a member").send(t);
    List list(standin_storage_list(group, host));
    if (!list) return Answer().i4(TRANS_ERROR).s("State not readable").send(t);
    return Answer().i4(TRANS_OK).list(list.get()).s("Storage list").send(t);
}

int task_list(PTRANS t, int count, void** values, int* types, uint32_t cert) {
    yb_trans_args args{count, values, types};
    uint32_t host = 0;
    bool ok = count == 1 && arg_u4(count, values, types, 0, &host);
    if (!ok) return Answer().i4(TRANS_ERROR).i4(1).s("TASK_LIST takes one host id").send(t);
    if (host != cert) return Answer().i4(TRANS_ERROR).i4(1).s(kNotYours).send(t);
    std::string state = host_state(host);
    if (state != "ok") return Answer().i4(TRANS_ERROR).i4(101).s("Host is not available").send(t);
    // The group of the caller's connection header when the host belongs to it, else its
    // default group, else its first.
    uint32_t header_group = t->psess && t->psess->pconn ? t->psess->pconn->groupid_r : 0;
    uint32_t group = group_is_member(header_group, host) ? header_group : group_of_host(host);
    if (!group) return Answer().i4(TRANS_ERROR).i4(4).s("Not a member of a group").send(t);

    care_note_fetch(host);
    List list(yb_list_newlist());
    if (!list) return Answer().i4(TRANS_ERROR).i4(1).s("Out of memory").send(t);
    yb_list_addlprop(list.get(), "GROUPID", dec(group).c_str());
    yb_list_addlprop(list.get(), "LP1", dec(host_number(host, "LP1", 0)).c_str());
    yb_list_addlprop(list.get(), "LP2", dec(host_number(host, "LP2", 0)).c_str());
    yb_list_addlprop(list.get(), "NP", dec(host_number(host, "NP", 0xFFFF) & 0xFFFF).c_str());
    std::vector<DbRow> rows;
    // A backup held back while its storage is checked is not listed yet.
    const std::string sql =
        std::string("SELECT id, type, ticket, kind, initiator, server, relay FROM tasks "
                    "WHERE grp = ? AND state = 'open' AND (initiator = ? OR server = ? OR "
                    "relay = ?) AND ") +
        care_not_held_sql() + " ORDER BY id";
    db_exec(sql.c_str(),
            {static_cast<int64_t>(group), static_cast<int64_t>(host), static_cast<int64_t>(host),
             static_cast<int64_t>(host), care_hold_since()},
            &rows);
    for (const DbRow& r : rows) {
        PELEM e = yb_list_newelem();
        if (!e || !yb_list_insertelem(list.get(), e)) {
            if (e) yb_list_free_elem(e);
            return Answer().i4(TRANS_ERROR).i4(1).s("Out of memory").send(t);
        }
        yb_list_addprop(e, "TASKID", db_as_text(r[0]).c_str());
        yb_list_addprop(e, "TYPE", db_as_text(r[1]).c_str());
        yb_list_addprop(e, "TICKET", db_as_text(r[2]).c_str());
        yb_list_addprop(e, "GROUPID", dec(group).c_str());
        if (db_as_text(r[3]) != "local") {
            int mode = db_as_int(r[4]) == host ? 0 : db_as_int(r[5]) == host ? 1 : 2;
            yb_list_addprop(e, "MODE_SERVER", dec(mode).c_str());
        }
    }
    return Answer().i4(TRANS_OK).list(list.get()).s("Task list").send(t);
}

// A session child (a task's driver, a NAT test) that ended: its record and process descriptor
// released and the child reaped at once, so that the role keeps nothing per task.
void reap_child(int pid) {
    NTwaitpid(pid, nullptr, 1);
}

void register_group(void) {
    NTsignal(17, reap_child);
    standin_add_host("HOST_LOGIN", host_login);
    standin_add("HOST_NOP", host_nop);
    standin_add_host("HOST_LOGOUT", host_logout);
    standin_add_host("RDVS_GETINFO", rdvs_getinfo);
    standin_add_host("STORAGE_MODIFY", storage_modify);
    standin_add_host("STORAGE_LIST", storage_list);
    standin_add_host("TASK_LIST", task_list);
    standin_register_user_transactions();
    standin_register_album_transactions();
    standin_register_album_subscriptions();
    standin_register_album_rights();
    standin_register_album_files();
    standin_register_device_transactions();
    standin_register_group_info();
    standin_register_job_transactions();
    standin_register_index_transactions();
    standin_register_restore_start();
    standin_register_backup_transactions();
    care_schema();
    standin_watch_drivers();
}

// A host that presents a certificate must present a valid one (the handshake verifies it);
// a session without one goes through the login check.
const StandinRole kGroup = {"group daemon",
                            "serv_transmaster",
                            YB_CONN_SSL | YB_CONN_SSL_SERVER | YB_CONN_SSL_CERT_NO_REQUIRED,
                            standin_check_user,
                            register_group,
                            group_hand_over};

}  // namespace

const StandinRole* standin_role_group(void) {
    return &kGroup;
}
