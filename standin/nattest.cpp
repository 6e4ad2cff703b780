// The group role's NAT test service "serv_nattest".
#include "nattest.h"

void nattest_register(void) {}
