// The host's group list, replaced by the group daemon's (DORV_RELOAD_GROUP) or the main
// daemon's (carewright without argument) when it differs from the local one.
#include <cstdio>
#include <cstring>
#include <string>

#include "carewright.h"
#include "dv_net.h"
#include "yb_list.h"
#include "yb_log.h"
#include "yb_worker.h"
#include "yb_xerror.h"

namespace {

// Owns the local list in reload_group, so that each return path there releases it. A null list is
// accepted. The holder must not be copied, since both copies would delete the same list.
struct ListHolder {
    yb_list* list;
    ~ListHolder() {
        if (list) yb_list_del(list);
    }
};

// The first difference between the local and the remote list, or null when they hold the same
// groups (names and default included), in any order.
const char* difference(yb_list* local, yb_list* remote) {
    // A local list that could not be loaded counts as a difference, so reload_group goes on to
    // save the remote one.
    if (!local) return "Failed to load local group list";
    // With equal counts and no group id repeated, finding every local group in the remote list
    // proves that both hold the same groups, so no second pass from the remote side is made.
    if (yb_list_count(local) != yb_list_count(remote))
        return "Remote and local size differs in elem count";
    // Static because the caller gets a pointer into it: the text must outlive this call, and holds
    // until the next difference that is built here.
    static std::string text;
    for (PELEM l = local->phead; l; l = l->pnext) {
        uint32_t gid = 0;
        if (!yb_worker_parse_u32(yb_list_getprop(l, "GROUPID"), &gid)) return "Can't find GROUPID";
        char want[16];
        // The remote list is searched for the parsed number printed afresh in decimal; the
        // largest, 4294967295, takes 10 digits and the terminator, which fits.
        snprintf(want, sizeof want, "%u", gid);
        PELEM r = yb_list_finditem(remote, nullptr, "GROUPID", want);
        if (!r) {
            text = std::string("Can't find groupid=") + want + " in remote list";
            return text.c_str();
        }
        const char* lname = yb_list_getprop(l, "GROUP_NAME");
        const char* rname = yb_list_getprop(r, "GROUP_NAME");
        if (!lname) return "Can't find GROUP_NAME";
        if (!rname) return "Can't find GROUP_NAME in remote list";
        if (strcmp(lname, rname) != 0) {
            text =
                std::string("local (") + lname + ") and remote group name (" + rname + ") differ";
            return text.c_str();
        }
        // Each ! reduces the property to present or absent: DEFAULT missing on one side only is a
        // difference, while two different values of it are not.
        if (!yb_list_getprop(l, "DEFAULT") != !yb_list_getprop(r, "DEFAULT"))
            return "Default group has changed";
    }
    return nullptr;
}

}  // namespace

// Returns 1 when the local list already matches or the remote one was saved, 0 when there is no
// remote list or the save failed. The remote list stays the caller's.
int reload_group(yb_list* remote) {
    YB_LOG(8, "Enterring");
    if (!remote) {
        YB_BADEND(1);
        return 0;
    }
    yb_list_display_with_level(remote, "Remote group list:", 0, 5);
    // The group list and the daemon's record are files of conf/ and security/ in the
    // application folder, root's: reached by path, no other user can change them.
    ListHolder local{dorv_get_groupid_list()};
    if (local.list) yb_list_display_with_level(local.list, "Local group list", 0, 5);
    const char* diff = difference(local.list, remote);
    if (!diff) {
        YB_LOG(1, "Nothing has changed in group list. Keeping local list");
        return 1;
    }
    YB_LOG(1, "%s", diff);
    YB_LOG(1, "Something has changed in group list. Saving remote list");
    if (!dorv_set_groupid(remote)) {
        YB_LOG(1, "Failed to update group list");
        return 0;
    }
    return 1;
}

int trans_reload_group(PTRANS t, int count, void** values, int* types) {
    YB_LOG(8, "Enterring");
    yb_trans_args args{count, values, types};
    yb_worker_drain(t, t->req_last != 0);
    const int check = yb_trans_check_args(&kDorvReloadGroup, count, values, types);
    if (check != TRANS_OK) return yb_worker_refuse(t, kDorvReloadGroup, check);
    // An unchanged list is answered as a success too, so repeating the order does no harm.
    if (reload_group(static_cast<yb_list*>(values[0])))
        return yb_worker_ok<kDorvReloadGroup>(t, "Got correctly updated group list");
    YB_LOG(1, "You DON'T have correctly updated group list");
    return yb_worker_fail(t, TRANS_ERROR, "You DON'T have correctly updated group list");
}

// Asks the main daemon for its group list and hands it to reload_group. Returns 1 only if that
// succeeds; a missing daemon record, a failed exchange or an unexpected row gives 0.
int carewright_reload_group(void) {
    YB_LOG(8, "Enterring");
    PELEM daemon = dorv_get_daemon();
    uint32_t hostid = 0, port = 0;
    const char* host = daemon ? yb_list_getprop(daemon, "DAEMON_HOSTNAME") : nullptr;
    if (!daemon || !host ||
        !yb_worker_parse_u32(yb_list_getprop(daemon, "DAEMON_HOSTID"), &hostid) ||
        !yb_worker_parse_u32(yb_list_getprop(daemon, "DAEMON_PORT"), &port) || port > 65535) {
        YB_LOG(1, "Can't get the main daemon's DAEMON_PORT, DAEMON_HOSTNAME and DAEMON_HOSTID");
        return 0;
    }
    YB_LOG(5, "Got daemon info with: hostid=%u, ip=%s, port=%u", hostid, host, port);
    PTRANS t = yb_trans_exec_h(hostid, host, static_cast<int>(port), "serv_transcore", "unused",
                               "unused", "CORE_GROUP_LIST", 1, 0, nullptr, nullptr, 1);
    if (!t) {
        YB_LOG(1, "Error sending transaction CORE_GROUP_LIST");
        xerror_set_error(YB_CODE_TRANS_EXEC_FAILED, YB_CODE_TRANS_EXEC_FAILED, __LINE__);
        xerror_display_default();
        return 0;
    }
    // The row is either status and text, or status, list and text. The count is tested first
    // because the type checks index by it: the text is types[1] in a row of 2, types[2] in a row
    // of 3.
    int last = 0;
    yb_trans_args row;
    const int got = row.read(t, &last);
    int ok = 0;
    if (!got) {
        YB_LOG(1, "Error reading trans CORE_GROUP_LIST");
    } else if (row.count != 2 && row.count != 3) {
        YB_LOG(1, "Bad number of argument");
    } else if (row.types[0] != YB_INT4 || !row.values[0] || row.types[row.count - 1] != YB_PCHAR ||
               (row.count == 3 && row.types[1] != YB_LIST)) {
        YB_LOG(1, "Bad type of argument");
    } else if (*static_cast<int32_t*>(row.values[0]) != 0 || row.count == 2) {
        // A row of 2 carries no list, so it is a failure even with status 0.
        YB_LOG(1, "Transaction CORE_GROUP_LIST failed");
    } else {
        ok = reload_group(static_cast<yb_list*>(row.values[1]));
    }
    // Every outcome of the chain above comes through here, so the transaction is freed whether or
    // not the row was usable.
    yb_trans_free(t);
    return ok;
}
