// Session hand-over to a child process: the parent's side (forkserv, forkserv2, the block
// writer) and the child's side (yb_session_create_fromsockfd, the block reader).
#include "yb_fork.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "yb_conn.h"
#include "yb_env.h"
#include "yb_log.h"
#include "yb_mem.h"
#include "yb_process.h"
#include "yb_shm.h"
#include "yb_ssl.h"
#include "ybp_net.h"

namespace {

constexpr const char* kEnvName[2] = {"PSESS_SHMID", "PSESS2_SHMID"};
// The child's descriptor for its word that it took its sessions.
constexpr const char* kReadyName = "PSESS_READY_FD";
// The child's descriptor for its word that it runs (a paced plain start).
constexpr const char* kRunningName = "KELNO_RUNNING_FD";

// ---- Byte access to the block --------------------------------------------------------------

void shm_put32(uint8_t* p, uint32_t v) {
    memcpy(p, &v, sizeof v);
}
void shm_put16(uint8_t* p, uint16_t v) {
    memcpy(p, &v, sizeof v);
}
uint32_t shm_get32(const uint8_t* p) {
    uint32_t v;
    memcpy(&v, p, sizeof v);
    return v;
}
uint16_t shm_get16(const uint8_t* p) {
    uint16_t v;
    memcpy(&v, p, sizeof v);
    return v;
}
void puti(uint8_t* p, int v) {
    shm_put32(p, static_cast<uint32_t>(v));
}
int geti(const uint8_t* p) {
    return static_cast<int32_t>(shm_get32(p));
}
// Calendar times travel in 4 bytes: unsigned, they last until 2106.
void put_time(uint8_t* p, int64_t t) {
    shm_put32(p, static_cast<uint32_t>(t < 0 ? 0 : t));
}
int64_t get_time(const uint8_t* p) {
    return static_cast<int64_t>(shm_get32(p));
}
// Rate-limit figures travel in 4 bytes too; a larger one is kept at the largest value.
void put_clamped(uint8_t* p, int64_t v) {
    shm_put32(p, static_cast<uint32_t>(v < 0 ? 0 : (v > UINT32_MAX ? UINT32_MAX : v)));
}

// Copies a text into its 1024-byte field, cutting a longer one (in the record too).
void put_text(uint8_t* field, char* text, const char* what, bool secret) {
    if (!text) return;
    size_t len = strlen(text);
    if (len >= YB_FORK_TEXT_SIZE) {
        if (secret)
            YB_LOG_AS("forkserv_psess2block", 1, "Warning a %s was truncated", what);
        else
            YB_LOG_AS("forkserv_psess2block", 1, "Warning a %s was truncated (%.1023s)", what,
                      text);
        len = YB_FORK_TEXT_SIZE - 1;
        text[len] = '\0';
    }
    memcpy(field, text, len);
}

// A new copy of a text field, null when it is empty; *ok false when the copy failed.
char* get_text(const uint8_t* field, bool* ok) {
    size_t len = strnlen(reinterpret_cast<const char*>(field), YB_FORK_TEXT_SIZE - 1);
    if (len == 0) return nullptr;
    char* s = static_cast<char*>(yb_malloc(len + 1));
    if (!s) {
        *ok = false;
        return nullptr;
    }
    memcpy(s, field, len);
    s[len] = '\0';
    return s;
}

bool all_zero(const uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (p[i]) return false;
    return true;
}

// A new copy of n bytes, null when they are all zero (a header image that was never built).
uint8_t* get_image(const uint8_t* p, size_t n, bool* ok) {
    if (all_zero(p, n)) return nullptr;
    auto* b = static_cast<uint8_t*>(yb_malloc(n));
    if (!b) {
        *ok = false;
        return nullptr;
    }
    memcpy(b, p, n);
    return b;
}

// Read position and unread count of a buffer must stay inside it.
bool buffer_counts_ok(int len, int avail, int size) {
    return len >= 0 && avail >= 0 && static_cast<int64_t>(len) + avail <= size;
}

void wipe_text(char** p) {
    if (!*p) return;
    volatile char* c = *p;
    while (*c) *c++ = 0;
    yb_free(*p);
    *p = nullptr;
}

void free_text(char** p) {
    if (*p) yb_free(*p);
    *p = nullptr;
}

// ---- Blocks this process made and a child has not consumed yet ------------------------------

// The parent keeps its id of each block it made: the block's name goes when the child opens
// it (the id then reports no link left, and the id is released), and a block whose child ended
// without opening it is removed through this id. watch is a process descriptor of the child,
// -1 until it started. busy: a hand-over in progress still judges the block itself. Sessions are
// handed over from several threads at once, and a key is free again as soon as a child has opened
// its block, so two blocks may carry one key: a block is told apart by its id, never by its key,
// and no other thread releases a busy block (its id could then be reused for a new block under the
// same key).
struct Pending {
    int key;
    int shmid;
    int watch;
    bool busy;
};

std::mutex g_pending_lock;
// Counts, under g_pending_lock, every block given up and every hold ended: a hand-over waiting
// for a key reads it to tell whether the others still move.
unsigned long g_pending_moves = 0;
std::vector<Pending>& pending() {
    static auto* v = new std::vector<Pending>;
    return *v;
}
// Told whenever a hand-over in progress ends its hold on its blocks (their keys may be free).
std::condition_variable& handover_settled() {
    static auto* cv = new std::condition_variable;
    return *cv;
}

// The child opened the block: its name is gone. A yb_shm id is the block's descriptor.
bool consumed(int shmid) {
    struct stat st;
    return fstat(shmid, &st) == 0 && st.st_nlink == 0;
}

void release_pending_locked(const Pending& p) {
    // Removes the name too while it still names this block (the child never opened it).
    if (yb_shmctl(p.shmid, YB_IPC_RMID) != 0)
        YB_LOG_AS("forkserv_removeshm", 1, "Failed to remove shared memory block");
    if (p.watch >= 0) close(p.watch);
}

// Releases the ids of consumed blocks and removes the blocks of children that ended first.
void sweep_blocks() {
    std::lock_guard<std::mutex> g(g_pending_lock);
    auto& v = pending();
    for (size_t i = 0; i < v.size();) {
        const Pending& p = v[i];
        if (p.busy) {
            ++i;
            continue;
        }
        bool done = consumed(p.shmid);
        if (!done && p.watch >= 0 && yb_process_wait_handle(p.watch, 0) == 1) {
            YB_LOG_AS("forkserv", 3, "Removing block %d: its child ended without reading it",
                      p.key);
            done = true;
        }
        if (done) {
            release_pending_locked(p);
            v.erase(v.begin() + static_cast<long>(i));
            ++g_pending_moves;
        } else {
            ++i;
        }
    }
}

bool block_consumed(int shmid) {
    if (shmid < 0) return true;
    std::lock_guard<std::mutex> g(g_pending_lock);
    for (const Pending& p : pending())
        if (p.shmid == shmid) return consumed(p.shmid);
    return true;
}

// Gives the blocks of a started child a watch on it (one descriptor each).
void watch_blocks(const int* shmids, int count, int handle) {
    std::lock_guard<std::mutex> g(g_pending_lock);
    for (Pending& p : pending()) {
        for (int i = 0; i < count; ++i) {
            if (shmids[i] >= 0 && p.shmid == shmids[i] && p.watch < 0)
                p.watch = fcntl(handle, F_DUPFD_CLOEXEC, 3);
        }
    }
}

// Ends the hand-over's hold on its blocks. A block its child opened is released at once (its
// descriptor and the child's watch are closed); one the child has not opened yet is left to
// the next sweep, which releases it once opened or removes it once the child ended.
void settle_blocks(const int* shmids, int count) {
    {
        std::lock_guard<std::mutex> g(g_pending_lock);
        auto& v = pending();
        for (size_t j = 0; j < v.size();) {
            Pending& p = v[j];
            const bool ours = std::any_of(shmids, shmids + count,
                                          [&](int id) { return id >= 0 && id == p.shmid; });
            if (ours && consumed(p.shmid)) {
                release_pending_locked(p);
                v.erase(v.begin() + static_cast<long>(j));
                continue;
            }
            if (ours) p.busy = false;
            ++j;
        }
        ++g_pending_moves;
    }
    handover_settled().notify_all();
}

// Removes a block of this process by its id (the name too while it still names the block).
void remove_block(int shmid) {
    {
        std::lock_guard<std::mutex> g(g_pending_lock);
        auto& v = pending();
        for (auto it = v.begin(); it != v.end(); ++it) {
            if (it->shmid != shmid) continue;
            release_pending_locked(*it);
            v.erase(it);
            ++g_pending_moves;
            break;
        }
    }
    handover_settled().notify_all();
}

// Removes a block that was made by this call and never left for a child.
void drop_fresh_block(int shmid) {
    if (yb_shmctl(shmid, YB_IPC_RMID) != 0)
        YB_LOG_AS("forkserv_psess2shm", 1, "Failed to remove shared memory block");
}

// ---- The child's standard descriptors --------------------------------------------------------

// Moves a socket off descriptor 0, 1 or 2 and puts /dev/null in its place, so that whatever
// this process (or a library under it) writes to its standard streams goes nowhere instead
// of into the peer's stream. Returns the socket's descriptor (close-on-exec), or -1 with the
// socket closed.
int take_socket(int fd) {
    if (fd > 2) {
        fcntl(fd, F_SETFD, FD_CLOEXEC);
        return fd;
    }
    int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    int devnull = open("/dev/null", O_RDWR | O_CLOEXEC);
    bool ok = devnull >= 0 && dup2(devnull, fd) == fd;
    if (devnull >= 0) close(devnull);
    if (!ok) {
        YB_LOG_AS("yb_session_create_fromsockfd", 1, "Can't put /dev/null on descriptor %d (%s)",
                  fd, strerror(errno));
        // The descriptor stays taken by the socket: better than leaving it free for a file
        // that would then receive the standard error stream.
        if (moved >= 0) close(moved);
        return -1;
    }
    if (moved < 0) {
        YB_LOG_AS("yb_session_create_fromsockfd", 1, "dup error %d", errno);
        return -1;
    }
    return moved;
}

// One session given to forkserv2.
struct Handover {
    PSESS psess;
    int key;
    bool nop;   // the connection was taken out of the keep-alive table
    int shmid;  // the block's id, -1 before it is made
};

void undo_handover(Handover* h, int count) {
    for (int i = 0; i < count; ++i) {
        if (h[i].shmid >= 0) remove_block(h[i].shmid);
        h[i].key = 0;
        h[i].shmid = -1;
        if (h[i].nop && h[i].psess->pconn) yb_conn_add_nop_candidate(h[i].psess->pconn);
        h[i].nop = false;
    }
}

}  // namespace

// ---- Writing and reading a block -------------------------------------------------------------

int forkserv_psess2block(sess_block* block, PSESS psess) {
    YB_LOG(8, "Entering");
    if (!block || !psess) {
        YB_BADEND(1);
        return 0;
    }
    uint8_t* b = block->bytes;
    memset(b, 0, sizeof block->bytes);
    PCONN c = psess->pconn;
    if (!c) {
        YB_LOG(1, "Got an empty pconn");
        YB_BADEND(1);
        return 0;
    }

    uint8_t* s = b + YB_FORK_OFF_SESS_IMAGE;
    puti(s + YB_FORK_SESS_PORT, psess->port);
    puti(s + YB_FORK_SESS_V_PASSWD, psess->v_passwd);
    puti(s + YB_FORK_SESS_TIMER, psess->timer);
    puti(s + YB_FORK_SESS_OPTIONS, psess->options);
    puti(s + YB_FORK_SESS_STATUS, psess->status);
    puti(s + YB_FORK_SESS_SESSNUM, psess->sessnum);
    put_time(s + YB_FORK_SESS_CREATED, psess->created_date);
    put_time(s + YB_FORK_SESS_LASTUSED, psess->lastused_date);
    shm_put16(s + YB_FORK_SESS_MAGIC, psess->magic);
    s[YB_FORK_SESS_VERSION] = psess->version;
    shm_put16(s + YB_FORK_SESS_HDRSZ, psess->hdrsz);
    shm_put32(s + YB_FORK_SESS_HOSTID, psess->hostid);
    shm_put32(s + YB_FORK_SESS_GROUPID, psess->groupid);
    shm_put16(s + YB_FORK_SESS_SESSIONID, psess->sessionid);
    puti(s + YB_FORK_SESS_BUF_O_LEN, psess->ct_buf_o_len);
    puti(s + YB_FORK_SESS_BUF_I_LEN, psess->ct_buf_i_len);
    puti(s + YB_FORK_SESS_BUF_I_AVAIL, psess->ct_buf_i_avail);
    put_text(b + YB_FORK_OFF_SESS_HOST, psess->host, "psess->host", false);
    put_text(b + YB_FORK_OFF_SESS_HOSTIP, psess->hostip, "psess->hostip", false);
    put_text(b + YB_FORK_OFF_SESS_SERVICE, psess->service, "psess->service", false);
    put_text(b + YB_FORK_OFF_SESS_USER, psess->user, "psess->user", false);
    put_text(b + YB_FORK_OFF_SESS_PASSWD, psess->passwd, "psess->passwd", true);

    uint8_t* k = b + YB_FORK_OFF_CONN_IMAGE;
    puti(k + YB_FORK_CONN_SOCKFD, c->sockfd);
    puti(k + YB_FORK_CONN_PORTNUM, c->portnum);
    puti(k + YB_FORK_CONN_BINDING_PORT, c->binding_port);
    shm_put32(k + YB_FORK_CONN_IN_PORTNUM, c->in_portnum);
    puti(k + YB_FORK_CONN_OPTIONS, c->options);
    shm_put16(k + YB_FORK_CONN_NOP_TI, static_cast<uint16_t>(c->option_nop_ti));
    put_time(k + YB_FORK_CONN_LAST_OPT, c->option_last_opt);
    puti(k + YB_FORK_CONN_V_CERT, c->v_cert);
    puti(k + YB_FORK_CONN_TIMER, c->timer);
    k[YB_FORK_CONN_STATUS] = c->status;
    shm_put16(k + YB_FORK_CONN_MAGIC, c->magic);
    k[YB_FORK_CONN_VERSION] = c->version;
    shm_put16(k + YB_FORK_CONN_HDRSZ, c->hdrsz);
    shm_put32(k + YB_FORK_CONN_SEQ_NUM, c->seq_num);
    shm_put32(k + YB_FORK_CONN_ACK_NUM, c->ack_num);
    shm_put32(k + YB_FORK_CONN_LAST_ACK, c->last_ack);
    shm_put32(k + YB_FORK_CONN_HOSTID, c->hostid);
    shm_put32(k + YB_FORK_CONN_GROUPID, c->groupid);
    shm_put32(k + YB_FORK_CONN_HOSTID_R, c->hostid_r);
    shm_put32(k + YB_FORK_CONN_GROUPID_R, c->groupid_r);
    shm_put32(k + YB_FORK_CONN_WNDSZ, c->wndsz);
    shm_put32(k + YB_FORK_CONN_WNDSZ_R, c->wndsz_r);
    puti(k + YB_FORK_CONN_BUF_O_LEN, c->ct_buf_o_len);
    puti(k + YB_FORK_CONN_BUF_I_LEN, c->ct_buf_i_len);
    puti(k + YB_FORK_CONN_BUF_I_AVAIL, c->ct_buf_i_avail);
    put_clamped(k + YB_FORK_CONN_UAVERAGE, c->uaverage);
    put_clamped(k + YB_FORK_CONN_UVOLUME, c->uvolume);
    put_time(k + YB_FORK_CONN_ULAST, c->ulast_t);
    put_clamped(k + YB_FORK_CONN_DAVERAGE, c->daverage);
    put_clamped(k + YB_FORK_CONN_DVOLUME, c->dvolume);
    put_time(k + YB_FORK_CONN_DLAST, c->dlast_t);
    put_text(b + YB_FORK_OFF_CONN_HOSTNAME, c->hostname, "pconn->hostname", false);
    put_text(b + YB_FORK_OFF_CONN_HOSTIP, c->hostip, "pconn->hostip", false);
    put_text(b + YB_FORK_OFF_CONN_IN_IPADDR, c->in_ipaddr, "pconn->in_ipaddr", false);
    if (c->ssl_session_id)
        memcpy(b + YB_FORK_OFF_CONN_SSL_SESSION_ID, c->ssl_session_id, YB_SSL_SESSION_ID_BLOCK);
    if (c->pkt_dflt_h) memcpy(b + YB_FORK_OFF_CONN_HEADER, c->pkt_dflt_h, YB_CONN_HDRSZ);
    if (c->ct_buf_o) memcpy(b + YB_FORK_OFF_CONN_BUF_O, c->ct_buf_o, YB_CONN_BUFSZ);
    if (c->ct_buf_i) memcpy(b + YB_FORK_OFF_CONN_BUF_I, c->ct_buf_i, YB_CONN_BUFSZ);

    if (psess->pkt_dflt_h) memcpy(b + YB_FORK_OFF_SESS_HEADER, psess->pkt_dflt_h, YB_SESS_HDRSZ);
    if (psess->ct_buf_o) memcpy(b + YB_FORK_OFF_SESS_BUF_O, psess->ct_buf_o, YB_SESS_BUFSZ);
    if (psess->ct_buf_i) memcpy(b + YB_FORK_OFF_SESS_BUF_I, psess->ct_buf_i, YB_SESS_BUFSZ);
    YB_LOG(8, "Normal end");
    return 1;
}

int forkserv_block2psess(PSESS psess, const sess_block* block) {
    YB_LOG(8, "Entering");
    if (!psess || !block) {
        YB_BADEND(1);
        return 0;
    }
    if (psess->pconn) {
        YB_LOG(1, "The record already holds a connection");
        YB_BADEND(1);
        return 0;
    }
    const uint8_t* b = block->bytes;
    const uint8_t* s = b + YB_FORK_OFF_SESS_IMAGE;
    const uint8_t* k = b + YB_FORK_OFF_CONN_IMAGE;

    // The block comes from another process: its numbers are checked before they are used.
    int status = geti(s + YB_FORK_SESS_STATUS);
    int o_len = geti(s + YB_FORK_SESS_BUF_O_LEN), i_len = geti(s + YB_FORK_SESS_BUF_I_LEN),
        i_avail = geti(s + YB_FORK_SESS_BUF_I_AVAIL);
    int c_status = k[YB_FORK_CONN_STATUS];
    int co_len = geti(k + YB_FORK_CONN_BUF_O_LEN), ci_len = geti(k + YB_FORK_CONN_BUF_I_LEN),
        ci_avail = geti(k + YB_FORK_CONN_BUF_I_AVAIL);
    if (status < SESS_FREE || status > SESS_BROKEN || c_status > CONN_BROKEN || o_len < 0 ||
        o_len > YB_SESS_BUFSZ || !buffer_counts_ok(i_len, i_avail, YB_SESS_BUFSZ) || co_len < 0 ||
        co_len > YB_CONN_BUFSZ || !buffer_counts_ok(ci_len, ci_avail, YB_CONN_BUFSZ)) {
        YB_LOG(1, "Corrupt session block (status %d/%d, counters %d %d %d / %d %d %d)", status,
               c_status, o_len, i_len, i_avail, co_len, ci_len, ci_avail);
        YB_BADEND(1);
        return 0;
    }

    PCONN c = yb_conn_new();
    if (!c) {
        YB_LOG(1, "Failed to allocate pconn");
        YB_BADEND(1);
        return 0;
    }
    bool ok = true;
    c->sockfd = -1;
    c->portnum = geti(k + YB_FORK_CONN_PORTNUM);
    c->binding_port = geti(k + YB_FORK_CONN_BINDING_PORT);
    c->in_portnum = shm_get32(k + YB_FORK_CONN_IN_PORTNUM);
    c->options = geti(k + YB_FORK_CONN_OPTIONS) & ~YB_CONN_SSL_KEEP_SESSION;
    c->option_nop_ti = static_cast<int16_t>(shm_get16(k + YB_FORK_CONN_NOP_TI));
    c->option_last_opt = get_time(k + YB_FORK_CONN_LAST_OPT);
    c->v_cert = geti(k + YB_FORK_CONN_V_CERT);
    c->timer = geti(k + YB_FORK_CONN_TIMER);
    c->status = static_cast<uint8_t>(c_status);
    c->magic = shm_get16(k + YB_FORK_CONN_MAGIC);
    c->version = k[YB_FORK_CONN_VERSION];
    c->hdrsz = shm_get16(k + YB_FORK_CONN_HDRSZ);
    c->seq_num = shm_get32(k + YB_FORK_CONN_SEQ_NUM);
    c->ack_num = shm_get32(k + YB_FORK_CONN_ACK_NUM);
    c->last_ack = shm_get32(k + YB_FORK_CONN_LAST_ACK);
    c->hostid = shm_get32(k + YB_FORK_CONN_HOSTID);
    c->groupid = shm_get32(k + YB_FORK_CONN_GROUPID);
    c->hostid_r = shm_get32(k + YB_FORK_CONN_HOSTID_R);
    c->groupid_r = shm_get32(k + YB_FORK_CONN_GROUPID_R);
    c->wndsz = shm_get32(k + YB_FORK_CONN_WNDSZ);
    c->wndsz_r = shm_get32(k + YB_FORK_CONN_WNDSZ_R);
    c->ct_buf_o_len = co_len;
    c->ct_buf_i_len = ci_len;
    c->ct_buf_i_avail = ci_avail;
    c->uaverage = shm_get32(k + YB_FORK_CONN_UAVERAGE);
    c->uvolume = shm_get32(k + YB_FORK_CONN_UVOLUME);
    c->ulast_t = get_time(k + YB_FORK_CONN_ULAST);
    c->daverage = shm_get32(k + YB_FORK_CONN_DAVERAGE);
    c->dvolume = shm_get32(k + YB_FORK_CONN_DVOLUME);
    c->dlast_t = get_time(k + YB_FORK_CONN_DLAST);
    c->ssl_ctx = nullptr;
    c->ssl_session = nullptr;
    c->ssl = nullptr;
    c->hostname = get_text(b + YB_FORK_OFF_CONN_HOSTNAME, &ok);
    c->hostip = get_text(b + YB_FORK_OFF_CONN_HOSTIP, &ok);
    c->in_ipaddr = get_text(b + YB_FORK_OFF_CONN_IN_IPADDR, &ok);
    c->ssl_session_id =
        get_image(b + YB_FORK_OFF_CONN_SSL_SESSION_ID, YB_SSL_SESSION_ID_BLOCK, &ok);
    c->pkt_dflt_h = get_image(b + YB_FORK_OFF_CONN_HEADER, YB_CONN_HDRSZ, &ok);
    memcpy(c->ct_buf_o, b + YB_FORK_OFF_CONN_BUF_O, YB_CONN_BUFSZ);
    memcpy(c->ct_buf_i, b + YB_FORK_OFF_CONN_BUF_I, YB_CONN_BUFSZ);

    char* host = get_text(b + YB_FORK_OFF_SESS_HOST, &ok);
    char* hostip = get_text(b + YB_FORK_OFF_SESS_HOSTIP, &ok);
    char* service = get_text(b + YB_FORK_OFF_SESS_SERVICE, &ok);
    char* user = get_text(b + YB_FORK_OFF_SESS_USER, &ok);
    char* passwd = get_text(b + YB_FORK_OFF_SESS_PASSWD, &ok);
    uint8_t* header = get_image(b + YB_FORK_OFF_SESS_HEADER, YB_SESS_HDRSZ, &ok);
    uint8_t* buf_o =
        psess->ct_buf_o ? psess->ct_buf_o : static_cast<uint8_t*>(yb_malloc(YB_SESS_BUFSZ));
    uint8_t* buf_i =
        psess->ct_buf_i ? psess->ct_buf_i : static_cast<uint8_t*>(yb_malloc(YB_SESS_BUFSZ));
    if (!ok || !buf_o || !buf_i) {
        YB_LOG(1, "Failed to allocate psess");
        free_text(&host);
        free_text(&hostip);
        free_text(&service);
        free_text(&user);
        wipe_text(&passwd);
        if (header) yb_free(header);
        if (buf_o && buf_o != psess->ct_buf_o) yb_free(buf_o);
        if (buf_i && buf_i != psess->ct_buf_i) yb_free(buf_i);
        yb_conn_free(c);
        YB_BADEND(1);
        return 0;
    }

    free_text(&psess->host);
    free_text(&psess->hostip);
    free_text(&psess->service);
    wipe_text(&psess->user);
    wipe_text(&psess->passwd);
    if (psess->pkt_dflt_h) yb_free(psess->pkt_dflt_h);
    psess->host = host;
    psess->hostip = hostip;
    psess->service = service;
    psess->user = user;
    psess->passwd = passwd;
    psess->port = geti(s + YB_FORK_SESS_PORT);
    psess->v_passwd = geti(s + YB_FORK_SESS_V_PASSWD);
    psess->timer = geti(s + YB_FORK_SESS_TIMER);
    psess->options = geti(s + YB_FORK_SESS_OPTIONS);
    psess->status = status;
    psess->sessnum = -1;
    psess->created_date = get_time(s + YB_FORK_SESS_CREATED);
    psess->lastused_date = get_time(s + YB_FORK_SESS_LASTUSED);
    psess->magic = shm_get16(s + YB_FORK_SESS_MAGIC);
    psess->version = s[YB_FORK_SESS_VERSION];
    psess->hdrsz = shm_get16(s + YB_FORK_SESS_HDRSZ);
    psess->hostid = shm_get32(s + YB_FORK_SESS_HOSTID);
    psess->groupid = shm_get32(s + YB_FORK_SESS_GROUPID);
    psess->sessionid = shm_get16(s + YB_FORK_SESS_SESSIONID);
    psess->pkt_dflt_h = header;
    psess->ct_buf_o = buf_o;
    psess->ct_buf_i = buf_i;
    memcpy(buf_o, b + YB_FORK_OFF_SESS_BUF_O, YB_SESS_BUFSZ);
    memcpy(buf_i, b + YB_FORK_OFF_SESS_BUF_I, YB_SESS_BUFSZ);
    psess->ct_buf_o_len = o_len;
    psess->ct_buf_i_len = i_len;
    psess->ct_buf_i_avail = i_avail;
    psess->reserved = 0;
    psess->pconn = c;
    YB_LOG(8, "Normal end");
    return 1;
}

// ---- Blocks in shared memory -------------------------------------------------------------------

namespace {

// Creates a block under the first free key: its id and key, or -1 when every key is taken.
int create_block(int* key) {
    const int base = static_cast<int>(getpid());
    for (int i = 0; i < YB_FORK_KEYS; ++i) {
        int k = base + i;
        // Creation is exclusive: a block still waiting for its child keeps its key.
        int id = yb_shmget(k, YB_FORK_BLOCK_SIZE, YB_IPC_CREAT | 0600);
        if (id >= 0) {
            *key = k;
            return id;
        }
        YB_LOG_AS("make_block", 3, "Failed to create shared memory block");
    }
    return -1;
}

// Writes the session into a new block under a free key; busy as for Pending. When every key
// is taken, a hand-over waits for one to come free. The blocks holding them belong to
// hand-overs still in progress, of this process (many sessions handed at once) or of another
// one whose keys overlap ours (keys are pids plus a small offset); each is taken by its child or
// removed within its maker's own bound. So the wait gives up once YB_FORK_WAIT_MS have passed
// with no block of this process given up and no hold ended (nothing moves: a child that keeps
// its block unopened, or another program's blocks), and in any case after
// YB_FORK_WAIT_MS * YB_FORK_KEYS (a crowd of hand-overs that always takes the freed keys first).
// A bound from the wait's start alone failed hand-overs that were served in turn, but later than
// the bound, on a loaded machine.
int make_block(PSESS psess, int* key, int* shmid, bool busy) {
    if (!psess || !key) {
        YB_BADEND(1);
        return 0;
    }
    using Clock = std::chrono::steady_clock;
    const auto bound = std::chrono::milliseconds(YB_FORK_WAIT_MS);
    const Clock::time_point ceiling = Clock::now() + bound * YB_FORK_KEYS;
    Clock::time_point until = Clock::now() + bound;
    unsigned long moves_seen = 0;
    {
        std::lock_guard<std::mutex> g(g_pending_lock);
        moves_seen = g_pending_moves;
    }
    for (;;) {
        sweep_blocks();
        int k = 0;
        int id = create_block(&k);
        if (id >= 0) {
            void* addr = yb_shmat(id);
            if (addr == reinterpret_cast<void*>(-1)) {
                YB_LOG(1, "Failed to attach shared memory block");
                drop_fresh_block(id);
                YB_BADEND(1);
                return 0;
            }
            if (!forkserv_psess2block(static_cast<sess_block*>(addr), psess)) {
                YB_LOG(1, "Failed to create psess block");
                yb_shmdt(addr);
                drop_fresh_block(id);
                YB_BADEND(1);
                return 0;
            }
            if (yb_shmdt(addr) != 0) {
                YB_LOG(1, "Failed to detach shared memory block");
                drop_fresh_block(id);
                YB_BADEND(1);
                return 0;
            }
            {
                std::lock_guard<std::mutex> g(g_pending_lock);
                pending().push_back({k, id, -1, busy});
            }
            *key = k;
            if (shmid) *shmid = id;
            YB_LOG(8, "Normal end: key %d", k);
            return 1;
        }
        std::unique_lock<std::mutex> g(g_pending_lock);
        if (!busy) break;
        const Clock::time_point now = Clock::now();
        if (g_pending_moves != moves_seen) {
            moves_seen = g_pending_moves;
            until = std::min(ceiling, now + bound);
        }
        if (now >= until) break;
        YB_LOG(3, "Every key is taken: waiting for one to come free");
        // This process's hand-overs tell when they end their hold; the slice bounds the wait
        // on keys that blocks of other processes hold, and looks again at blocks whose
        // children may have opened them.
        handover_settled().wait_until(g, std::min(until, now + std::chrono::milliseconds(50)));
    }
    YB_BADEND(1);
    return 0;
}

}  // namespace

int forkserv_psess2shm(PSESS psess, int* key) {
    YB_LOG(8, "Entering");
    return make_block(psess, key, nullptr, false);
}

int forkserv_shm2psess(int key, PSESS psess) {
    YB_LOG(8, "Entering for key %d", key);
    if (!psess || key <= 0) {
        YB_BADEND(1);
        return 0;
    }
    // Opening takes the block's name away: no other process can open it after this.
    int id = yb_shmget(key, 0, 0);
    if (id < 0) {
        YB_LOG(1, "Failed to open shared memory block %d", key);
        YB_BADEND(1);
        return 0;
    }
    struct stat st;
    if (fstat(id, &st) != 0 || st.st_uid != geteuid() ||
        st.st_size < static_cast<off_t>(YB_FORK_BLOCK_SIZE)) {
        YB_LOG(1, "Shared memory block %d is no session block", key);
        yb_shmctl(id, YB_IPC_RMID);
        YB_BADEND(1);
        return 0;
    }
    void* addr = yb_shmat(id);
    if (addr == reinterpret_cast<void*>(-1)) {
        YB_LOG(1, "Failed to attach shared memory block");
        yb_shmctl(id, YB_IPC_RMID);
        YB_BADEND(1);
        return 0;
    }
    auto* block = static_cast<sess_block*>(addr);
    int ok = forkserv_block2psess(psess, block);
    if (!ok) YB_LOG(1, "Failed to create psess");
    // The password has been taken: it does not stay in the block while the parent holds it.
    memset(block->bytes + YB_FORK_OFF_SESS_PASSWD, 0, YB_FORK_TEXT_SIZE);
    if (yb_shmdt(addr) != 0) {
        YB_LOG(1, "Failed to detach shared memory block");
        ok = 0;
    }
    if (yb_shmctl(id, YB_IPC_RMID) != 0) YB_LOG(1, "Failed to remove shared memory block");
    if (!ok) {
        YB_BADEND(1);
        return 0;
    }
    YB_LOG(8, "Normal end");
    return 1;
}

int forkserv_removeshm(int key) {
    YB_LOG(8, "Entering for key %d", key);
    {
        std::lock_guard<std::mutex> g(g_pending_lock);
        auto& v = pending();
        for (auto it = v.begin(); it != v.end(); ++it) {
            if (it->key != key) continue;
            release_pending_locked(*it);
            v.erase(it);
            ++g_pending_moves;
            YB_LOG(8, "Normal end");
            return 1;
        }
    }
    // A block of another process (or of an earlier run of this one): open it, which removes
    // its name, and give the id up.
    int id = yb_shmget(key, 0, 0);
    if (id < 0 || yb_shmctl(id, YB_IPC_RMID) != 0) {
        YB_LOG(3, "Failed to remove shared memory block");
        YB_BADEND(3);
        return 0;
    }
    YB_LOG(8, "Normal end");
    return 1;
}

// ---- Parent
// --------------------------------------------------------------------------------------

namespace {

// The channel for the child's word: a local socket pair (a pipe would kill a child that
// writes after the parent stopped listening; a socket reports EPIPE instead), the child's end
// above 2 so that setting its descriptors 0 and 2 leaves it alone; both ends close-on-exec.
// false when it cannot be made.
bool make_ready_channel(int* rd, int* wr) {
    int p[2];
    if (ybp_net_socketpair(AF_UNIX, SOCK_STREAM, 0, p) != 0) return false;
    if (p[1] <= 2) {
        int moved = fcntl(p[1], F_DUPFD_CLOEXEC, 3);
        close(p[1]);
        p[1] = moved;
    }
    if (p[1] < 0) {
        close(p[0]);
        return false;
    }
    *rd = p[0];
    *wr = p[1];
    return true;
}

enum class ChildState { taken, ended, running };

// Waits until the child has taken the sessions of want (bit 1: the first, bit 2: the second),
// has ended, or YB_FORK_WAIT_MS have passed. ready is the parent's end of the channel (-1:
// none); it is closed here.
ChildState await_child(int handle, int ready, unsigned want) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point until = Clock::now() + std::chrono::milliseconds(YB_FORK_WAIT_MS);
    unsigned got = 0;
    // Takes what the child wrote; false once its end is closed (it ended, or is done with it).
    auto take_word = [&]() {
        char buf[8];
        ssize_t n;
        do {
            n = read(ready, buf, sizeof buf);
        } while (n < 0 && errno == EINTR);
        for (ssize_t i = 0; i < n; ++i) {
            if (buf[i] == '1') got |= 1u;
            if (buf[i] == '2') got |= 2u;
        }
        return n > 0;
    };
    ChildState state = ChildState::running;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
        if (left <= 0) break;
        pollfd p[2] = {{handle, POLLIN, 0}, {ready, POLLIN, 0}};
        int r = poll(p, ready >= 0 ? 2 : 1, static_cast<int>(left));
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) {
            // Without a working wait the parent cannot tell: it goes on as after the bound.
            YB_LOG_AS("forkserv", 1, "Can't wait for the child (%s)", strerror(errno));
            break;
        }
        if (p[0].revents & POLLNVAL) {
            YB_LOG_AS("forkserv", 1, "Can't wait for the child (bad handle)");
            break;
        }
        if (p[0].revents) {
            state = ChildState::ended;
            break;
        }
        if (ready >= 0 && p[1].revents && !take_word()) {
            // The child closed its end without a word for every session: only its end or
            // the bound tells now.
            close(ready);
            ready = -1;
        }
        if (want && (got & want) == want) {
            state = ChildState::taken;
            break;
        }
    }
    if (ready >= 0) close(ready);
    return state;
}

int spawn_with_sessions(PSESS psess, PSESS psess2, const char* pathname, char* const argv[],
                        int numargs, const char* const extra_env[],
                        yb_fork_running* running = nullptr) {
    if (running) running->word = running->handle = -1;
    const int fd1 = psess && psess->pconn ? psess->pconn->sockfd : -1;
    const int fd2 = psess2 && psess2->pconn ? psess2->pconn->sockfd : -1;
    if (psess2)
        YB_LOG(3, "Entering:  sockfd = %d, sockfd2 = %d, pathname = %s,numargs = %d", fd1, fd2,
               pathname ? pathname : "(null)", numargs);
    else
        YB_LOG(3, "Entering:  sockfd = %d, pathname = %s,numargs = %d", fd1,
               pathname ? pathname : "(null)", numargs);

    if (!pathname || !*pathname || !argv || numargs < 2) {
        YB_LOG(1, "Bad program or argument vector");
        YB_BADEND(1);
        return 0;
    }
    // The vector is taken up to its count, whatever follows: the last entry is the null one.
    std::vector<char*> args;
    std::string argline;
    for (int i = 0; i < numargs - 1; ++i) {
        if (!argv[i]) {
            YB_LOG(1, "Argument %d of %d is null", i, numargs - 1);
            YB_BADEND(1);
            return 0;
        }
        args.push_back(argv[i]);
        argline += argv[i];
        argline += ' ';
    }
    args.push_back(nullptr);
    if (psess && psess == psess2) {
        YB_LOG(1, "The same session cannot be handed over twice");
        YB_BADEND(1);
        return 0;
    }
    if ((psess && fd1 < 0) || (psess2 && fd2 < 0)) {
        YB_LOG(1, "A session to hand over has no connection");
        YB_BADEND(1);
        return 0;
    }

    sweep_blocks();
    Handover h[2] = {{psess, 0, false, -1}, {psess2, 0, false, -1}};
    const unsigned want = (psess ? 1u : 0u) | (psess2 ? 2u : 0u);
    for (int i = 0; i < 2; ++i) {
        PSESS s = h[i].psess;
        if (!s) continue;
        // The keep-alive alarm must not write on the connection once it is no longer ours.
        if (s->pconn->option_nop_ti > 0) h[i].nop = yb_conn_remove_nop_candidate(s->pconn) == 1;
        if (!yb_session_ssl_shutdown(s, 1) || !yb_session_ssl_close(s, 0)) {
            YB_LOG(1, "Failed to shut TLS down on session %d", i + 1);
            undo_handover(h, 2);
            YB_BADEND(1);
            return 0;
        }
        if (!make_block(s, &h[i].key, &h[i].shmid, true)) {
            YB_LOG(1, "Failed to allocate shared memory for psess");
            h[i].key = 0;
            undo_handover(h, 2);
            YB_BADEND(1);
            return 0;
        }
    }

    // The keys reach the child through its own environment only; a stale entry inherited by
    // this process is blanked for a session that is not handed over.
    std::vector<std::string> env;
    for (int i = 0; i < 2; ++i) {
        if (h[i].psess) {
            env.push_back(std::string(kEnvName[i]) + "=" + std::to_string(h[i].key));
            YB_LOG(3, "Transfering  %s", env.back().c_str());
        } else if (getenv(kEnvName[i])) {
            env.push_back(std::string(kEnvName[i]) + "=");
        }
    }
    // The child's word that it took its sessions. Without the channel the parent waits for
    // the child's end or the bound, as for a child that never answers. A paced plain start
    // gets the same kind of channel for the child's word that it runs; without it the caller
    // waits for the child's end or its bound.
    int ready_r = -1, ready_w = -1;
    const bool paced = running && !want;
    if ((want || paced) && !make_ready_channel(&ready_r, &ready_w))
        YB_LOG(1, "Can't make the %s channel (%s)", want ? "hand-over" : "start", strerror(errno));
    // An entry this process inherited names a descriptor of its own parent's channel: blanked.
    for (const char* name : {kReadyName, kRunningName}) {
        const bool ours = ready_w >= 0 && name == (want ? kReadyName : kRunningName);
        if (ours)
            env.push_back(std::string(name) + "=" + std::to_string(ready_w));
        else if (getenv(name))
            env.push_back(std::string(name) + "=");
    }
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    // The caller's entries (secrets among them) are never logged.
    for (int i = 0; extra_env && extra_env[i]; ++i) envp.push_back(const_cast<char*>(extra_env[i]));
    envp.push_back(nullptr);

    // A missing session leaves /dev/null, not this process's own stream, on the descriptor.
    int devnull = -1;
    if (fd1 < 0 || fd2 < 0) {
        devnull = open("/dev/null", O_RDWR | O_CLOEXEC);
        if (devnull < 0) {
            YB_LOG(1, "Can't open /dev/null (%s)", strerror(errno));
            if (ready_r >= 0) close(ready_r);
            if (ready_w >= 0) close(ready_w);
            undo_handover(h, 2);
            YB_BADEND(1);
            return 0;
        }
    }
    YB_LOG(3, "Attempting to fork process `%s', argline = `%s'", pathname, argline.c_str());
    int handle = -1;
    int pid = yb_process_spawn(pathname, args.data(), fd1 >= 0 ? fd1 : devnull,
                               fd2 >= 0 ? fd2 : devnull, envp.data(), &handle, ready_w);
    if (devnull >= 0) close(devnull);
    // From here the child alone holds its end: the channel closes when the child ends.
    if (ready_w >= 0) close(ready_w);
    if (!pid) {
        YB_LOG(1, "Error forking process `%s'", pathname);
        if (ready_r >= 0) close(ready_r);
        undo_handover(h, 2);
        YB_BADEND(1);
        return 0;
    }
    if (!want) {
        // A plain start: the spawn returned once the child's program was running (a program
        // that cannot be run failed above), so nothing is left to wait for here. The child's
        // end, however soon, is seen through the child list. A paced start leaves its caller
        // the channel and a watch on the child to wait for the child's word (without the
        // channel, for the child's end or the caller's bound).
        if (paced) {
            running->handle = fcntl(handle, F_DUPFD_CLOEXEC, 3);
            running->word = ready_r;
        } else if (ready_r >= 0) {
            close(ready_r);
        }
        insert_child_process(pid, handle);
        YB_LOG(3, "Forked %s, pid: %d", pathname, pid);
        YB_LOG(3, "Process `%s' successfully forked", pathname);
        return pid;
    }
    const int shmids[2] = {h[0].shmid, h[1].shmid};
    watch_blocks(shmids, 2, handle);
    // The parent goes on once the child has taken its sessions, and sees a child that ends
    // before.
    bool ended = await_child(handle, ready_r, want) == ChildState::ended;
    insert_child_process(pid, handle);
    YB_LOG(3, "Forked %s, pid: %d", pathname, pid);
    if (ended && !(block_consumed(shmids[0]) && block_consumed(shmids[1]))) {
        YB_LOG(1, "Process %d ended before taking its session", pid);
        undo_handover(h, 2);
        YB_BADEND(1);
        return 0;
    }
    settle_blocks(shmids, 2);
    for (auto& x : h) {
        if (x.psess && x.psess->pconn)
            x.psess->pconn->options |= YB_CONN_NO_CLOSE | YB_CONN_HANDED_OVER;
    }
    YB_LOG(3, "Process `%s' successfully forked", pathname);
    return pid;
}

}  // namespace

int forkserv2(PSESS psess, PSESS psess2, const char* pathname, char* const argv[], int numargs,
              int uid, int gid) {
    (void)uid;
    (void)gid;
    return spawn_with_sessions(psess, psess2, pathname, argv, numargs, nullptr);
}

int forkserv(PSESS psess, const char* pathname, char* const argv[], int numargs, int uid, int gid) {
    return forkserv2(psess, nullptr, pathname, argv, numargs, uid, gid);
}

int forkserv_env_paced(const char* pathname, char* const argv[], int numargs,
                       const char* const extra_env[], yb_fork_running* running) {
    if (!running) {
        YB_BADEND(1);
        return 0;
    }
    return spawn_with_sessions(nullptr, nullptr, pathname, argv, numargs, extra_env, running);
}

int forkserv_await_running(yb_fork_running* running, int timeout_ms) {
    if (!running) return -1;
    int result = -1;
    if (running->word >= 0 || running->handle >= 0) {
        using Clock = std::chrono::steady_clock;
        const Clock::time_point until =
            Clock::now() + std::chrono::milliseconds(timeout_ms < 0 ? 0 : timeout_ms);
        for (;;) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
            if (left <= 0) break;
            // The child's end shows on its process descriptor, and closes the channel too
            // unless a program it started still holds the channel.
            pollfd p[2] = {{running->word, POLLIN, 0}, {running->handle, POLLIN, 0}};
            int r = poll(p, 2, static_cast<int>(left));
            if (r < 0 && errno == EINTR) continue;
            if (r < 0) {
                YB_LOG(1, "Can't wait for the child's word (%s)", strerror(errno));
                break;
            }
            if (running->word >= 0 && p[0].revents) {
                char c = 0;
                ssize_t n;
                do {
                    n = read(running->word, &c, 1);
                } while (n < 0 && errno == EINTR);
                if (n == 1) {
                    result = 1;
                    break;
                }
                // Closed without a word: the child ended (or gave its end away); its process
                // descriptor tells which.
                close(running->word);
                running->word = -1;
            }
            if (running->handle >= 0 && p[1].revents) {
                result = 0;
                break;
            }
            if (running->word < 0 && running->handle < 0) break;
        }
    }
    if (running->word >= 0) close(running->word);
    if (running->handle >= 0) close(running->handle);
    running->word = running->handle = -1;
    return result;
}

// ---- Child --------------------------------------------------------------------------------------

namespace {

// A local stream socket: never a session's TCP socket, whatever number the entry names.
bool is_local_stream(int fd) {
    int domain = 0, type = 0;
    socklen_t len = sizeof domain;
    if (getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &domain, &len) != 0 || domain != AF_UNIX)
        return false;
    len = sizeof type;
    return getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &len) == 0 && type == SOCK_STREAM;
}

// Tells the parent that the session of sockid is taken: one byte on the local socket of
// PSESS_READY_FD. After the last session handed (no second key waiting) the descriptor is
// closed and the entry removed, so that no program started later finds it.
void announce_taken(int sockid) {
    const char* value = getenv(kReadyName);
    if (!value || !*value) return;
    errno = 0;
    char* end = nullptr;
    long v = strtol(value, &end, 10);
    int fd = -1;
    if (!errno && end != value && !*end && v > 2 && v <= INT_MAX &&
        is_local_stream(static_cast<int>(v))) {
        fd = static_cast<int>(v);
        fcntl(fd, F_SETFD, FD_CLOEXEC);
    } else {
        YB_LOG_AS("yb_session_create_fromsockfd", 1, "Bad %s value", kReadyName);
    }
    const char word = sockid == 1 ? '1' : '2';
    if (fd >= 0) {
        // A parent that no longer listens (it went on at its bound) only costs an EPIPE.
        ssize_t n;
        do {
            n = ybp_net_calls.send(fd, &word, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
        } while (n < 0 && errno == EINTR);
        if (n != 1)
            YB_LOG_AS("yb_session_create_fromsockfd", 3, "Can't tell the parent (%s)",
                      strerror(errno));
    }
    const char* second = getenv(kEnvName[1]);
    if (sockid == 2 || !second || !*second) {
        if (fd >= 0) close(fd);
        unsetenv(kReadyName);
    }
}

}  // namespace

void yb_fork_say_running(void) {
    const char* value = getenv(kRunningName);
    if (!value || !*value) return;
    errno = 0;
    char* end = nullptr;
    long v = strtol(value, &end, 10);
    if (!errno && end != value && !*end && v > 2 && v <= INT_MAX &&
        is_local_stream(static_cast<int>(v))) {
        const int fd = static_cast<int>(v);
        const char word = 'r';
        // A parent that no longer listens (it went on at its bound) only costs an EPIPE.
        ssize_t n;
        do {
            n = ybp_net_calls.send(fd, &word, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
        } while (n < 0 && errno == EINTR);
        if (n != 1) YB_LOG(3, "Can't tell the parent (%s)", strerror(errno));
        close(fd);
    } else {
        YB_LOG(1, "Bad %s value", kRunningName);
    }
    unsetenv(kRunningName);
}

PSESS yb_session_create_fromsockfd(int sockfd, int sockid) {
    YB_LOG(8, "Enterring for sockfd:%d, sockid:%d", sockfd, sockid);
    if (sockfd < 0) {
        YB_LOG(1, "Can't create on NULL fd");
        YB_BADEND(1);
        return nullptr;
    }
    int fd = take_socket(sockfd);
    int key = 0;
    bool opened = false;  // forkserv_shm2psess was tried: it removes the block itself
    PSESS psess = nullptr;
    const char* name = nullptr;
    if (fd < 0) goto fail;
    if (sockid != 1 && sockid != 2) {
        YB_LOG(1, "Bad hand-over number %d", sockid);
        goto fail;
    }
    name = kEnvName[sockid - 1];
    {
        const char* value = getpref(name);
        if (!value || !*value) {
            YB_LOG(1, "Failed to get %s value", name);
            goto fail;
        }
        errno = 0;
        char* end = nullptr;
        long v = strtol(value, &end, 10);
        if (errno || end == value || *end || v <= 0 || v > INT_MAX) {
            YB_LOG(1, "Bad %s value", name);
            goto fail;
        }
        key = static_cast<int>(v);
    }
    YB_LOG(8, "Got shmid:%d", key);
    psess = yb_session_new(nullptr, nullptr, 0, nullptr, nullptr, 0);
    if (!psess) goto fail;
    opened = true;
    if (!forkserv_shm2psess(key, psess)) {
        YB_LOG(1, "Failed to recover psess structure from shared memory block");
        goto fail;
    }
    psess->pconn->sockfd = fd;
    if (!unsetpref(name)) YB_LOG(1, "Warning: Failed to remove pref:%s", name);
    // A program this child starts must not find the key (it names a block of the past).
    unsetenv(name);
    if (psess->pconn->option_nop_ti > 0 && !yb_conn_add_nop_candidate(psess->pconn))
        YB_LOG(3, "Can't keep the connection alive");
    // Everything of the session is in this process now: the parent may release its copies.
    announce_taken(sockid);
    YB_LOG(8, "Normal end: session number %d", psess->sessnum);
    return psess;

fail:
    if (psess) {
        // Nothing of this session was ever sent from here: releasing it sends nothing either.
        if (psess->pconn) psess->pconn->options |= YB_CONN_NO_CLOSE;
        yb_session_free(psess);
        yb_free(psess);
    }
    if (fd >= 0) close(fd);
    // Once opened, the key may already name a newer block of the parent: never touch it.
    if (key && !opened) forkserv_removeshm(key);
    YB_BADEND(1);
    return nullptr;
}
