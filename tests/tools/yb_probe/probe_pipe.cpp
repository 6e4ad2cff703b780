// Pipes: the typed values' bytes, a client that writes values on a named pipe, and a server
// that prints what it reads (the application folder from KELNODIR).
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "pipe_lines.h"
#include "probe.h"
#include "yb_list.h"
#include "yb_pipe.h"
#include "ybp_pipe.h"

namespace {

// A whole decimal number of 32 bits; false for anything else.
bool parse_uint4(const char* text, uint32_t* out) {
    // strtoull accepts a minus sign and wraps the value, so "-18446744073709551615" would come out
    // as 1. Signs are therefore refused before the conversion.
    if (!text || !*text || *text == '-' || *text == '+' || *text == ' ') return false;
    errno = 0;
    char* end = nullptr;
    unsigned long long v = strtoull(text, &end, 10);
    // errno catches numbers beyond 64 bits, *end catches trailing characters as in "12x", and the
    // comparison catches 4294967296 and above.
    if (errno || *end || v > 0xffffffffULL) return false;
    *out = static_cast<uint32_t>(v);
    return true;
}

// Writes one value of the given kind; the writer's result, or -2 for a value that is not one.
int write_value(int fd, const char* kind, const char* value) {
    if (strcmp(kind, "text") == 0) return yb_pipe_write_string(fd, value);
    if (strcmp(kind, "bin") == 0)
        return yb_pipe_write_bin(fd, value, static_cast<int>(strlen(value)));
    if (strcmp(kind, "uint4") == 0) {
        uint32_t v = 0;
        // -2 tells a malformed number apart from what the writer returns, so that pipe-encode can
        // answer with its usage message.
        return parse_uint4(value, &v) ? yb_pipe_write_uint4(fd, v) : -2;
    }
    return -2;
}

}  // namespace

PROBE_COMMAND_NAMED(pipe_encode, "pipe-encode",
                    "text|bin|uint4|list VALUE (list: a record-list file)") {
    if (argc != 3) return probe_usage("pipe-encode");
    const char* kind = argv[1];
    bool list = strcmp(kind, "list") == 0;
    if (!list && strcmp(kind, "text") && strcmp(kind, "bin") && strcmp(kind, "uint4"))
        return probe_usage("pipe-encode");
    int sv[2];
    // The value is written into one end and its bytes are read back from the other, so no named
    // pipe is needed.
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return PROBE_FAILED;
    int ok;
    if (list) {
        PLIST l = yb_list_newlist();
        ok = l && yb_list_read(argv[2], l) && yb_pipe_write_list(sv[0], l) == 1;
        if (l) yb_list_del(l);
    } else {
        int r = write_value(sv[0], kind, argv[2]);
        if (r == -2) {
            close(sv[0]);
            close(sv[1]);
            return probe_usage("pipe-encode");
        }
        ok = r >= 0;
    }
    // The write end must be closed before the loop below, or read would wait for more bytes
    // instead of returning 0 at the end.
    close(sv[0]);
    std::string out;
    char buf[4096];
    ssize_t n;
    while ((n = read(sv[1], buf, sizeof buf)) > 0) out += pipe_hex(buf, static_cast<size_t>(n));
    close(sv[1]);
    if (!ok) return PROBE_FAILED;
    printf("%s\n", out.c_str());
    return PROBE_OK;
}

PROBE_COMMAND_NAMED(pipe_send, "pipe-send", "NAME text|uint4 VALUE...") {
    if (argc < 4) return probe_usage("pipe-send");
    const char* kind = argv[2];
    if (strcmp(kind, "text") && strcmp(kind, "uint4")) return probe_usage("pipe-send");
    uint32_t v;
    // All numbers are checked before connecting, so a bad one in the last place does not leave
    // earlier values already sent. It also means that a negative result in the sending loop comes
    // from the writer, not from parsing.
    if (strcmp(kind, "uint4") == 0)
        for (int i = 3; i < argc; ++i)
            if (!parse_uint4(argv[i], &v)) return probe_usage("pipe-send");
    int fd = -1;
    if (yb_npipe_connect(argv[1], &fd) != 0) {
        printf("not connected\n");
        return PROBE_FAILED;
    }
    int status = PROBE_OK;
    for (int i = 3; i < argc; ++i) {
        int r = write_value(fd, kind, argv[i]);
        if (r < 0) {
            printf("failed\n");
            status = PROBE_FAILED;
            break;
        }
        printf("sent %d\n", r);
        fflush(stdout);
    }
    close(fd);
    return status;
}

PROBE_COMMAND_NAMED(pipe_serve, "pipe-serve", "NAME [--count N] [--seconds S]") {
    if (argc < 2) return probe_usage("pipe-serve");
    // values counts up from 0 and so never equals -1, which makes the default run without a limit
    // on values until the time is up.
    long count = -1, seconds = 30;
    for (int i = 2; i < argc; ++i) {
        bool is_count = strcmp(argv[i], "--count") == 0;
        if ((!is_count && strcmp(argv[i], "--seconds") != 0) || i + 1 >= argc)
            return probe_usage("pipe-serve");
        char* end = nullptr;
        long v = strtol(argv[++i], &end, 10);
        // An empty text converts to 0 and is refused here too. The upper bound keeps the deadline
        // within an int of milliseconds: 86400 seconds are 86400000.
        if (*end || v <= 0 || v > 86400) return probe_usage("pipe-serve");
        (is_count ? count : seconds) = v;
    }
    int listen_fd = -1;
    if (yb_npipe_create(argv[1], &listen_fd) != 0) {
        printf("not created\n");
        return PROBE_FAILED;
    }
    // Printed and flushed once the pipe exists, so a waiting test knows when it may connect.
    printf("ready\n");
    fflush(stdout);
    using clock = std::chrono::steady_clock;
    const auto end = clock::now() + std::chrono::seconds(seconds);
    // Computed anew at each use from one fixed end time, so the limit covers the whole run and not
    // each connection. It can be negative once the time has passed.
    auto left_ms = [&] {
        return static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(end - clock::now()).count());
    };
    long values = 0;
    while (values != count && left_ms() > 0) {
        int fd = ybp_pipe_accept(listen_fd, left_ms());
        if (fd < 0) break;
        while (values != count && left_ms() > 0) {
            std::string line;
            int r = pipe_value_line(fd, 1, &line);
            // The line is printed before r is examined, so text delivered together with a final 0
            // is still shown and counted.
            if (!line.empty()) {
                printf("%s\n", line.c_str());
                fflush(stdout);
                ++values;
            }
            // Only 0 ends this connection; the outer loop then accepts the next one, with values
            // still counting across connections.
            if (r == 0) break;
        }
        close(fd);
    }
    close(listen_fd);
    yb_npipe_delete(argv[1]);
    return PROBE_OK;
}
