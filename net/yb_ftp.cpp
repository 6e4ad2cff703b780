#include "yb_ftp.h"
#include "yb_ftp_internal.h"
#include "yb_conn_internal.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <string>

#include "yb_handles.h"
#include "yb_list.h"
#include "yb_log.h"
#include "yb_mem.h"
#include "yb_string.h"
#include "yb_xerror.h"
#include "ybp_net.h"

struct yb_ftp_pending {
    std::string bytes;
    // While yb_ftp_initialise2 runs: the caller's cancel word, else null.
    const std::atomic<int>* cancel = nullptr;
    // Set by yb_ftp_set_deadline or yb_ftp_initialise_bounded: no wait of the handle lasts
    // past it.
    bool has_deadline = false;
    std::chrono::steady_clock::time_point deadline;
    // yb_ftp_initialise_bounded: every move of a transfer's data puts the deadline this far
    // ahead again; 0: the deadline stays where it is.
    std::chrono::milliseconds progress_bound{0};
};

namespace {

// A server that stops answering, or a data connection that stalls, ends the call instead of
// blocking the caller for ever.
constexpr int kIoTimeoutMs = YB_WAIT_FTP_IO * 1000;
// Once a transfer's data connection has failed, the server's final reply of the transfer is
// awaited this long only: it merely keeps the control connection in step, and a server whose
// data stalled has likely stalled altogether.
constexpr auto kReplyAfterDataFailure = std::chrono::seconds(3);
// Longest reply (all its lines) or listing line kept while waiting for its end.
constexpr size_t kMaxPending = 64 * 1024;

struct FtpFileCloser {
    void operator()(FILE* f) const {
        if (f) fclose(f);
    }
};
using FtpFile = std::unique_ptr<FILE, FtpFileCloser>;

using List = yb_list_ptr;

// A watched cancel word is looked at least this often.
constexpr int kFtpCancelPollMs = 100;

bool ftp_cancelled(const std::atomic<int>* cancel) {
    return cancel && cancel->load() != 0;
}

// Waits until fd is ready for events; false on time-out, error or a set cancel word (errno
// ECANCELED).
bool wait_ready(int fd, short events, int timeout_ms, const std::atomic<int>* cancel = nullptr) {
    pollfd p{fd, events, 0};
    int left = timeout_ms;
    for (;;) {
        if (ftp_cancelled(cancel)) {
            errno = ECANCELED;
            return false;
        }
        const int slice = cancel && left > kFtpCancelPollMs ? kFtpCancelPollMs : left;
        int r = poll(&p, 1, slice);
        if (r > 0) return true;
        if (r < 0 && errno != EINTR) return false;
        if (r == 0) {
            left -= slice;
            if (left <= 0) {
                errno = ETIMEDOUT;
                return false;
            }
        }
    }
}

// Waits until fd is readable; false on time-out or error.
bool wait_readable(int fd, int timeout_ms, const std::atomic<int>* cancel = nullptr) {
    return wait_ready(fd, POLLIN, timeout_ms, cancel);
}

// The time one wait of the handle may take: the I/O time-out, cut to what is left of the
// handle's deadline (0 once it has passed).
int wait_ms(const yb_ftp_pending* p, int limit_ms = kIoTimeoutMs) {
    if (!p || !p->has_deadline) return limit_ms;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    p->deadline - std::chrono::steady_clock::now())
                    .count();
    if (left <= 0) return 0;
    return left < limit_ms ? static_cast<int>(left) : limit_ms;
}

const std::atomic<int>* cancel_of(const yb_ftp_pending* p) {
    return p ? p->cancel : nullptr;
}

// Bytes of a transfer's data moved: a progress-bound deadline moves ahead.
void data_moved(yb_ftp_pending* p) {
    if (p && p->progress_bound.count() > 0)
        p->deadline = std::chrono::steady_clock::now() + p->progress_bound;
}

// One recv with the I/O time-out (and the handle's deadline): bytes received, 0 at the peer's
// end, -1 on error, time-out or a set cancel word.
ssize_t recv_some(int fd, char* buf, size_t size, const yb_ftp_pending* p = nullptr) {
    if (!wait_readable(fd, wait_ms(p), cancel_of(p))) return -1;
    for (;;) {
        ssize_t n = ybp_net_calls.recv(fd, buf, size, 0);
        if (n >= 0 || errno != EINTR) return n;
    }
}

// Sends every byte; false on error, time-out or a set cancel word. MSG_NOSIGNAL: a peer that
// went away is an error of this call, not a SIGPIPE that ends the process.
bool send_all(int fd, const char* data, size_t len, const yb_ftp_pending* p = nullptr) {
    while (len > 0) {
        if (!wait_ready(fd, POLLOUT, wait_ms(p), cancel_of(p))) return false;
        ssize_t n = ybp_net_calls.send(fd, data, len, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            return false;
        }
        data += n;
        len -= static_cast<size_t>(n);
    }
    return true;
}

void release_conn(PCONN* pconn) {
    if (*pconn) {
        conn_close(*pconn);
        conn_free(*pconn);
        *pconn = nullptr;
    }
}

void release_handle(PFTP ftp) {
    release_conn(&ftp->pconn_data);
    release_conn(&ftp->pconn);
    delete ftp->pending;
    yb_free(ftp);
}

bool has_crlf(const char* s) {
    return s && strpbrk(s, "\r\n") != nullptr;
}

bool three_digits(const std::string& line) {
    return line.size() >= 3 && isdigit(static_cast<unsigned char>(line[0])) &&
           isdigit(static_cast<unsigned char>(line[1])) &&
           isdigit(static_cast<unsigned char>(line[2]));
}

// Parses a whole unsigned decimal number (leading blanks allowed, trailing blanks and CR too).
bool parse_size(const char* text, uint64_t* out) {
    while (*text == ' ' || *text == '-') ++text;
    if (!isdigit(static_cast<unsigned char>(*text))) return false;
    char* end = nullptr;
    errno = 0;
    unsigned long long v = strtoull(text, &end, 10);
    if (errno) return false;
    while (*end == ' ' || *end == '\r' || *end == '\t') ++end;
    if (*end) return false;
    *out = v;
    return true;
}

// The six numbers between the first "(" and the first ")" of a PASV reply.
bool parse_pasv(const char* text, int nums[6]) {
    const char* open = strchr(text, '(');
    const char* close = open ? strchr(open, ')') : nullptr;
    if (!open || !close) return false;
    std::string inner(open + 1, close);
    const char* p = inner.c_str();
    for (int i = 0; i < 6; ++i) {
        while (*p == ' ') ++p;
        if (!isdigit(static_cast<unsigned char>(*p))) return false;
        char* end = nullptr;
        long v = strtol(p, &end, 10);
        if (v < 0 || v > 255) return false;
        nums[i] = static_cast<int>(v);
        p = end;
        while (*p == ' ') ++p;
        if (i < 5) {
            if (*p != ',') return false;
            ++p;
        }
    }
    return *p == '\0';
}

// Progress of a transfer: one step per size/100 bytes, at most one step per chunk.
class Progress {
public:
    Progress(yb_ftp_progress fn, uint64_t size) : fn_(fn), step_(size / 100) {}
    void chunk(uint64_t bytes, const char* caller) {
        if (!fn_) return;
        since_ += bytes;
        if (since_ >= step_) {
            since_ -= step_;
            ++percent_;
            YB_LOG_AS(caller, 8, "already got %d percent", percent_);
            fn_(percent_);
        }
    }

private:
    yb_ftp_progress fn_;
    uint64_t step_;
    uint64_t since_ = 0;
    int percent_ = 0;
};

// Opens the data connection of a transfer: TYPE I, PASV, connect. The address is the control
// connection's peer, whatever the reply names: a server (or whoever forged the reply) must not
// be able to point the client at another host.
bool open_data(PFTP ftp, const char* caller) {
    char text[YB_FTP_LINESZ];
    release_conn(&ftp->pconn_data);
    if (!yb_ftp_send_cmd(ftp, "TYPE", "I") || !yb_ftp_rcv_cmd(ftp, text)) return false;
    if (!yb_ftp_send_cmd(ftp, "PASV", nullptr)) return false;
    int code = yb_ftp_rcv_cmd(ftp, text);
    if (code != 227) {
        YB_LOG_AS(caller, 1, "Bad answer to PASV (%d)", code);
        return false;
    }
    int h[6];
    if (!parse_pasv(text, h)) {
        YB_LOG_AS(caller, 1, "Can't read the PASV reply: %s", text);
        return false;
    }
    int port = h[4] * 256 + h[5];
    sockaddr_in peer{};
    socklen_t len = sizeof peer;
    char peer_ip[INET_ADDRSTRLEN];
    if (getpeername(ftp->pconn->sockfd, reinterpret_cast<sockaddr*>(&peer), &len) != 0 ||
        peer.sin_family != AF_INET ||
        !inet_ntop(AF_INET, &peer.sin_addr, peer_ip, sizeof peer_ip)) {
        YB_LOG_AS(caller, 1, "Can't get the address of the control connection's peer");
        return false;
    }
    char named[32];
    snprintf(named, sizeof named, "%d.%d.%d.%d", h[0], h[1], h[2], h[3]);
    if (strcmp(named, peer_ip) != 0)
        YB_LOG_AS(caller, 5, "PASV names %s: using the server's address %s", named, peer_ip);
    if (port == 0) {
        YB_LOG_AS(caller, 1, "Can't open ftp connection with host: %s:%d", peer_ip, port);
        return false;
    }
    ftp->pconn_data = conn_open(0, nullptr, peer_ip, port, 0);
    if (!ftp->pconn_data) {
        YB_LOG_AS(caller, 1, "Can't open ftp connection with host: %s:%d", peer_ip, port);
        return false;
    }
    return true;
}

// Ends a transfer that failed after the server started it: closing the data connection makes
// the server send its final reply, which is read so that the next command's reply is its own.
// The reply gets a short wait only, within what is left of the handle's deadline.
void abort_transfer(PFTP ftp) {
    release_conn(&ftp->pconn_data);
    yb_ftp_pending* p = ftp->pending;
    const bool had = p->has_deadline;
    const auto deadline = p->deadline;
    const auto shortly = std::chrono::steady_clock::now() + kReplyAfterDataFailure;
    p->deadline = had && deadline < shortly ? deadline : shortly;
    p->has_deadline = true;
    char text[YB_FTP_LINESZ];
    yb_ftp_rcv_cmd(ftp, text);
    p->has_deadline = had;
    p->deadline = deadline;
}

// Logs a refused login as the server put it: the step, the code and the text. A server that
// takes only sessions protected by TLS refuses USER or PASS (534, or a text that names the
// encryption, as "530 Non-anonymous sessions must use encryption."): said as such, since this
// client speaks plain FTP only.
void log_login_refusal(const char* step, int code, const char* text) {
    std::string said = text;
    while (!said.empty() && (said.back() == '\r' || said.back() == ' ')) said.pop_back();
    std::string lower;
    for (char c : said) lower += static_cast<char>(tolower(static_cast<unsigned char>(c)));
    const bool tls = code == 534 || lower.find("tls") != std::string::npos ||
                     lower.find("ssl") != std::string::npos ||
                     lower.find("encrypt") != std::string::npos;
    if (tls)
        YB_LOG_AS("yb_ftp_initialise", 1,
                  "The server requires TLS, which this client does not speak: %s answered %d%s",
                  step, code, said.c_str());
    else
        YB_LOG_AS("yb_ftp_initialise", 1, "Login refused: %s answered %d%s", step, code,
                  said.c_str());
}

// After the data connection's end: the server's final reply of the transfer.
bool finish_transfer(PFTP ftp, const char* what, const char* caller) {
    if (ftp->pconn_data) wait_readable(ftp->pconn_data->sockfd, wait_ms(ftp->pending, 1000));
    release_conn(&ftp->pconn_data);
    char text[YB_FTP_LINESZ];
    int code = yb_ftp_rcv_cmd(ftp, text);
    if (code == 226) return true;
    if (code != 0) YB_LOG_AS(caller, 1, "%s: %s", what, text);
    return false;
}

// A directory command: success on one code, the reply text printed on standard output.
int dir_command(PFTP ftp, const char* cmd, const char* arg, bool needs_arg, int success,
                const char* failure, const char* caller) {
    YB_LOG_AS(caller, 8, "Enterring");
    if (!ftp || (needs_arg && !arg)) {
        YB_BADEND_AS(caller, 1);
        return 0;
    }
    if (!yb_ftp_send_cmd(ftp, cmd, arg)) {
        YB_LOG_AS(caller, 1, "can't send command");
        YB_BADEND_AS(caller, 1);
        return 0;
    }
    char text[YB_FTP_LINESZ];
    int code = yb_ftp_rcv_cmd(ftp, text);
    if (code != success) {
        YB_LOG_AS(caller, 1, failure, arg ? arg : "");
        YB_BADEND_AS(caller, 1);
        return 0;
    }
    printf("%s\n", text);
    fflush(stdout);
    YB_LOG_AS(caller, 8, "Normal end");
    return 1;
}

}  // namespace

namespace {

PFTP open_session(const char* host, int port, const char* user, const char* passwd,
                  const std::atomic<int>* cancel, int bound_seconds) {
    YB_LOG_AS("yb_ftp_initialise", 8, "Enterring");
    if (!host) return nullptr;
    PFTP ftp = nullptr;
    auto fail = [&](int code) -> PFTP {
        // Given up on request: whatever step it stopped, the connection was not made.
        if (ftp_cancelled(cancel)) {
            YB_LOG(3, "Connection to %s given up on request", host);
            code = YB_CODE_CANT_CONNECT;
        }
        YB_XERROR(code);
        xerror_display_default();
        if (ftp) release_handle(ftp);
        YB_BADEND(1);
        return nullptr;
    };
    ftp = static_cast<PFTP>(yb_malloc(sizeof(YB_FTP)));
    if (!ftp) {
        YB_LOG(1, "Can't allocate memory");
        return fail(YB_CODE_MEMORY_ERROR);
    }
    memset(ftp, 0, sizeof *ftp);
    ftp->pending = new (std::nothrow) yb_ftp_pending;
    if (!ftp->pending) {
        YB_LOG(1, "Can't allocate memory");
        return fail(YB_CODE_MEMORY_ERROR);
    }
    ftp->pending->cancel = cancel;
    uint64_t connect_until = 0;
    if (bound_seconds > 0) {
        ftp->pending->progress_bound = std::chrono::seconds(bound_seconds);
        ftp->pending->has_deadline = true;
        data_moved(ftp->pending);
        connect_until = conn_now_ms() + static_cast<uint64_t>(bound_seconds) * 1000;
    }
    if (ftp_cancelled(cancel)) return fail(YB_CODE_CANT_CONNECT);
    ftp->pconn = conn_open_cancel(0, host, nullptr, port, 0, cancel, connect_until);
    if (!ftp->pconn) {
        YB_LOG(1, "Can't open ftp connection with host: %s", host);
        return fail(YB_CODE_CANT_CONNECT);
    }
    char text[YB_FTP_LINESZ];
    if (!yb_ftp_rcv_cmd(ftp, text)) return fail(YB_CODE_CANT_CONNECT);
    if (!yb_ftp_send_cmd(ftp, "USER", user)) return fail(YB_CODE_CANT_CONNECT);
    int code = yb_ftp_rcv_cmd(ftp, text);
    if (code == 0) return fail(YB_CODE_CANT_CONNECT);
    // 2xx: logged in without a password. Anything but 331 and 332 is a refusal.
    const char* step = "USER";
    if (code == 332) {
        if (!yb_ftp_send_cmd(ftp, "ACCT", "")) return fail(YB_CODE_CANT_CONNECT);
        step = "ACCT";
        code = yb_ftp_rcv_cmd(ftp, text);
    } else if (code == 331) {
        if (!yb_ftp_send_cmd(ftp, "PASS", passwd)) return fail(YB_CODE_CANT_CONNECT);
        step = "PASS";
        code = yb_ftp_rcv_cmd(ftp, text);
        if (code == 0) return fail(YB_CODE_CANT_CONNECT);
        if (code == 332) {
            if (!yb_ftp_send_cmd(ftp, "ACCT", "")) return fail(YB_CODE_BAD_LOGIN);
            step = "ACCT";
            code = yb_ftp_rcv_cmd(ftp, text);
        }
    }
    if (code < 200 || code >= 300) {
        if (code == 0) {
            YB_LOG(1, "No answer to %s", step);
        } else {
            log_login_refusal(step, code, text);
        }
        return fail(YB_CODE_BAD_LOGIN);
    }
    // The word belongs to this call: later commands on the handle do not watch it.
    ftp->pending->cancel = nullptr;
    YB_LOG(8, "Normal end");
    return ftp;
}

}  // namespace

PFTP yb_ftp_initialise(const char* host, int port, const char* user, const char* passwd) {
    return open_session(host, port, user, passwd, nullptr, 0);
}

PFTP yb_ftp_initialise2(const char* host, int port, const char* user, const char* passwd,
                        const std::atomic<int>* cancel) {
    return open_session(host, port, user, passwd, cancel, 0);
}

PFTP yb_ftp_initialise_bounded(const char* host, int port, const char* user, const char* passwd,
                               int bound_seconds) {
    return open_session(host, port, user, passwd, nullptr, bound_seconds);
}

int yb_ftp_send_cmd(PFTP ftp, const char* cmd, const char* arg) {
    if (!ftp || !ftp->pconn || !cmd) {
        YB_BADEND(1);
        return 0;
    }
    // CR or LF inside would end the line early and smuggle a second command to the server.
    if (has_crlf(cmd) || has_crlf(arg)) {
        YB_LOG(1, "Refusing a command or argument holding a line break (%s)", cmd);
        YB_BADEND(1);
        return 0;
    }
    char line[YB_FTP_LINESZ];
    int len = (arg && *arg) ? snprintf(line, sizeof line, "%s %s\r\n", cmd, arg)
                            : snprintf(line, sizeof line, "%s\r\n", cmd);
    if (len < 0 || len >= static_cast<int>(sizeof line)) {
        YB_LOG(1, "Command %s too long (%d bytes, at most %d)", cmd, len,
               static_cast<int>(sizeof line) - 1);
        YB_BADEND(1);
        return 0;
    }
    if (strcmp(cmd, "PASS") == 0)
        YB_LOG(8, "Sending PASS ********");
    else
        YB_LOG(8, "Sending %.*s", len - 2, line);
    if (!send_all(ftp->pconn->sockfd, line, static_cast<size_t>(len), ftp->pending)) {
        YB_LOG(1, "Can't send command");
        YB_BADEND(1);
        return 0;
    }
    return 1;
}

int yb_ftp_rcv_cmd(PFTP ftp, char* text) {
    if (!ftp || !ftp->pconn || !ftp->pending || !text) {
        YB_BADEND(1);
        return 0;
    }
    std::string& buf = ftp->pending->bytes;
    int first_code = 0;
    bool multi = false;
    for (;;) {
        size_t nl;
        while ((nl = buf.find('\n')) != std::string::npos) {
            std::string line = buf.substr(0, nl);
            buf.erase(0, nl + 1);
            if (line.empty() || line == "\r") continue;
            if (line.size() < 3)
                snprintf(text, YB_FTP_LINESZ, "null");
            else
                snprintf(text, YB_FTP_LINESZ, "%s", line.c_str() + 3);
            bool coded = three_digits(line);
            int code = coded ? atoi(line.substr(0, 3).c_str()) : 0;
            if (!multi) {
                if (!coded) {
                    YB_LOG(1, "Bad reply line from the server");
                    YB_BADEND(1);
                    return 0;
                }
                if (line.size() > 3 && line[3] == '-') {
                    multi = true;
                    first_code = code;
                    continue;
                }
                YB_LOG(8, "Normal end with code = %d", code);
                return code;
            }
            // Inside a multi-line reply only the code of its first line followed by a blank
            // (or nothing) ends it; other lines, numbered or not, are its text.
            if (coded && code == first_code && (line.size() == 3 || line[3] != '-')) {
                YB_LOG(8, "Normal end with code = %d", code);
                return code;
            }
        }
        if (buf.size() > kMaxPending) {
            YB_LOG(1, "Reply too long");
            buf.clear();
            YB_BADEND(1);
            return 0;
        }
        char chunk[YB_FTP_LINESZ];
        ssize_t n = recv_some(ftp->pconn->sockfd, chunk, sizeof chunk, ftp->pending);
        if (n == 0) {
            YB_LOG(1, "Can't read command");
            YB_BADEND(1);
            return 0;
        }
        if (n < 0) {
            YB_LOG(1, "Error receiving the reply: %s", strerror(errno));
            YB_BADEND(1);
            return 0;
        }
        buf.append(chunk, static_cast<size_t>(n));
    }
}

namespace {

// Writes every byte to fd; false on error.
bool write_all(int fd, const char* data, size_t len) {
    while (len > 0) {
        ssize_t n = write(fd, data, len);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        len -= static_cast<size_t>(n);
    }
    return true;
}

// RETR of remote into the descriptor that open_out gives once the server has accepted the
// transfer (-1: failure; closed afterwards when close_out is set). With max_bytes not 0, a
// transfer that brings one byte more fails at once.
int retrieve(PFTP ftp, const char* remote, const std::function<int()>& open_out, bool close_out,
             uint64_t max_bytes, yb_ftp_progress progress, const char* caller) {
    YB_LOG_AS(caller, 8, "Enterring");
    if (!ftp || !remote || !open_data(ftp, caller)) {
        if (ftp) release_conn(&ftp->pconn_data);
        YB_BADEND_AS(caller, 1);
        return 0;
    }
    auto fail = [&]() {
        release_conn(&ftp->pconn_data);
        YB_BADEND_AS(caller, 1);
        return 0;
    };
    char text[YB_FTP_LINESZ];
    if (!yb_ftp_send_cmd(ftp, "SIZE", remote)) return fail();
    int code = yb_ftp_rcv_cmd(ftp, text);
    if (code == 550) YB_LOG_AS(caller, 1, "File '%s' does not exist", remote);
    if (code == 0 || code >= 400) return fail();
    uint64_t size = 0;
    if (!parse_size(text, &size)) YB_LOG_AS(caller, 3, "Can't read the size in: %s", text);
    YB_LOG_AS(caller, 5, "File size is '%" PRIu64 "'", size);

    if (!yb_ftp_send_cmd(ftp, "RETR", remote)) return fail();
    code = yb_ftp_rcv_cmd(ftp, text);
    if (code == 550) YB_LOG_AS(caller, 1, "File '%s' does not exist", remote);
    if (code == 0 || code >= 400) return fail();

    const int fd = open_out();
    if (fd < 0) {
        abort_transfer(ftp);
        YB_BADEND_AS(caller, 1);
        return 0;
    }
    auto done_out = [&]() { return !close_out || close(fd) == 0; };
    Progress prog(progress, size);
    uint64_t got = 0;
    char chunk[YB_FTP_CHUNK];
    for (;;) {
        ssize_t n = recv_some(ftp->pconn_data->sockfd, chunk, sizeof chunk, ftp->pending);
        if (n == 0) break;
        const bool over = n > 0 && max_bytes && got + static_cast<uint64_t>(n) > max_bytes;
        if (over) YB_LOG_AS(caller, 1, "More than %" PRIu64 " bytes: transfer stopped", max_bytes);
        if (n < 0 || over || !write_all(fd, chunk, static_cast<size_t>(n))) {
            if (!over) YB_LOG_AS(caller, 1, "Error receiving file");
            done_out();
            abort_transfer(ftp);
            YB_BADEND_AS(caller, 1);
            return 0;
        }
        got += static_cast<uint64_t>(n);
        data_moved(ftp->pending);
        YB_LOG_AS(caller, 9, "got %" PRIu64 " bytes from %" PRIu64, got, size);
        prog.chunk(static_cast<uint64_t>(n), caller);
    }
    const bool written = done_out();
    if (!written) YB_LOG_AS(caller, 1, "Error writing the file: %s", strerror(errno));
    if (!finish_transfer(ftp, "Error receiving file", caller) || !written) {
        YB_BADEND_AS(caller, 1);
        return 0;
    }
    YB_LOG_AS(caller, 8, "Normal end");
    return 1;
}

}  // namespace

int yb_ftp_get_file(PFTP ftp, const char* remote, const char* local, yb_ftp_progress progress) {
    if (!local) {
        YB_BADEND(1);
        return 0;
    }
    bool created = false;
    auto open_out = [local, &created]() {
        const int fd = open(local, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (fd < 0)
            YB_LOG_AS("yb_ftp_get_file", 1, "Can't create file %s: %s", local, strerror(errno));
        created = fd >= 0;
        return fd;
    };
    const int ok = retrieve(ftp, remote, open_out, true, 0, progress, __func__);
    // A download that failed half way must not be taken for the file: it goes.
    if (!ok && created && unlink(local) == 0)
        YB_LOG(3, "Partial download %s removed", local);
    return ok;
}

int yb_ftp_get_fd(PFTP ftp, const char* remote, int fd, uint64_t max_bytes,
                  yb_ftp_progress progress) {
    if (fd < 0) {
        YB_BADEND(1);
        return 0;
    }
    return retrieve(
        ftp, remote, [fd]() { return fd; }, false, max_bytes, progress, __func__);
}

int yb_ftp_send_file(PFTP ftp, const char* remote, const char* local, yb_ftp_progress progress) {
    YB_LOG(8, "Enterring");
    if (!ftp || !remote || !local) {
        YB_BADEND(1);
        return 0;
    }
    // The local file is checked before STOR, so that a missing file never truncates the
    // remote one.
    struct stat st;
    if (stat(local, &st) != 0) {
        YB_LOG(1, "can't stat file %s", local);
        YB_BADEND(1);
        return 0;
    }
    FtpFile in(fopen(local, "rb"));
    if (!in) {
        YB_LOG(1, "can't open file %s", local);
        YB_BADEND(1);
        return 0;
    }
    if (!open_data(ftp, __func__)) {
        release_conn(&ftp->pconn_data);
        YB_BADEND(1);
        return 0;
    }
    char text[YB_FTP_LINESZ] = "";
    int code = 0;
    if (yb_ftp_send_cmd(ftp, "STOR", remote)) code = yb_ftp_rcv_cmd(ftp, text);
    if (code == 0) YB_LOG(1, "Received error : '%s'", text);
    if (code == 550) YB_LOG(1, "File '%s' does not exist", remote);
    if (code == 0 || code >= 400) {
        release_conn(&ftp->pconn_data);
        YB_BADEND(1);
        return 0;
    }
    Progress prog(progress, static_cast<uint64_t>(st.st_size));
    char chunk[YB_FTP_CHUNK];
    for (;;) {
        size_t n = fread(chunk, 1, sizeof chunk, in.get());
        if (n > 0) {
            if (!send_all(ftp->pconn_data->sockfd, chunk, n, ftp->pending)) {
                int err = errno;
                YB_LOG(1, "Error sending buffer of %d bytes", static_cast<int>(n));
                YB_LOG(1, "Error %d: %s", err, strerror(err));
                in.reset();
                abort_transfer(ftp);
                YB_BADEND(1);
                return 0;
            }
            data_moved(ftp->pending);
            prog.chunk(n, __func__);
        }
        if (n < sizeof chunk) {
            if (ferror(in.get())) {
                YB_LOG(1, "Error reading file %s", local);
                in.reset();
                abort_transfer(ftp);
                YB_BADEND(1);
                return 0;
            }
            break;
        }
    }
    in.reset();
    // The server knows the upload is complete only when the data connection closes.
    release_conn(&ftp->pconn_data);
    if (!finish_transfer(ftp, "Error sending file", __func__)) {
        YB_BADEND(1);
        return 0;
    }
    YB_LOG(8, "Normal end");
    return 1;
}

namespace {

// One listing line: an entry when it has exactly nine fields; false on a memory error.
bool take_listing_line(yb_list* list, const std::string& line) {
    char** words = str_cut(line.c_str());
    if (!words) return true;
    int n = 0;
    while (words[n]) ++n;
    bool ok = true;
    if (n == 9) {
        PELEM e = yb_list_newelem();
        ok = e && yb_list_addprop(e, "TYPE", words[0]) &&
             (words[0][0] != 'd' || yb_list_addprop(e, "DIR", "1")) &&
             yb_list_addprop(e, "SIZE", words[4]) && yb_list_addprop(e, "NAME", words[8]) &&
             yb_list_insertelem(list, e);
        if (!ok && e) yb_list_free_elem(e);
    } else if (n > 0) {
        YB_LOG(9, "Skipping listing line of %d fields", n);
    }
    for (int i = 0; i < n; ++i) yb_free(words[i]);
    yb_free(words);
    return ok;
}

}  // namespace

ftp_list_status ftp_list_feed(yb_list* list, std::string* carry, const char* data, size_t n) {
    carry->append(data, n);
    size_t from = 0, nl;
    while ((nl = carry->find('\n', from)) != std::string::npos) {
        if (!take_listing_line(list, carry->substr(from, nl - from)))
            return ftp_list_status::memory_error;
        from = nl + 1;
    }
    carry->erase(0, from);
    // What is left is a line cut by the end of this chunk: it waits for the next one.
    if (!carry->empty()) YB_LOG(9, "Block too short %s", carry->c_str());
    if (carry->size() > kMaxPending) return ftp_list_status::line_too_long;
    return ftp_list_status::ok;
}

ftp_list_status ftp_list_end(yb_list* list, std::string* carry) {
    bool ok = carry->empty() || take_listing_line(list, *carry);
    carry->clear();
    return ok ? ftp_list_status::ok : ftp_list_status::memory_error;
}

yb_list* yb_ftp_list_file(PFTP ftp) {
    YB_LOG(8, "Enterring");
    if (!ftp || !open_data(ftp, __func__)) {
        if (ftp) release_conn(&ftp->pconn_data);
        YB_BADEND(1);
        return nullptr;
    }
    char text[YB_FTP_LINESZ] = "";
    int code = 0;
    if (yb_ftp_send_cmd(ftp, "LIST", nullptr)) code = yb_ftp_rcv_cmd(ftp, text);
    if (code == 0) YB_LOG(1, "Received error : '%s'", text);
    if (code == 550) YB_LOG(1, "Can't get file list");
    if (code == 0 || code >= 400) {
        release_conn(&ftp->pconn_data);
        YB_BADEND(1);
        return nullptr;
    }
    List list(yb_list_newlist());
    if (!list) {
        YB_LOG(1, "Memory error");
        abort_transfer(ftp);
        YB_BADEND(1);
        return nullptr;
    }
    std::string carry;
    char chunk[YB_FTP_CHUNK];
    for (;;) {
        ssize_t n = recv_some(ftp->pconn_data->sockfd, chunk, sizeof chunk, ftp->pending);
        if (n < 0) {
            YB_LOG(1, "Error receiving the list");
            abort_transfer(ftp);
            YB_BADEND(1);
            return nullptr;
        }
        if (n == 0) break;
        data_moved(ftp->pending);
        ftp_list_status st = ftp_list_feed(list.get(), &carry, chunk, static_cast<size_t>(n));
        if (st != ftp_list_status::ok) {
            if (st == ftp_list_status::line_too_long)
                YB_LOG(1, "Listing line too long");
            else
                YB_LOG(1, "Memory error");
            abort_transfer(ftp);
            YB_BADEND(1);
            return nullptr;
        }
    }
    if (ftp_list_end(list.get(), &carry) != ftp_list_status::ok) {
        abort_transfer(ftp);
        YB_BADEND(1);
        return nullptr;
    }
    if (!finish_transfer(ftp, "Error sending file", __func__)) {
        YB_BADEND(1);
        return nullptr;
    }
    YB_LOG(8, "Normal end");
    return list.release();
}

int yb_ftp_change_dir(PFTP ftp, const char* dir) {
    return dir_command(ftp, "CWD", dir, true, 250, "Can't change to directory %s", __func__);
}

int yb_ftp_up_dir(PFTP ftp) {
    return dir_command(ftp, "CDUP", nullptr, false, 250, "Can't change to upper directory%s",
                       __func__);
}

int yb_ftp_remove_file(PFTP ftp, const char* name) {
    return dir_command(ftp, "DELE", name, true, 250, "Can't remove file %s", __func__);
}

int yb_ftp_mkdir(PFTP ftp, const char* dir) {
    return dir_command(ftp, "MKD", dir, true, 257, "Can't create directory %s", __func__);
}

int yb_ftp_rmdir(PFTP ftp, const char* dir) {
    return dir_command(ftp, "RMD", dir, true, 250, "Can't remove directory %s", __func__);
}

int yb_ftp_set_deadline(PFTP ftp, int seconds) {
    if (!ftp || !ftp->pending) return 0;
    ftp->pending->has_deadline = seconds > 0;
    ftp->pending->progress_bound = std::chrono::milliseconds(0);
    ftp->pending->deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(seconds > 0 ? seconds : 0);
    return 1;
}

int yb_ftp_close(PFTP ftp) {
    YB_LOG(8, "Enterring");
    if (!ftp) {
        YB_BADEND(1);
        return 0;
    }
    if (ftp->pconn) yb_ftp_send_cmd(ftp, "QUIT", nullptr);
    release_handle(ftp);
    YB_LOG(8, "Normal end");
    return 1;
}
