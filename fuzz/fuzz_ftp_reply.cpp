// The FTP client's reply reader: a loopback server writes the fuzz bytes as its whole side of
// the control connection (greeting, login replies, then the replies of directory commands)
// and reads whatever the client sends.
#include <sys/socket.h>

#include <cstring>
#include <thread>

#include "fuzz_net.h"
#include "fuzz_support.h"
#include "yb_conn.h"
#include "yb_ftp.h"

namespace {

int g_listener = -1;
int g_port = 0;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fz::start_quiet();
    init_conn(31, 41);
    g_listener = fz::loopback_listener(&g_port);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fz::InputScope scope;
    std::string replies(reinterpret_cast<const char*>(data), size);
    std::thread server([&] {
        int fd = accept4(g_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) fz::Peer peer(fd, replies);
    });
    PFTP ftp = yb_ftp_initialise("127.0.0.1", g_port, "anonymous", "guest");
    if (ftp) {
        yb_ftp_change_dir(ftp, "pub");
        yb_ftp_up_dir(ftp);
        char text[YB_FTP_LINESZ];
        for (int i = 0; i < 64; ++i) {
            memset(text, 0x55, sizeof text);
            int code = yb_ftp_rcv_cmd(ftp, text);
            if (!code) break;
            FZ_CHECK(memchr(text, 0, sizeof text));
        }
        yb_ftp_close(ftp);
    }
    server.join();
    return 0;
}
