// What the stand-in tests ask the main daemon stand-in, as a client over an open session.
#pragma once
#include <string>

#include "yb_list.h"
#include "yb_sess.h"
#include "yb_trans.h"

namespace kt {

// CORE_GRPDAEMON_GETINFO on the session: the GRPDAEMON_HOSTNAME of the answer's element, or
// what went wrong.
inline std::string grpd_hostname(PSESS s, uint32_t groupid) {
    void* values[1] = {&groupid};
    int types[1] = {YB_UINT4};
    PTRANS t = yb_trans_send(s, "CORE_GRPDAEMON_GETINFO", 1, 1, values, types, 1);
    if (!t) return "(not sent)";
    void* rv[4] = {};
    int rt[4] = {};
    int count = 0, last = 0;
    std::string out = "(no answer)";
    if (yb_trans_read(t, &count, rv, rt, 4, &last) && last && count == 3 && rt[0] == YB_INT4 &&
        *static_cast<int32_t*>(rv[0]) == TRANS_OK && rt[1] == YB_LIST) {
        yb_list* l = static_cast<yb_list*>(rv[1]);
        const char* h = l->phead ? yb_list_getprop(l->phead, "GRPDAEMON_HOSTNAME") : nullptr;
        out = h ? h : "(absent)";
    }
    yb_trans_free_args(count, rv, rt);
    yb_trans_close(t);
    return out;
}

}  // namespace kt
