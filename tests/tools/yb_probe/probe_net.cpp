/*
 * Opens listening or merely bound IPv4 sockets, formats bytes as text, and starts the network
 * library with or without TLS. Both listen functions go through listen_on and differ only in the
 * address they pass. The TLS start derives the application directory from the folder it is given
 * and sets it before the library is initialised. The functions keep no state of their own, and
 * failures come back as -1, false or 0.
 */
#include "probe_net.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "yb_env.h"
#include "yb_net.h"

namespace {

int listen_on(uint32_t addr, int port, int backlog, int type_flags) {
    int fd = socket(AF_INET, SOCK_STREAM | type_flags, 0);
    if (fd < 0) return -1;
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(addr);
    // With a backlog of 0 the condition skips listen and the socket stays only bound. On failure
    // the descriptor is closed here, so the caller has nothing to release.
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        (backlog > 0 && listen(fd, backlog) != 0)) {
        close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

int probe_listen_loopback(int port, int backlog, int type_flags) {
    return listen_on(INADDR_LOOPBACK, port, backlog, type_flags);
}

int probe_listen_any(int port, int backlog, int type_flags) {
    return listen_on(INADDR_ANY, port, backlog, type_flags);
}

int probe_bound_port(int fd) {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) return -1;
    return ntohs(a.sin_port);
}

std::string probe_hex(const unsigned char* p, size_t n) {
    static const char d[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        // The high four bits come first: 0xaf gives index 10, then 15, and so "af".
        s += d[p[i] >> 4];
        s += d[p[i] & 15];
    }
    return s;
}

bool probe_init_network(const std::string& secdir, uint32_t hostid, uint32_t groupid) {
    if (secdir.empty()) return init_network(hostid, groupid) == 1;
    // Trailing slashes must go first, or rfind would find the last one and not the parent:
    // "/x/app/security/" becomes "/x/app". A name without a slash gives ".".
    std::string app = secdir;
    while (app.size() > 1 && app.back() == '/') app.pop_back();
    size_t slash = app.rfind('/');
    app = slash == std::string::npos ? "." : app.substr(0, slash);
    set_app_dir(app.c_str());
    return init_network_with_ssl(hostid, groupid, nullptr, "client.pem", "ca_list.pem",
                                 "dhparam.pem") == 1;
}

uint32_t probe_cert_hostid(const std::string& secdir) {
    FILE* f = fopen((secdir + "/client.pem").c_str(), "r");
    if (!f) return 0;
    X509* cert = PEM_read_X509(f, nullptr, nullptr, nullptr);
    fclose(f);
    if (!cert) return 0;
    char cn[64] = {};
    int len = X509_NAME_get_text_by_NID(X509_get_subject_name(cert), NID_commonName, cn, sizeof cn);
    X509_free(cert);
    // A missing common name yields -1, so both that and an empty name end as 0.
    if (len <= 0) return 0;
    char* end = nullptr;
    unsigned long id = strtoul(cn, &end, 10);
    // The number must end the text and fit 32 bits: "12" gives 12, "12ab" gives 0.
    return *end == '\0' && id <= UINT32_MAX ? static_cast<uint32_t>(id) : 0;
}
