// Fuzz harness of the look at a connection's first bytes that tells whether a whole TLS
// handshake record waits unread (the passive and simultaneous opens rank an accepted
// connection by it): the input waits on one end of a socket pair. The look takes nothing from
// the socket, says a whole record waits exactly when the header names a handshake record of a
// valid size that the input holds whole, and the record's size is never below its header.
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"
#include "yb_ssl.h"

FZ_QUIET_START()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fz::InputScope scope;
    // Beyond a record's largest size the answer is the same; a socket pair's buffer holds this.
    if (size > 20000) size = 20000;
    const size_t record = yb_ssl_handshake_record_size(data, size);
    if (record && (record < 6 || record > 5 + 16384 + 2048)) __builtin_trap();
    if (record && (data[0] != 0x16 || data[1] != 3)) __builtin_trap();

    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return 0;
    size_t sent = 0;
    while (sent < size) {
        const ssize_t n = send(sv[0], data + sent, size - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<size_t>(n);
    }
    if (sent == size) {
        const bool waiting = yb_ssl_first_record_waiting(sv[1]) != 0;
        if (waiting != (record != 0 && record <= size)) __builtin_trap();
        int left = -1;
        if (ioctl(sv[1], FIONREAD, &left) != 0 || static_cast<size_t>(left) != size)
            __builtin_trap();
    }
    close(sv[0]);
    close(sv[1]);
    return 0;
}
