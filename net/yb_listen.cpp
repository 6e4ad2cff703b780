// Request listener (a thread per session), and the raw byte pipe between two sessions.
#include "yb_listen.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include "ybp_net.h"
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "yb_conn.h"
#include "yb_env.h"
#include "yb_log.h"
#include "yb_mem.h"
#include "yb_ssl.h"
#include "yb_time.h"
#include "yb_trans.h"
#include "yb_xerror.h"

namespace {

const char* const kFn = "yb_session_wait_requests_listen";

// Closes (with the closing exchange when the session is still open) and frees a session.
void release(PSESS psess) {
    yb_session_free(psess);
    yb_free(psess);
}

// Releases a session that the listener holds without any packet: it belongs to a child now.
void release_handed_over(PSESS psess) {
    if (psess->pconn) psess->pconn->options |= YB_CONN_NO_CLOSE;
    release(psess);
}

std::string peer_text(const sockaddr_in& addr) {
    char text[INET_ADDRSTRLEN] = {};
    if (!inet_ntop(AF_INET, &addr.sin_addr, text, sizeof text)) return "?";
    return text;
}

void note_peer(PSESS psess, const sockaddr_in& addr) {
    PCONN c = psess->pconn;
    if (c->in_ipaddr) yb_free(c->in_ipaddr);
    c->in_ipaddr = yb_mem_copy(peer_text(addr).c_str());
    c->in_portnum = ntohs(addr.sin_port);
}

// What every session thread of one listener shares.
struct Listening {
    session_request_funcp serv_funct;
    session_validate check;
    int options;
    YB_LISTEN_LIMITS limits;
    std::atomic<int> sessions{0};
};

// Per-thread state of the library for a session thread, released when the thread ends.
struct ThreadState {
    ThreadState() {
        yb_log_thread_init();
        yb_xerror_thread_init();
        yb_env_thread_init();
        yb_conn_thread_init();
    }
    ~ThreadState() {
        yb_conn_thread_close();
        yb_ssl_thread_close();
    }
};

// Serves one accepted connection on its own thread: the opening and the service request
// within the opening bound, then (connected mode) its transactions one after another until
// the session ends or is handed over. The session is this thread's, outside the table.
void serve_connection(std::shared_ptr<Listening> l, int s, sockaddr_in addr) {
    ThreadState state;
    struct Count {
        std::atomic<int>& n;
        ~Count() { --n; }
    } count{l->sessions};
    const YB_LISTEN_LIMITS& lim = l->limits;
    const uint64_t open_by = yb_time_tickcount() + static_cast<uint64_t>(lim.open_wait) * 1000;
    int opts = l->options;
    if (opts & YB_CONN_SSL) opts = (opts | YB_CONN_SSL_SERVER) & ~YB_CONN_SSL_CLIENT;
    // A failed opening has closed the socket.
    PSESS psess = yb_session_open_passive(0, s, 0, lim.open_wait, opts);
    if (!psess) {
        YB_LOG_AS(kFn, 3, "Can't create session (peer %s)", peer_text(addr).c_str());
        return;
    }
    yb_session_display(psess);
    note_peer(psess, addr);
    linger lg{1, YB_LISTEN_LINGER};
    if (setsockopt(s, SOL_SOCKET, SO_LINGER, &lg, sizeof lg) == 0)
        YB_LOG_AS(kFn, 8, "Set SO_LINGER successfully");
    else
        YB_LOG_AS(kFn, 3, "Setsockopt (SO_LINGER) failed");

    // The service request still counts in the opening's time.
    if (lim.open_wait > 0) psess->pconn->read_by_ms = open_by;
    char service[YB_SESS_SERVICE_BUFSZ] = {};
    if (!yb_session_provide_service(psess, service)) {
        YB_LOG_AS(kFn, 3, "Can't provide a new service");
        release(psess);
        return;
    }
    psess->pconn->read_by_ms = 0;
    YB_LOG_AS(kFn, 7, "Got received service %s", service);
    int connected = 0;
    if (!l->serv_funct(psess, &connected)) {
        YB_LOG_AS(kFn, 3, "serv_funct error for socket (%d)", s);
        release(psess);
        return;
    }
    if (!connected) {
        // The session belongs to a child now: the parent's record goes without a word.
        YB_LOG_AS(kFn, 7, "Session handed over");
        release_handed_over(psess);
        return;
    }
    YB_LOG_AS(kFn, 7, "connected mode");
    if (!yb_session_final_service_ack(psess)) {
        YB_LOG_AS(kFn, 3, "Can't send back acknowledge for service %s", service);
        release(psess);
        return;
    }
    for (;;) {
        if (!yb_trans_wait_bounded(psess, 0, l->check, lim.value_wait, lim.idle_wait))
            YB_LOG_AS(kFn, 3, "Error treating transaction");
        switch (psess->status) {
            case SESS_CONNECTED:
                if (psess->pconn && (psess->pconn->options & YB_CONN_HANDED_OVER)) {
                    YB_LOG_AS(kFn, 7, "Close the connection %d", s);
                    release_handed_over(psess);
                    return;
                }
                continue;
            case SESS_USED:
                // A handler kept the transaction record: the session goes with it.
                YB_LOG_AS(kFn, 7, "Session kept by its handler");
                return;
            case SESS_FREE:
                // A handler ended serving and the session was released.
                yb_free(psess);
                return;
            default:
                // Closed by the peer, dropped at a deadline, or broken.
                YB_LOG_AS(kFn, 7, "Releasing session on socket %d (%s)", s,
                          yb_session_get_status(psess));
                release(psess);
                return;
        }
    }
}

}  // namespace

void yb_listen_default_limits(YB_LISTEN_LIMITS* limits) {
    if (!limits) return;
    limits->max_sessions = YB_LISTEN_MAX_SESSIONS;
    limits->open_wait = YB_LISTEN_OPEN_WAIT;
    limits->value_wait = YB_TRANS_VALUE_WAIT;
    limits->idle_wait = YB_TRANS_IDLE_WAIT;
}

int yb_session_wait_requests_bind(int* port) {
    YB_LOG(8, "Entering");
    if (!port) {
        YB_BADEND(1);
        return -1;
    }
    int fd = ybp_net_socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) {
        YB_LOG(1, "Failed to create the socket (%s)", strerror(errno));
        YB_BADEND(1);
        return -1;
    }
    int one = 1;
    if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0) {
        YB_LOG(1, "Failed to set socket option (%s)", strerror(errno));
        close(fd);
        YB_BADEND(1);
        return -1;
    }
    const int first = *port < 0 ? 0 : *port;
    const int last = std::min(first + YB_LISTEN_BIND_TRIES, static_cast<int>(YB_LISTEN_MAX_PORT));
    int err = EADDRINUSE;
    bool bound = false;
    for (int p = first; p <= last && !bound; ++p) {
        YB_LOG(8, "Trying to bind port %d", p);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_ANY);
        a.sin_port = htons(static_cast<uint16_t>(p));
        if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
            bound = true;
            break;
        }
        err = errno;
        if (err != EADDRINUSE) break;
        YB_LOG(8, "Address in used");
    }
    if (!bound) {
        YB_LOG(1, "bind (%s)", strerror(err));
        close(fd);
        YB_BADEND(1);
        return -1;
    }
    sockaddr_in a{};
    socklen_t len = sizeof a;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        YB_LOG(1, "Failed to retreive socket name (local addr)");
        close(fd);
        YB_BADEND(1);
        return -1;
    }
    *port = ntohs(a.sin_port);
    YB_LOG(8, "Bind ok, port is (%u)", static_cast<unsigned>(*port));
    return fd;
}

int yb_session_wait_requests_listen(int sockfd, session_request_funcp serv_funct,
                                    session_validate check, int options) {
    return yb_session_wait_requests_serve(sockfd, serv_funct, check, options, nullptr);
}

int yb_session_wait_requests_serve(int sockfd, session_request_funcp serv_funct,
                                   session_validate check, int options,
                                   const YB_LISTEN_LIMITS* limits) {
    YB_LOG(8, "Entering");
    if (listen(sockfd, SOMAXCONN) == 0) YB_LOG(8, "Listen ok");
    if (!serv_funct) {
        YB_BADEND(1);
        return 0;
    }
    auto l = std::make_shared<Listening>();
    l->serv_funct = serv_funct;
    l->check = check;
    l->options = options;
    yb_listen_default_limits(&l->limits);
    if (limits) l->limits = *limits;
    // A connection that goes away between the wait and the accept must not block the loop.
    yb_conn_nonblock_sock(sockfd);
    for (;;) {
        YB_LOG(8, "Waiting for an enterring connection (%d served)", l->sessions.load());
        pollfd p{sockfd, POLLIN, 0};
        int r = poll(&p, 1, -1);
        if (r < 0) {
            if (errno == EINTR) {
                YB_LOG(8, "Got errno = EINTR, not yet treated");
                continue;
            }
            YB_LOG(1, "select error: %d: %s", errno, strerror(errno));
            break;
        }
        if (p.revents & (POLLNVAL | POLLERR)) {
            YB_LOG(1, "select error: listening socket %d is no longer valid", sockfd);
            break;
        }
        if (!(p.revents & POLLIN)) continue;
        YB_LOG(8, "accepting a connection");
        sockaddr_in addr{};
        socklen_t len = sizeof addr;
        int s = ybp_net_accept(sockfd, reinterpret_cast<sockaddr*>(&addr), &len);
        if (s < 0) {
            if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)
                YB_LOG(3, "accept error (%s)", strerror(errno));
            continue;
        }
        if (l->sessions.load() >= l->limits.max_sessions) {
            YB_LOG(1, "Too many sessions (%d): connection from %s:%u refused",
                   l->limits.max_sessions, peer_text(addr).c_str(), ntohs(addr.sin_port));
            close(s);
            continue;
        }
        ++l->sessions;
        try {
            std::thread(serve_connection, l, s, addr).detach();
        } catch (const std::system_error& e) {
            --l->sessions;
            YB_LOG(1, "Can't start a thread for the connection from %s (%s)",
                   peer_text(addr).c_str(), e.what());
            close(s);
        }
    }
    YB_LOG(8, "Normal end");
    return 1;
}

int yb_session_wait_requests(int port, session_request_funcp serv_funct, session_validate check,
                             int options) {
    YB_LOG(8, "Entering");
    int fd = yb_session_wait_requests_bind(&port);
    if (fd < 0) {
        YB_LOG(1, "Failed to bind");
        YB_BADEND(1);
        return 0;
    }
    int r = yb_session_wait_requests_listen(fd, serv_funct, check, options);
    // The caller never sees the socket: it goes whichever way the listener ended.
    close(fd);
    if (r == 0) {
        YB_LOG(1, "Failed to listen");
        YB_BADEND(1);
    }
    return r;
}

// ---- Pipe -------------------------------------------------------------------------------------

namespace {

// Sends all of n bytes to fd, waiting for room at most idle_ms from the last bytes the socket
// took; false on a send error, a send of 0 bytes or a peer that took nothing for the whole
// bound (*err set: 0 for a send of 0 bytes, ETIMEDOUT for the bound).
bool send_all(int fd, const char* data, ssize_t n, int idle_ms, int* err) {
    ssize_t done = 0;
    uint64_t last = yb_time_tickcount();
    while (done < n) {
        ssize_t w =
            ybp_net_calls.send(fd, data + done, static_cast<size_t>(n - done), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (w > 0) {
            done += w;
            last = yb_time_tickcount();
            continue;
        }
        if (w < 0 && errno == EINTR) continue;
        if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            const uint64_t waited = yb_time_tickcount() - last;
            if (waited >= static_cast<uint64_t>(idle_ms)) {
                *err = ETIMEDOUT;
                return false;
            }
            pollfd p{fd, POLLOUT, 0};
            poll(&p, 1, idle_ms - static_cast<int>(waited));
            continue;
        }
        *err = w < 0 ? errno : 0;
        return false;
    }
    return true;
}

// Both connections go without any closing exchange, owner first.
void drop_connections(PSESS owner, PSESS provider) {
    for (PSESS s : {owner, provider}) {
        if (!s->pconn) continue;
        s->pconn->options = YB_CONN_NO_CLOSE;
        yb_conn_close(s->pconn);
        yb_conn_free(s->pconn);
        s->pconn = nullptr;
    }
}

}  // namespace

int yb_session_pipe_sessions(PSESS owner, PSESS provider) {
    return yb_session_pipe_sessions_ms(owner, provider, int64_t{YB_PIPE_IDLE_WAIT} * 1000);
}

int yb_session_pipe_sessions_ms(PSESS owner, PSESS provider, int64_t idle_ms) {
    YB_LOG(8, "Entering");
    if (!owner || !provider || !owner->pconn || !provider->pconn || owner == provider) {
        YB_BADEND(1);
        return 0;
    }
    const int ofd = owner->pconn->sockfd;
    const int pfd = provider->pconn->sockfd;
    if (!yb_conn_nonblock_sock(ofd) || !yb_conn_nonblock_sock(pfd)) {
        YB_BADEND(1);
        return 0;
    }
    const int idle = static_cast<int>(
        std::clamp<int64_t>(idle_ms > 0 ? idle_ms : int64_t{YB_PIPE_IDLE_WAIT} * 1000, 1, INT_MAX));
    std::vector<char> buf(YB_PIPE_CHUNK);
    uint64_t last_move = yb_time_tickcount();
    for (;;) {
        YB_LOG(9, "Waiting select");
        const uint64_t quiet = yb_time_tickcount() - last_move;
        if (quiet >= static_cast<uint64_t>(idle)) {
            // Neither peer sent for the whole bound: a silent peer does not hold the pipe.
            YB_LOG(1, "No bytes for %d ms on the piped sessions: both closed", idle);
            drop_connections(owner, provider);
            YB_FAILLINE();
            return 0;
        }
        pollfd fds[2] = {{ofd, POLLIN, 0}, {pfd, POLLIN, 0}};
        int r = poll(fds, 2, idle - static_cast<int>(quiet));
        if (r < 0) {
            if (errno == EINTR) continue;
            YB_LOG(1, "select error: %d: %s", errno, strerror(errno));
            YB_BADEND(1);
            return 0;
        }
        if (r == 0) continue;
        YB_LOG(9, "select ok (%d,%d)", static_cast<int>(getpid()), r);
        int from, to;
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            YB_LOG(9, "owner->provider");
            from = ofd;
            to = pfd;
        } else if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) {
            YB_LOG(9, "provider->owner");
            from = pfd;
            to = ofd;
        } else {
            YB_LOG(1, "Unknown socket");
            YB_BADEND(1);
            return 0;
        }
        ssize_t n = ybp_net_calls.recv(from, buf.data(), buf.size(), 0);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
            YB_LOG(1, "read error (%s)", strerror(errno));
            drop_connections(owner, provider);
            YB_LOG(1, "bad end");
            YB_FAILLINE();
            return 0;
        }
        YB_LOG(9, "read %zd bytes", n);
        if (n == 0) break;
        int err = 0;
        if (!send_all(to, buf.data(), n, idle, &err)) {
            if (err == 0) break;
            YB_LOG(1, "write error (errno=%d, strerror=%s)", err, strerror(err));
            drop_connections(owner, provider);
            YB_LOG(1, "bad end");
            YB_FAILLINE();
            return 0;
        }
        last_move = yb_time_tickcount();
        YB_LOG(9, "wrote %zd bytes from %d", n, from);
    }
    drop_connections(owner, provider);
    YB_LOG(8, "Normal end");
    return 1;
}
