// The address of a group's daemon as the login road and the information zone handle it: read
// from the element that the cache file or the main daemon gives, and adopted once that daemon
// has answered.
#pragma once
#include <cstdint>

#include "yb_list.h"

// The GRPDAEMON_HOSTID, GRPDAEMON_HOSTNAME (lent from the element) and GRPDAEMON_PORT of an
// address element; false, nothing set, when one is missing or a number is not one.
bool grpd_read(PELEM grpd, uint32_t* hostid, const char** host, uint32_t* port);

// Makes the daemon that answered the application object's group daemon; with save, also
// writes its address to the current group's cache file (a failed write is logged under who and
// the caller goes on). False only when no element can be made for the write.
bool grpd_adopt(uint32_t hostid, const char* host, uint32_t port, bool save, const char* who);
