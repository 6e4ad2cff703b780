// Network start-up of a program: this host's identity in the connection layer, the socket
// platform, and the TLS layer's session-cache folder and key files.
#pragma once
#include <cstdint>

int init_network(uint32_t hostid, uint32_t groupid);
// cache_dir: relative to the application directory, NULL for the default; the three key
// file names are inside the application's security folder. Neither function keeps the texts.
int init_network_with_ssl(uint32_t hostid, uint32_t groupid, const char* cache_dir,
                          const char* hostkey, const char* authkey, const char* dhkey);
