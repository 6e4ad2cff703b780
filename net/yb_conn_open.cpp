// Opening connections: the TCP socket (active connect, simultaneous open, accept), then the
// TLS handshake when asked, then the layer's own SYN, SYN-ACK, ACK.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <functional>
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
#include "yb_waits.h"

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

// The process's segment cap for new sockets (yb_conn_set_max_segment), and the note that a
// connection stalled on its full-size packets (yb_conn_take_stall). Candidates' handshakes
// run on threads of their own: both are process-wide.
std::atomic<int> g_max_segment{0};
std::atomic<bool> g_stalled{false};

void apply_max_segment(int fd) {
    const int bytes = g_max_segment.load();
    if (bytes > 0 && !ybp_net_set_max_segment(fd, bytes))
        YB_LOG_AS("conn_open", 3, "Can't cap the segment size at %d: %s", bytes, strerror(errno));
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
    if (ybp_net_calls.connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0)
        return 0;
    // An interrupted connect of a non-blocking socket goes on in the background, as one in
    // progress does: its outcome comes with the socket's writability.
    if (errno != EINPROGRESS && errno != EINTR) return errno;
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
// again once a second for up to YB_WAIT_OPEN_RETRY s. The attempt's own deadlines replace the process-wide
// flag of the design, so opens running at once in several threads never stop each other.
int toconnect(PCONN c, const sockaddr_in& addr, const Deadline& open_dl,
              const std::atomic<int>* cancel = nullptr) {
    // Within a bound set by the caller, a refused or unreachable peer is tried again too: the
    // peer's router resets the first SYNs until the peer's own attempt has opened its way.
    const bool use_timer = (c->options & YB_CONN_USE_TIMER) || t_open_until;
    const Deadline dl = (c->options & YB_CONN_USE_TIMER)
                            ? Deadline::in_seconds(YB_WAIT_OPEN_RETRY).earliest(open_dl)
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

bool make_socket(int* fd, const char* fn, bool reuse_port) {
    *fd = ybp_net_socket(AF_INET, SOCK_STREAM, 0);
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
    apply_max_segment(*fd);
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
        if (c->sockfd >= 0 && ybp_net_stalled_full_size(c->sockfd, YB_CONN_SMALL_SEGMENT)) {
            YB_LOG_AS(fn, 3, "The connection stalled on its first full-size packets: reset");
            g_stalled = true;
            // Reset rather than closed: its data would keep the connection (and its ports,
            // which the next attempt takes again) alive for minutes, and the reset, a small
            // packet, frees the peer's end too.
            linger lg{1, 0};
            setsockopt(c->sockfd, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
        }
        conn_close(c);
        conn_free(c);
        YB_BADEND_AS(fn, 1);
        return nullptr;
    }
    YB_LOG_AS(fn, 8, "Normal end");
    return c;
}

// ---- Candidates --------------------------------------------------------------------------

// The passive open on a port and the simultaneous open take, among the TCP connections they
// get, the first whose handshake completes (with TLS, the certificate of the host expected):
// each connection is a candidate whose handshake runs on a thread of its own, bounded on its
// own. A stranger's connection that sends nothing, a wrong certificate or a broken handshake
// ends its own candidate only, and holds up no other.
//
// The whole handshake of one candidate, at most.
constexpr int kCandidateSeconds = YB_WAIT_HANDSHAKE;
// Candidates at once. The listening queue is kept empty while every place is held: what waits
// there is accepted at once, and a connection that gets no place is closed at once (or, having
// sent nothing yet, once its first bytes have not won it one, see kFirstBytesMs), so that the
// peer's connection never waits behind strangers in the system's queue (nor is dropped for a
// full one).
constexpr size_t kMaxCandidates = 32;
// The places that the connections of one source address may hold at once.
constexpr size_t kMaxCandidatesPerAddress = kMaxCandidates / 2;
// The listening queue of an open (the system caps it at its own maximum): deeper than a crowd
// that comes back as fast as it is closed can fill between two turns of the open's loop. A full
// queue would drop the last packet of the peer's TCP handshake, and the peer's connection would
// wait for its resend, a second and more, while the crowd's take its room again.
constexpr int kListenQueue = 1024;
// The connections taken from the listening queue in one turn of the open's loop, at most (the
// queue holds the others until the next turn).
constexpr int kAcceptBatch = 256;
// A connection that has sent nothing yet when it is accepted, and gets no place then, waits up
// to this long for its first bytes before it is judged again (see Candidates::recheck): a
// peer's first flight follows its connection at once, but may come a moment after the open's
// loop took it.
constexpr uint64_t kFirstBytesMs = 500;
// Such connections at once, at most; beyond, they are closed at once.
constexpr size_t kMaxWaiting = 64;
// The longest wait of the open's loop while connections wait for their first bytes.
constexpr int kWaitingLookMs = 10;

// A candidate must make steady progress: its far end's bytes (counted by the system, whoever
// reads them) come within YB_WAIT_CANDIDATE_STEP of its start and of each other, its first TLS
// record completes within YB_WAIT_CANDIDATE_RECORD of that record's header (the handshake's
// own bound, see yb_ssl_set_first_record_wait), and the handshake ends within
// YB_WAIT_CANDIDATE_HANDSHAKE of the first byte. A stranger that sends a byte now and then
// cannot keep a place for the handshake's whole bound.
//
// A connection whose first TLS record waits whole when it is taken (a TLS client's first
// flight, sent at once, where a stranger trickles) outranks every candidate without one.
//
// Places go by address, not by order of arrival: the connections waiting in the listening
// queue are taken together, those from the address where the peer is expected (the address
// the open connects to, or the one the rendezvous server named) first; one from that address
// takes the place of a stranger's when every place is held, and may take the places nobody
// holds beyond its half. Another address that holds fewer
// places than the address holding most takes one of that address's places. The open's own
// outgoing connection (the simultaneous open's) keeps its place while it waits for the far
// end: never stalled, never taken, bounded by its own handshake's bound.
class Candidates {
public:
    // Runs the handshake on socket fd within bound_s seconds: the connection, or null with the
    // socket closed.
    using Handshake = std::function<PCONN(int fd, int bound_s)>;

    // expected: the IPv4 address (network order) where the peer is expected, 0 for none.
    explicit Candidates(Handshake handshake, uint32_t expected = 0)
        : handshake_(std::move(handshake)), expected_(expected) {
        // Without it the open's loop still sees a winner, at the end of its next wait.
        if (!ybp_wake_open(&won_wake_))
            YB_LOG_AS("candidates", 3, "Can't make the wake-up of the open: %s", strerror(errno));
    }
    ~Candidates() {
        for (const Waiting& w : waiting_) close(w.fd);
        PCONN c = finish(false);
        if (c) {
            conn_close(c);
            conn_free(c);
        }
        ybp_wake_close(&won_wake_);
    }
    Candidates(const Candidates&) = delete;
    Candidates& operator=(const Candidates&) = delete;

    // Starts the handshake of fd (taken over) within bound_s seconds: the candidate's number,
    // or -1 (the socket closed) when no thread could start. The open's own connection comes
    // here directly (own: it keeps its place while it waits for the far end); accepted ones
    // through accept_from.
    int start(int fd, int bound_s, bool own = false, bool shown = false) {
        int id = 0;
        {
            std::lock_guard<std::mutex> lock(m_);
            id = static_cast<int>(entries_.size());
            const uint64_t now = conn_now_ms();
            Entry e;
            e.wake = fcntl(fd, F_DUPFD_CLOEXEC, 0);
            e.addr = peer_address(fd);
            e.started = now;
            e.progress = now;
            e.own = own;
            e.record = std::make_shared<std::atomic<bool>>(shown);
            entries_.push_back(e);
            ++running_;
        }
        try {
            threads_.reserve(threads_.size() + 1);  // the thread, once started, is kept
            std::thread t([this, fd, id, bound_s] { run(fd, id, bound_s); });
            threads_.emplace_back(id, std::move(t));
        } catch (const std::exception&) {
            YB_LOG_AS("candidates", 1, "Can't start a thread for the connection");
            close(fd);
            std::lock_guard<std::mutex> lock(m_);
            end_locked(id);
            return -1;
        }
        return id;
    }

    // Takes every connection that waits on the listening socket lfd (up to kAcceptBatch) and
    // starts within bound_s seconds those that may have a place (see admit), those from the
    // expected address first and, within each, those whose first TLS record already waits
    // whole; the others are closed at once. False on an error of the listening socket (a
    // connection that went away is none).
    bool accept_from(int lfd, int bound_s) {
        struct Taken {
            int fd;
            uint32_t addr;
            bool shown;
        };
        std::vector<Taken> taken;
        bool ok = true;
        for (int i = 0; i < kAcceptBatch; ++i) {
            int s = ybp_net_accept(lfd, nullptr, nullptr);
            if (s < 0) {
                if (errno == ECONNABORTED) continue;
                // Out of descriptors or memory for now: the queue keeps the rest.
                const bool spent = errno == EMFILE || errno == ENFILE || errno == ENOBUFS ||
                                   errno == ENOMEM;
                if (spent) YB_LOG_AS("candidates", 3, "accept: %s", strerror(errno));
                if (!spent && errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) {
                    conn_set_errno(errno);
                    YB_LOG_AS("candidates", 1, "accept error (%s)", strerror(errno));
                    ok = false;
                }
                break;
            }
            taken.push_back({s, peer_address(s), yb_ssl_first_record_waiting(s) != 0});
        }
        if (taken.empty()) return ok;
        YB_LOG_AS("candidates", 8, "accepting %zu connection(s)", taken.size());
        std::stable_partition(taken.begin(), taken.end(), [](const Taken& t) { return t.shown; });
        std::stable_partition(taken.begin(), taken.end(), [this](const Taken& t) {
            return expected_ && t.addr == expected_;
        });
        {
            // The candidates' counts, once for the whole batch.
            std::lock_guard<std::mutex> lock(m_);
            refresh_locked(conn_now_ms());
        }
        size_t refused = 0;
        const uint64_t now = conn_now_ms();
        for (const Taken& t : taken) {
            if (admit(t.addr, t.shown)) {
                start(t.fd, bound_s, false, t.shown);
            } else if (!t.shown && waiting_.size() < kMaxWaiting && bytes_waiting(t.fd) == 0) {
                waiting_.push_back({t.fd, t.addr, now});
            } else {
                ++refused;
                close(t.fd);
            }
        }
        if (refused)
            YB_LOG_AS("candidates", 7, "Every place is held: %zu connection(s) closed", refused);
        return ok;
    }

    // Judges again the connections that waited for their first bytes (see kFirstBytesMs):
    // those whose bytes have come, those whose wait is over (a last chance of a place, else
    // closed) and those closed by their far end. Called by the open's loop at every turn.
    void recheck(int bound_s) {
        if (waiting_.empty()) return;
        {
            std::lock_guard<std::mutex> lock(m_);
            refresh_locked(conn_now_ms());
        }
        const uint64_t now = conn_now_ms();
        std::vector<Waiting> still;
        for (const Waiting& w : waiting_) {
            const int n = bytes_waiting(w.fd);
            char b;
            const bool gone = n == 0 && recv(w.fd, &b, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
            if (n == 0 && !gone && now - w.since < kFirstBytesMs) {
                still.push_back(w);
                continue;
            }
            const bool shown = n > 0 && yb_ssl_first_record_waiting(w.fd) != 0;
            if (n >= 0 && !gone && admit(w.addr, shown))
                start(w.fd, bound_s, false, shown);
            else
                close(w.fd);
        }
        waiting_.swap(still);
    }
    // The longest wait of the open's loop for its sockets, from the one it would take.
    int loop_wait(int ms) const { return waiting_.empty() ? ms : std::min(ms, kWaitingLookMs); }

    bool won() {
        std::lock_guard<std::mutex> lock(m_);
        return winner_ != nullptr;
    }
    // A descriptor that becomes readable once a candidate has won (-1 when none could be
    // made): the open's loop waits on it beside its sockets, so that the open returns as soon
    // as a handshake completes rather than at the end of its wait.
    int won_fd() const { return ybp_wake_fd(&won_wake_); }
    // True while candidate id's handshake runs.
    bool running(int id) {
        std::lock_guard<std::mutex> lock(m_);
        return id >= 0 && static_cast<size_t>(id) < entries_.size() && entries_[id].wake >= 0;
    }
    // Drops every candidate that does not make steady progress (see the class). Called by the
    // open's loop at least every few hundred milliseconds.
    void drop_stalled() {
        const uint64_t now = conn_now_ms();
        const uint64_t step = static_cast<uint64_t>(YB_WAIT_CANDIDATE_STEP) * 1000;
        const uint64_t whole = static_cast<uint64_t>(YB_WAIT_CANDIDATE_HANDSHAKE) * 1000;
        std::lock_guard<std::mutex> lock(m_);
        refresh_locked(now);
        for (Entry& e : entries_) {
            // Unknown count: the whole bound applies. The open's own connection has its own.
            if (!live(e) || e.seen < 0 || e.own) continue;
            if (!e.first_byte && now - e.started >= step) {
                YB_LOG_AS("candidates", 3, "Nothing received from a connection in %d s: dropped",
                          YB_WAIT_CANDIDATE_STEP);
            } else if (e.first_byte && now - e.progress >= step) {
                YB_LOG_AS("candidates", 3,
                          "No progress of a connection's handshake in %d s: dropped",
                          YB_WAIT_CANDIDATE_STEP);
            } else if (e.first_byte && now - e.first_byte >= whole) {
                YB_LOG_AS("candidates", 3,
                          "A connection's handshake still ran %d s after its first byte: dropped",
                          YB_WAIT_CANDIDATE_HANDSHAKE);
            } else {
                continue;
            }
            drop_locked(e);
        }
    }

    // Joins the threads of the candidates whose handshake has ended. Called by the open's
    // loop, which alone starts threads.
    void reap() {
        std::vector<std::thread> ended;
        {
            std::lock_guard<std::mutex> lock(m_);
            for (auto it = threads_.begin(); it != threads_.end();) {
                if (entries_[static_cast<size_t>(it->first)].wake < 0) {
                    ended.push_back(std::move(it->second));
                    it = threads_.erase(it);
                } else {
                    ++it;
                }
            }
        }
        for (std::thread& t : ended)
            if (t.joinable()) t.join();
    }

    // The winner, or null. With wait_running the candidates still in their handshake end
    // first, each within its bound; else they are dropped at once (shutting their sockets down
    // ends their handshakes). Every candidate's thread has ended on return.
    PCONN finish(bool wait_running) {
        while (wait_running) {
            {
                std::unique_lock<std::mutex> lock(m_);
                if (winner_ || running_ == 0) break;
                cv_.wait_for(lock, milliseconds(200));
            }
            drop_stalled();
        }
        {
            std::lock_guard<std::mutex> lock(m_);
            for (Entry& e : entries_)
                if (e.wake >= 0) shutdown(e.wake, SHUT_RDWR);
        }
        for (auto& [id, t] : threads_)
            if (t.joinable()) t.join();
        std::lock_guard<std::mutex> lock(m_);
        PCONN c = winner_;
        winner_ = nullptr;
        return c;
    }

private:
    // An accepted connection that waits for its first bytes (see recheck).
    struct Waiting {
        int fd;
        uint32_t addr;
        uint64_t since;  // conn_now_ms of its accept
    };
    // The bytes that wait unread on fd, -1 when unknown.
    static int bytes_waiting(int fd) {
        int n = 0;
        return ioctl(fd, FIONREAD, &n) == 0 ? n : -1;
    }

    struct Entry {
        // A duplicate of the candidate's socket while its handshake runs (else -1): shutting
        // it down ends the handshake at once. Closed when the handshake ends, so that a
        // refused peer sees its connection closed then.
        int wake = -1;
        uint32_t addr = 0;        // the far end's IPv4 address (network order), 0 unknown
        uint64_t started = 0;     // conn_now_ms of its start
        int64_t seen = 0;         // the far end's bytes at the last look, -1 unknown
        uint64_t first_byte = 0;  // when its first byte was seen, 0 before
        uint64_t progress = 0;    // when its count last grew (its start before any)
        bool dropped = false;     // shut down: its place is free once its thread sees it
        bool own = false;         // the open's own outgoing connection
        // Set by its handshake once the far end's first TLS record has come whole.
        std::shared_ptr<std::atomic<bool>> record;
    };

    static uint32_t peer_address(int fd) {
        sockaddr_in a{};
        socklen_t len = sizeof a;
        if (getpeername(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0 || a.sin_family != AF_INET)
            return 0;
        return a.sin_addr.s_addr;
    }
    static bool live(const Entry& e) { return e.wake >= 0 && !e.dropped; }
    static bool whole_record(const Entry& e) { return e.record && e.record->load(); }
    static bool stalled(const Entry& e, uint64_t now) {
        return e.seen >= 0 && !e.own &&
               now - e.progress >= static_cast<uint64_t>(YB_WAIT_CANDIDATE_STALLED) * 1000;
    }

    // Looks at every live candidate's count of received bytes.
    void refresh_locked(uint64_t now) {
        for (Entry& e : entries_) {
            if (!live(e) || e.seen < 0) continue;
            const int64_t n = ybp_net_bytes_received(e.wake);
            if (n < 0) {
                e.seen = -1;
            } else if (n > e.seen) {
                e.seen = n;
                e.progress = now;
                if (!e.first_byte) e.first_byte = now;
            }
        }
    }
    size_t held_locked() const {
        size_t n = 0;
        for (const Entry& e : entries_) n += live(e) ? 1 : 0;
        return n;
    }
    void drop_locked(Entry& e) {
        shutdown(e.wake, SHUT_RDWR);
        e.dropped = true;
    }

    // Decides whether a connection accepted from addr may have a place. Its address holding
    // half the places already, it takes the place of that address's oldest stalled candidate,
    // else of the one that has sent least: one address cannot hold more, and crowds out only
    // its own (the expected address is held to half the places only once every place is held).
    // A candidate whose first TLS record has come whole (a TLS peer's handshake on its way,
    // where a stranger trickles or repeats a few bytes) is never taken as stalled (it may wait
    // for this end's answer) and is the last to be taken as the one that sent least. Every
    // place held, it takes the place of the oldest stalled candidate; else, from the expected
    // address, the place of a stranger (the one that has sent least); else, when its address
    // holds at least two places fewer than the address that holds most, one of that address's
    // places; else it is refused (false). The open's own connection, and those from the
    // expected address within its half, are never taken for a stranger's. A newcomer from an
    // address at its share takes none of its own address's candidates younger than
    // YB_WAIT_CANDIDATE_STALLED that still move, so that strangers who come back to one address
    // take each other's places at that pace at most (the expected address too: the peer's own
    // fresh connection must outlive the strangers who share its address until its first record
    // has come); between addresses, places move only toward the address that holds fewer,
    // which ends once they hold about as many.
    //
    // shown: the newcomer's first TLS record already waits whole in its socket. It outranks
    // every candidate whose first record has not come, young or not, whatever the places its
    // address holds: failing the rules above, it takes the place of the one of those that has
    // sent least (never the open's own, nor one of the expected address's within its half).
    // Strangers who come back as fast as they are closed keep every place of their address
    // young, or their addresses level: the peer, whose whole first flight comes with its
    // connection, would otherwise wait for a place to age or an address to lead at the moment
    // its own connection comes, a draw among all of theirs.
    // The candidates' counts are those of the batch's start (accept_from).
    bool admit(uint32_t addr, bool shown) {
        std::lock_guard<std::mutex> lock(m_);
        const uint64_t now = conn_now_ms();
        Entry* victim = nullptr;
        auto older = [&](Entry& e) { return !victim || e.started < victim->started; };
        // The one without a whole first record that has sent least (a stranger's byte or two,
        // where a peer's handshake is well on its way), the oldest of those.
        auto least = [&](Entry& e) {
            if (!victim) return true;
            const bool w = whole_record(e), vw = whole_record(*victim);
            if (w != vw) return !w;
            return e.seen < victim->seen || (e.seen == victim->seen && e.started < victim->started);
        };
        const bool expected = expected_ && addr == expected_;
        size_t same = 0, at_expected = 0;
        for (Entry& e : entries_) {
            if (live(e) && addr && e.addr == addr) ++same;
            if (live(e) && expected_ && e.addr == expected_) ++at_expected;
        }
        // The expected address's places beyond its half are a stranger's to take, as any
        // crowded address's are.
        const bool surplus = at_expected > kMaxCandidatesPerAddress;
        auto takeable = [&](const Entry& e) {
            return live(e) && !e.own && (expected || !expected_ || e.addr != expected_ || surplus);
        };
        const uint64_t young = static_cast<uint64_t>(YB_WAIT_CANDIDATE_STALLED) * 1000;
        // Out of a newcomer's reach: a candidate younger than that, unless the newcomer has
        // shown a whole first record and the candidate has not.
        auto settled = [&](const Entry& e) {
            return now - e.started >= young || (shown && !whole_record(e));
        };
        const bool full = held_locked() >= kMaxCandidates;
        // The expected address may take the places nobody else holds: strangers who share the
        // peer's address then crowd out one another at the pace of their youth, and leave the
        // peer's connection a place that it keeps once its first record has come.
        if (same >= kMaxCandidatesPerAddress && (!expected || full)) {
            for (Entry& e : entries_)
                if (takeable(e) && e.addr == addr && stalled(e, now) && !whole_record(e) &&
                    older(e))
                    victim = &e;
            if (!victim)
                for (Entry& e : entries_)
                    if (takeable(e) && settled(e) && e.addr == addr && least(e)) victim = &e;
            if (!victim) return false;
        } else if (full) {
            for (Entry& e : entries_)
                if (takeable(e) && stalled(e, now) && !whole_record(e) && older(e)) victim = &e;
            if (!victim && expected)
                for (Entry& e : entries_)
                    if (takeable(e) && e.addr != addr && least(e)) victim = &e;
            if (!victim) {
                // Among the addresses that hold at least two places more than the newcomer's,
                // the candidate that has sent least.
                std::vector<std::pair<uint32_t, size_t>> held;
                for (const Entry& e : entries_) {
                    if (!takeable(e)) continue;
                    auto it = std::find_if(held.begin(), held.end(),
                                           [&](const auto& h) { return h.first == e.addr; });
                    if (it == held.end())
                        held.emplace_back(e.addr, 1);
                    else
                        ++it->second;
                }
                auto crowded = [&](uint32_t a) {
                    auto it = std::find_if(held.begin(), held.end(),
                                           [&](const auto& h) { return h.first == a; });
                    return it != held.end() && it->second >= same + 2;
                };
                for (Entry& e : entries_)
                    if (takeable(e) && e.addr != addr && crowded(e.addr) && least(e)) victim = &e;
            }
            if (!victim && shown)
                for (Entry& e : entries_)
                    if (takeable(e) && !whole_record(e) && least(e)) victim = &e;
            if (!victim) return false;
        }
        if (victim) {
            YB_LOG_AS("candidates", 7, "A new connection takes the place of a %s one",
                      stalled(*victim, now) ? "stalled" : "older");
            drop_locked(*victim);
        }
        return true;
    }

    void end_locked(int id) {
        Entry& e = entries_[id];
        if (e.wake >= 0) close(e.wake);
        e.wake = -1;
        --running_;
    }

    void run(int fd, int id, int bound_s) {
        yb_thread_contexts contexts;
        yb_conn_thread_init();
        std::shared_ptr<std::atomic<bool>> record;
        {
            std::lock_guard<std::mutex> lock(m_);
            record = entries_[static_cast<size_t>(id)].record;
        }
        yb_ssl_set_first_record_wait(YB_WAIT_CANDIDATE_RECORD);
        yb_ssl_set_first_record_note(record.get());
        PCONN c = handshake_(fd, bound_s);
        yb_ssl_set_first_record_note(nullptr);
        yb_ssl_set_first_record_wait(0);
        {
            std::lock_guard<std::mutex> lock(m_);
            end_locked(id);
            if (c && !winner_) {
                winner_ = c;
                c = nullptr;
                ybp_wake_signal(&won_wake_);
            }
        }
        cv_.notify_all();
        if (c) {  // a second peer completed after the first one: not needed
            conn_close(c);
            conn_free(c);
        }
        yb_conn_thread_close();
        yb_ssl_thread_close();
    }

    Handshake handshake_;
    const uint32_t expected_;
    ybp_wake won_wake_;
    std::mutex m_;
    std::condition_variable cv_;
    PCONN winner_ = nullptr;
    size_t running_ = 0;
    std::vector<Entry> entries_;
    // The candidates' threads by candidate number, each joined once its handshake has ended
    // (reap), so that strangers who keep coming back leave no ended thread behind.
    std::vector<std::pair<int, std::thread>> threads_;
    // Only the open's loop looks at it (accept_from, recheck).
    std::vector<Waiting> waiting_;
};

// ---- Simultaneous open -------------------------------------------------------------------

// The handshake of an active open on c's socket: TLS when the options ask for it (in the role
// they give), then SYN, SYN-ACK, ACK, or the crossed exchange when both ends open at once.
bool active_handshake(PCONN c) {
    const char* fn = "yb_conn_open_active";
    CONN_PKT_INFO info;
    if (c->options & YB_CONN_SSL) {
        YB_LOG_AS(fn, 8, "Using SSL secured connection");
        if (!yb_ssl_initialize(c)) {
            YB_LOG_AS(fn, 3, "Failed to initialize ssl connection");
            return false;
        }
    } else {
        YB_LOG_AS(fn, 8, "DON'T use SSL connection");
    }
    c->status = CONN_CREATED;
    if (!yb_conn_send_pkt(c, YB_CONN_PKT_SYN, nullptr, 0)) return false;
    c->status = CONN_SYNSENT;
    if (!yb_conn_recv_pkt(c, &info, 1)) return false;
    if ((info.flag & YB_CONN_PKT_SYN) && (info.flag & YB_CONN_PKT_ACK)) {
        if (!yb_conn_send_pkt(c, YB_CONN_PKT_ACK, nullptr, 0)) return false;
    } else if (info.flag == YB_CONN_PKT_SYN) {
        YB_LOG_AS(fn, 8, "Got a SYN packet, simultaneous connection");
        if (!yb_conn_send_pkt(c, YB_CONN_PKT_SYNACK, nullptr, 0)) return false;
        c->status = CONN_SYNRECV;
        if (!yb_conn_recv_pkt(c, &info, 1)) return false;
        if (!(info.flag & YB_CONN_PKT_SYN) || !(info.flag & YB_CONN_PKT_ACK)) {
            YB_LOG_AS(fn, 8, "Failed to get an SYN-ACK packet");
            return false;
        }
        if (!yb_conn_send_pkt(c, YB_CONN_PKT_ACK, nullptr, 0)) return false;
        if (!yb_conn_recv_pkt(c, &info, 1)) return false;
        if (info.flag != YB_CONN_PKT_ACK) {
            YB_LOG_AS(fn, 8, "Failed to get an ACK packet");
            return false;
        }
    } else {
        YB_LOG_AS(fn, 8, "Failed to get an SYN-ACK packet");
        return false;
    }
    c->status = CONN_CONNECTED;
    return true;
}

// What the connection record of a simultaneous open holds besides its socket.
struct P2pPeer {
    std::string ip;
    int port = 0;
    int binding_port = 0;
    uint32_t hostid_r = 0;
    int options = 0;
};

// The handshake of one candidate of a simultaneous open, within bound_s seconds.
PCONN p2p_handshake(int fd, const P2pPeer& peer, int bound_s) {
    PCONN c = yb_conn_new();
    if (!c) {
        close(fd);
        return nullptr;
    }
    c->sockfd = fd;
    c->hostip = copy_or_null(peer.ip.c_str());
    c->portnum = peer.port;
    c->binding_port = peer.binding_port;
    c->options = peer.options;
    c->hostid_r = peer.hostid_r;
    set_nodelay(fd);
    set_sndbuf(fd);
    bool ok;
    {
        ConnTimerScope timer(c, YB_WAIT_CONN_STEP);
        const uint64_t kept_deadline = c->read_by_ms;
        yb_conn_set_deadline(c, bound_s);
        ok = active_handshake(c);
        c->read_by_ms = kept_deadline;
    }
    return handshake_result(c, ok, "p2p_handshake");
}

// The listening socket of a simultaneous open on the port that its connecting socket binds
// too (both need address and port reuse), or -1.
int p2p_listener(int port) {
    const char* fn = "p2p_listener";
    YB_LOG_AS(fn, 8, "Enterring with localport %d", port);
    int lfd = -1;
    {
        YB_MUTEX connlock = conn_mutex();
        yb_mutex_lock(connlock);
        lfd = ybp_net_socket(AF_INET, SOCK_STREAM, 0);
        bool ok = lfd >= 0 && setopt(lfd, SO_REUSEADDR, 1) && ybp_net_share_port(lfd);
        if (!ok) {
            YB_LOG_AS(fn, 3, "Can't set sockopt: SO_REUSEADDR  %d, %s", errno, strerror(errno));
        } else if (!setopt(lfd, SO_KEEPALIVE, 1)) {
            YB_LOG_AS(fn, 3, "Can't set sockopt: SO_KEEPALIVE  %d, %s", errno, strerror(errno));
            ok = false;
        }
        yb_mutex_unlock(connlock);
        if (!ok) {
            if (lfd >= 0) close(lfd);
            return -1;
        }
        apply_max_segment(lfd);
    }
    int err = bind_port(lfd, port);
    if (err) {
        YB_LOG_AS(fn, 3, "Bind error: %d, %s", err, strerror(err));
    } else if (listen(lfd, kListenQueue) != 0) {
        YB_LOG_AS(fn, 3, "listen error: %d, %s", errno, strerror(errno));
        err = errno;
    } else if (!yb_conn_nonblock_sock(lfd)) {
        YB_LOG_AS(fn, 3, "Failed so set non-blocking mode");
        err = EINVAL;
    }
    if (err) {
        close(lfd);
        return -1;
    }
    YB_LOG_AS(fn, 8, "Listen ok on port %d, waiting for connection", port);
    return lfd;
}

// A connect of the simultaneous open that may succeed on a fresh socket a moment later: the
// peer is not there yet (or its router resets our SYN until its own attempt has opened the
// way), or the connection to the peer's address already exists, accepted from the peer.
bool connect_again_later(int err) {
    return err == ECONNREFUSED || err == ECONNABORTED || err == ECONNRESET || err == EINVAL ||
           err == ETIMEDOUT || err == ENETUNREACH || err == EHOSTUNREACH || err == EADDRNOTAVAIL ||
           err == EADDRINUSE;
}

// The simultaneous open from c's bound socket to addr: this side connects to the peer about
// once a second while it listens on the same local port, and every TCP connection that comes
// up either way is a candidate until one completes the handshake with the host expected. Each
// candidate that started before the attempt's bound keeps its own bound. The connection, or
// null; c's socket is closed either way.
PCONN p2pconnect(PCONN c, const sockaddr_in& addr, uint32_t hostid_r) {
    const char* fn = "p2pconnect";
    const Deadline dl = Deadline::in_seconds((c->options & YB_CONN_SHORT_WAIT) ? YB_WAIT_CONN_SHORT
                                                                      : YB_WAIT_CONN_LONG)
                            .earliest(thread_open_deadline());
    P2pPeer peer;
    peer.ip = c->hostip ? c->hostip : "";
    peer.port = c->portnum;
    peer.binding_port = c->binding_port;
    peer.hostid_r = hostid_r;
    peer.options = c->options;
    Candidates candidates([peer](int fd, int bound_s) { return p2p_handshake(fd, peer, bound_s); },
                          addr.sin_addr.s_addr);
    int lfd = p2p_listener(c->binding_port);
    // Our own connection to the peer's address: tried (IDLE), on its way (CONNECTING), a
    // candidate (HANDED, tried again if its handshake fails), or given up (STOPPED).
    enum class Own { IDLE, CONNECTING, HANDED, STOPPED } own = Own::IDLE;
    int own_id = -1;
    uint64_t next_try = conn_now_ms();
    int tries = 0;
    if (!yb_conn_nonblock_sock(c->sockfd)) {
        YB_LOG_AS(fn, 3, "Failed so set non-blocking mode");
        own = Own::STOPPED;
    } else {
        YB_LOG_AS(fn, 8, "Connecting to remote peer");
    }
    auto hand_own = [&] {
        YB_LOG_AS(fn, 8, "Connection opened on sockfd: %d", c->sockfd);
        own_id = candidates.start(c->sockfd, kCandidateSeconds, true);
        c->sockfd = -1;
        own = own_id >= 0 ? Own::HANDED : Own::IDLE;
    };
    auto renew = [&] { own = renew_socket(c, true, fn) ? Own::IDLE : Own::STOPPED; };
    while (!candidates.won() && !dl.passed()) {
        candidates.drop_stalled();
        candidates.reap();
        candidates.recheck(kCandidateSeconds);
        if (own == Own::HANDED && !candidates.running(own_id)) {
            YB_LOG_AS(fn, 8, "Our connection to the peer failed its handshake: connecting again");
            own = Own::IDLE;
            own_id = -1;
        }
        uint64_t now = conn_now_ms();
        if (own == Own::IDLE && now >= next_try) {
            // A refused attempt ends at once: the rest of its second goes to listening, so
            // that attempts stay about one a second.
            next_try = now + 1000;
            ++tries;
            if (c->sockfd < 0) renew();
            if (own == Own::IDLE) {
                int r = ybp_net_calls.connect(
                    c->sockfd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
                int err = r == 0 ? 0 : errno;
                if (r == 0 || err == EISCONN) {
                    hand_own();
                } else if (err == EINPROGRESS || err == EALREADY || err == EAGAIN ||
                           err == EINTR) {
                    own = Own::CONNECTING;
                } else if (connect_again_later(err)) {
                    YB_LOG_AS(fn, 9, "Failed to connect (%s)...retrying (%d)", strerror(err),
                              tries);
                    renew();
                } else {
                    YB_LOG_AS(fn, 3, "Socket error (%d: %s): listening only", err, strerror(err));
                    own = Own::STOPPED;
                }
            }
        }
        pollfd p[3] = {{lfd, POLLIN, 0},
                       {own == Own::CONNECTING ? c->sockfd : -1, POLLOUT, 0},
                       {candidates.won_fd(), POLLIN, 0}};
        now = conn_now_ms();
        int wait = candidates.loop_wait(dl.left_ms() < 0 ? 100 : std::min(dl.left_ms(), 100));
        if (own == Own::IDLE)
            wait = static_cast<int>(std::min<uint64_t>(wait, next_try > now ? next_try - now : 0));
        int r = poll(p, 3, wait);
        if (r < 0) {
            if (errno == EINTR) continue;
            YB_LOG_AS(fn, 3, "Error on select");
            break;
        }
        if (p[1].revents) {
            int soerr = 0;
            socklen_t len = sizeof soerr;
            if (getsockopt(c->sockfd, SOL_SOCKET, SO_ERROR, &soerr, &len) != 0) soerr = errno;
            if (soerr == 0) {
                hand_own();
            } else {
                YB_LOG_AS(fn, 9, "getsockopt %d", soerr);
                renew();
            }
        }
        if ((p[0].revents & POLLIN) && !candidates.accept_from(lfd, kCandidateSeconds)) {
            close(lfd);
            lfd = -1;
        }
    }
    if (lfd >= 0) close(lfd);
    if (c->sockfd >= 0) {
        close(c->sockfd);
        c->sockfd = -1;
    }
    if (dl.passed() && !candidates.won()) YB_LOG_AS(fn, 3, "Open timed out");
    PCONN won = candidates.finish(true);
    if (!won) conn_set_errno(ETIMEDOUT);
    return won;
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
        ((options & YB_CONN_OPEN_TIMER) ? Deadline::in_seconds(YB_WAIT_OPEN) : Deadline{})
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

namespace {

// The simultaneous open with its handshake (see p2pconnect); hostid_r 0 takes any host.
PCONN p2p_open(int localport, uint32_t hostid_r, const char* hostip, int port, int options) {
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
        PCONN opened = p2pconnect(c, addr, hostid_r);
        if (opened) {
            drop(c);
            YB_LOG(8, "The connection is openned with host %s:%d", hostip, port);
            return opened;
        }
        int err = yb_xerror_gv() ? yb_xerror_gv()->yb_errno : 0;
        YB_LOG(3, "Connect error: %s", strerror(err));
    }
    YB_LOG(1, "Error opening connection for host %s:%d", hostip ? hostip : "(none)", port);
    drop(c);
    return nullptr;
}

}  // namespace

PCONN conn_p2p_open(int localport, const char* hostip, int port, int options) {
    return p2p_open(localport, 0, hostip, port, options);
}

PCONN yb_conn_wait(int port, int timeout) {
    YB_LOG(8, "Enterring for port %d timeout: %d", port, timeout);
    int lfd = ybp_net_socket(AF_INET, SOCK_STREAM, 0);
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

namespace {

// An active open connects again at most this many times in one attempt, this long apart.
constexpr int kReopenTries = 100;
constexpr int kReopenPauseMs = 200;

// Whether the far end closed (or reset) the connection on fd without sending it a byte: its
// passive open gave it no place or dropped it before its handshake began. Looked at once the
// handshake has failed; a far end that answered and then refused (a certificate it does not
// take) has sent bytes.
bool closed_unheard(int fd) {
    // The system counts the far end's closing (its FIN) as a byte received.
    if (fd < 0) return false;
    const int64_t got = ybp_net_bytes_received(fd);
    if (got < 0 || got > 1) return false;
    char b;
    const ssize_t n = recv(fd, &b, 1, MSG_PEEK | MSG_DONTWAIT);
    return n == 0 || (n < 0 && (errno == ECONNRESET || errno == EPIPE));
}

}  // namespace

PCONN yb_conn_open_active(int p2p, int localport, uint32_t hostid_r, const char* hostname,
                          const char* hostip, int port, int options) {
    YB_LOG(8, "Entering");
    if (p2p) {
        // The simultaneous open runs the handshake on each connection it gets.
        YB_LOG(8, "Using p2p mode");
        PCONN c = p2p_open(localport, hostid_r, hostip, port, options);
        if (!c) {
            YB_LOG(1, "Failed to open the connection");
            YB_BADEND(1);
        }
        return c;
    }
    YB_LOG(8, "Using standart mode");
    // Within an attempt of the ladder (its bound set by yb_conn_set_open_until), a connection
    // that the far end closes before a byte of its handshake, or in the midst of the TLS
    // handshake without a word of TLS (its passive open had no place for it, or dropped it,
    // held by strangers who share this host's address perhaps), is opened again until the
    // attempt's end. Any other open fails at once as it always has (a refused certificate
    // comes with an alert).
    const Deadline attempt = thread_open_deadline();
    for (int tries = 1;; ++tries) {
        PCONN c = conn_open(localport, hostname, hostip, port, options);
        if (!c) {
            YB_LOG(1, "Failed to open the socket");
            YB_BADEND(1);
            return nullptr;
        }
        bool ok;
        {
            ConnTimerScope timer(c, YB_WAIT_CONN_STEP);
            c->hostid_r = hostid_r;
            ok = active_handshake(c);
        }
        const bool again = !ok && attempt.limited &&
                           (closed_unheard(c->sockfd) || yb_ssl_last_closed_unanswered()) &&
                           tries < kReopenTries;
        c = handshake_result(c, ok, __func__);
        if (!again) return c;
        // A short pause, so that a crowded listener is not met with a stream of connections.
        const int pause = std::min(attempt.left_ms(), kReopenPauseMs);
        if (pause <= 0) return nullptr;
        std::this_thread::sleep_for(milliseconds(pause));
        if (attempt.passed()) return nullptr;
        YB_LOG(3, "The peer closed the connection before its handshake: connecting again");
    }
}

void yb_conn_set_open_until(uint64_t until_ms) {
    t_open_until = until_ms;
}

uint64_t yb_conn_now_ms(void) {
    return conn_now_ms();
}

void yb_conn_set_max_segment(int bytes) {
    g_max_segment = bytes;
}

int yb_conn_take_stall(void) {
    return g_stalled.exchange(false) ? 1 : 0;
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
// candidate (see Candidates), its handshake bounded by kCandidateSeconds and the attempt's
// deadline; the first that completes it (with TLS, the certificate of hostid_r when one is
// expected) is the connection. peer_ip: the address where the peer is expected (its
// connections go first), or null.
PCONN accept_peer(int port, uint32_t hostid_r, const char* peer_ip, int timeout, int options) {
    YB_LOG(8, "Waiting on port %d for host %u, timeout %d", port, hostid_r, timeout);
    int lfd = ybp_net_socket(AF_INET, SOCK_STREAM, 0);
    if (lfd < 0) {
        conn_set_errno(errno);
        YB_LOG(1, "socket creation error (%s)", strerror(errno));
        return nullptr;
    }
    int err = 0;
    if (!setopt(lfd, SO_REUSEADDR, 1) || (err = bind_port(lfd, port)) != 0 ||
        listen(lfd, kListenQueue) != 0 || !yb_conn_nonblock_sock(lfd)) {
        if (!err) err = errno;
        conn_set_errno(err);
        YB_LOG(1, "Can't listen on port %d: %s", port, strerror(err));
        close(lfd);
        return nullptr;
    }
    apply_max_segment(lfd);
    const Deadline dl = timeout >= 0 ? Deadline::in_seconds(timeout) : Deadline{};
    in_addr expected{};
    if (!peer_ip || inet_pton(AF_INET, peer_ip, &expected) != 1) expected.s_addr = 0;
    Candidates candidates(
        [hostid_r, options](int fd, int bound_s) {
            linger lg{1, 20};
            setsockopt(fd, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
            return yb_conn_open_passive2(fd, 0, hostid_r, bound_s, options);
        },
        expected.s_addr);
    for (;;) {
        int bound = kCandidateSeconds;
        if (dl.limited) bound = std::min<int>(bound, (dl.left_ms() + 999) / 1000);
        candidates.drop_stalled();
        candidates.reap();
        if (candidates.won() || dl.passed()) break;
        candidates.recheck(bound);
        const int slice = candidates.loop_wait(dl.limited ? std::min(dl.left_ms(), 100) : 100);
        pollfd p[2] = {{lfd, POLLIN, 0}, {candidates.won_fd(), POLLIN, 0}};
        int r = poll(p, 2, slice);
        if (r < 0 && errno != EINTR) {
            YB_LOG(1, "Select failed");
            break;
        }
        if (r <= 0 || !p[0].revents) continue;
        if (!candidates.accept_from(lfd, bound)) break;
    }
    close(lfd);
    PCONN c = candidates.finish(false);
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
        c = accept_peer(port, hostid_r, nullptr, timeout, options);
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
        ConnTimerScope timer(c, YB_WAIT_CONN_STEP);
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

PCONN yb_conn_open_passive_from(int port, uint32_t hostid_r, const char* peer_ip, int timeout,
                                int options) {
    PCONN c = accept_peer(port, hostid_r, peer_ip, timeout, options);
    if (!c) YB_BADEND(1);
    return c;
}

PCONN yb_conn_open_passive(int sockfd, int port, int timeout, int options) {
    return yb_conn_open_passive2(sockfd, port, 0, timeout, options);
}
