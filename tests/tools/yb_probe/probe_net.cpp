#include "probe_net.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "yb_env.h"
#include "yb_net.h"

int probe_listen_loopback(int port, int backlog, int type_flags) {
    int fd = socket(AF_INET, SOCK_STREAM | type_flags, 0);
    if (fd < 0) return -1;
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        (backlog > 0 && listen(fd, backlog) != 0)) {
        close(fd);
        return -1;
    }
    return fd;
}

std::string probe_hex(const unsigned char* p, size_t n) {
    static const char d[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += d[p[i] >> 4];
        s += d[p[i] & 15];
    }
    return s;
}

bool probe_init_network(const std::string& secdir, uint32_t hostid, uint32_t groupid) {
    if (secdir.empty()) return init_network(hostid, groupid) == 1;
    std::string app = secdir;
    while (app.size() > 1 && app.back() == '/') app.pop_back();
    size_t slash = app.rfind('/');
    app = slash == std::string::npos ? "." : app.substr(0, slash);
    set_app_dir(app.c_str());
    return init_network_with_ssl(hostid, groupid, nullptr, "client.pem", "ca_list.pem",
                                 "dhparam.pem") == 1;
}
