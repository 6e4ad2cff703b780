// State that the TLS layer's two files share: the folders recorded by init_ssl.
#pragma once
#include <string>

// Application directory joined with the session-cache folder; "" before init_ssl succeeded.
std::string yb_ssl_cache_folder(void);
// The application's security folder; "" before init_ssl succeeded.
std::string yb_ssl_security_folder(void);
