/*
 * Builds a transaction from the group daemon's address and the session's credentials, queues it
 * and returns it. The address is read at each call, so requests follow a change of group daemon.
 */
#include "page_request.h"

#include "yb_gDorv.h"
#include "yb_gPage.h"
#include "yb_gTra.h"

yb_gTra* page_group_request(yb_gPage* page, const char* service, const char* trans, int version,
                            int argc, void** values, int* types) {
    auto* tra = new yb_gTra(page, yb_gDorv::get_grpd_hostid(), yb_gDorv::get_grpd_hostname(),
                            int(yb_gDorv::get_grpd_port()), yb_gDorv::get_login(),
                            yb_gDorv::get_password(), service, trans, version, argc, values, types,
                            1, 25);
    page->post(2, page, page, 0, tra);
    return tra;
}
