// Closing connections (CLOSE, CLOSE-ACK, ACK, then TLS and the socket), releasing the
// record, and the relay loop that bridges two connections.
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <mutex>
#include <thread>

#include "yb_conn.h"
#include "yb_conn_internal.h"
#include "yb_log.h"
#include "yb_mem.h"
#include "yb_ssl.h"

namespace {

bool in_state(PCONN c, int lo, int hi) {
    return c->status >= lo && c->status <= hi;
}

// Waits up to ms for the socket to become readable; the peer's reaction to our last packet
// (its close-notify, or the end of its socket) makes it so.
void wait_peer(int fd, int ms) {
    pollfd p{fd, POLLIN, 0};
    poll(&p, 1, ms);
}

// The closes of the two sides: the closing exchange runs only on a connected record, any
// other state is traced, and the socket is closed in every case. request names the close in
// the trace; broken_level is the trace level of a close on a broken connection.
int close_in_state(PCONN c, int (*exchange)(PCONN), const char* request, int broken_level,
                   const char* name) {
    if (!c) {
        YB_LOG_AS(name, 1, "Got a null pconn");
        return 0;
    }
    YB_LOG_AS(name, 8, "Entering with status %s", yb_conn_get_status(c));
    int ok = 1;
    if (c->status == CONN_CONNECTED) {
        if (!exchange(c)) {
            ok = 0;
            YB_BADEND_AS(name, 8);
        }
    } else if (in_state(c, CONN_CREATED, CONN_CREATED) || in_state(c, CONN_SYNSENT, CONN_SYNRECV)) {
        YB_LOG_AS(name, 1, "Was opening pconn when got a new %s request", request);
    } else if (in_state(c, CONN_FIN_WAIT, CONN_CLOSING)) {
        YB_LOG_AS(name, 8, "Was closing pconn when got a new %s request", request);
    } else if (c->status == CONN_CLOSED) {
        YB_LOG_AS(name, 8, "pconn already closed");
    } else if (c->status == CONN_BROKEN) {
        YB_LOG_AS(name, broken_level, "Closing socket without CONN layer closing sequence");
    } else {
        YB_LOG_AS(name, 1, "Unhandled status %d", c->status);
    }
    conn_close(c);
    return ok;
}

}  // namespace

int yb_conn_peer_ended(PCONN pconn) {
    if (!pconn || pconn->sockfd < 0) return 1;
    if (pconn->ssl && SSL_pending(pconn->ssl) > 0) return 1;
    pollfd p{pconn->sockfd, POLLIN, 0};
    return poll(&p, 1, 0) != 0 ? 1 : 0;
}

int yb_conn_close(PCONN pconn) {
    return yb_conn_close_active(pconn);
}

int yb_conn_close_active(PCONN c) {
    return close_in_state(c, conn_close_active, "close_active", 1, __func__);
}

int yb_conn_close_passive(PCONN c) {
    return close_in_state(c, conn_close_passive, "close_passive", 8, __func__);
}

int conn_close_active(PCONN c) {
    YB_LOG(8, "Entering");
    if (!c) return 0;
    ConnTimerScope timer(c, YB_WAIT_CONN_STEP);
    if (c->options & YB_CONN_NO_CLOSE) {
        YB_LOG(8, "Dont send close");
        return 1;
    }
    if (!yb_conn_write_flush(c)) {
        YB_LOG(8, "Warning: failed to flush outgoing buffer");
        YB_BADEND(8);
        return 0;
    }
    if (!yb_conn_send_pkt(c, YB_CONN_PKT_CLOSE, nullptr, 0)) {
        YB_BADEND(8);
        return 0;
    }
    c->status = CONN_FIN_WAIT;
    for (;;) {
        CONN_PKT_INFO info;
        if (!yb_conn_recv_pkt(c, &info, 0)) {
            YB_BADEND(8);
            return 0;
        }
        int kind = conn_pkt_kind(info.flag);
        if (kind == YB_CONN_PKT_OPTION) continue;
        if (kind == YB_CONN_PKT_DATA) {
            // Data still in flight from the peer joins the unread bytes of the input buffer,
            // behind them, so that nothing already received is overwritten.
            int end = c->ct_buf_i_len + c->ct_buf_i_avail;
            int room = YB_CONN_BUFSZ - end;
            if (info.blocksz > static_cast<uint32_t>(room)) {
                YB_LOG(8, "Warning: incoming buffer has only %d bytes free", room);
                YB_BADEND(8);
                return 0;
            }
            if (!yb_conn_recv_pkt_data(c, &info, c->ct_buf_i + end)) {
                YB_BADEND(8);
                return 0;
            }
            c->ct_buf_i_avail += static_cast<int>(info.blocksz);
            continue;
        }
        if (kind == YB_CONN_PKT_CLOSE && (info.flag & YB_CONN_PKT_ACK)) {
            c->status = CONN_FIN_WAIT2;
            if (!yb_conn_send_pkt(c, YB_CONN_PKT_ACK, nullptr, 0)) {
                YB_BADEND(8);
                return 0;
            }
            // The peer closes its socket once it has our ACK; give it up to a second.
            wait_peer(c->sockfd, 1000);
            YB_LOG(8, "Normal end");
            return 1;
        }
        if (info.flag == YB_CONN_PKT_CLOSE) {
            YB_LOG(8, "Got a CLOSE packet, simultaneous closing connection");
            c->status = CONN_CLOSING;
            if (!yb_conn_send_pkt(c, YB_CONN_PKT_ACK, nullptr, 0)) {
                YB_BADEND(8);
                return 0;
            }
            if (!yb_conn_recv_pkt(c, &info, 0) || info.flag != YB_CONN_PKT_ACK) {
                YB_LOG(8, "Failed to get an ACK packet");
                YB_BADEND(8);
                return 0;
            }
            YB_LOG(8, "Normal end");
            return 1;
        }
        YB_LOG(3, "Got a wrong pkt (flag=%u) in this closing sequence", info.flag);
        YB_BADEND(3);
        return 0;
    }
}

int conn_close_passive(PCONN c) {
    YB_LOG(8, "Entering");
    if (!c) return 0;
    int ok = 0;
    {
        ConnTimerScope timer(c, YB_WAIT_CONN_STEP);
        c->status = CONN_CLOSE_WAIT;
        CONN_PKT_INFO info;
        if (!yb_conn_write_flush(c)) {
            YB_LOG(3, "Warning: failed to flush outgoing buffer");
        } else if (yb_conn_send_pkt(c, YB_CONN_PKT_CLOSEACK, nullptr, 0)) {
            c->status = CONN_CLOSE_WAIT2;
            if (!yb_conn_recv_pkt(c, &info, 0) || info.flag != YB_CONN_PKT_ACK) {
                YB_LOG(8, "Failed to get an ACK packet");
            } else {
                ok = 1;
            }
        }
        conn_close(c);
    }
    if (!ok) {
        YB_BADEND(8);
        return 0;
    }
    YB_LOG(8, "Normal end");
    return 1;
}

int conn_close(PCONN c) {
    YB_LOG(8, "Entering");
    if (!c) {
        YB_LOG(8, "Return FALSE");
        return 0;
    }
    if (c->status == CONN_CLOSED) {
        YB_LOG(8, "Already closed");
    } else {
        if (c->options & YB_CONN_SSL) {
            std::lock_guard<std::recursive_mutex> lock(c->wlock->m);
            // A handed-over connection's TLS session is the child's now, which resumes it from
            // the disk cache: freeing this record's context must leave it there.
            if ((c->options & YB_CONN_HANDED_OVER) && c->ssl_ctx)
                SSL_CTX_sess_set_remove_cb(c->ssl_ctx, nullptr);
            if (!yb_conn_ssl_shutdown(c, 0)) YB_LOG(8, "Failed to shutdown ssl connection");
            if (!yb_conn_ssl_close(c, (c->options & YB_CONN_SSL_KEEP_SESSION) ? 0 : 1)) {
                YB_LOG(8, "Failed to close ssl connection");
            }
            if (c->ssl_ctx) {
                YB_LOG(8, "There are %d sessions associated to SSL_CTX sttructure",
                       static_cast<int>(SSL_CTX_sess_number(c->ssl_ctx)));
                SSL_CTX_flush_sessions(c->ssl_ctx, static_cast<long>(time(nullptr)));
                YB_LOG(8, "There are %d sessions associated to SSL_CTX sttructure",
                       static_cast<int>(SSL_CTX_sess_number(c->ssl_ctx)));
                YB_LOG(8, "Freeing SSL_CTX structure ");
                // Without its TLS object the context is the record's alone: it may serve a
                // later connection once its sessions are flushed as freeing would flush them.
                if (c->ssl)
                    SSL_CTX_free(c->ssl_ctx);
                else
                    yb_ssl_release_ctx(c->ssl_ctx);
                c->ssl_ctx = nullptr;
            }
        }
        if (c->sockfd != -1) {
            // On Linux the descriptor is gone even when close reports an error: never close
            // the same number twice.
            if (close(c->sockfd) == 0) {
                YB_LOG(8, "The socket is closed");
            } else {
                YB_LOG(1, "Can't close the socket");
            }
            c->sockfd = -1;
        } else {
            YB_LOG(8, "The socket is already closed");
        }
    }
    YB_LOG(8, "Return %s", "TRUE");
    if (c->status != CONN_BROKEN) c->status = CONN_CLOSED;
    return 1;
}

int yb_conn_ssl_shutdown(PCONN c, int wait_peer_notify) {
    YB_LOG(8, "Entering");
    if (!c) return 0;
    if (!(c->options & YB_CONN_SSL)) {
        YB_LOG(8, "Unsecured connection");
        return 1;
    }
    if (c->status == CONN_BROKEN) {
        YB_LOG(8, "connection broken");
        YB_BADEND(8);
        return 0;
    }
    std::lock_guard<std::recursive_mutex> lock(c->wlock->m);
    if (!c->ssl) {
        YB_LOG(8, "Empty ssl stucture");
        YB_BADEND(8);
        return 0;
    }
    ConnTimerScope timer(c, YB_WAIT_TLS_CLOSE);
    YB_LOG(8, "using timer %d", c->timer);
    const uint64_t deadline = conn_now_ms() + static_cast<uint64_t>(c->timer) * 1000;
    if (!yb_conn_nonblock_sock(c->sockfd)) {
        YB_LOG(8, "Could not set non-blocking mode for socket %d", c->sockfd);
        YB_BADEND(8);
        return 0;
    }
    // Waits for the socket within the limit; false (error pushed) when it fails.
    auto wait_for = [&](short events) {
        for (;;) {
            uint64_t now = conn_now_ms();
            if (now >= deadline) {
                YB_LOG(8, "Socket timer reached, closing socket");
                conn_push_closed(__LINE__);
                return false;
            }
            int left = static_cast<int>(deadline - now);
            YB_LOG(9, "new timer %d", left / 1000);
            pollfd p{c->sockfd, events, 0};
            int r = poll(&p, 1, left);
            if (r > 0) return true;
            if (r == 0) {
                YB_LOG(8, "Socket timer reached, closing socket");
                conn_push_closed(__LINE__);
                return false;
            }
            if (errno == EINTR) continue;
            YB_LOG(8, "Select failed");
            conn_push_closed(__LINE__);
            return false;
        }
    };
    int rounds = 0;
    int wants = 0;
    for (;;) {
        ERR_clear_error();
        int r = SSL_shutdown(c->ssl);
        if (r == 1) {
            YB_LOG(8, "Got peer ssl close_notify");
            return 1;
        }
        if (r == 0) {
            if (!wait_peer_notify) {
                YB_LOG(8, "Dont wait peer ssl close_notify");
                return 1;
            }
            YB_LOG(9, "Waiting peer ssl close_notify");
            if (rounds++)
                YB_LOG(9, "While waiting for close_notify got something else on the socket");
            if (!wait_for(POLLIN)) {
                YB_BADEND(8);
                return 0;
            }
            continue;
        }
        int e = SSL_get_error(c->ssl, r);
        if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) {
            if (++wants >= 12) {
                YB_LOG(8, "Got SSL_shutdown error");
                YB_BADEND(8);
                return 0;
            }
            if (!wait_for(e == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT)) {
                YB_BADEND(8);
                return 0;
            }
            YB_LOG(9, "Got something, loop again");
            continue;
        }
        YB_LOG(3, "SSL_shutdown: error=%d", e);
        YB_BADEND(3);
        return 0;
    }
}

int yb_conn_ssl_close(PCONN c, int free_session) {
    YB_LOG(8, "Entering");
    if (!c) {
        YB_BADEND(8);
        return 0;
    }
    if (!(c->options & YB_CONN_SSL)) {
        YB_LOG(8, "Unsecured connection");
        return 1;
    }
    std::lock_guard<std::recursive_mutex> lock(c->wlock->m);
    if (c->ssl) {
        // ssl_session holds at most one counted reference, owned by the record.
        SSL_SESSION* cur = SSL_get_session(c->ssl);
        if (!yb_ssl_close(c->ssl, free_session, (c->options & YB_CONN_SSL_KEEP_SESSION) ? 1 : 0)) {
            YB_BADEND(8);
            return 0;
        }
        if (!free_session && cur) {
            // yb_ssl_close took a reference to cur for the record.
            if (c->ssl_session == cur) {
                SSL_SESSION_free(cur);
            } else {
                if (c->ssl_session) SSL_SESSION_free(c->ssl_session);
                c->ssl_session = cur;
            }
        } else if (free_session && c->ssl_session) {
            SSL_SESSION_free(c->ssl_session);
            c->ssl_session = nullptr;
        }
    } else if (free_session) {
        YB_LOG(8, "Need to free the session");
        if (c->ssl_session) {
            YB_LOG(8, "SSL_SESSION_free (pconn->ssl_session)");
            if (!SSL_SESSION_set_timeout(c->ssl_session, 0)) {
                YB_LOG(8, "SSL_SESSION_set_timeout failed");
            }
            SSL_SESSION_free(c->ssl_session);
            c->ssl_session = nullptr;
        } else {
            YB_LOG(8, "SSL_SESSION_free (pconn->ssl_session) is NULL");
        }
    }
    c->ssl = nullptr;
    YB_LOG(8, "Normal end");
    return 1;
}

void yb_conn_free(PCONN pconn) {
    YB_LOG(8, "Entering");
    conn_free(pconn);
}

void conn_free(PCONN c) {
    if (!c) {
        YB_LOG(8, "Got a null pconn");
        return;
    }
    // Leaving the keep-alive table waits for an alarm that is sending on this connection.
    conn_nop_forget(c);
    if (c->pkt_dflt_h) yb_free(c->pkt_dflt_h);
    if (c->ct_buf_o) yb_free(c->ct_buf_o);
    if (c->ct_buf_i) yb_free(c->ct_buf_i);
    if (c->hostname) yb_free(c->hostname);
    if (c->hostip) yb_free(c->hostip);
    if (c->in_ipaddr) yb_free(c->in_ipaddr);
    if (c->ssl_session_id) yb_free(c->ssl_session_id);
    // The kept session is a counted reference of the record's own.
    if (c->ssl_session) SSL_SESSION_free(c->ssl_session);
    delete c->wlock;
    yb_free(c);
}

// ---- Relay -------------------------------------------------------------------------------

namespace {

// Serves one packet of `from`: DATA payloads go to `to`, a CLOSE closes both. -1 go on,
// 1 ended by a CLOSE, 0 failure.
int relay_one(PCONN from, PCONN to) {
    CONN_PKT_INFO info;
    if (!yb_conn_recv_pkt(from, &info, 0)) return 0;
    if (info.flag & YB_CONN_PKT_CLOSE) {
        yb_conn_close_passive(from);
        // The close exchange with `to` is not cut short by `from`'s end: that end is the close.
        to->hangup_leg = nullptr;
        yb_conn_close_active(to);
        return 1;
    }
    if (!(info.flag & YB_CONN_PKT_DATA)) return -1;
    if (!yb_conn_recv_pkt_data(from, &info, from->ct_buf_i)) return 0;
    if ((info.flag & YB_CONN_PKT_ACK) && !yb_conn_send_pkt(from, YB_CONN_PKT_ACK, nullptr, 0)) {
        return 0;
    }
    if (!yb_conn_send_pkt(to, YB_CONN_PKT_DATA, from->ct_buf_i, static_cast<int>(info.blocksz))) {
        return 0;
    }
    return -1;
}

// The relay's bound on each wait of one packet's passage, on both legs: the rest of the packet
// it reads, the acknowledgement it owes or awaits, and the room its write waits for. A peer's
// data or acknowledgement moves the bound on (the connection's wait bound), so a transfer that
// keeps moving is never cut; a leg that stops for the whole bound fails the packet. Each leg's
// own bound is given back afterwards.
class LegBound {
public:
    LegBound(PCONN c, uint64_t idle_ms)
        : c_(c), by_(c->read_by_ms), idle_(c->read_idle_ms), set_(idle_ms > 0) {
        if (!set_) return;
        c->read_idle_ms = static_cast<uint32_t>(std::min<uint64_t>(idle_ms, UINT32_MAX));
        c->read_by_ms = conn_now_ms() + idle_ms;
    }
    ~LegBound() {
        if (!set_) return;
        c_->read_by_ms = by_;
        c_->read_idle_ms = idle_;
    }
    LegBound(const LegBound&) = delete;
    LegBound& operator=(const LegBound&) = delete;

private:
    PCONN c_;
    uint64_t by_;
    uint32_t idle_;
    bool set_;
};

// Ends both legs without their closing exchange: a leg that could not be moved would make that
// exchange wait on it too, and the other peer learns of the end from its socket at once.
void drop_both_legs(PCONN a, PCONN b) {
    for (PCONN c : {a, b}) {
        c->status = CONN_BROKEN;
        c->options |= YB_CONN_NO_CLOSE;
        if (c->sockfd >= 0) shutdown(c->sockfd, SHUT_RDWR);
    }
}

// TLS may hold whole packets already read from the socket, which poll cannot see.
bool tls_pending(PCONN c) {
    if (!(c->options & YB_CONN_SSL)) return false;
    std::lock_guard<std::recursive_mutex> lock(c->wlock->m);
    return c->ssl && SSL_pending(c->ssl) > 0;
}

}  // namespace

int yb_conn_conn2conn(PCONN owner, PCONN provider) {
    return yb_conn_conn2conn2(owner, provider, YB_CONN_RELAY_IDLE_WAIT);
}

int yb_conn_conn2conn2(PCONN owner, PCONN provider, int idle_seconds) {
    return yb_conn_conn2conn_ms(owner, provider,
                                idle_seconds > 0 ? static_cast<int64_t>(idle_seconds) * 1000 : 0);
}

int yb_conn_conn2conn_ms(PCONN owner, PCONN provider, int64_t idle_ms) {
    YB_LOG(8, "Entering");
    if (!owner || !provider) {
        YB_BADEND(3);
        return 0;
    }
    if (!yb_conn_nonblock_sock(owner->sockfd)) {
        YB_LOG(3, "Error setting O_NONBLOCK flag for sockfd1");
    }
    if (!yb_conn_nonblock_sock(provider->sockfd)) {
        YB_LOG(3, "Error setting O_NONBLOCK flag for sockfd2");
    }
    // A relay always has its bound: a silent peer never holds it, nor the relay host's slot.
    const uint64_t idle = idle_ms > 0 ? static_cast<uint64_t>(idle_ms)
                                      : static_cast<uint64_t>(YB_CONN_RELAY_IDLE_WAIT) * 1000;
    uint64_t last_move = conn_now_ms();
    // While a packet passes from one leg to the other, the relay may wait on the leg it writes
    // to (room in its socket, an acknowledgement). The leg it serves hanging up ends that wait:
    // a relay toward a leg gone silent outlives the task by no more than its own close.
    struct Legs {
        PCONN a, b;
        Legs(PCONN x, PCONN y) : a(x), b(y) { a->hangup_leg = b; b->hangup_leg = a; }
        ~Legs() { a->hangup_leg = b->hangup_leg = nullptr; }
        Legs(const Legs&) = delete;
        Legs& operator=(const Legs&) = delete;
    } legs(owner, provider);
    for (;;) {
        bool owner_ready = tls_pending(owner);
        bool provider_ready = !owner_ready && tls_pending(provider);
        if (!owner_ready && !provider_ready) {
            const uint64_t now = conn_now_ms();
            if (now - last_move >= idle) {
                // Neither end moved for the whole bound: a stalled or silent peer must not hold
                // the relay. Both legs end without their closing exchange.
                YB_LOG(1, "No data for %g s on the relayed connections: both closed",
                       static_cast<double>(idle) / 1000);
                drop_both_legs(owner, provider);
                YB_BADEND(3);
                return 0;
            }
            const int wait_ms = static_cast<int>(std::min<uint64_t>(idle - (now - last_move), INT_MAX));
            YB_LOG(8, "Waiting select");
            pollfd p[2] = {{owner->sockfd, POLLIN, 0}, {provider->sockfd, POLLIN, 0}};
            int r = poll(p, 2, wait_ms);
            YB_LOG(8, "select ok (%d,%d)", static_cast<int>(getpid()), r);
            if (r < 0) {
                int err = errno;
                YB_LOG(8, "select: error=%d, strerror=%s", err, strerror(err));
                if (err == EINTR) continue;
                YB_LOG(8, "Normal end");
                return 1;
            }
            if (r == 0) continue;
            const short ready = POLLIN | POLLHUP | POLLERR;
            owner_ready = p[0].revents & ready;
            provider_ready = p[1].revents & ready;
        }
        PCONN from = owner_ready ? owner : provider_ready ? provider : nullptr;
        if (!from) {
            YB_LOG(3, "Unknown socket");
            YB_BADEND(3);
            return 0;
        }
        PCONN to = from == owner ? provider : owner;
        YB_LOG(8, owner_ready ? "owner->provider" : "provider->owner");
        int res;
        {
            // A packet once begun must arrive whole, and pass on, within the same bound.
            LegBound from_bound(from, idle);
            LegBound to_bound(to, idle);
            res = relay_one(from, to);
        }
        last_move = conn_now_ms();
        if (res == 0) {
            // A leg that could not be read or written within the bound ends the relay.
            YB_LOG(1, "A relayed connection could not be moved: both closed");
            drop_both_legs(owner, provider);
            YB_BADEND(3);
            return 0;
        }
        if (res == 1) {
            YB_LOG(8, "Normal end");
            return 1;
        }
    }
}
