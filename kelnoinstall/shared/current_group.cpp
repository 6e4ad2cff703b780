/*
 * Hands one group id to the connection layer, then to the application object.
 */
#include "current_group.h"

#include "yb_conn.h"
#include "yb_gDorv.h"

void current_group_set(uint32_t groupid) {
    yb_conn_set_groupid(groupid);
    yb_gDorv::set_groupid(groupid);
}
