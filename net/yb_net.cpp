// Network start-up of a program.
#include "yb_net.h"

#include <openssl/ssl.h>

#include "yb_conn.h"
#include "yb_log.h"
#include "yb_ssl.h"

// Brings networking up in order, the connection layer first and then, in the variant with keys,
// TLS; the first step that fails ends the start-up with 0, and 1 means that each step succeeded.
int init_network(uint32_t hostid, uint32_t groupid) {
    YB_LOG(5, "Entering");
    if (!init_conn(hostid, groupid)) {
        YB_BADEND(1);
        return 0;
    }
    YB_LOG(5, "Normal end");
    return 1;
}

int init_network_with_ssl(uint32_t hostid, uint32_t groupid, const char* cache_dir,
                          const char* hostkey, const char* authkey, const char* dhkey) {
    YB_LOG(5, "Entering");
    if (!init_network(hostid, groupid)) {
        YB_BADEND(1);
        return 0;
    }
    // Reached only after init_network has succeeded, so a 0 returned from here comes with the
    // connection layer already initialised.
    if (!init_ssl(cache_dir, hostkey, authkey, dhkey)) {
        YB_BADEND(1);
        return 0;
    }
    YB_LOG(5, "Normal end");
    return 1;
}
