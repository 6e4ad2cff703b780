/*
 * Reads a group daemon's address from a list element and makes an address the current one in
 * yb_gDorv, optionally storing it for the current group.
 */
#include "GrpdAddress.h"

#include <cstdio>
#include <string>

#include "dv_net.h"
#include "yb_gDorv.h"
#include "yb_log.h"

bool grpd_read(PELEM grpd, uint32_t* hostid, const char** host, uint32_t* port) {
    const char* id_text = yb_list_getprop(grpd, "GRPDAEMON_HOSTID");
    const char* port_text = yb_list_getprop(grpd, "GRPDAEMON_PORT");
    const char* name = yb_list_getprop(grpd, "GRPDAEMON_HOSTNAME");
    unsigned int id = 0, p = 0;
    // The outputs are written only when all three properties are present and both numbers parse;
    // *host is the element's own text, not a copy.
    if (!id_text || !port_text || !name || sscanf(id_text, "%u", &id) != 1 ||
        sscanf(port_text, "%u", &p) != 1)
        return false;
    *hostid = id;
    *host = name;
    *port = p;
    return true;
}

bool grpd_adopt(uint32_t hostid, const char* host, uint32_t port, bool save, const char* who) {
    yb_gDorv::set_grpd_hostid(hostid);
    yb_gDorv::set_grpd_hostname(host);
    yb_gDorv::set_grpd_port(port);
    if (!save) return true;
    PELEM e = yb_list_newelem();
    if (!e) {
        YB_BADEND_AS(who, 1);
        return false;
    }
    yb_list_addprop(e, "GRPDAEMON_HOSTNAME", host ? host : "");
    yb_list_addprop(e, "GRPDAEMON_PORT", std::to_string(port).c_str());
    yb_list_addprop(e, "GRPDAEMON_HOSTID", std::to_string(hostid).c_str());
    // A failed write is only logged: the address is already in use, so the result stays true.
    if (!dorv_set_grpd(yb_gDorv::get_groupid(), e))
        YB_LOG_AS(who, 3, "Failed to update groupid.%u file", yb_gDorv::get_groupid());
    yb_list_free_elem(e);
    return true;
}
