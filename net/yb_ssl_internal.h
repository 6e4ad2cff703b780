// State that the TLS layer's two files share: the folders recorded by init_ssl.
#pragma once
#include <openssl/ssl.h>

#include <cstdint>
#include <string>
#include <vector>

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

// While a thread gathers for a socket, the TLS socket BIO's writes to that socket on that
// thread append their bytes to *into instead of sending them, and always succeed: the caller
// encrypts a whole packet's records first and hands them to the socket in one system call.
// yb_ssl_gather(-1, nullptr) ends it.
void yb_ssl_gather(int fd, std::vector<uint8_t>* into);

// For the calling thread's next TLS read of the socket fd: the socket BIO may take from the
// socket, ahead of what TLS asks for, up to the least number of bytes that the records still
// to come for wanted more plaintext bytes can occupy, so that it never takes a byte of what
// follows them; fewer system calls for a large read. A read for less than one record takes
// nothing ahead. yb_ssl_read_ahead(nullptr, -1, 0) ends the allowance.
void yb_ssl_read_ahead(SSL* ssl, int fd, int wanted);
// Bytes the socket BIO of ssl took ahead and has not handed to TLS yet.
size_t yb_ssl_read_ahead_held(SSL* ssl);
