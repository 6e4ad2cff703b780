// Connection data transfer: packets with their sequence and acknowledgement numbers, the
// buffered byte stream, the socket (plain or TLS) within the connection's time limit, rate
// limits, keep-alive NOPs and the typed-value wrappers.
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <mutex>
#include <thread>
#include <vector>

#include "yb_conn.h"
#include "yb_conn_internal.h"
#include "yb_conn_life.h"
#include "yb_log.h"
#include "yb_netio.h"
#include "yb_netio_trace.h"
#include "yb_sig.h"
#include "yb_ssl.h"
#include "yb_ssl_internal.h"
#include "yb_xerror.h"
#include "ybp_net.h"

namespace {

// The calling thread's time spent in the waits on a peer below (yb_conn_peer_wait_ms).
thread_local uint64_t t_peer_wait_ms = 0;

// poll(2) on n sockets, its time added to the thread's waits on a peer.
int poll_peer(pollfd* p, int ms, nfds_t n = 1) {
    const uint64_t start = conn_now_ms();
    const int r = poll(p, n, ms);
    t_peer_wait_ms += conn_now_ms() - start;
    return r;
}

// poll_peer on c's socket, also watching c's hang-up leg (if any): its peer's hang-up, or the
// leg's socket no longer open, ends the wait at once. -2 when that leg hung up (logged), else as
// poll_peer.
int poll_peer_of(PCONN c, pollfd* p, int ms) {
    PCONN leg = c->hangup_leg;
    if (!leg || leg->sockfd < 0) return poll_peer(p, ms);
    pollfd both[2] = {*p, {leg->sockfd, POLLRDHUP, 0}};
    const int r = poll_peer(both, ms, 2);
    if (r > 0 && (both[1].revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL))) {
        YB_LOG_AS("poll_peer", 3, "The other relayed connection closed: this one's wait ends");
        return -2;
    }
    p->revents = both[0].revents;
    return r > 0 && !p->revents ? 0 : r;
}

// The most plaintext one TLS record carries.
constexpr size_t kTlsRecord = SSL3_RT_MAX_PLAIN_LENGTH;

// Byte counters for the trace lines only.
std::atomic<int64_t> g_total_written{0};
std::atomic<int64_t> g_total_read{0};

enum { NOP_SLOTS = 10 };

// The keep-alive table: the connections whose peer asked for NOPs, and the interval of the
// alarm. Guarded by its own mutex, which the alarm holds while it sends, so a connection
// cannot be freed under it (yb_conn_free removes the connection under the same mutex).
struct NopTable {
    std::mutex m;
    PCONN slots[NOP_SLOTS] = {};
    int ti = 0;
};
NopTable g_nc;

// The monotonic clock in whole seconds: the keep-alive timer's and the rate limits' reference
// times (seconds, as the hand-over to a forked worker carries them).
int64_t conn_mono_s() {
    return static_cast<int64_t>(conn_now_ms() / 1000);
}

// Remaining milliseconds before deadline (0 when passed); -1 for no deadline.
int remaining_ms(uint64_t deadline, bool limited) {
    if (!limited) return -1;
    uint64_t now = conn_now_ms();
    if (now >= deadline) return 0;
    uint64_t left = deadline - now;
    return left > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(left);
}

// The unused time of a rate limit that may be spent at once: beyond it the limit starts
// again, so that a pause never turns into a burst of more than about a second's volume.
constexpr int64_t kRateCreditMs = 1000;

// Sleeps as the rate limit asks: the bytes already handed over since the limit was set must
// not come before the time the limit allows them. The start is a second of the monotonic clock
// (conn_mono_s: it is handed to a forked worker with the connection, and the clock is the
// system's, the same in every process); the time since is measured to the millisecond, so the
// limit holds from the first second on, and the wait is as long as the excess, not rounded to
// whole seconds. A wall clock set back or forth changes nothing. The milliseconds slept.
int64_t rate_wait(int64_t average, int64_t& volume, int64_t& last_t) {
    if (average <= 0 || volume <= 0) return 0;
    const int64_t elapsed_ms = static_cast<int64_t>(conn_now_ms()) - last_t * 1000;
    const int64_t allowed_ms = volume / average * 1000 + volume % average * 1000 / average;
    if (elapsed_ms - allowed_ms > kRateCreditMs) {
        // The connection stayed idle for a while: the limit starts again from this second, so
        // the time not used is no credit for a burst at full speed (a limit averaged since it
        // was set would let a file sent after a long pause go at once).
        volume = 0;
        last_t = conn_mono_s();
        return 0;
    }
    if (allowed_ms <= elapsed_ms) return 0;
    const int64_t wait_ms = std::min(allowed_ms, allowed_ms - elapsed_ms);
    YB_LOG_AS("conn_rate_limit", 9, "We go too fast waiting %u Millisecs",
              static_cast<unsigned>(wait_ms));
    std::this_thread::sleep_for(std::chrono::milliseconds(wait_ms));
    return wait_ms;
}

// The payload of a data packet. Under an upload limit a packet is only as large as the limit
// sends in a sixth of the no-progress bound (at least 256 bytes): the limit's wait comes between
// packets, and the reader, whose bound restarts with each packet, sees one every few seconds
// however low the limit, rather than a packet of 128 KiB that a low limit spreads over more
// than the bound.
int conn_packet_payload(PCONN c) {
    if (c->uaverage <= 0) return YB_CONN_BUFSZ;
    const int64_t paced = c->uaverage * (YB_WAIT_VALUE / 6);
    return static_cast<int>(std::clamp<int64_t>(paced, 256, YB_CONN_BUFSZ));
}

// Marks a failed transfer final: the connection is broken and its close sends nothing.
void set_broken(PCONN c) {
    c->status = CONN_BROKEN;
    c->options |= YB_CONN_NO_CLOSE;
}

// One write of gathered pieces on c: the bound on a stalled socket and its deadline, which
// every bytes the socket takes put ahead, and whether a failure goes on the error stack. The
// socket may refuse bytes for max(timer, YB_WAIT_STALLED_WRITE) s at most, counted from the
// last bytes it took, or for the connection's wait bound when one is set (a peer that stops
// moving is given up on as soon as a reader would give it up): a slow peer that keeps reading
// is never cut, one that stops is. The time spent writing is not taken from the connection's
// time limit, which bounds each wait, not the work.
//
// Every send is non-blocking by its own flag (MSG_DONTWAIT, and the TLS socket BIO's sends
// likewise), whatever the socket's mode: no system call per write to set that mode.
struct WriteCall {
    PCONN c;
    GV_CONN* gv;
    uint64_t bound;
    uint64_t deadline;
    bool push = true;

    explicit WriteCall(PCONN conn)
        : c(conn),
          gv(yb_conn_gv()),
          bound(std::min<uint64_t>(
              static_cast<uint64_t>(std::max<int>(conn->timer, YB_WAIT_STALLED_WRITE)) * 1000,
              conn->read_idle_ms ? conn->read_idle_ms : UINT64_MAX)),
          deadline(capped(conn_now_ms() + bound)) {
        gv->socket_closed = 0;
    }

    void moved() { deadline = capped(conn_now_ms() + bound); }
    uint64_t capped(uint64_t at) const {
        return c->write_by_ms ? std::min(at, c->write_by_ms) : at;
    }

    // The failure of the write: the connection marked broken, 0.
    int broken(int line) {
        set_broken(c);
        YB_LOG_AS("conn_really_write", 3, "Can't write on socket");
        if (push) conn_push_closed(line);
        return 0;
    }

    // Hands the pieces to the socket whole, waiting for room within the bound. false when
    // the connection broke (messages written).
    bool send_all(const iovec* pieces, int npieces) {
        std::vector<iovec> iov(pieces, pieces + npieces);
        size_t first = 0;
        while (first < iov.size()) {
            msghdr msg{};
            msg.msg_iov = iov.data() + first;
            msg.msg_iovlen = iov.size() - first;
            ssize_t n = ybp_net_calls.sendmsg(c->sockfd, &msg, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (gv->socket_closed) {
                YB_LOG_AS("conn_really_write", 3, "Socket closed: nbw = %zd %s", n,
                          strerror(errno));
                return false;
            }
            if (n > 0) {
                moved();
                size_t done = static_cast<size_t>(n);
                while (first < iov.size() && done >= iov[first].iov_len) {
                    done -= iov[first].iov_len;
                    ++first;
                }
                if (first < iov.size()) {
                    iov[first].iov_base = static_cast<char*>(iov[first].iov_base) + done;
                    iov[first].iov_len -= done;
                }
                continue;
            }
            int err = errno;
            if (n < 0 && err == EINTR) continue;
            if (n < 0 && (err == EAGAIN || err == EWOULDBLOCK)) {
                // Wait for room in the socket rather than sleeping blind: the bound is the same.
                if (!wait_socket(POLLOUT, INT_MAX)) return false;
                continue;
            }
            conn_set_errno(err);
            YB_LOG_AS("conn_really_write", 3, "Error: The connection is broken (%d%s)", err,
                      strerror(err));
            return false;
        }
        return true;
    }

    // Waits up to slice_ms for the socket to be ready for events, within the bound. false
    // once the bound has passed (logged).
    bool wait_socket(short events, int slice_ms) {
        int left = remaining_ms(deadline, true);
        if (left == 0) {
            YB_LOG_AS("conn_really_write", 3, "Socket timer reached, closing socket");
            return false;
        }
        pollfd p{c->sockfd, events, 0};
        if (poll_peer_of(c, &p, std::min(left, slice_ms)) == -2) return false;
        return true;
    }
};

// The records of a TLS write are encrypted into this buffer of the thread and handed to the
// socket together: one system call for a whole packet rather than one per record, and segments
// as large as the socket takes, so that the reader is woken once for many records rather than
// once for each. The buffer is sent whenever it holds kGatherMax bytes, at the end, and before
// anything else the TLS object may do on the socket (a handshake, a wait for the peer), so no
// record waits in it for the peer.
constexpr size_t kGatherMax = size_t{256} << 10;
thread_local std::vector<uint8_t> t_gathered;

// The pieces of a write on a TLS connection, as one stream of records. One piece is written as
// it stands; of several, the first record carries their start (a packet's header and the first
// payload bytes) joined in a small buffer, and the rest is written from the caller's bytes. The
// records are those of the joined whole, without copying a whole packet.
class TlsWrite {
public:
    explicit TlsWrite(WriteCall& w) : w_(w) { t_gathered.clear(); }

    // false when the connection broke (messages written).
    bool write_pieces(const iovec* iov, int iovcnt) {
        std::array<uint8_t, kTlsRecord> head;
        size_t head_len = 0;
        int piece = 0;
        size_t offset = 0;
        while (iovcnt > 1 && piece < iovcnt && head_len < head.size()) {
            auto* b = static_cast<const uint8_t*>(iov[piece].iov_base);
            size_t take = std::min(iov[piece].iov_len - offset, head.size() - head_len);
            memcpy(head.data() + head_len, b + offset, take);
            head_len += take;
            offset += take;
            if (offset == iov[piece].iov_len) {
                ++piece;
                offset = 0;
            }
        }
        if (head_len > 0 && !write_all(head.data(), static_cast<int>(head_len))) return false;
        for (; piece < iovcnt; ++piece, offset = 0) {
            auto* b = static_cast<const uint8_t*>(iov[piece].iov_base);
            if (!write_all(b + offset, static_cast<int>(iov[piece].iov_len - offset)))
                return false;
        }
        return flush();
    }

private:
    // The TLS object's socket sends go to t_gathered while it lives.
    struct Gathering {
        explicit Gathering(int fd) { yb_ssl_gather(fd, &t_gathered); }
        ~Gathering() { yb_ssl_gather(-1, nullptr); }
    };

    bool flush() {
        if (t_gathered.empty()) return true;
        iovec all{t_gathered.data(), t_gathered.size()};
        bool sent = w_.send_all(&all, 1);
        t_gathered.clear();
        if (t_gathered.capacity() > 2 * kGatherMax) t_gathered.shrink_to_fit();
        return sent;
    }

    // Writes len bytes whole; false when the connection broke (messages written).
    bool write_all(const uint8_t* data, int len) {
        int total = 0;
        while (total < len) {
            if (c()->ssl) {
                ERR_clear_error();
                int n, e = SSL_ERROR_NONE;
                {
                    Gathering on(c()->sockfd);
                    n = SSL_write(c()->ssl, data + total, len - total);
                    if (n <= 0) e = SSL_get_error(c()->ssl, n);
                }
                if (n > 0) {
                    total += n;
                    if (t_gathered.size() >= kGatherMax && !flush()) return false;
                    continue;
                }
                // Whatever TLS sent before it stopped goes out before any wait.
                if (!flush()) return false;
                YB_LOG_AS("conn_really_write", 8, "Got an SSL_write error");
                if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) {
                    if (!w_.wait_socket(e == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, 10))
                        return false;
                    continue;
                }
                if (e != SSL_ERROR_ZERO_RETURN) {
                    YB_LOG_AS("conn_really_write", 3, "SSL_write: error=%d", e);
                    if (n < 0) w_.push = false;
                    return false;
                }
            }
            if (!restart()) return false;
        }
        return true;
    }

    // TLS was shut down under us (the peer's close-notify, or a record handed over without its
    // TLS object): started again as the client, once per write. false when it cannot be.
    bool restart() {
        if (restarts_++) {
            YB_LOG_AS("conn_really_write", 3, "Got SSL_ERROR_ZERO_RETURN, connection close");
            return false;
        }
        if (!flush()) return false;
        YB_LOG_AS("conn_really_write", 8, "Need an SSL reconnection");
        if (!yb_ssl_restart(c(), 0)) {
            YB_LOG_AS("conn_really_write", 3, "Failed to ssl connection");
            w_.push = false;
            return false;
        }
        YB_LOG_AS("conn_really_write", 8, "Got an SSL connection");
        return true;
    }

    PCONN c() const { return w_.c; }

    WriteCall& w_;
    int restarts_ = 0;
};

// Writes the gathered bytes (header and payload of one packet) within the bounds of WriteCall,
// after the wait the upload's rate limit asks: count, or 0 when the connection broke.
int really_write(PCONN c, const iovec* iov_in, int iovcnt, int count) {
    YB_LOG_AS("conn_really_write", 9, "Entering");
    std::lock_guard<std::recursive_mutex> lock(c->wlock->m);
    WriteCall w(c);
    if (c->uaverage) {
        // The limit's own wait is not the peer's: the bound counts from its end.
        if (rate_wait(c->uaverage, c->uvolume, c->ulast_t) > 0) w.moved();
        c->uvolume += count;
    }
    bool ok;
    if (!(c->options & YB_CONN_SSL)) {
        ok = w.send_all(iov_in, iovcnt);
    } else {
        YB_LOG_AS("conn_really_write", 9, "Using SSL");
        ok = TlsWrite(w).write_pieces(iov_in, iovcnt);
    }
    if (!ok) return w.broken(__LINE__);
    g_total_written += count;
    YB_LOG_AS("conn_really_write", 9, "Exiting(counter=%lld) wrote len %d bytes",
              static_cast<long long>(g_total_written.load()), count);
    return count;
}

// Waits for the socket to become readable within the read's limit. 1 ready (or interrupted:
// try again), 0 broken (messages written).
int wait_readable(PCONN c, uint64_t deadline, bool limited) {
    int left = remaining_ms(deadline, limited);
    YB_LOG_AS("conn_really_read", 9, "ttw is %d", left);
    pollfd p{c->sockfd, POLLIN, 0};
    int r = poll_peer_of(c, &p, left);
    if (r > 0) {
        YB_LOG_AS("conn_really_read", 9, "result is %d", r);
        return 1;
    }
    if (r == -2) return 0;
    if (r < 0 && errno == EINTR) return 1;
    if (r == 0) {
        YB_LOG_AS("conn_really_read", 3, "Socket timer reached, closing socket");
    } else {
        YB_LOG_AS("conn_really_read", 3, "Select failed");
    }
    return 0;
}

void release_tls_object(PCONN c) {
    if (c->ssl) SSL_free(c->ssl);
    c->ssl = nullptr;
}

bool forget_locked(PCONN c) {
    bool found = false;
    for (auto& s : g_nc.slots) {
        if (s == c) {
            s = nullptr;
            found = true;
        }
    }
    return found;
}

}  // namespace

int conn_really_write(PCONN pconn, const uint8_t* bytes, int count) {
    if (!pconn || !bytes || count <= 0) return 0;
    iovec iov{const_cast<uint8_t*>(bytes), static_cast<size_t>(count)};
    return really_write(pconn, &iov, 1, count);
}

int conn_really_read(PCONN c, uint8_t* dest, int size, int count) {
    YB_LOG(9, "Entering");
    if (!c || !dest) return 0;
    if (count > size) {
        YB_LOG(3, "Warning: try to read more than the buffer size %d > %d", count, size);
        return -1;
    }
    GV_CONN* gv = yb_conn_gv();
    gv->socket_closed = 0;
    // The time limit holds for this read; the record's deadline, when set, for every read.
    bool limited = c->timer >= 0;
    uint64_t deadline = conn_now_ms() + (limited ? static_cast<uint64_t>(c->timer) * 1000 : 0);
    if (c->read_by_ms && (!limited || c->read_by_ms < deadline)) {
        deadline = c->read_by_ms;
        limited = true;
    }
    bool push = true;
    auto broken = [&](int line) {
        set_broken(c);
        YB_LOG(8, "Can't read %d bytes on socket", count);
        if (push) conn_push_closed(line);
        return 0;
    };
    // Every receive below is non-blocking by its own flag (see conn_really_write).
    int total = 0;
    if (!(c->options & YB_CONN_SSL)) {
        while (total < count) {
            ssize_t n =
                ybp_net_calls.recv(c->sockfd, dest + total, static_cast<size_t>(count - total), MSG_DONTWAIT);
            if (gv->socket_closed) {
                YB_LOG(3, "Socket closed: nbw = %zd %s", n, strerror(errno));
                return broken(__LINE__);
            }
            if (n > 0) {
                total += static_cast<int>(n);
                if (total < count) YB_LOG(9, "Got partially read %zd bytes on socket", n);
                continue;
            }
            int err = n < 0 ? errno : 0;
            if (n < 0 && err == EINTR) continue;
            if (n < 0 && (err == EAGAIN || err == EWOULDBLOCK)) {
                if (!wait_readable(c, deadline, limited)) return broken(__LINE__);
                continue;
            }
            if (err) conn_set_errno(err);
            YB_LOG(3, "Error: The connection is broken (%d%s)", err,
                   err ? strerror(err) : ", closed by peer");
            return broken(__LINE__);
        }
    } else {
        YB_LOG(9, "use SSL");
        while (total < count) {
            int n, e, pending;
            bool peer_shutdown;
            {
                std::lock_guard<std::recursive_mutex> lock(c->wlock->m);
                if (!c->ssl) {
                    YB_LOG(3, "Connection is closed");
                    return broken(__LINE__);
                }
                ERR_clear_error();
                // The records of a large read are taken from the socket in a few system
                // calls rather than two for each, never past the records of this read.
                yb_ssl_read_ahead(c->ssl, c->sockfd, count - total);
                n = SSL_read(c->ssl, dest + total, count - total);
                yb_ssl_read_ahead(nullptr, -1, 0);
                e = n > 0 ? SSL_ERROR_NONE : SSL_get_error(c->ssl, n);
                pending = SSL_pending(c->ssl);
                peer_shutdown = SSL_get_shutdown(c->ssl) & SSL_RECEIVED_SHUTDOWN;
            }
            if (n > 0) {
                if (c->daverage) {
                    rate_wait(c->daverage, c->dvolume, c->dlast_t);
                    c->dvolume += n;
                }
                total += n;
                continue;
            }
            if (e == SSL_ERROR_WANT_READ) {
                YB_LOG(9, "Got an SSL_ERROR_WANT_READ");
                if (pending > 0) {
                    YB_LOG(9, "Wait something in the SSL buffer");
                    continue;
                }
                if (!wait_readable(c, deadline, limited)) return broken(__LINE__);
                continue;
            }
            if (e == SSL_ERROR_WANT_WRITE) {
                YB_LOG(9, "Got an SSL_ERROR_WANT_WRITE");
                int left = remaining_ms(deadline, limited);
                if (left == 0) {
                    YB_LOG(3, "Socket timer reached, closing socket");
                    return broken(__LINE__);
                }
                pollfd p{c->sockfd, POLLOUT, 0};
                poll_peer(&p, left < 0 ? 10 : std::min(left, 10));
                continue;
            }
            if (peer_shutdown || e == SSL_ERROR_ZERO_RETURN) {
                // The peer shut TLS down on a live connection (it handed the socket to a
                // child): answer its close-notify and accept the new handshake as server.
                YB_LOG(8, "Need an SSL reconnect");
                YB_LOG(8, "Got SSL_SHUTDOWN");
                std::lock_guard<std::recursive_mutex> lock(c->wlock->m);
                // A close-notify inside a packet's records, with more bytes behind it that a
                // read took ahead: the new handshake would miss them.
                if (yb_ssl_read_ahead_held(c->ssl) > 0) {
                    YB_LOG(3, "Bytes after the peer's close-notify inside a packet");
                    release_tls_object(c);
                    return broken(__LINE__);
                }
                if (!yb_conn_ssl_shutdown(c, 1)) {
                    YB_LOG(3, "ssl shutdown failed");
                    release_tls_object(c);
                    return broken(__LINE__);
                }
                YB_LOG(8, "Need an SSL reconnection");
                if (!yb_ssl_restart(c, 1)) {
                    YB_LOG(3, "Failed to ssl connection");
                    push = false;
                    return broken(__LINE__);
                }
                YB_LOG(8, "Got an SSL connection");
                continue;
            }
            YB_LOG(8, "Got an SSL_read error ");
            if (n == 0 || (e == SSL_ERROR_SYSCALL && ERR_peek_error() == 0 && errno == 0) ||
                (e == SSL_ERROR_SSL &&
                 ERR_GET_REASON(ERR_peek_error()) == SSL_R_UNEXPECTED_EOF_WHILE_READING)) {
                std::lock_guard<std::recursive_mutex> lock(c->wlock->m);
                release_tls_object(c);
                YB_LOG(3, "Error: The connection is closed");
                return broken(__LINE__);
            }
            push = false;
            if (e == SSL_ERROR_SYSCALL) {
                YB_LOG(3, "Error: %d: %s", errno, strerror(errno));
            } else {
                YB_LOG(3, "SSL_read: error=%d", e);
            }
            return broken(__LINE__);
        }
    }
    g_total_read += count;
    YB_LOG(9, "Exiting(counter=%lld), got read %d bytes on socket",
           static_cast<long long>(g_total_read.load()), count);
    return count;
}

// ---- Packets -----------------------------------------------------------------------------

int yb_conn_send_pkt(PCONN c, int type, const void* payload, int length) {
    YB_LOG(8, "Entering");
    if (!c) {
        YB_BADEND(3);
        return 0;
    }
    int kind = conn_pkt_kind(type);
    if (kind < 0 || type > 0xFF) {
        YB_LOG(3, "Not a packet type: %d", type);
        YB_BADEND(3);
        return 0;
    }
    if (kind == YB_CONN_PKT_DATA &&
        (length < 0 || length > YB_CONN_BUFSZ || (length && !payload))) {
        YB_LOG(3, "Bad payload of %d bytes", length);
        YB_BADEND(3);
        return 0;
    }
    if (kind == YB_CONN_PKT_OPTION && !payload) {
        YB_BADEND(3);
        return 0;
    }
    std::lock_guard<std::recursive_mutex> lock(c->wlock->m);
    CONN_PKT_INFO info{};
    int flag = type;
    switch (kind) {
        case YB_CONN_PKT_SYN:
            YB_LOG(8, (type & YB_CONN_PKT_ACK) ? "Sending SYN-ACK pkt" : "Sending SYN pkt");
            break;
        case YB_CONN_PKT_CLOSE:
            YB_LOG(8, (type & YB_CONN_PKT_ACK) ? "Sending CLOSE-ACK pkt" : "Sending CLOSE pkt");
            break;
        case YB_CONN_PKT_OPTION: {
            YB_LOG(8, "Sending OPTION pkt");
            auto* opt = static_cast<const CONN_OPTION*>(payload);
            info.option = opt->type;
            info.option_val = opt->value;
            break;
        }
        case YB_CONN_PKT_NOP:
            YB_LOG(8, "Sending NOP pkt");
            break;
        case YB_CONN_PKT_ACK:
            YB_LOG(8, "Sending ACK pkt");
            break;
        case YB_CONN_PKT_PUSH:
            YB_LOG(8, "Sending PUSH pkt");
            break;
        case YB_CONN_PKT_DATA:
            // After 21 unacknowledged packets the next one asks for an acknowledgement.
            if (c->seq_num != c->last_ack && c->seq_num - c->last_ack > 20) {
                flag |= YB_CONN_PKT_ACK;
                YB_LOG(8, "Sending DATA-ACK packet");
            } else {
                YB_LOG(8, "Sending DATA pkt");
            }
            info.crc =
                static_cast<uint16_t>(conn_do_CRC16(static_cast<const uint8_t*>(payload), length));
            info.blocksz = static_cast<uint32_t>(length);
            YB_LOG(8, "pconn->seq_num=%u, pconn->last_ack=%u, type=%u", c->seq_num, c->last_ack,
                   flag);
            break;
    }
    info.seq_num = c->seq_num;
    info.ack_num = c->ack_num;
    info.flag = static_cast<uint8_t>(flag);
    info.hostid = c->hostid;
    info.groupid = c->groupid;
    info.wndsz = c->wndsz;
    uint8_t hdr[YB_CONN_HDRSZ];
    if (!conn_set_pkt_h(c, &info, hdr)) {
        YB_BADEND(3);
        return 0;
    }
    YB_LOG(8, "seq_num=%u, ack_num=%u", info.seq_num, info.ack_num);
    YB_LOG(8, "groupid=%u, hostid=%u", c->groupid, c->hostid);
    iovec iov[2] = {{hdr, YB_CONN_HDRSZ}, {const_cast<void*>(payload), 0}};
    int iovcnt = 1;
    int total = YB_CONN_HDRSZ;
    if (kind == YB_CONN_PKT_DATA && length > 0) {
        iov[1].iov_len = static_cast<size_t>(length);
        iovcnt = 2;
        total += length;
    }
    if (really_write(c, iov, iovcnt, total) <= 0) {
        YB_BADEND(3);
        return 0;
    }
    c->seq_num++;
    c->option_last_opt = conn_mono_s();
    // Our own keep-alives prove nothing of the peer: only data restarts the wait bound.
    if (kind == YB_CONN_PKT_DATA) conn_note_progress(c);
    if ((flag & YB_CONN_PKT_DATA) && (flag & YB_CONN_PKT_ACK)) {
        CONN_PKT_INFO answer;
        if (!yb_conn_recv_pkt(c, &answer, 1)) {
            YB_BADEND(3);
            return 0;
        }
        if (answer.flag != YB_CONN_PKT_ACK) {
            YB_LOG(3, "Failed to get an ACK packet");
            YB_BADEND(3);
            return 0;
        }
    }
    YB_LOG(8, "Normal end");
    return 1;
}

static void update_numbers(PCONN c, const CONN_PKT_INFO* info) {
    if (info->ack_num > c->seq_num) c->seq_num = info->ack_num;
    c->ack_num = info->seq_num + 1;
    c->wndsz_r = info->wndsz;
    c->last_ack = info->ack_num;
}

int yb_conn_recv_pkt(PCONN c, CONN_PKT_INFO* info, int close_on_close) {
    YB_LOG(8, "Entering");
    if (!c || !info) {
        YB_BADEND(3);
        return 0;
    }
    uint8_t hdr[YB_CONN_HDRSZ];
    if (conn_really_read(c, hdr, sizeof hdr, YB_CONN_HDRSZ) != YB_CONN_HDRSZ) {
        YB_LOG(1, "Can't read packet header");
        YB_BADEND(1);
        return 0;
    }
    if (!conn_get_pkt_h(hdr, info)) {
        YB_BADEND(1);
        return 0;
    }
    if (c->options & YB_CONN_CHECK_HOSTID) {
        if (info->hostid != c->hostid_r) {
            YB_LOG(1, "Received wrong hostid (%d != %d)", static_cast<int>(c->hostid_r),
                   static_cast<int>(info->hostid));
            YB_BADEND(1);
            return 0;
        }
    } else {
        c->hostid_r = info->hostid;
    }
    if (c->options & YB_CONN_CHECK_GROUPID) {
        if (info->groupid != c->groupid_r) {
            YB_LOG(1, "Received wrong groupid (%d!=%d)", static_cast<int>(c->groupid_r),
                   static_cast<int>(info->groupid));
            YB_BADEND(1);
            return 0;
        }
    } else {
        c->groupid_r = info->groupid;
    }
    int kind = conn_pkt_kind(info->flag);
    // Data and acknowledgements show the transfer moving; keep-alives, which a peer may send
    // from a thread of their own while its transfer hangs, do not.
    if (kind == YB_CONN_PKT_DATA || kind == YB_CONN_PKT_ACK || kind == YB_CONN_PKT_PUSH ||
        (kind == YB_CONN_PKT_NOP && (c->options & YB_CONN_KEEPALIVE_LIVES)))
        conn_note_progress(c);
    switch (kind) {
        case YB_CONN_PKT_PUSH:
            YB_LOG(8, "Receiving PUSH pkt");
            break;
        case YB_CONN_PKT_ACK:
            YB_LOG(8, "Receiving ACK pkt");
            break;
        case YB_CONN_PKT_DATA:
            YB_LOG(8, "Receiving DATA pkt");
            break;
        case YB_CONN_PKT_NOP:
            YB_LOG(8, "Receiving NOP pkt");
            break;
        case YB_CONN_PKT_SYN:
            YB_LOG(8,
                   (info->flag & YB_CONN_PKT_ACK) ? "Receiving SYN-ACK pkt" : "Receiving SYN pkt");
            break;
        case YB_CONN_PKT_OPTION:
            YB_LOG(8, "Receiving OPTION pkt");
            yb_conn_received_option(c, info);
            break;
        case YB_CONN_PKT_CLOSE:
            if (info->flag & YB_CONN_PKT_ACK) {
                YB_LOG(8, "Receiving CLOSE-ACK pkt");
                YB_LOG(8, "Normal end");
                return 1;
            }
            YB_LOG(8, "Receiving CLOSE pkt");
            update_numbers(c, info);
            if (close_on_close && !yb_conn_close_passive(c)) {
                YB_BADEND(3);
                return 0;
            }
            YB_LOG(8, "Normal end");
            return 1;
        default:
            YB_BADEND(3);
            return 0;
    }
    if (info->version != YB_CONN_VERSION) {
        YB_LOG(1, "Got an unsupported version");
        YB_BADEND(1);
        return 0;
    }
    update_numbers(c, info);
    conn_display_pktinfo(info);
    YB_LOG(8, "Normal end");
    return 1;
}

int yb_conn_recv_pkt_data(PCONN c, CONN_PKT_INFO* info, uint8_t* dest) {
    YB_LOG(8, "Entering");
    if (!c || !info || !dest) {
        YB_BADEND(3);
        return 0;
    }
    // Payloads are read into a buffer of YB_CONN_BUFSZ bytes: a larger length from the peer
    // fails before anything is read.
    if (info->blocksz > YB_CONN_BUFSZ) {
        YB_LOG(3, "Payload of %u bytes is larger than a packet may carry", info->blocksz);
        YB_BADEND(3);
        return 0;
    }
    int n = static_cast<int>(info->blocksz);
    if (n > 0 && conn_really_read(c, dest, n, n) != n) {
        YB_LOG(3, "Failed to really read");
        YB_BADEND(3);
        return 0;
    }
    if (info->crc != conn_do_CRC16(dest, n)) {
        YB_LOG(3, "Got a bad CRC (crc=%u)", info->crc);
        YB_BADEND(3);
        return 0;
    }
    YB_LOG(8, "Normal end");
    return 1;
}

// ---- Byte stream -------------------------------------------------------------------------

int yb_conn_write(void* pconn, const void* bytes, int count) {
    PCONN c = static_cast<PCONN>(pconn);
    YB_LOG(9, "Entering");
    if (!c || !bytes || count < 0) {
        YB_BADEND(3);
        return 0;
    }
    auto* in = static_cast<const uint8_t*>(bytes);
    int rest = count;
    const int cap = conn_packet_payload(c);
    while (c->ct_buf_o_len + rest > cap) {
        YB_LOG(9, "exceeding buffer lenght, sending data pkt");
        if (c->ct_buf_o_len == 0) {
            // A whole packet straight from the caller's bytes: same packet, one copy less.
            if (!yb_conn_send_pkt(c, YB_CONN_PKT_DATA, in, cap)) {
                YB_BADEND(3);
                return 0;
            }
            in += cap;
            rest -= cap;
            continue;
        }
        int fill = std::max(0, cap - c->ct_buf_o_len);
        memcpy(c->ct_buf_o + c->ct_buf_o_len, in, static_cast<size_t>(fill));
        in += fill;
        rest -= fill;
        c->ct_buf_o_len += fill;
        if (!yb_conn_send_pkt(c, YB_CONN_PKT_DATA, c->ct_buf_o, c->ct_buf_o_len)) {
            YB_BADEND(3);
            return 0;
        }
        c->ct_buf_o_len = 0;
    }
    if (rest > 0) memcpy(c->ct_buf_o + c->ct_buf_o_len, in, static_cast<size_t>(rest));
    c->ct_buf_o_len += rest;
    return count;
}

int yb_conn_write_flush(PCONN c) {
    YB_LOG(8, "Entering");
    if (!c) {
        YB_BADEND(3);
        return 0;
    }
    if (c->ct_buf_o_len > 0) {
        if (!yb_conn_send_pkt(c, YB_CONN_PKT_DATA | YB_CONN_PKT_PUSH, c->ct_buf_o,
                              c->ct_buf_o_len)) {
            YB_BADEND(3);
            return 0;
        }
        c->ct_buf_o_len = 0;
    } else {
        YB_LOG(8, "buffer is empty, nothing to send");
    }
    YB_LOG(8, "Normal end");
    return 1;
}

int yb_conn_read(void* pconn, void* dest, int, int count) {
    PCONN c = static_cast<PCONN>(pconn);
    YB_LOG(9, "Entering");
    if (!c || !dest || count < 0) {
        YB_BADEND(3);
        return 0;
    }
    auto* out = static_cast<uint8_t*>(dest);
    auto take = [&](int n) {
        memcpy(out, c->ct_buf_i + c->ct_buf_i_len, static_cast<size_t>(n));
        out += n;
        c->ct_buf_i_len += n;
        c->ct_buf_i_avail -= n;
    };
    if (c->ct_buf_i_avail >= count) {
        take(count);
        return count;
    }
    int needed = count;
    for (;;) {
        needed -= c->ct_buf_i_avail;
        take(c->ct_buf_i_avail);
        c->ct_buf_i_len = 0;
        c->ct_buf_i_avail = 0;
        CONN_PKT_INFO info;
        if (!yb_conn_recv_pkt(c, &info, 1)) {
            YB_BADEND(3);
            return 0;
        }
        int kind = conn_pkt_kind(info.flag);
        if (kind == YB_CONN_PKT_DATA) {
            // The peer asked for an acknowledgement and sends nothing more until it comes: it
            // goes out as soon as the header is in, so that the peer's next packets are on
            // their way while this payload is read, rather than after it. A payload too large
            // for any packet is refused below without one.
            if ((info.flag & YB_CONN_PKT_ACK) && info.blocksz <= YB_CONN_BUFSZ) {
                YB_LOG(8, "Getting DATA-ACK packet");
                if (!yb_conn_send_pkt(c, YB_CONN_PKT_ACK, nullptr, 0)) {
                    YB_BADEND(3);
                    return 0;
                }
            }
            // A payload that the caller wants whole goes straight into the caller's buffer;
            // one that is larger than the rest asked for waits in the record's buffer.
            const bool direct = info.blocksz <= static_cast<uint32_t>(needed);
            if (!yb_conn_recv_pkt_data(c, &info, direct ? out : c->ct_buf_i)) {
                YB_BADEND(3);
                return 0;
            }
            c->ct_buf_i_len = 0;
            if (direct) {
                out += info.blocksz;
                needed -= static_cast<int>(info.blocksz);
            } else {
                c->ct_buf_i_avail = static_cast<int>(info.blocksz);
            }
        } else if (kind != YB_CONN_PKT_OPTION && kind != YB_CONN_PKT_NOP) {
            // ACK, PUSH, SYN, CLOSE (already answered by the passive close), CLOSE-ACK.
            YB_LOG(8, "Stopped by a packet of kind %d after %d bytes", kind, count - needed);
            return count - needed;
        }
        if (c->ct_buf_i_avail >= needed) {
            take(needed);
            return count;
        }
    }
}

// ---- Keep-alive --------------------------------------------------------------------------

bool conn_nop_forget(PCONN c) {
    std::lock_guard<std::mutex> lock(g_nc.m);
    if (!forget_locked(c)) return false;
    // The last candidate gone, the keep-alive alarm has nothing left to do: it is cancelled,
    // so that its thread ends now rather than at its next expiry (or outlives the process's
    // work). The next candidate starts it again.
    for (PCONN s : g_nc.slots)
        if (s) return true;
    g_nc.ti = 0;
    stop_timeout(conn_nop_alarm_handler);
    return true;
}

int yb_conn_received_option(PCONN c, CONN_PKT_INFO* info) {
    YB_LOG(8, "Entering");
    if (!c || !info) {
        YB_BADEND(3);
        return 0;
    }
    switch (info->option) {
        case YB_CONN_OPTION_NOP:
            c->option_nop_ti = static_cast<int16_t>(info->option_val);
            if (!yb_conn_add_nop_candidate(c)) {
                YB_BADEND(3);
                return 0;
            }
            break;
        case YB_CONN_OPTION_WINDOW_SIZE:
            break;
        default:
            YB_LOG(8, "Unknown option=%d", info->option);
            break;
    }
    YB_LOG(8, "Normal end");
    return 1;
}

int yb_conn_add_nop_candidate(PCONN c) {
    YB_LOG(8, "Entering");
    if (!c) {
        YB_BADEND(3);
        return 0;
    }
    std::lock_guard<std::mutex> lock(g_nc.m);
    YB_LOG(3, "Here 0");
    // One slot per connection: a peer that asks again changes the interval, not the table.
    int slot = -1;
    for (int i = 0; i < NOP_SLOTS; ++i) {
        if (g_nc.slots[i] == c) {
            slot = i;
            break;
        }
    }
    for (int i = 0; slot < 0 && i < NOP_SLOTS; ++i) {
        if (!g_nc.slots[i]) slot = i;
    }
    if (slot < 0) {
        YB_LOG(3, "No more empty slot");
        YB_BADEND(3);
        return 0;
    }
    YB_LOG(3, "Here 1");
    if (c->option_nop_ti <= 0) {
        YB_LOG(3, "Got a zero nop_ti");
        YB_BADEND(3);
        return 0;
    }
    if (g_nc.ti == 0 || g_nc.ti > c->option_nop_ti) g_nc.ti = c->option_nop_ti;
    g_nc.slots[slot] = c;
    YB_LOG(3, "Here 2");
    if (!start_timeout(conn_nop_alarm_handler, g_nc.ti, 0)) {
        g_nc.slots[slot] = nullptr;
        YB_LOG(3, "Can't start the keep-alive timeout");
        YB_BADEND(3);
        return 0;
    }
    YB_LOG(3, "Here 3");
    YB_LOG(8, "Normal end");
    return 1;
}

int yb_conn_remove_nop_candidate(PCONN c) {
    YB_LOG(8, "Entering");
    if (!conn_nop_forget(c)) {
        YB_LOG(3, "Didn't find the rigth slot");
        YB_BADEND(3);
        return 0;
    }
    YB_LOG(8, "Normal end");
    return 1;
}

void conn_nop_alarm_handler(int) {
    YB_LOG(8, "Entering");
    const int64_t now = conn_mono_s();
    std::lock_guard<std::mutex> lock(g_nc.m);
    bool any = false;
    for (PCONN c : g_nc.slots) {
        if (!c) continue;
        any = true;
        // A connection whose owner is writing a packet (or using TLS) right now is not idle:
        // skip it rather than wait, and never interleave with the owner's packet.
        std::unique_lock<std::recursive_mutex> w(c->wlock->m, std::try_to_lock);
        if (!w.owns_lock()) continue;
        if (c->status == CONN_CONNECTED && now - c->option_last_opt >= g_nc.ti) {
            yb_conn_send_pkt(c, YB_CONN_PKT_NOP, nullptr, 0);
        }
    }
    if (!any) {
        // A timeout of 0 s would fire at once: the next candidate starts the alarm again.
        g_nc.ti = 0;
        YB_LOG(8, "Normal end");
        return;
    }
    start_timeout(conn_nop_alarm_handler, g_nc.ti, 0);
    YB_LOG(8, "Normal end");
}

int yb_conn_ask_keepalives(PCONN c, int interval) {
    if (!c) return 0;
    CONN_OPTION opt{YB_CONN_OPTION_NOP,
                    static_cast<uint32_t>(interval > 0 ? interval : YB_WAIT_KEEPALIVE)};
    if (!yb_conn_send_pkt(c, YB_CONN_PKT_OPTION, &opt, sizeof opt)) {
        YB_LOG(3, "Can't ask the peer for keep-alives");
        return 0;
    }
    return 1;
}

int yb_conn_wait_while_alive(PCONN c, int interval, int bound) {
    if (!c) return 0;
    c->options |= YB_CONN_KEEPALIVE_LIVES;
    yb_conn_set_wait_bound(c, bound);
    return yb_conn_ask_keepalives(c, interval);
}

int yb_conn_send_option_nop_request(PCONN c) {
    return yb_conn_ask_keepalives(c, YB_WAIT_KEEPALIVE);
}

// ---- Rate limits -------------------------------------------------------------------------

int yb_conn_set_average_uspeed(PCONN c, int kbit) {
    YB_LOG(8, "Entering: %u", static_cast<unsigned>(kbit));
    if (!c) return 0;
    c->uaverage = static_cast<int64_t>(kbit) * 1024 / 8;
    c->uvolume = 0;
    c->ulast_t = conn_mono_s();
    YB_LOG(8, "Normal end: %lld", static_cast<long long>(c->uaverage));
    return 1;
}

int yb_conn_set_average_dspeed(PCONN c, int kbit) {
    YB_LOG(8, "Entering: %u", static_cast<unsigned>(kbit));
    if (!c) return 0;
    c->daverage = static_cast<int64_t>(kbit) * 1024 / 8;
    c->dvolume = 0;
    c->dlast_t = conn_mono_s();
    YB_LOG(8, "Normal end: %lld", static_cast<long long>(c->daverage));
    return 1;
}

// ---- Typed values on a connection --------------------------------------------------------

int yb_conn_snd_text(PCONN c, const char* text) {
    yb_netio_trace_snd(__func__, 8, text);
    return yb_netio_snd_text(yb_conn_write, c, text);
}
int yb_conn_snd_uint2(PCONN c, uint16_t value) {
    yb_netio_trace_snd(__func__, 8, value);
    return yb_netio_snd_uint2(yb_conn_write, c, value);
}
int yb_conn_snd_int2(PCONN c, int16_t value) {
    yb_netio_trace_snd(__func__, 8, value);
    return yb_netio_snd_int2(yb_conn_write, c, value);
}
int yb_conn_snd_uint4(PCONN c, uint32_t value) {
    yb_netio_trace_snd(__func__, 8, value);
    return yb_netio_snd_uint4(yb_conn_write, c, value);
}
int yb_conn_snd_int4(PCONN c, int32_t value) {
    yb_netio_trace_snd(__func__, 8, value);
    return yb_netio_snd_int4(yb_conn_write, c, value);
}
int yb_conn_snd_bin(PCONN c, const void* bytes, int32_t count) {
    YB_LOG(8, "Sending buffer of size: %d", count);
    return yb_netio_snd_bin(yb_conn_write, c, bytes, count);
}
int yb_conn_snd_last(PCONN c) {
    YB_LOG(8, "Enterring");
    return yb_netio_snd_last(yb_conn_write, c);
}
int yb_conn_snd_notlast(PCONN c) {
    YB_LOG(8, "Enterring");
    return yb_netio_snd_notlast(yb_conn_write, c);
}
int yb_conn_snd_list(PCONN c, yb_list* list) {
    YB_LOG(8, "Enterring");
    return yb_netio_snd_list(yb_conn_write, c, list);
}
int yb_conn_snd_elem(PCONN c, yb_elem* elem) {
    YB_LOG(8, "Enterring");
    return yb_netio_snd_elem(yb_conn_write, c, elem);
}

int yb_conn_read_text(PCONN c, char* dest, int maxlen, int32_t* size) {
    YB_LOG(8, "Enterring");
    return yb_netio_read_text(yb_conn_read, c, dest, maxlen, size);
}

int yb_conn_rcv_text(PCONN c, char* dest, int maxlen) {
    YB_LOG(8, "Enterring");
    return yb_netio_rcv_text(yb_conn_read, c, dest, maxlen);
}

int yb_conn_read_uint4(PCONN c, uint32_t* v) {
    YB_LOG(8, "Enterring");
    return yb_netio_read_uint4(yb_conn_read, c, v);
}

int yb_conn_rcv_uint4(PCONN c, uint32_t* v) {
    YB_LOG(8, "Enterring");
    return yb_netio_rcv_uint4(yb_conn_read, c, v);
}

int yb_conn_read_int4(PCONN c, int32_t* v) {
    YB_LOG(8, "Enterring");
    return yb_netio_read_int4(yb_conn_read, c, v);
}

int yb_conn_rcv_int4(PCONN c, int32_t* v) {
    YB_LOG(8, "Enterring");
    return yb_netio_rcv_int4(yb_conn_read, c, v);
}

int yb_conn_read_uint2(PCONN c, uint16_t* v) {
    YB_LOG(8, "Enterring");
    return yb_netio_read_uint2(yb_conn_read, c, v);
}

int yb_conn_rcv_uint2(PCONN c, uint16_t* v) {
    YB_LOG(8, "Enterring");
    return yb_netio_rcv_uint2(yb_conn_read, c, v);
}

int yb_conn_read_int2(PCONN c, int16_t* v) {
    YB_LOG(8, "Enterring");
    return yb_netio_read_int2(yb_conn_read, c, v);
}

int yb_conn_rcv_int2(PCONN c, int16_t* v) {
    YB_LOG(8, "Enterring");
    return yb_netio_rcv_int2(yb_conn_read, c, v);
}

int yb_conn_read_bin(PCONN c, void* dest, int32_t destsize, int32_t* size) {
    YB_LOG(8, "Enterring");
    return yb_netio_read_bin(yb_conn_read, c, dest, destsize, size);
}

int yb_conn_rcv_bin(PCONN c, void* dest, int32_t destsize) {
    YB_LOG(8, "Enterring");
    return yb_netio_rcv_bin(yb_conn_read, c, dest, destsize);
}

int yb_conn_read_list(PCONN c, yb_list* list) {
    YB_LOG(8, "Enterring");
    return yb_netio_read_list(yb_conn_read, c, list);
}

int yb_conn_rcv_list(PCONN c, yb_list* list) {
    YB_LOG(8, "Enterring");
    return yb_netio_rcv_list(yb_conn_read, c, list);
}

int yb_conn_read_elem(PCONN c, yb_elem* elem) {
    YB_LOG(8, "Enterring");
    return yb_netio_read_elem(yb_conn_read, c, elem);
}

int yb_conn_rcv_elem(PCONN c, yb_elem* elem) {
    YB_LOG(8, "Enterring");
    return yb_netio_rcv_elem(yb_conn_read, c, elem);
}

uint64_t yb_conn_peer_wait_ms(void) {
    return t_peer_wait_ms;
}
