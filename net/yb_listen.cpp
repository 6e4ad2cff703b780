// Request listener over table sessions, and the raw byte pipe between two sessions.
#include "yb_listen.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <vector>

#include "yb_conn.h"
#include "yb_log.h"
#include "yb_mem.h"
#include "yb_trans.h"

namespace {

// A session the listener serves in connected mode: its table slot and its socket. The slot is
// looked up again before every use, because another thread may reclaim an idle table session.
struct Watched {
    int slot;
    int fd;
};

// Releases a session that the listener holds without any packet: it belongs to a child now.
void release_handed_over(PSESS psess) {
    if (psess->pconn) psess->pconn->options |= YB_CONN_NO_CLOSE;
    yb_session_free(psess);
}

void note_peer(PSESS psess, const sockaddr_in& addr) {
    PCONN c = psess->pconn;
    char text[INET_ADDRSTRLEN] = {};
    if (!inet_ntop(AF_INET, &addr.sin_addr, text, sizeof text)) return;
    if (c->in_ipaddr) yb_free(c->in_ipaddr);
    c->in_ipaddr = yb_mem_copy(text);
    c->in_portnum = ntohs(addr.sin_port);
}

// Accepts one connection and takes its service request. A session in connected mode is added
// to the watched sessions.
void accept_one(int lfd, session_request_funcp serv_funct, int options,
                std::vector<Watched>* watched) {
    const char* fn = "yb_session_wait_requests_listen";
    YB_LOG_AS(fn, 8, "accepting a connection");
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    int s = accept4(lfd, reinterpret_cast<sockaddr*>(&addr), &len, SOCK_CLOEXEC);
    if (s < 0) {
        if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)
            YB_LOG_AS(fn, 3, "accept error (%s)", strerror(errno));
        return;
    }
    int opts = options;
    if (opts & YB_CONN_SSL) opts = (opts | YB_CONN_SSL_SERVER) & ~YB_CONN_SSL_CLIENT;
    // A failed opening has closed the socket.
    PSESS psess = yb_session_open_passive(1, s, 0, 0, opts);
    if (!psess) {
        YB_LOG_AS(fn, 3, "Can't create session");
        return;
    }
    yb_session_display(psess);
    note_peer(psess, addr);
    linger lg{1, YB_LISTEN_LINGER};
    if (setsockopt(s, SOL_SOCKET, SO_LINGER, &lg, sizeof lg) == 0)
        YB_LOG_AS(fn, 8, "Set SO_LINGER successfully");
    else
        YB_LOG_AS(fn, 3, "Setsockopt (SO_LINGER) failed");

    char service[YB_SESS_SERVICE_BUFSZ] = {};
    if (!yb_session_provide_service(psess, service)) {
        YB_LOG_AS(fn, 3, "Can't provide a new service");
        yb_session_free(psess);
        return;
    }
    YB_LOG_AS(fn, 7, "Got received service %s", service);
    int connected = 0;
    if (!serv_funct(psess, &connected)) {
        YB_LOG_AS(fn, 3, "serv_funct error on slot (%d) for socket (%d)", psess->sessnum, s);
        yb_session_free(psess);
        return;
    }
    if (!connected) {
        // The session belongs to a child now: the parent's record goes without a word.
        YB_LOG_AS(fn, 7, "Session %d handed over", psess->sessnum);
        release_handed_over(psess);
        return;
    }
    YB_LOG_AS(fn, 7, "connected mode");
    if (static_cast<int>(watched->size()) + 1 >= YB_LISTEN_MAX_SOCKETS) {
        YB_LOG_AS(fn, 3, "No room to watch socket %d: session refused", s);
        yb_session_free(psess);
        return;
    }
    if (!yb_session_final_service_ack(psess)) {
        YB_LOG_AS(fn, 3, "Can't send back acknowledge for service %s", service);
        yb_session_free(psess);
        return;
    }
    watched->push_back({psess->sessnum, s});
    YB_LOG_AS(fn, 8, "Got added socket %d in the set", s);
    yb_session_set_idle(psess);
}

// Serves one transaction of a watched session whose socket is ready. false when the session is
// no longer served (released, or no longer in its slot).
bool serve_one(const Watched& w, session_validate check) {
    const char* fn = "yb_session_wait_requests_listen";
    int held = 0;
    PSESS psess = yb_session_table_reserve(w.slot, w.fd, &held);
    if (!psess) {
        // Held: a handler kept its transaction record, and the session with it.
        if (held) return true;
        YB_LOG_AS(fn, 3, "Warning: did not find the connected pconn !");
        return false;
    }
    YB_LOG_AS(fn, 8, "Found the slot (%d) for socket (%d) from ip=(%s) portnum=(%u)", w.slot, w.fd,
              psess->pconn->in_ipaddr ? psess->pconn->in_ipaddr : "", psess->pconn->in_portnum);
    yb_session_all_display();
    // The session stays reserved for this thread whatever the transaction did to it.
    if (!yb_trans_wait(psess, 0, check)) YB_LOG_AS(fn, 3, "Error treating transaction");
    switch (psess->status) {
        case SESS_CONNECTED:
            if (psess->pconn && (psess->pconn->options & YB_CONN_HANDED_OVER)) {
                YB_LOG_AS(fn, 7, "Unset session number %d", w.slot);
                YB_LOG_AS(fn, 7, "Close the connection %d", w.fd);
                release_handed_over(psess);
                return false;
            }
            yb_session_set_idle(psess);
            return true;
        case SESS_USED:
            // A handler kept the transaction record: the session stays with it.
            return true;
        case SESS_FREE:
            // A handler ended serving and the session was released.
            yb_session_set_idle(psess);
            return false;
        default:
            // Closed by the peer, or broken: a socket at its end would be ready forever.
            YB_LOG_AS(fn, 7, "Releasing session %d (%s)", w.slot, yb_session_get_status(psess));
            yb_session_free(psess);
            return false;
    }
}

// Drops the sessions handed to a child (their records go silently) and those no longer in
// their slot. Sessions that a thread holds are left as they are.
void sweep(std::vector<Watched>* watched) {
    const char* fn = "yb_session_wait_requests_listen";
    YB_LOG_AS(fn, 9, "Avant netoyage");
    for (size_t i = 0; i < watched->size();) {
        const Watched w = (*watched)[i];
        int held = 0;
        PSESS psess = yb_session_table_reserve(w.slot, w.fd, &held);
        if (held) {
            YB_LOG_AS(fn, 9, "Slot %d in use", w.slot);
            ++i;
            continue;
        }
        if (psess) {
            YB_LOG_AS(fn, 9, "Treating slot %d status %s", w.slot, yb_session_get_status(psess));
            if (!(psess->pconn->options & YB_CONN_HANDED_OVER)) {
                yb_session_set_idle(psess);
                ++i;
                continue;
            }
        }
        YB_LOG_AS(fn, 7, "Unset session number %d", w.slot);
        if (psess) {
            YB_LOG_AS(fn, 7, "Close the connection %d", w.fd);
            release_handed_over(psess);
        }
        watched->erase(watched->begin() + static_cast<long>(i));
    }
}

}  // namespace

int yb_session_wait_requests_bind(int* port) {
    YB_LOG(8, "Entering");
    if (!port) {
        YB_BADEND(1);
        return -1;
    }
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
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
    YB_LOG(8, "Entering");
    if (listen(sockfd, SOMAXCONN) == 0) YB_LOG(8, "Listen ok");
    if (!serv_funct) {
        YB_BADEND(1);
        return 0;
    }
    // A connection that goes away between the wait and the accept must not block the loop.
    yb_conn_nonblock_sock(sockfd);
    std::vector<Watched> watched;
    std::vector<pollfd> fds;
    for (;;) {
        fds.assign(1, pollfd{sockfd, POLLIN, 0});
        for (const Watched& w : watched) fds.push_back(pollfd{w.fd, POLLIN, 0});
        YB_LOG(8, "Waiting for an enterring connection (m=%d)", static_cast<int>(fds.size()));
        int r = poll(fds.data(), fds.size(), -1);
        YB_LOG(8, "select return (%d) descriptors", r);
        if (r < 0) {
            if (errno == EINTR) {
                YB_LOG(8, "Got errno = EINTR, not yet treated");
                continue;
            }
            YB_LOG(1, "select error: %d: %s", errno, strerror(errno));
            break;
        }
        if (fds[0].revents & (POLLNVAL | POLLERR)) {
            YB_LOG(1, "select error: listening socket %d is no longer valid", sockfd);
            break;
        }
        bool invalid = false;
        for (size_t i = 1; i < fds.size(); ++i) {
            if (fds[i].revents & POLLNVAL) invalid = true;
        }
        if (invalid) {
            // A watched socket was closed under us (its session reclaimed by another thread):
            // the set is rebuilt from the sessions still in the table.
            YB_LOG(3, "Got errno = EBADF");
            sweep(&watched);
            continue;
        }
        if (fds[0].revents & POLLIN) {
            YB_LOG(8, "Got a new connection request");
            accept_one(sockfd, serv_funct, options, &watched);
        }
        std::vector<Watched> ready;
        for (size_t i = 1; i < fds.size(); ++i) {
            if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) ready.push_back(watched[i - 1]);
        }
        for (const Watched& w : ready) {
            YB_LOG(8, "Got incoming stuff on an existing connection");
            if (!serve_one(w, check)) {
                for (auto it = watched.begin(); it != watched.end(); ++it) {
                    if (it->slot == w.slot && it->fd == w.fd) {
                        YB_LOG(8, "The socketfd %d id setted", w.fd);
                        watched.erase(it);
                        break;
                    }
                }
            }
        }
        sweep(&watched);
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

// Sends all of n bytes to fd; false on a send error or a send of 0 bytes (*err set, 0 for the
// latter).
bool send_all(int fd, const char* data, ssize_t n, int* err) {
    ssize_t done = 0;
    while (done < n) {
        ssize_t w = send(fd, data + done, static_cast<size_t>(n - done), MSG_NOSIGNAL);
        if (w > 0) {
            done += w;
            continue;
        }
        if (w < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (errno != EINTR) {
                pollfd p{fd, POLLOUT, 0};
                poll(&p, 1, -1);
            }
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
    std::vector<char> buf(YB_PIPE_CHUNK);
    for (;;) {
        YB_LOG(9, "Waiting select");
        pollfd fds[2] = {{ofd, POLLIN, 0}, {pfd, POLLIN, 0}};
        int r = poll(fds, 2, -1);
        if (r < 0) {
            if (errno == EINTR) continue;
            YB_LOG(1, "select error: %d: %s", errno, strerror(errno));
            YB_BADEND(1);
            return 0;
        }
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
        ssize_t n = recv(from, buf.data(), buf.size(), 0);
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
        if (!send_all(to, buf.data(), n, &err)) {
            if (err == 0) break;
            YB_LOG(1, "write error (errno=%d, strerror=%s)", err, strerror(err));
            drop_connections(owner, provider);
            YB_LOG(1, "bad end");
            YB_FAILLINE();
            return 0;
        }
        YB_LOG(9, "wrote %zd bytes from %d", n, from);
    }
    drop_connections(owner, provider);
    YB_LOG(8, "Normal end");
    return 1;
}
