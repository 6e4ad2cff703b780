// Sockets and the plain OpenSSL context shared by the benchmarks that set a baseline beside the
// library: a loopback listener, a blocking connect, and a TLS 1.2 context with the suite the
// library negotiated and the host files of a security folder. Every failure exits (2).
#pragma once
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/ssl.h>
#include <sys/socket.h>

#include <cstdlib>
#include <string>

#include "ybp_net.h"

namespace bench {

// A listening socket on 127.0.0.1 with a port chosen by the system, given in *port.
inline int listen_any(int* port) {
    int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(s, 64) != 0) exit(2);
    socklen_t len = sizeof a;
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    *port = ntohs(a.sin_port);
    return s;
}

inline int connect_to(int port) {
    int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) exit(2);
    return s;
}

// The socket options that the connection layer's opens set, for a baseline's sockets to have
// the same: no Nagle and keep-alive on both ends; on the connecting end a send buffer raised to
// 65535 bytes only where the system would keep it smaller; on the accepted end a close that
// lingers up to 20 s for the peer to take the last bytes.
inline void as_the_library_sets(int fd, bool accepted) {
    int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    if (accepted) {
        linger lg{1, 20};
        setsockopt(fd, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
    } else if (ybp_net_send_buffer_grows_to() < 65535) {
        int size = 65535;
        setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    }
}

// TLS 1.2 exactly, the cipher list given, the host's certificate and key (sec/client.pem), its
// authority (sec/ca_list.pem) and peer verification; a server-side session cache without
// tickets, as the library keeps.
inline SSL_CTX* plain_ctx(const std::string& sec, const std::string& cipher) {
    SSL_CTX* ctx = SSL_CTX_new(TLS_method());
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    SSL_CTX_set_max_proto_version(ctx, TLS1_2_VERSION);
    SSL_CTX_set_cipher_list(ctx, cipher.c_str());
    SSL_CTX_use_certificate_chain_file(ctx, (sec + "/client.pem").c_str());
    SSL_CTX_use_PrivateKey_file(ctx, (sec + "/client.pem").c_str(), SSL_FILETYPE_PEM);
    SSL_CTX_load_verify_locations(ctx, (sec + "/ca_list.pem").c_str(), nullptr);
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
    SSL_CTX_set_session_cache_mode(ctx, SSL_SESS_CACHE_BOTH);
    SSL_CTX_set_options(ctx, SSL_OP_NO_TICKET);
    static const unsigned char sid[] = "bench";
    SSL_CTX_set_session_id_context(ctx, sid, sizeof sid);
    return ctx;
}

}  // namespace bench
