// State that the TLS layer's two files share: the folders recorded by init_ssl.
#pragma once
#include <openssl/ssl.h>

#include <string>

// Application directory joined with the session-cache folder; "" before init_ssl succeeded.
std::string yb_ssl_cache_folder(void);
// The application's security folder; "" before init_ssl succeeded.
std::string yb_ssl_security_folder(void);

// The session cache's file text, apart from the files so that it can be fuzzed on its own (both
// false / null before init_ssl succeeded, when there is no cache key).
// The text of a session file holding a session's DER form, sealed under the cache key.
bool yb_ssl_seal_session_der(const std::string& der, std::string* text);
// The session of a session file's text (a new reference), or null when the text is not one of
// ours or does not hold a session.
SSL_SESSION* yb_ssl_decode_session(const std::string& text);
