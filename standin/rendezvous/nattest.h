// The group role's NAT test service "serv_nattest".
#pragma once

// Registers NAT_CHECK_DETECT_TYPE and NAT_CHECK_DETECT_PORT.
void nattest_register(void);
