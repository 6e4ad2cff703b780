// The main daemon on "serv_transcore": CORE_GROUP_LIST (the caller's groups),
// CORE_GRPDAEMON_GETINFO (one group id, or for a user a group list: the daemon element of each
// listed group of his), the installation's transactions (install.h), and the update package's
// PACKAGE_GETINFO and FTP_GET_LIST (updates.h). A group of the database is answered with the group role's endpoint,
// to its members only; other groups from the record-list file "groups" of the state folder
// (one element per group: GROUPID, GRPDAEMON_HOSTID, GRPDAEMON_HOSTNAME, GRPDAEMON_PORT and any
// other property, all sent back).
//
// A user logs in with e-mail and password (TLS without a host certificate); a host presents its
// certificate. Answers: [0, list holding the group's element, text]; for a group it does not
// know [TRANS_ERROR, 4, "Invalid group"]; for a malformed request the two-value error answer.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "answer.h"
#include "db.h"
#include "group.h"
#include "install.h"
#include "standin.h"
#include "updates.h"
#include "yb_conn.h"
#include "yb_list.h"
#include "yb_log.h"
#include "yb_netio.h"

namespace {

// Second value of the refusal that tells the client the group is unknown.
constexpr int32_t kInvalidGroup = 4;

using List = StandinList;

// Host ids of a user's hosts, for a caller that logged in without a certificate.
constexpr const char* kUserHosts =
    "SELECT host FROM host_settings WHERE name = 'USER' AND value = ?";

// Whether the caller (its certificate's host, or the hosts of its user) belongs to the group.
bool caller_in_group(PTRANS ptrans, uint32_t cert, uint32_t group) {
    if (cert) return group_is_member(group, cert);
    if (!ptrans->user) return false;
    if (standin_user_in_group(ptrans->user, group)) return true;
    return db_int(
               "SELECT COUNT(*) FROM members WHERE grp = ? AND host IN "
               "(SELECT host FROM host_settings WHERE name = 'USER' AND value = ?)",
               {static_cast<int64_t>(group), std::string(ptrans->user)}, 0) > 0;
}

int refuse_group(PTRANS ptrans) {
    return Answer().i4(TRANS_ERROR).i4(kInvalidGroup).s("Invalid group").send(ptrans);
}

int group_list(PTRANS ptrans, int count, void** values, int* types, uint32_t cert) {
    yb_trans_args args{count, values, types};
    const char* user = standin_session_user(ptrans, cert);
    List list(cert   ? standin_group_list("SELECT ?", static_cast<int64_t>(cert))
              : user ? standin_user_group_list(user)
                     : standin_group_list(kUserHosts, std::string(ptrans->user ? ptrans->user : "")));
    if (!list) return Answer().i4(TRANS_ERROR).s("State not readable").send(ptrans);
    return Answer().i4(TRANS_OK).list(list.get()).s("Group list").send(ptrans);
}

// The group daemon's element of a group of the database: GROUPID, GRPDAEMON_HOSTID,
// GRPDAEMON_HOSTNAME, GRPDAEMON_PORT added to answer; false when no group daemon runs.
bool add_daemon_elem(yb_list* answer, uint32_t groupid) {
    uint32_t gd_host = 0;
    int gd_port = 0;
    if (!db_endpoint("group", &gd_host, &gd_port)) return false;
    PELEM e = yb_list_addelem(answer, nullptr);
    if (!e) return false;
    yb_list_addprop(e, "GROUPID", dec(groupid).c_str());
    yb_list_addprop(e, "GRPDAEMON_HOSTID", dec(gd_host).c_str());
    yb_list_addprop(e, "GRPDAEMON_HOSTNAME", "127.0.0.1");
    yb_list_addprop(e, "GRPDAEMON_PORT", dec(gd_port).c_str());
    return true;
}

// A user's CORE_GRPDAEMON_GETINFO with a group list: the daemon element of each listed group
// of his (others are left out), in the list's order. The values stay the caller's.
int grpdaemon_getinfo_list(PTRANS ptrans, int count, void** values, int* types,
                           const char* user) {
    std::vector<uint32_t> groups;
    yb_list* asked = arg_list(count, values, types, 0);
    for (PELEM e = asked ? asked->phead : nullptr; e; e = e->pnext) {
        uint32_t g = 0;
        if (parse_u32(yb_list_getprop(e, "GROUPID"), &g)) groups.push_back(g);
    }
    List answer(yb_list_newlist());
    if (!answer) return _yb_trans_senderror(ptrans, TRANS_ERROR, "Out of memory");
    for (uint32_t g : groups) {
        if (!standin_user_in_group(user, g)) continue;
        if (!add_daemon_elem(answer.get(), g))
            return _yb_trans_senderror(ptrans, TRANS_ERROR, "No group daemon runs");
    }
    return standin_answer_list(ptrans, answer.get(), "OK");
}

int grpdaemon_getinfo(PTRANS ptrans, int count, void** values, int* types, uint32_t cert) {
    yb_trans_args args{count, values, types};
    YB_LOG(5, "Enterring (peer host %u, user %s)", cert, ptrans->user ? ptrans->user : "?");
    const char* user = standin_session_user(ptrans, cert);
    if (user && count == 1 && types[0] == YB_LIST)
        return grpdaemon_getinfo_list(ptrans, count, values, types, user);
    if (count != 1 || types[0] != YB_UINT4 || !values[0]) {
        return _yb_trans_senderror(ptrans, count != 1 ? TRANS_BAD_NB : TRANS_BAD_TYP,
                                   "CORE_GRPDAEMON_GETINFO takes one group id");
    }
    uint32_t groupid = *static_cast<uint32_t*>(values[0]);

    List request(yb_list_newlist());
    if (request) {
        char num[16];
        snprintf(num, sizeof num, "%u", groupid);
        yb_list_addlprop(request.get(), "GROUPID", num);
        snprintf(num, sizeof num, "%u", cert);
        yb_list_addlprop(request.get(), "PEER_HOSTID", num);
        if (ptrans->user) yb_list_addlprop(request.get(), "USER", ptrans->user);
        standin_record_request("CORE_GRPDAEMON_GETINFO", request.get());
    }

    if (db_int("SELECT COUNT(*) FROM groups WHERE id = ?", {static_cast<int64_t>(groupid)}, 0)) {
        if (!caller_in_group(ptrans, cert, groupid)) return refuse_group(ptrans);
        List answer(yb_list_newlist());
        if (!answer) return _yb_trans_senderror(ptrans, TRANS_ERROR, "Out of memory");
        if (!add_daemon_elem(answer.get(), groupid))
            return _yb_trans_senderror(ptrans, TRANS_ERROR, "No group daemon runs");
        return standin_answer_list(ptrans, answer.get(), "OK");
    }
    List groups(standin_load_list("groups"));
    if (!groups) return _yb_trans_senderror(ptrans, TRANS_ERROR, "State not readable");
    char want[16];
    snprintf(want, sizeof want, "%u", groupid);
    PELEM found = nullptr;
    for (PELEM e = groups->phead; e && !found; e = e->pnext) {
        const char* g = yb_list_getprop(e, "GROUPID");
        if (g && std::string(g) == want) found = e;
    }
    if (!found) return refuse_group(ptrans);
    List answer(yb_list_newlist());
    PELEM copy = answer ? yb_list_newelem() : nullptr;
    if (copy && !yb_list_insertelem(answer.get(), copy)) {
        yb_list_free_elem(copy);
        copy = nullptr;
    }
    if (!copy || !yb_list_copy_elem2elem(copy, found))
        return _yb_trans_senderror(ptrans, TRANS_ERROR, "Out of memory");
    return standin_answer_list(ptrans, answer.get(), "OK");
}

void register_main(void) {
    standin_add("CORE_GRPDAEMON_GETINFO", grpdaemon_getinfo);
    standin_add("CORE_GROUP_LIST", group_list);
    standin_register_user_transactions();
    standin_register_update_transactions();
    standin_register_main_user_transactions();
    standin_register_install_transactions();
    standin_register_storage_list_user();
}

// Users log in without a certificate, so the certificate is optional; a host that presents one
// must present a valid one (the handshake still verifies it).
const StandinRole kMain = {"main daemon",
                           "serv_transcore",
                           YB_CONN_SSL | YB_CONN_SSL_SERVER | YB_CONN_SSL_CERT_NO_REQUIRED,
                           standin_check_user,
                           register_main,
                           nullptr};

}  // namespace

const StandinRole* standin_role_main(void) {
    return &kMain;
}
