// The main daemon: CORE_GRPDAEMON_GETINFO on "serv_transcore", answered from the record-list
// file "groups" of the state folder (one element per group: GROUPID, GRPDAEMON_HOSTID,
// GRPDAEMON_HOSTNAME, GRPDAEMON_PORT and any other property, all sent back).
//
// A user logs in with e-mail and password (TLS without a host certificate); a host presents its
// certificate. Answers: [0, list holding the group's element, text]; for a group it does not
// know [TRANS_ERROR, 4, "Invalid group"]; for a malformed request the two-value error answer.
#include <cstdint>
#include <cstdio>
#include <memory>

#include "standin.h"
#include "yb_conn.h"
#include "yb_list.h"
#include "yb_log.h"
#include "yb_netio.h"

namespace {

// Second value of the refusal that tells the client the group is unknown.
constexpr int32_t kInvalidGroup = 4;

using List = StandinList;

int grpdaemon_getinfo(PTRANS ptrans, int count, void** values, int* types) {
    YB_LOG(5, "Enterring (peer host %u, user %s)", standin_peer_hostid(ptrans),
           ptrans->user ? ptrans->user : "?");
    if (count != 1 || types[0] != YB_UINT4 || !values[0]) {
        yb_trans_free_args(count, values, types);
        return _yb_trans_senderror(ptrans, count != 1 ? TRANS_BAD_NB : TRANS_BAD_TYP,
                                   "CORE_GRPDAEMON_GETINFO takes one group id");
    }
    uint32_t groupid = *static_cast<uint32_t*>(values[0]);
    yb_trans_free_args(count, values, types);

    List request(yb_list_newlist());
    if (request) {
        char num[16];
        snprintf(num, sizeof num, "%u", groupid);
        yb_list_addlprop(request.get(), "GROUPID", num);
        snprintf(num, sizeof num, "%u", standin_peer_hostid(ptrans));
        yb_list_addlprop(request.get(), "PEER_HOSTID", num);
        if (ptrans->user) yb_list_addlprop(request.get(), "USER", ptrans->user);
        standin_record_request("CORE_GRPDAEMON_GETINFO", request.get());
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
    if (!found) {
        int32_t code = TRANS_ERROR, reason = kInvalidGroup;
        const char* text = "Invalid group";
        void* row[3] = {&code, &reason, const_cast<char*>(text)};
        int rtypes[3] = {YB_INT4, YB_INT4, YB_PCHAR};
        return yb_trans_write(ptrans, 3, row, rtypes, 1);
    }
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
    yb_trans_add("CORE_GRPDAEMON_GETINFO", 1, grpdaemon_getinfo);
}

// Users log in without a certificate, so the certificate is optional; a host that presents one
// must present a valid one (the handshake still verifies it).
const StandinRole kMain = {"main daemon", "serv_transcore",
                           YB_CONN_SSL | YB_CONN_SSL_SERVER | YB_CONN_SSL_CERT_NO_REQUIRED,
                           standin_check_user, register_main};

}  // namespace

const StandinRole* standin_role_main(void) {
    return &kMain;
}
