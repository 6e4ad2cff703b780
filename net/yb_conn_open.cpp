// Opening connections: the TCP socket (active connect, simultaneous open, accept), then the
// TLS handshake when asked, then the layer's own SYN, SYN-ACK, ACK.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "yb_conn.h"
#include "yb_conn_internal.h"
#include "yb_env.h"
#include "yb_log.h"
#include "yb_mem.h"
#include "yb_ssl.h"
#include "yb_thread.h"
#include "yb_xerror.h"
#include "ybp_net.h"
#include "ybp_wake.h"

namespace {

using std::chrono::milliseconds;

// A deadline in monotonic milliseconds, or none.
struct Deadline {
    bool limited = false;
    uint64_t at = 0;

    static Deadline in_seconds(int64_t s) {
        return Deadline{true, conn_now_ms() + static_cast<uint64_t>(s) * 1000};
    }
    bool passed() const { return limited && conn_now_ms() >= at; }
    // Milliseconds left for poll: -1 for none, 0 when passed.
    int left_ms() const {
        if (!limited) return -1;
        uint64_t now = conn_now_ms();
        if (now >= at) return 0;
        return static_cast<int>(std::min<uint64_t>(at - now, INT_MAX));
    }
    Deadline earliest(const Deadline& o) const {
        if (!limited) return o;
        if (!o.limited) return *this;
        return at <= o.at ? *this : o;
    }
};

// The calling thread's bound on the connect phase of its active opens (yb_conn_set_open_until),
// in conn_now_ms time; 0 for none.
thread_local uint64_t t_open_until = 0;

Deadline thread_open_deadline() {
    return t_open_until ? Deadline{true, t_open_until} : Deadline{};
}

bool setopt(int fd, int name, int value) {
    return setsockopt(fd, SOL_SOCKET, name, &value, sizeof value) == 0;
}

// Every packet leaves in one write; Nagle's algorithm would only hold a small packet that
// follows another (the CLOSE after a handshake's ACK) until the peer's delayed acknowledgement.
void set_nodelay(int fd) {
    int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

// The opens ask for a send buffer of at least 65535 bytes, an enlargement where the system's
// default was 8 KiB. Linux starts smaller but grows the buffer far beyond that by itself as the
// connection needs; fixing it at 65535 would switch that growth off and halve the throughput.
// So the buffer is only raised when the system would keep it below the size asked for.
void set_sndbuf(int fd) {
    if (ybp_net_send_buffer_grows_to() >= 65535) {
        YB_LOG_AS("conn_open", 8, "setsockopt (sockfd=%d, SO_SNDBUF, buffsize=%d) succeded", fd,
                  65535);
        return;
    }
    if (!setopt(fd, SO_SNDBUF, 65535)) {
        YB_LOG_AS("conn_open", 3, "setsockopt (sockfd=%d, SO_SNDBUF, buffsize=%d) failed", fd,
                  65535);
    } else {
        YB_LOG_AS("conn_open", 8, "setsockopt (sockfd=%d, SO_SNDBUF, buffsize=%d) succeded", fd,
                  65535);
    }
}

int bind_port(int fd, int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    a.sin_port = htons(static_cast<uint16_t>(port));
    return bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 ? 0 : errno;
}

bool port_taken(int err) {
    return err == EADDRINUSE || err == EADDRNOTAVAIL;
}

enum class Bound { OK, AGAIN, FAILED };

// Binds the open's fresh socket to the local port *cur, when one is asked for (nonzero). A
// port taken up to last closes the socket and gives AGAIN for a new one: on the next port, or
// on the same one a second later with wait_same_port. Any other failure gives FAILED.
Bound bind_local(PCONN c, int* cur, int last, bool wait_same_port, const char* fn) {
    if (!*cur) return Bound::OK;
    YB_LOG_AS(fn, 8, "Trying to bind on port number %d", *cur);
    int err = bind_port(c->sockfd, *cur);
    if (err) {
        YB_LOG_AS(fn, 8, "Bind failure %s %d", strerror(err), err);
        conn_set_errno(err);
        if (port_taken(err) && *cur <= last) {
            close(c->sockfd);
            c->sockfd = -1;
            if (wait_same_port) {
                std::this_thread::sleep_for(milliseconds(1000));
            } else {
                ++*cur;
            }
            return Bound::AGAIN;
        }
        YB_LOG_AS(fn, 3, "Bind error %s %d", strerror(err), err);
        return Bound::FAILED;
    }
    c->binding_port = *cur;
    YB_LOG_AS(fn, 8, "bind ok on localport: %d", *cur);
    YB_LOG_AS(fn, 8, "The local port is %d", *cur);
    return Bound::OK;
}

// The wait of one poll: what the deadline leaves, at most kCancelPollMs while a cancel word
// is watched.
constexpr int kCancelPollMs = 100;
int poll_slice(const Deadline& dl, const std::atomic<int>* cancel) {
    const int left = dl.left_ms();
    if (!cancel) return left;
    return left < 0 || left > kCancelPollMs ? kCancelPollMs : left;
}

bool cancelled(const std::atomic<int>* cancel) {
    return cancel && cancel->load() != 0;
}

// One connect of a non-blocking socket, bounded by the deadline and given up (ECANCELED) once
// the cancel word is set: 0 or the error number.
int connect_once(int fd, const sockaddr_in& addr, const Deadline& dl,
                 const std::atomic<int>* cancel = nullptr) {
    if (!yb_conn_nonblock_sock(fd)) return errno ? errno : EINVAL;
    if (connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) return 0;
    if (errno != EINPROGRESS) return errno;
    for (;;) {
        if (cancelled(cancel)) return ECANCELED;
        pollfd p{fd, POLLOUT, 0};
        int r = poll(&p, 1, poll_slice(dl, cancel));
        if (r == 0 && cancel && !dl.passed()) continue;
        if (r == 0) return ETIMEDOUT;
        if (r < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        int err = 0;
        socklen_t len = sizeof err;
        if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) return errno;
        return err;
    }
}

bool make_socket(int* fd, const char* fn, bool reuse_port);

// Linux leaves a socket whose connect failed unfit for the next connect (it answers
// ECONNABORTED): every new try gets a fresh socket with the same settings and local port.
bool renew_socket(PCONN c, bool p2p, const char* fn) {
    close(c->sockfd);
    c->sockfd = -1;
    if (!make_socket(&c->sockfd, fn, p2p)) return false;
    if (!p2p) set_sndbuf(c->sockfd);
    if (c->binding_port) {
        int err = bind_port(c->sockfd, c->binding_port);
        if (err) {
            conn_set_errno(err);
            YB_LOG_AS(fn, 3, "Bind error %s %d", strerror(err), err);
            return false;
        }
    }
    return p2p ? yb_conn_nonblock_sock(c->sockfd) != 0 : true;
}

// Connect of the active open. With YB_CONN_USE_TIMER a refused or unreachable peer is tried
// again once a second for up to 60 s. The attempt's own deadlines replace the process-wide
// flag of the design, so opens running at once in several threads never stop each other.
int toconnect(PCONN c, const sockaddr_in& addr, const Deadline& open_dl,
              const std::atomic<int>* cancel = nullptr) {
    // Within a bound set by the caller, a refused or unreachable peer is tried again too: the
    // peer's router resets the first SYNs until the peer's own attempt has opened its way.
    const bool use_timer = (c->options & YB_CONN_USE_TIMER) || t_open_until;
    const Deadline dl = (c->options & YB_CONN_USE_TIMER)
                            ? Deadline::in_seconds(60).earliest(open_dl)
                            : open_dl;
    for (;;) {
        int err = connect_once(c->sockfd, addr, dl, cancel);
        if (err == 0) return 1;
        conn_set_errno(err);
        if (err == EINTR && !dl.passed()) continue;
        if (err == ECONNREFUSED || err == ENETUNREACH || err == EAGAIN) {
            if (!use_timer) {
                YB_LOG_AS("toconnect", 3,
                          "Failed to connect and use_timer option is not set. yb_errno %d", err);
                return 0;
            }
            if (dl.left_ms() < 1000 && dl.limited) return 0;
            const int step = cancel ? kCancelPollMs : 1000;
            for (int waited = 0; waited < 1000 && !cancelled(cancel); waited += step)
                std::this_thread::sleep_for(milliseconds(step));
            if (cancelled(cancel)) {
                conn_set_errno(ECANCELED);
                return 0;
            }
            if (!renew_socket(c, false, "toconnect")) return 0;
            continue;
        }
        YB_LOG_AS("toconnect", 3, "yb_errno=%d, test=%d", err, err);
        return 0;
    }
}

// One simultaneous open: what its accept thread and its connecting thread share.
struct AcceptAttempt {
    std::mutex m;
    std::condition_variable cv;
    bool running = true;
    bool ended = false;
    int accepted = -1;
    int port = 0;
    ybp_wake wake;  // wakes the accept thread when it must stop

    ~AcceptAttempt() {
        if (accepted >= 0) close(accepted);
        ybp_wake_close(&wake);
    }
    // Waits up to ms for the thread to end; true when it has.
    bool wait_end(int ms) {
        std::unique_lock<std::mutex> lock(m);
        return cv.wait_for(lock, milliseconds(ms), [this] { return ended; });
    }
    void stop() {
        {
            std::lock_guard<std::mutex> lock(m);
            running = false;
        }
        // Without a wake-up object the thread sees the flag at its next one-second look.
        ybp_wake_signal(&wake);
    }
};

void threadaccept(std::shared_ptr<AcceptAttempt> att) {
    yb_log_thread_init();
    yb_xerror_thread_init();
    yb_env_thread_init();
    yb_conn_thread_init();
    const char* fn = "threadaccept";
    YB_LOG_AS(fn, 8, "Enterring with localport %d", att->port);
    int lfd = -1;
    bool setup_ok = true;
    {
        YB_MUTEX connlock = conn_mutex();
        yb_mutex_lock(connlock);
        lfd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // The listening socket shares its port with the connecting socket of the same
        // attempt: both need address and port reuse.
        if (lfd < 0 || !setopt(lfd, SO_REUSEADDR, 1) || !ybp_net_share_port(lfd)) {
            YB_LOG_AS(fn, 3, "Can't set sockopt: SO_REUSEADDR  %d, %s", errno, strerror(errno));
            setup_ok = false;
        } else {
            YB_LOG_AS(fn, 8, "Setsockopt: SO_REUSEADDR OK on sockfd %d", lfd);
            if (!setopt(lfd, SO_KEEPALIVE, 1)) {
                YB_LOG_AS(fn, 3, "Can't set sockopt: SO_KEEPALIVE  %d, %s", errno, strerror(errno));
                setup_ok = false;
            } else {
                YB_LOG_AS(fn, 8, "setsockopt SO_KEEPALIVE ok on sockfd: %d", lfd);
            }
        }
        yb_mutex_unlock(connlock);
    }
    if (setup_ok) {
        int err = bind_port(lfd, att->port);
        if (err) {
            YB_LOG_AS(fn, 3, "Bind error: %d, %s", err, strerror(err));
            setup_ok = false;
        } else {
            YB_LOG_AS(fn, 8, "Bind OK on port %d", att->port);
        }
    }
    if (setup_ok) {
        if (listen(lfd, 5) != 0) {
            YB_LOG_AS(fn, 3, "listen error: %d, %s", errno, strerror(errno));
            setup_ok = false;
        } else {
            YB_LOG_AS(fn, 8, "Listen ok on sockfd");
            YB_LOG_AS(fn, 8, "Waiting for connection");
            if (!yb_conn_nonblock_sock(lfd)) {
                YB_LOG_AS(fn, 3, "Failed so set non-blocking mode");
                setup_ok = false;
            }
        }
    }
    while (setup_ok) {
        {
            std::lock_guard<std::mutex> lock(att->m);
            if (!att->running) break;
        }
        const int wakefd = ybp_wake_fd(&att->wake);
        pollfd p[2] = {{lfd, POLLIN, 0}, {wakefd, POLLIN, 0}};
        int r = poll(p, wakefd >= 0 ? 2 : 1, 1000);
        YB_LOG_AS(fn, 9, "after select result=%d", r);
        if (r == 0) {
            YB_LOG_AS(fn, 9, "Select timer has expired");
            continue;
        }
        if (r < 0) {
            if (errno == EINTR) continue;
            YB_LOG_AS(fn, 3, "Error on select");
            break;
        }
        if (!(p[0].revents & POLLIN)) continue;
        int s = ybp_net_accept(lfd, nullptr, nullptr);
        if (s >= 0) {
            std::lock_guard<std::mutex> lock(att->m);
            att->accepted = s;
            YB_LOG_AS(fn, 8, "Connection au serveur OK");
            break;
        }
        conn_set_errno(errno);
        if (errno == EINTR) {
            YB_LOG_AS(fn, 3, "Accept error  %d, %s", errno, strerror(errno));
            break;
        }
    }
    // thread_clean: the listening socket goes, the accepted one stays for the attempt.
    if (lfd >= 0) close(lfd);
    {
        std::lock_guard<std::mutex> lock(att->m);
        att->ended = true;
    }
    att->cv.notify_all();
    yb_conn_thread_close();
    yb_env_thread_close();
    yb_xerror_thread_close();
    yb_log_thread_close();
}

// The simultaneous connect: this side connects again and again to the peer while its accept
// thread listens on the same local port; the first TCP connection that comes up is used.
int p2pconnect(PCONN c, const sockaddr_in& addr) {
    const char* fn = "p2pconnect";
    auto att = std::make_shared<AcceptAttempt>();
    att->port = c->binding_port;
    if (!ybp_wake_open(&att->wake))
        YB_LOG_AS(fn, 3, "No wake-up object for the accept thread (%s)", strerror(errno));
    std::thread th;
    try {
        th = std::thread(threadaccept, att);
    } catch (...) {
        YB_LOG_AS(fn, 3, "Can't create thread");
        return 0;
    }
    YB_LOG_AS(fn, 3, "Got created threadaccept");
    const Deadline dl = Deadline::in_seconds((c->options & YB_CONN_SHORT_WAIT) ? 30 : 120)
                            .earliest(thread_open_deadline());
    bool own = false;
    bool failed = false;
    int tries = 0;
    if (!yb_conn_nonblock_sock(c->sockfd)) {
        YB_LOG_AS(fn, 3, "Failed so set non-blocking mode");
        failed = true;
    } else {
        YB_LOG_AS(fn, 8, "Connecting to remote peer");
    }
    auto thread_has_socket = [&] {
        std::lock_guard<std::mutex> lock(att->m);
        return att->ended && att->accepted >= 0;
    };
    while (!failed && !dl.passed()) {
        ++tries;
        int r = connect(c->sockfd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
        int err = r == 0 ? 0 : errno;
        if (r == 0 || err == EISCONN) {
            if (err) YB_LOG_AS(fn, 8, "Connection already opened");
            own = true;
            break;
        }
        if (err == EINVAL || err == EAGAIN || err == EINPROGRESS || err == EALREADY ||
            err == ECONNREFUSED) {
            YB_LOG_AS(fn, 9, "WSAGetLastError is %d", err);
            if (err == ECONNREFUSED && !renew_socket(c, true, fn)) {
                failed = true;
                break;
            }
            const uint64_t round_end = conn_now_ms() + 1000;
            pollfd p{c->sockfd, POLLOUT, 0};
            int pr = poll(&p, 1, std::min(1000, dl.left_ms()));
            YB_LOG_AS(fn, 9, "after select result=%d", pr);
            if (pr > 0) {
                int soerr = 0;
                socklen_t len = sizeof soerr;
                if (getsockopt(c->sockfd, SOL_SOCKET, SO_ERROR, &soerr, &len) != 0) {
                    YB_LOG_AS(fn, 3, "Error while using getsockopt");
                    failed = true;
                    break;
                }
                if (soerr == 0) {
                    YB_LOG_AS(fn, 8, "Connection opened");
                    own = true;
                    break;
                }
                YB_LOG_AS(fn, 9, "getsockopt %d", soerr);
                if (!renew_socket(c, true, fn)) {
                    failed = true;
                    break;
                }
            } else if (pr == 0) {
                YB_LOG_AS(fn, 9, "Select timer has expired");
            } else if (errno != EINTR) {
                YB_LOG_AS(fn, 3, "Error on select");
                failed = true;
                break;
            }
            // A refused attempt ends at once: the rest of the second goes to the accept
            // thread, so that attempts stay about one a second.
            uint64_t now = conn_now_ms();
            int wait = now < round_end ? static_cast<int>(round_end - now) : 10;
            if (att->wait_end(std::max(wait, 10))) {
                YB_LOG_AS(fn, 8, "Thread ended");
                if (thread_has_socket()) break;
            } else {
                YB_LOG_AS(fn, 9, "The thread is still alive");
            }
            YB_LOG_AS(fn, 9, "Failed to connect...retrying (%d)", tries);
            continue;
        }
        YB_LOG_AS(fn, 3, "Socket error (%d: %s)", err, strerror(err));
        YB_LOG_AS(fn, 3, "Waiting 2 minutes");
        while (!dl.passed()) {
            if (att->wait_end(1000)) {
                YB_LOG_AS(fn, 8, "Thread ended");
                break;
            }
            YB_LOG_AS(fn, 9, "The thread is still alive");
            YB_LOG_AS(fn, 9, "Failed to connect...retrying (%d)", ++tries);
        }
        break;
    }
    int ok = 0;
    {
        std::lock_guard<std::mutex> lock(att->m);
        if (att->accepted >= 0) {
            YB_LOG_AS(fn, 8, "The thread got the connection: use this new connection");
            close(c->sockfd);
            c->sockfd = att->accepted;
            att->accepted = -1;
            set_nodelay(c->sockfd);
            YB_LOG_AS(fn, 8, "Connection opened on sockfd: %d", c->sockfd);
            ok = 1;
        }
    }
    if (!ok) {
        YB_LOG_AS(fn, 8, "Canceling threadaccept");
        if (own) {
            YB_LOG_AS(fn, 8, "The main processs got the connection");
            ok = 1;
        } else if (dl.passed()) {
            YB_LOG_AS(fn, 3, "Open timed out");
        }
    }
    att->stop();
    th.join();
    // A connection that reached the accept thread after the decision is not ours to keep.
    return ok;
}

bool make_socket(int* fd, const char* fn, bool reuse_port) {
    *fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (*fd < 0) {
        conn_set_errno(errno);
        YB_LOG_AS(fn, 1, "socket creation error (%s)", strerror(errno));
        return false;
    }
    if (!setopt(*fd, SO_REUSEADDR, 1) || (reuse_port && !ybp_net_share_port(*fd))) {
        YB_LOG_AS(fn, 1, "Can't set sockopt: SO_REUSEADDR  %d, %s", errno, strerror(errno));
        return false;
    }
    YB_LOG_AS(fn, 8, "setsockopt SO_REUSEADDR ok on sockfd: %d", *fd);
    if (!setopt(*fd, SO_KEEPALIVE, 1)) {
        YB_LOG_AS(fn, 1, "Can't set sockopt: SO_KEEPALIVE  %d, %s", errno, strerror(errno));
        return false;
    }
    YB_LOG_AS(fn, 8, "setsockopt SO_KEEPALIVE ok on sockfd: %d", *fd);
    set_nodelay(*fd);
    return true;
}

bool parse_ipv4(const char* text, int port, sockaddr_in* out) {
    memset(out, 0, sizeof *out);
    out->sin_family = AF_INET;
    out->sin_port = htons(static_cast<uint16_t>(port));
    return text && inet_pton(AF_INET, text, &out->sin_addr) == 1;
}

char* copy_or_null(const char* text) {
    return text ? yb_mem_copy(text) : nullptr;
}

void drop(PCONN c) {
    if (!c) return;
    if (c->sockfd >= 0) {
        close(c->sockfd);
        c->sockfd = -1;
    }
    conn_free(c);
}

// The end of an open's handshake: the record when it succeeded; else the socket closed, the
// record freed and null.
PCONN handshake_result(PCONN c, bool ok, const char* fn) {
    if (!ok) {
        conn_close(c);
        conn_free(c);
        YB_BADEND_AS(fn, 1);
        return nullptr;
    }
    YB_LOG_AS(fn, 8, "Normal end");
    return c;
}

}  // namespace

// ---- Socket parts ------------------------------------------------------------------------

namespace {

// The IPv4 address of hostname, given up (ECANCELED) once the cancel word is set. A name to look
// up is resolved on a thread of its own, left to end by itself when the caller gives up: it
// holds nothing but its own copy of the name and its result.
bool resolve_cancellable(const char* hostname, char* ip, size_t len,
                         const std::atomic<int>* cancel) {
    in_addr numeric;
    if (!cancel || inet_pton(AF_INET, hostname, &numeric) == 1)
        return ybp_net_resolve_ipv4(hostname, ip, len) != 0;
    struct Lookup {
        std::mutex m;
        std::condition_variable cv;
        bool done = false;
        bool ok = false;
        std::string name;
        char ip[64] = {};
    };
    auto lookup = std::make_shared<Lookup>();
    lookup->name = hostname;
    try {
        std::thread([lookup] {
            char found[64];
            const bool ok = ybp_net_resolve_ipv4(lookup->name.c_str(), found, sizeof found) != 0;
            std::lock_guard<std::mutex> lock(lookup->m);
            if (ok) memcpy(lookup->ip, found, sizeof found);
            lookup->ok = ok;
            lookup->done = true;
            lookup->cv.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        return false;
    }
    std::unique_lock<std::mutex> lock(lookup->m);
    while (!lookup->done) {
        if (cancelled(cancel)) {
            conn_set_errno(ECANCELED);
            return false;
        }
        lookup->cv.wait_for(lock, milliseconds(kCancelPollMs));
    }
    if (!lookup->ok || strlen(lookup->ip) >= len) return false;
    memcpy(ip, lookup->ip, strlen(lookup->ip) + 1);
    return true;
}

}  // namespace

PCONN conn_open(int localport, const char* hostname, const char* hostip, int port, int options) {
    return conn_open_cancel(localport, hostname, hostip, port, options, nullptr);
}

PCONN conn_open_cancel(int localport, const char* hostname, const char* hostip, int port,
                       int options, const std::atomic<int>* cancel, uint64_t until_ms) {
    YB_LOG(8, "Openning connection with host: %s on port %d",
           hostname ? hostname : (hostip ? hostip : "(none)"), port);
    GV_CONN* gv = yb_conn_gv();
    gv->_toopen = 1;
    const Deadline open_dl =
        ((options & YB_CONN_OPEN_TIMER) ? Deadline::in_seconds(120) : Deadline{})
            .earliest(thread_open_deadline())
            .earliest(until_ms ? Deadline{true, until_ms} : Deadline{});
    yb_conn_init();
    PCONN c = yb_conn_new();
    if (!c) {
        YB_LOG(1, "Can't allocate pconn");
        return nullptr;
    }
    c->hostip = copy_or_null(hostip);
    c->hostname = copy_or_null(hostname);
    c->portnum = port;
    YB_LOG(8, "Connection options are: %d", options);
    c->options = options;
    const int range = conn_bind_range();
    int cur = localport;
    for (;;) {
        if (open_dl.passed()) {
            gv->_toopen = 0;
            YB_LOG(3, "Timeout occured");
            break;
        }
        if (!make_socket(&c->sockfd, __func__, false)) break;
        set_sndbuf(c->sockfd);
        Bound b =
            bind_local(c, &cur, localport + range, (options & YB_CONN_BIND_RETRY) != 0, __func__);
        if (b == Bound::AGAIN) continue;
        if (b == Bound::FAILED) break;
        sockaddr_in addr;
        if (hostname) {
            char ip[64];
            if (!resolve_cancellable(hostname, ip, sizeof ip, cancel) ||
                !parse_ipv4(ip, port, &addr)) {
                YB_LOG(3, "Can't get hostname ip addr for host %s", hostname);
                break;
            }
        } else if (!parse_ipv4(hostip, port, &addr)) {
            YB_LOG(3, "Can't get hostname ip addr for host %s", hostip ? hostip : "(none)");
            break;
        }
        YB_LOG(8, "Trying to connect");
        if (toconnect(c, addr, open_dl, cancel)) {
            YB_LOG(8, "The connection is openned with host %s", hostname ? hostname : hostip);
            return c;
        }
        close(c->sockfd);
        c->sockfd = -1;
        int err = yb_xerror_gv() ? yb_xerror_gv()->yb_errno : 0;
        // The local port is busy toward this peer (an earlier connection in TIME_WAIT).
        if (port_taken(err) && localport) {
            if (!(options & YB_CONN_BIND_RETRY)) ++cur;
            continue;
        }
        YB_LOG(3, "Connect error: %s", strerror(err));
        break;
    }
    YB_LOG(1, "Error opening connection for host %s on port number %d",
           hostname ? hostname : (hostip ? hostip : "(none)"), port);
    drop(c);
    return nullptr;
}

PCONN conn_p2p_open(int localport, const char* hostip, int port, int options) {
    YB_LOG(8, "Openning connection with host: %s:%d with localport: %d", hostip ? hostip : "(none)",
           port, localport);
    yb_conn_init();
    PCONN c = yb_conn_new();
    if (!c) {
        YB_LOG(1, "Can't allocate pconn");
        return nullptr;
    }
    c->hostip = copy_or_null(hostip);
    c->portnum = port;
    c->options = options;
    const int range = conn_bind_range();
    int cur = localport;
    bool ok = false;
    for (;;) {
        if (!make_socket(&c->sockfd, __func__, true)) break;
        Bound b = bind_local(c, &cur, localport + range, false, __func__);
        if (b == Bound::AGAIN) continue;
        if (b == Bound::FAILED) break;
        ok = true;
        break;
    }
    sockaddr_in addr;
    if (ok && !parse_ipv4(hostip, port, &addr)) {
        YB_LOG(3, "Connect error: %s", "not a dotted IPv4 address");
        ok = false;
    }
    if (ok) {
        YB_LOG(8, "Trying to connect");
        if (p2pconnect(c, addr)) {
            set_sndbuf(c->sockfd);
            YB_LOG(8, "The connection is openned with host %s:%d", hostip, port);
            return c;
        }
        int err = errno;
        conn_set_errno(err);
        YB_LOG(3, "Connect error: %s", strerror(err));
    }
    YB_LOG(1, "Error opening connection for host %s:%d", hostip ? hostip : "(none)", port);
    drop(c);
    return nullptr;
}

PCONN yb_conn_wait(int port, int timeout) {
    YB_LOG(8, "Enterring for port %d timeout: %d", port, timeout);
    int lfd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (lfd < 0) {
        conn_set_errno(errno);
        YB_LOG(1, "socket creation error (%s)", strerror(errno));
        YB_BADEND(1);
        return nullptr;
    }
    PCONN c = yb_conn_new();
    if (!c) {
        YB_LOG(1, "Can't allocate pconn");
        close(lfd);
        YB_BADEND(1);
        return nullptr;
    }
    c->portnum = 20000;
    const Deadline dl = timeout >= 0 ? Deadline::in_seconds(timeout) : Deadline{};
    auto fail = [&] {
        YB_BADEND(1);
        conn_free(c);
        close(lfd);
        return nullptr;
    };
    if (!setopt(lfd, SO_REUSEADDR, 1)) {
        YB_LOG(1, "setsockopt SO_REUSEADDR error: %s", strerror(errno));
        return fail();
    }
    YB_LOG(8, "setsockopt SO_REUSEADDR ok");
    int err = bind_port(lfd, port);
    if (err) {
        conn_set_errno(err);
        YB_LOG(1, "bind error: %s", strerror(err));
        return fail();
    }
    YB_LOG(8, "Bind ok");
    listen(lfd, INT_MAX);
    YB_LOG(8, "Listen ok");
    if (!yb_conn_nonblock_sock(lfd)) {
        YB_LOG(1, "Could not set non-blocking mode for soscket %d", lfd);
        return fail();
    }
    for (;;) {
        pollfd p{lfd, POLLIN, 0};
        int r = poll(&p, 1, dl.left_ms());
        if (r == 0) {
            YB_LOG(3, "Socket timer reached, closing socket");
            return fail();
        }
        if (r < 0) {
            if (errno == EINTR) continue;
            YB_LOG(1, "Select failed");
            return fail();
        }
        int s = ybp_net_accept(lfd, nullptr, nullptr);
        if (s < 0) {
            int e = errno;
            conn_set_errno(e);
            if (e == EINTR) continue;
            if (e == EAGAIN || e == EWOULDBLOCK) {
                YB_LOG(1, "No connections for 'accept' on a non-blocking socket");
            }
            YB_LOG(1, "accept error (%s)", strerror(e));
            return fail();
        }
        YB_LOG(8, "accepting a connection");
        c->sockfd = s;
        set_nodelay(s);
        linger lg{1, 20};
        if (setsockopt(s, SOL_SOCKET, SO_LINGER, &lg, sizeof lg) == 0) {
            YB_LOG(8, "Set SO_LINGER successfully");
        } else {
            YB_LOG(1, "Setsockopt (SO_LINGER) failed");
        }
        close(lfd);
        YB_LOG(8, "Normal end");
        return c;
    }
}

// ---- Handshakes --------------------------------------------------------------------------

PCONN yb_conn_open_active(int p2p, int localport, uint32_t hostid_r, const char* hostname,
                          const char* hostip, int port, int options) {
    YB_LOG(8, "Entering");
    PCONN c;
    if (p2p) {
        YB_LOG(8, "Using p2p mode");
        c = conn_p2p_open(localport, hostip, port, options);
    } else {
        YB_LOG(8, "Using standart mode");
        c = conn_open(localport, hostname, hostip, port, options);
    }
    if (!c) {
        YB_LOG(1, "Failed to open the socket");
        YB_BADEND(1);
        return nullptr;
    }
    bool ok = false;
    {
        ConnTimerScope timer(c, 60);
        c->hostid_r = hostid_r;
        CONN_PKT_INFO info;
        do {
            if (options & YB_CONN_SSL) {
                YB_LOG(8, "Using SSL secured connection");
                if (!yb_ssl_initialize(c)) {
                    YB_LOG(3, "Failed to initialize ssl connection");
                    break;
                }
            } else {
                YB_LOG(8, "DON'T use SSL connection");
            }
            c->status = CONN_CREATED;
            if (!yb_conn_send_pkt(c, YB_CONN_PKT_SYN, nullptr, 0)) break;
            c->status = CONN_SYNSENT;
            if (!yb_conn_recv_pkt(c, &info, 1)) break;
            if ((info.flag & YB_CONN_PKT_SYN) && (info.flag & YB_CONN_PKT_ACK)) {
                if (!yb_conn_send_pkt(c, YB_CONN_PKT_ACK, nullptr, 0)) break;
            } else if (info.flag == YB_CONN_PKT_SYN) {
                YB_LOG(8, "Got a SYN packet, simultaneous connection");
                if (!yb_conn_send_pkt(c, YB_CONN_PKT_SYNACK, nullptr, 0)) break;
                c->status = CONN_SYNRECV;
                if (!yb_conn_recv_pkt(c, &info, 1)) break;
                if (!(info.flag & YB_CONN_PKT_SYN) || !(info.flag & YB_CONN_PKT_ACK)) {
                    YB_LOG(8, "Failed to get an SYN-ACK packet");
                    break;
                }
                if (!yb_conn_send_pkt(c, YB_CONN_PKT_ACK, nullptr, 0)) break;
                if (!yb_conn_recv_pkt(c, &info, 1)) break;
                if (info.flag != YB_CONN_PKT_ACK) {
                    YB_LOG(8, "Failed to get an ACK packet");
                    break;
                }
            } else {
                YB_LOG(8, "Failed to get an SYN-ACK packet");
                break;
            }
            c->status = CONN_CONNECTED;
            ok = true;
        } while (false);
    }
    return handshake_result(c, ok, __func__);
}

void yb_conn_set_open_until(uint64_t until_ms) {
    t_open_until = until_ms;
}

uint64_t yb_conn_now_ms(void) {
    return conn_now_ms();
}

PCONN yb_conn_open(int localport, uint32_t hostid_r, const char* hostname, const char* hostip,
                   int port, int options) {
    return yb_conn_open_active(0, localport, hostid_r, hostname, hostip, port, options);
}

PCONN yb_conn_p2p_open(int localport, uint32_t hostid_r, const char* hostip, int port,
                       int options) {
    return yb_conn_open_active(1, localport, hostid_r, nullptr, hostip, port, options);
}

namespace {

// The passive open on a port: every connection that arrives before the deadline is a
// candidate whose handshake runs on a thread of its own, bounded by kCandidateSeconds and the
// attempt's deadline; the first candidate that completes it (with TLS, the certificate of
// hostid_r when one is expected) is the connection. A stranger's connection that sends
// nothing, a wrong certificate or a broken handshake is dropped without ending the attempt,
// and holds up no other candidate. At most kMaxCandidates run at once: further connections
// wait in the listening queue until one ends.
constexpr int kCandidateSeconds = 30;
constexpr size_t kMaxCandidates = 16;

struct Candidates {
    std::mutex m;
    std::condition_variable cv;
    PCONN winner = nullptr;
    size_t running = 0;
    // Per candidate, a duplicate of its socket while its handshake runs (else -1): shutting
    // it down ends the handshake at once. The candidate closes it when its handshake ends, so
    // that a refused peer sees its connection closed then.
    std::vector<int> wake;
};

PCONN accept_peer(int port, uint32_t hostid_r, int timeout, int options) {
    YB_LOG(8, "Waiting on port %d for host %u, timeout %d", port, hostid_r, timeout);
    int lfd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (lfd < 0) {
        conn_set_errno(errno);
        YB_LOG(1, "socket creation error (%s)", strerror(errno));
        return nullptr;
    }
    int err = 0;
    if (!setopt(lfd, SO_REUSEADDR, 1) || (err = bind_port(lfd, port)) != 0 ||
        listen(lfd, 64) != 0 || !yb_conn_nonblock_sock(lfd)) {
        if (!err) err = errno;
        conn_set_errno(err);
        YB_LOG(1, "Can't listen on port %d: %s", port, strerror(err));
        close(lfd);
        return nullptr;
    }
    const Deadline dl = timeout >= 0 ? Deadline::in_seconds(timeout) : Deadline{};
    auto state = std::make_shared<Candidates>();
    std::vector<std::thread> candidates;
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(state->m);
            // A full set of candidates: wait for one of them to end (or to win).
            while (!state->winner && state->running >= kMaxCandidates && !dl.passed())
                state->cv.wait_for(lock, milliseconds(dl.limited ? std::min(dl.left_ms(), 200)
                                                                 : 200));
            if (state->winner) break;
        }
        if (dl.passed()) break;
        pollfd p{lfd, POLLIN, 0};
        const int slice = dl.limited ? std::min(dl.left_ms(), 100) : 100;
        int r = poll(&p, 1, slice);
        if (r < 0 && errno != EINTR) {
            YB_LOG(1, "Select failed");
            break;
        }
        if (r <= 0) continue;
        int s = ybp_net_accept(lfd, nullptr, nullptr);
        if (s < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK ||
                errno == ECONNABORTED)
                continue;
            conn_set_errno(errno);
            YB_LOG(1, "accept error (%s)", strerror(errno));
            break;
        }
        YB_LOG(8, "accepting a connection");
        linger lg{1, 20};
        setsockopt(s, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
        int bound = kCandidateSeconds;
        if (dl.limited) bound = std::min<int>(bound, (dl.left_ms() + 999) / 1000);
        size_t index = 0;
        {
            std::lock_guard<std::mutex> lock(state->m);
            ++state->running;
            index = state->wake.size();
            state->wake.push_back(fcntl(s, F_DUPFD_CLOEXEC, 0));
        }
        try {
            candidates.emplace_back([state, s, index, hostid_r, bound, options] {
                yb_log_thread_init();
                yb_xerror_thread_init();
                yb_env_thread_init();
                yb_conn_thread_init();
                PCONN c = yb_conn_open_passive2(s, 0, hostid_r, bound, options);
                {
                    std::lock_guard<std::mutex> lock(state->m);
                    --state->running;
                    if (state->wake[index] >= 0) close(state->wake[index]);
                    state->wake[index] = -1;
                    if (c && !state->winner) {
                        state->winner = c;
                        c = nullptr;
                    }
                }
                state->cv.notify_all();
                if (c) {  // a second peer completed after the first one: not needed
                    conn_close(c);
                    conn_free(c);
                }
                yb_conn_thread_close();
                yb_ssl_thread_close();
            });
        } catch (const std::system_error&) {
            YB_LOG(1, "Can't start a thread for the connection");
            close(s);
            std::lock_guard<std::mutex> lock(state->m);
            if (state->wake[index] >= 0) close(state->wake[index]);
            state->wake[index] = -1;
            --state->running;
            continue;
        }
    }
    close(lfd);
    // The candidates still in their handshake are dropped: shutting their sockets down ends
    // the handshake at once (the winner's duplicate is already closed).
    {
        std::lock_guard<std::mutex> lock(state->m);
        for (int fd : state->wake)
            if (fd >= 0) shutdown(fd, SHUT_RDWR);
    }
    for (std::thread& t : candidates)
        if (t.joinable()) t.join();
    std::lock_guard<std::mutex> lock(state->m);
    PCONN c = state->winner;
    state->winner = nullptr;
    if (!c) {
        YB_LOG(3, "No peer completed the opening on port %d", port);
        conn_set_errno(ETIMEDOUT);
        return nullptr;
    }
    c->portnum = 20000;
    return c;
}

}  // namespace

PCONN yb_conn_open_passive2(int sockfd, int port, uint32_t hostid_r, int timeout, int options) {
    YB_LOG(8, "Entering");
    PCONN c;
    if (sockfd > 0) {
        c = yb_conn_new();
        if (!c) {
            close(sockfd);
            YB_BADEND(1);
            return nullptr;
        }
        c->sockfd = sockfd;
        set_nodelay(sockfd);  // not a TCP socket (a test's socket pair): nothing to set
    } else {
        c = accept_peer(port, hostid_r, timeout, options);
        if (!c) {
            YB_BADEND(1);
            return nullptr;
        }
        YB_LOG(8, "Normal end");
        return c;
    }
    bool ok = false;
    if (!setopt(c->sockfd, SO_KEEPALIVE, 1)) {
        YB_LOG(1, "Can't set sockopt: SO_KEEPALIVE  %d, %s", errno, strerror(errno));
    } else {
        c->options = options;
        if (options & YB_CONN_CHECK_GROUPID) c->groupid_r = c->groupid;
        ConnTimerScope timer(c, 60);
        // An accepted peer has timeout seconds for the whole handshake, however it sends.
        const uint64_t kept_deadline = c->read_by_ms;
        const uint32_t kept_idle = c->read_idle_ms;
        if (sockfd > 0 && timeout > 0) yb_conn_set_deadline(c, timeout);
        c->hostid_r = hostid_r;
        CONN_PKT_INFO info;
        do {
            if (options & YB_CONN_SSL) {
                YB_LOG(8, "Using SSL secured connection");
                if (!(c->options & (YB_CONN_SSL_SERVER | YB_CONN_SSL_CLIENT))) {
                    c->options |= YB_CONN_SSL_SERVER;
                }
                if (!yb_ssl_initialize(c)) {
                    YB_LOG(1, "Failed to initialize ssl connection");
                    break;
                }
                // The host id that the certificate proves is the peer's: a header claiming
                // another one ends the connection.
                if (c->v_cert) c->options |= YB_CONN_CHECK_HOSTID;
            }
            c->status = CONN_CREATED;
            if (!yb_conn_recv_pkt(c, &info, 1)) break;
            if (info.flag != YB_CONN_PKT_SYN) {
                YB_LOG(8, "Failed to get a SYN packet");
                break;
            }
            if (!yb_conn_send_pkt(c, YB_CONN_PKT_SYNACK, nullptr, 0)) break;
            c->status = CONN_SYNRECV;
            if (!yb_conn_recv_pkt(c, &info, 1)) break;
            if (info.flag != YB_CONN_PKT_ACK) {
                YB_LOG(8, "Failed to get an ACK packet");
                break;
            }
            c->status = CONN_CONNECTED;
            ok = true;
        } while (false);
        c->read_by_ms = kept_deadline;
        c->read_idle_ms = kept_idle;
    }
    return handshake_result(c, ok, __func__);
}

PCONN yb_conn_open_passive(int sockfd, int port, int timeout, int options) {
    return yb_conn_open_passive2(sockfd, port, 0, timeout, options);
}
