// The rendezvous server on "serv_rdvs_connected": the task transactions of pairing.cpp, and
// RDVS_PEER_INFO, which pairs the ends of a task of the database (pairing.cpp) and otherwise
// answers from the record-list file "peers" of the state folder: the element whose TASKID and
// HOSTID are the request's gives the answer list, whose list-level properties are all its
// other properties (PEER_PUBLIC_IP, PEER_PUBLIC_PORT, ...).
//
// Only hosts are served: the certificate is required, and the request's HOSTID must be the id
// that the certificate names. Answers: [0, list, text], or the refusal [TRANS_ERROR, text].
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "answer.h"
#include "pairing.h"
#include "standin.h"
#include "yb_conn.h"
#include "yb_list.h"
#include "yb_log.h"
#include "yb_netio.h"

namespace {

using List = StandinList;

int refuse(PTRANS ptrans, const char* text) {
    YB_LOG(3, "Refusing RDVS_PEER_INFO: %s", text);
    int32_t code = TRANS_ERROR;
    void* row[2] = {&code, const_cast<char*>(text)};
    int rtypes[2] = {YB_INT4, YB_PCHAR};
    return yb_trans_write(ptrans, 2, row, rtypes, 1);
}

int peer_info(PTRANS ptrans, int count, void** values, int* types, uint32_t cert) {
    yb_trans_args args{count, values, types};
    if (count != 1 || types[0] != YB_LIST || !values[0]) {
        return _yb_trans_senderror(ptrans, count != 1 ? TRANS_BAD_NB : TRANS_BAD_TYP,
                                   "RDVS_PEER_INFO takes one list");
    }
    List request(static_cast<yb_list*>(values[0]));
    values[0] = nullptr;
    standin_record_request("RDVS_PEER_INFO", request.get());

    const char* taskid = yb_list_getlprop(request.get(), "TASKID");
    const char* hostid = yb_list_getlprop(request.get(), "HOSTID");
    if (!taskid || !hostid) return refuse(ptrans, "TASKID and HOSTID are required");
    if (std::to_string(cert) != hostid)
        return refuse(ptrans, "HOSTID is not the host of the certificate");
    int paired = pairing_peer_info(ptrans, request.get(), cert);
    if (paired >= 0) return paired;

    List peers(standin_load_list("peers"));
    if (!peers) return refuse(ptrans, "State not readable");
    PELEM found = nullptr;
    for (PELEM e = peers->phead; e && !found; e = e->pnext) {
        const char* t = yb_list_getprop(e, "TASKID");
        const char* h = yb_list_getprop(e, "HOSTID");
        if (t && h && strcmp(t, taskid) == 0 && strcmp(h, hostid) == 0) found = e;
    }
    if (!found) return refuse(ptrans, "Unknown task");

    List answer(yb_list_newlist());
    if (!answer) return refuse(ptrans, "Out of memory");
    for (yb_prop* p = found->pprop; p; p = p->pnext) {
        if (strcmp(p->propnom, "TASKID") == 0 || strcmp(p->propnom, "HOSTID") == 0) continue;
        if (!yb_list_addlprop(answer.get(), p->propnom, p->propval))
            return refuse(ptrans, "Out of memory");
    }
    return standin_answer_list(ptrans, answer.get(), "Peer found");
}

void register_rendezvous(void) {
    standin_add("RDVS_PEER_INFO", peer_info);
    pairing_register();
}

const StandinRole kRendezvous = {"rendezvous server",
                                 "serv_rdvs_connected",
                                 YB_CONN_SSL | YB_CONN_SSL_SERVER,
                                 nullptr,
                                 register_rendezvous,
                                 nullptr};

}  // namespace

const StandinRole* standin_role_rendezvous(void) {
    return &kRendezvous;
}
