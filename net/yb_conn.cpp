// Connection packets and the connection record: start-up of the layer, per-thread state,
// header encoding, host utilities.
#include <sys/ioctl.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <random>

#include "yb_conn.h"
#include "yb_conn_internal.h"
#include "yb_env.h"
#include "yb_log.h"
#include "yb_mem.h"
#include "yb_thread.h"
#include "yb_time.h"
#include "yb_wire_internal.h"
#include "yb_xerror.h"
#include "ybp_net.h"

namespace {

// Indexed directly by yb_conn.status, so the order must follow the CONN_* values 1 to 12. Entry 0
// is what a fresh, zeroed record shows before an open sets its state.
const char* const conn_status[] = {
    "NOT DEFINED",    "CONN_CREATED",  "CONN_LISTEN",    "CONN_SYNSENT",    "CONN_SYNRECV",
    "CONN_CONNECTED", "CONN_FIN_WAIT", "CONN_FIN_WAIT2", "CONN_CLOSE_WAIT", "CONN_CLOSE_WAIT2",
    "CONN_CLOSING",   "CONN_CLOSED",   "CONN_BROKEN",
};

// Process-wide part of the layer, made once by the first thread that touches it.
std::once_flag g_process_once;
YB_MUTEX g_connlock = nullptr;  // "MUTEX-CONN"
// The two ids are atomic because yb_conn_new and the getters read them without MUTEX-CONN; the
// setters hold the mutex.
std::atomic<uint32_t> g_local_hostid{0};
std::atomic<uint32_t> g_local_groupid{0};
// Separate from g_yb_conn_init_done, so that init_conn still stores its ids when yb_conn_init has
// already run by itself.
bool g_local_init_conn = false;    // under MUTEX-CONN
bool g_yb_conn_init_done = false;  // under MUTEX-CONN
std::atomic<int> g_bind_range{10};

// Host texts, computed once (normally inside yb_conn_init at start-up).
std::once_flag g_hostname_once;
char g_hostname[1024];
bool g_hostname_ok = false;
std::once_flag g_ipaddr_once;
char g_ipaddr[64];
bool g_ipaddr_ok = false;
std::mutex g_mac_mutex;
char g_macaddr[64];
bool g_mac_ok = false;

// Owned by the thread, so the state is freed at thread exit even if yb_conn_thread_close was not
// called.
thread_local std::unique_ptr<GV_CONN> t_gv;

// Must run before anything locks MUTEX-CONN or stores a local id: its one run creates the mutex
// and zeroes both ids, so running it after a store would wipe that id.
void process_init() {
    std::call_once(g_process_once, [] {
        g_local_hostid = 0;
        g_local_groupid = 0;
        if (!yb_mutex_init(&g_connlock, "MUTEX-CONN") || !g_connlock) {
            YB_LOG_AS("yb_conn_gv_key_create", 1, "Failed to initialize mutex");
        }
    });
}

// Holds MUTEX-CONN for a scope, early returns included. process_init must have run first, since
// the guard uses g_connlock as it finds it.
struct ConnLockGuard {
    ConnLockGuard() { yb_mutex_lock(g_connlock); }
    ~ConnLockGuard() { yb_mutex_unlock(g_connlock); }
};

using yb_wire::get16;
using yb_wire::get32;
using yb_wire::put16;
using yb_wire::put32;

// Wire offsets of the header fields.
enum {
    // Both directions of the header code use these offsets, and the peer relies on them. The last
    // field starts at 32 and takes 4 bytes, which gives the 36 of YB_CONN_HDRSZ.
    OFF_MAGIC = 0,
    OFF_VERSION = 2,
    OFF_HDRSZ = 3,
    OFF_SEQ = 4,
    OFF_ACK = 8,
    OFF_FLAG = 12,
    OFF_OPTION = 13,
    OFF_CRC = 14,
    OFF_WNDSZ = 16,
    OFF_BLOCKSZ = 20,
    OFF_HOSTID = 24,
    OFF_GROUPID = 28,
    OFF_OPTVAL = 32,
};

// The first sequence number of a connection: unpredictable, so that a stranger cannot
// guess the numbers of a connection it does not see.
uint32_t random_seq() {
    thread_local std::mt19937 gen{std::random_device{}()};
    return static_cast<uint32_t>(gen());
}

}  // namespace

// ---- Shared helpers ----------------------------------------------------------------------

YB_MUTEX conn_mutex(void) {
    // Runs the set-up first, so a caller gets the created mutex even when this is the process's
    // first call into the layer.
    process_init();
    return g_connlock;
}

// The line comes from the caller, so that the error entry carries the place where the close was
// noticed and not this helper.
void conn_push_closed(int line) {
    xerror_set_error(YB_CODE_CONNECTION_CLOSED, YB_CODE_CONNECTION_CLOSED, line);
    xerror_display_default();
}

void conn_set_errno(int err) {
    gv_xerror* gv = yb_xerror_gv();
    if (gv) gv->yb_errno = err;
}

int conn_bind_range(void) {
    return g_bind_range.load();
}

// The same clock as read_by_ms, so deadlines computed from it can be compared directly.
uint64_t conn_now_ms(void) {
    return yb_time_tickcount();
}

// Reduces a flag byte to its one main kind by dropping the ACK and PUSH modifiers: SYNACK 0x84
// gives SYN 0x80 and DATAACK 0x0C gives DATA 0x08. ACK or PUSH alone is its own kind. Both
// together (0x06) leave nothing, and two main bits such as 0xC0 match no case, so both give -1.
int conn_pkt_kind(int flag) {
    if (flag == YB_CONN_PKT_ACK || flag == YB_CONN_PKT_PUSH) return flag;
    int k = flag & ~(YB_CONN_PKT_ACK | YB_CONN_PKT_PUSH) & 0xFF;
    switch (k) {
        case YB_CONN_PKT_DATA:
        case YB_CONN_PKT_NOP:
        case YB_CONN_PKT_OPTION:
        case YB_CONN_PKT_CLOSE:
        case YB_CONN_PKT_SYN:
            return k;
        default:
            return -1;
    }
}

ConnTimerScope::ConnTimerScope(PCONN pconn, int min_seconds)
    : pconn_(pconn), saved_(pconn->timer), start_ms_(conn_now_ms()) {
    // Raises the limit for the life of the scope but never lowers it. A record without a limit
    // (-1) is below the minimum too, so it gets one for this time.
    if (pconn_->timer < min_seconds) pconn_->timer = min_seconds;
}

ConnTimerScope::~ConnTimerScope() {
    // A negative saved value means no limit, so no time is deducted from it; it is put back as it
    // was.
    if (saved_ < 0) {
        pconn_->timer = saved_;
        return;
    }
    // Time spent in the scope counts against the saved limit, in whole seconds rounded down. With
    // 30 saved and 4.9 s spent, 26 remain; with 3 saved and 5 s spent the result stops at 0,
    // because a negative number would mean no limit.
    int64_t spent = static_cast<int64_t>((conn_now_ms() - start_ms_) / 1000);
    pconn_->timer = saved_ - spent > 0 ? static_cast<int>(saved_ - spent) : 0;
}

// ---- Start-up and per-thread state -------------------------------------------------------

int yb_conn_thread_init(void) {
    YB_LOG(8, "Entering");
    process_init();
    // nothrow makes a failed allocation leave the pointer null, which the next test turns into a 0
    // result. A second call on the same thread keeps the existing state.
    if (!t_gv) t_gv.reset(new (std::nothrow) GV_CONN{});
    if (!t_gv) {
        YB_BADEND(1);
        return 0;
    }
    YB_LOG(8, "Normal end");
    return 1;
}

// Creates the calling thread's state at first use, so threads need no explicit start. Null only
// when that allocation failed.
GV_CONN* yb_conn_gv(void) {
    if (!t_gv) yb_conn_thread_init();
    return t_gv.get();
}

int yb_conn_thread_close(void) {
    YB_LOG(8, "Entering");
    if (!yb_conn_gv()) {
        YB_BADEND(1);
        return 0;
    }
    t_gv.reset();
    YB_LOG(8, "Normal end");
    return 1;
}

int init_conn(uint32_t hostid, uint32_t groupid) {
    YB_LOG(8, "Entering");
    process_init();
    ConnLockGuard lock;
    // Only the first call counts: later ones return 1 too but leave the ids alone, and changing
    // them then takes the yb_conn_set_ functions.
    if (!g_local_init_conn) {
        g_local_init_conn = true;
        // Takes MUTEX-CONN again on this thread while it is already held, so the mutex must be one
        // that its owner can lock twice.
        yb_conn_init();
        g_local_hostid = hostid;
        g_local_groupid = groupid;
    }
    YB_LOG(8, "Normal end");
    return 1;
}

void yb_conn_init(void) {
    YB_LOG(8, "Entering");
    // Needed before the guard: it makes this thread's state, and that path runs process_init,
    // which creates the mutex. If the state already exists, process_init has run.
    yb_conn_gv();
    ConnLockGuard lock;
    if (g_yb_conn_init_done) {
        YB_LOG(8, "Normal end");
        return;
    }
    // The socket library needs no start on this platform; a peer that closes while we write
    // must not kill the process, which every send avoids with MSG_NOSIGNAL.
    YB_LOG(3, "Windows socket initialised");
    const char* range = getpref("BIND_RANGE");
    // Without the preference the range stays at 10; text that does not start with a number gives
    // 0.
    if (range) g_bind_range = atoi(range);
    // Fetching both texts here fills their caches at start-up. A failure is only logged, since the
    // layer works without them.
    if (!yb_conn_gethostname()) YB_LOG(8, "Can't get localhostname");
    if (!yb_conn_getmacaddr()) YB_LOG(8, "Can't get macaddr");
    g_yb_conn_init_done = true;
    YB_LOG(8, "Normal end");
}

int yb_conn_set_hostid(uint32_t hostid) {
    YB_LOG(8, "Entering");
    // Comes before the store because a first process_init after it would reset the id to 0.
    process_init();
    ConnLockGuard lock;
    g_local_hostid = hostid;
    YB_LOG(8, "Normal end");
    return 1;
}

int yb_conn_set_groupid(uint32_t groupid) {
    YB_LOG(8, "Entering");
    process_init();
    ConnLockGuard lock;
    g_local_groupid = groupid;
    YB_LOG(8, "Normal end");
    return 1;
}

uint32_t yb_conn_get_local_hostid(void) {
    return g_local_hostid.load();
}
uint32_t yb_conn_get_local_groupid(void) {
    return g_local_groupid.load();
}

// ---- Records -----------------------------------------------------------------------------

PCONN yb_conn_new(void) {
    YB_LOG(8, "Entering");
    process_init();
    PCONN c = static_cast<PCONN>(yb_malloc(sizeof(CONN)));
    if (!c) {
        YB_LOG(1, "Can't allocate pconn");
        YB_BADEND(1);
        return nullptr;
    }
    memset(c, 0, sizeof *c);
    // Zero is a valid descriptor, so the memset alone would make the record look as if it owned a
    // socket.
    c->sockfd = -1;
    c->ct_buf_o = static_cast<uint8_t*>(yb_malloc(YB_CONN_BUFSZ));
    c->ct_buf_i = static_cast<uint8_t*>(yb_malloc(YB_CONN_BUFSZ));
    c->wlock = new (std::nothrow) yb_conn_lock;
    // The three allocations are tested together, so any mix of them may have succeeded and each is
    // released by itself. The lock was made with new and needs delete, while the buffers and the
    // record go back through yb_free.
    if (!c->ct_buf_o || !c->ct_buf_i || !c->wlock) {
        YB_LOG(1, "Can't allocate pconn");
        if (c->ct_buf_o) yb_free(c->ct_buf_o);
        if (c->ct_buf_i) yb_free(c->ct_buf_i);
        delete c->wlock;
        yb_free(c);
        YB_BADEND(1);
        return nullptr;
    }
    c->hostid = g_local_hostid.load();
    c->groupid = g_local_groupid.load();
    c->v_cert = 0;
    c->timer = -1;
    c->seq_num = random_seq();
    c->last_ack = 0;
    YB_LOG(8, "Normal end");
    return c;
}

const char* yb_conn_get_status(PCONN pconn) {
    if (!pconn) return "Error";
    // CONN_BROKEN (12) is the last entry of the table; this test keeps a higher value from reading
    // past its end.
    if (pconn->status > CONN_BROKEN) return "Error";
    return conn_status[pconn->status];
}

char* yb_conn_strerror(int err) {
    // Error texts come from strerror at the call sites; this one only records the number.
    YB_LOG(1, "Not yet implmented on windows error code: %d", err);
    return nullptr;
}

const char* yb_conn_gethostname(void) {
    YB_LOG(8, "Entering");
    // Runs once whatever the outcome: a failed lookup is remembered and later calls return null
    // without trying again. The text is a static buffer that callers must not free.
    std::call_once(g_hostname_once, [] {
        memset(g_hostname, 0, sizeof g_hostname);
        if (ybp_net_hostname(g_hostname, sizeof g_hostname)) {
            g_hostname_ok = true;
        } else {
            YB_LOG(3, "Trouble in gethostname function");
        }
    });
    if (!g_hostname_ok) return nullptr;
    YB_LOG(8, "gethostname returned: %s", g_hostname);
    YB_LOG(8, "Normal end ('%s')", g_hostname);
    return g_hostname;
}

const char* yb_conn_getipaddr(void) {
    YB_LOG(8, "Entering");
    std::call_once(g_ipaddr_once, [] {
        memset(g_ipaddr, 0, sizeof g_ipaddr);
        // May be called inside this call_once because the host name has its own once flag; sharing
        // one flag would deadlock.
        const char* name = yb_conn_gethostname();
        g_ipaddr_ok = name && ybp_net_resolve_ipv4(name, g_ipaddr, sizeof g_ipaddr);
        if (!g_ipaddr_ok) g_ipaddr[0] = '\0';
    });
    if (!g_ipaddr_ok) {
        YB_BADEND(3);
        return nullptr;
    }
    YB_LOG(8, "Normal end ('%s')", g_ipaddr);
    return g_ipaddr;
}

// Tries the preference, then the route, then the host name, and falls back to a loopback address
// at the end. Returns 0 with no address written when none fits.
int yb_conn_own_ipaddr(const char* toward, char* buf, size_t len) {
    // A dotted IPv4 address takes up to 15 characters plus the NUL.
    if (!buf || len < 16) return 0;
    const char* pref = getpref("LOCAL_IP_ADDRESS");
    if (pref && *pref) {
        // A preference too long for buf fails the call; it is neither cut short nor replaced by a
        // detected address.
        if (strlen(pref) >= len) return 0;
        snprintf(buf, len, "%s", pref);
        return 1;
    }
    // A default /etc/hosts resolves the host name to 127.0.1.1, which every machine of a home
    // would announce: the interface that reaches the server is what a peer can reach.
    char routed[64] = "";
    if (toward && ybp_net_route_ipv4(toward, routed, sizeof routed) &&
        !ybp_net_is_loopback(routed)) {
        snprintf(buf, len, "%s", routed);
        return 1;
    }
    const char* named = yb_conn_getipaddr();
    if (named && !ybp_net_is_loopback(named) && strlen(named) < len) {
        snprintf(buf, len, "%s", named);
        return 1;
    }
    const char* last = routed[0] ? routed : named;
    if (!last || !*last || strlen(last) >= len) return 0;
    snprintf(buf, len, "%s", last);
    return 1;
}

const char* yb_conn_getmacaddr(void) {
    YB_LOG(8, "Entering");
    std::lock_guard<std::mutex> lock(g_mac_mutex);
    // Unlike the host name, a failed lookup is tried again at the next call, as the flag is set
    // only on success. After that the buffer is not rewritten, so the returned pointer can be read
    // without the mutex.
    if (g_mac_ok) return g_macaddr;
    unsigned char addr[16];
    size_t n = 0;
    if (!ybp_net_first_mac(addr, sizeof addr, &n)) {
        YB_BADEND(8);
        return nullptr;
    }
    memset(g_macaddr, 0, sizeof g_macaddr);
    size_t pos = 0;
    // Each round writes at most a dash, two digits and the NUL, and the bound keeps those 4 bytes
    // free. Six address bytes give 17 characters, and the full 16 would give 47.
    for (size_t i = 0; i < n && pos + 3 < sizeof g_macaddr; ++i) {
        pos += static_cast<size_t>(snprintf(g_macaddr + pos, sizeof g_macaddr - pos,
                                            i ? "-%02hx" : "%02hx",
                                            static_cast<unsigned short>(addr[i])));
    }
    g_mac_ok = true;
    YB_LOG(7, "Address MAC: `%s`", g_macaddr);
    return g_macaddr;
}

int yb_conn_nonblock_sock(int sockfd) {
    int on = 1;
    if (ioctl(sockfd, FIONBIO, &on) != 0) {
        YB_LOG(3, "Error setting O_NONBLOCK flag for socket %d, perror=%s", sockfd,
               strerror(errno));
        return 0;
    }
    return 1;
}

void yb_conn_set_deadline(PCONN pconn, int seconds) {
    if (!pconn) return;
    // Makes the deadline a fixed one: with the idle value left in place, conn_note_progress would
    // keep moving it on.
    pconn->read_idle_ms = 0;
    pconn->read_by_ms = seconds > 0 ? conn_now_ms() + static_cast<uint64_t>(seconds) * 1000 : 0;
}

void yb_conn_set_wait_bound(PCONN pconn, int seconds) {
    if (!pconn) return;
    // Must come first, because it clears read_idle_ms, which the next line sets.
    yb_conn_set_deadline(pconn, seconds);
    // The cap of one day keeps the product at 86,400,000, well within 32 bits. It applies from the
    // first progress on; the initial deadline uses the seconds as given.
    if (seconds > 0) pconn->read_idle_ms = static_cast<uint32_t>(std::min(seconds, 86400)) * 1000u;
}

void conn_note_progress(PCONN pconn) {
    // Does nothing for a fixed deadline, where read_idle_ms is 0, so traffic cannot prolong it.
    if (pconn && pconn->read_idle_ms) pconn->read_by_ms = conn_now_ms() + pconn->read_idle_ms;
}

// ---- Header ------------------------------------------------------------------------------

uint8_t* conn_set_pkt_hb(CONN_PKT_INFO* info) {
    if (!info) return nullptr;
    uint8_t* h = static_cast<uint8_t*>(yb_malloc(YB_CONN_HDRSZ));
    if (!h) return nullptr;
    memset(h, 0, YB_CONN_HDRSZ);
    put16(h + OFF_MAGIC, YB_CONN_MAGIC);
    h[OFF_VERSION] = YB_CONN_VERSION;
    h[OFF_HDRSZ] = YB_CONN_HDRSZ;
    put32(h + OFF_HOSTID, info->hostid);
    put32(h + OFF_GROUPID, info->groupid);
    return h;
}

int conn_set_pkt_h(PCONN pconn, CONN_PKT_INFO* info, uint8_t* out) {
    if (!pconn || !info || !out) return 0;
    // The peer freezes our host and group ids at the first packet: every later header repeats
    // the ids of the first one, even after the process-wide ids changed.
    if (!pconn->pkt_dflt_h) {
        pconn->pkt_dflt_h = conn_set_pkt_hb(info);
        if (!pconn->pkt_dflt_h) return 0;
    }
    // Copying the whole template first also zeroes the option fields, so a packet without the
    // OPTION bit carries none. out must hold 36 bytes.
    memcpy(out, pconn->pkt_dflt_h, YB_CONN_HDRSZ);
    put32(out + OFF_SEQ, info->seq_num);
    put32(out + OFF_ACK, info->ack_num);
    // The lowest bit belongs to no packet kind and is cleared here and on receipt; left set, it
    // would make conn_pkt_kind answer -1.
    out[OFF_FLAG] = info->flag & 0xFE;
    if (info->flag & YB_CONN_PKT_OPTION) {
        out[OFF_OPTION] = info->option;
        put32(out + OFF_OPTVAL, info->option_val);
    }
    put16(out + OFF_CRC, info->crc);
    put32(out + OFF_WNDSZ, info->wndsz);
    put32(out + OFF_BLOCKSZ, info->blocksz);
    // At log level 8 the finished bytes are decoded again, so the log shows what was written to
    // out and not what info held.
    if (yb_log_wants(8)) {
        CONN_PKT_INFO check;
        conn_get_pkt_h(out, &check);
        conn_display_pktinfo(&check);
    }
    return 1;
}

// Reads 36 bytes from in. Only the magic decides the result; the other fields are passed on as
// received.
int conn_get_pkt_h(const uint8_t* in, CONN_PKT_INFO* info) {
    if (!in || !info) return 0;
    info->magic = get16(in + OFF_MAGIC);
    if (info->magic != YB_CONN_MAGIC) {
        YB_LOG(1, "Got wrong magic got %u instead of %u", info->magic, 32847u);
    }
    info->version = in[OFF_VERSION];
    info->hdrsz = in[OFF_HDRSZ];
    info->seq_num = get32(in + OFF_SEQ);
    info->ack_num = get32(in + OFF_ACK);
    info->flag = in[OFF_FLAG] & 0xFE;
    info->option = in[OFF_OPTION];
    info->crc = get16(in + OFF_CRC);
    info->wndsz = get32(in + OFF_WNDSZ);
    info->blocksz = get32(in + OFF_BLOCKSZ);
    info->hostid = get32(in + OFF_HOSTID);
    info->groupid = get32(in + OFF_GROUPID);
    info->option_val = get32(in + OFF_OPTVAL);
    // Tested after all fields are decoded so that the rejected header can be logged in full. info
    // is filled even when 0 is returned.
    if (info->magic != YB_CONN_MAGIC) {
        YB_LOG(1, "Got wrong magic got %u instead of %u", info->magic, 32847u);
        conn_display_pktinfo(info);
        return 0;
    }
    return 1;
}

int conn_do_CRC16(const uint8_t*, int) {
    return 1;
}

void conn_display_pktinfo(const CONN_PKT_INFO* info) {
    if (!info || !yb_log_wants(8)) return;
    YB_LOG(8, "magic=%u, version=%u, hdrsz=%u", info->magic, info->version, info->hdrsz);
    YB_LOG(8, "seq_num=%u, ack_num=%u", info->seq_num, info->ack_num);
    YB_LOG(8, "flag=%u, option=%u, crc=%u", info->flag, info->option, info->crc);
    YB_LOG(8, "hostid=%u, groupid=%u", info->hostid, info->groupid);
    YB_LOG(8, "wndsz=%u, blocksz=%u, option_val=%u", info->wndsz, info->blocksz, info->option_val);
}

// Works on the undecoded header and reads its first 32 bytes, up to the end of the group id.
void conn_display_pkth(const uint8_t* raw) {
    if (!raw || !yb_log_wants(8)) return;
    YB_LOG(8, "magic=%hu", get16(raw + OFF_MAGIC));
    YB_LOG(8, "version=%hu", static_cast<unsigned short>(raw[OFF_VERSION]));
    YB_LOG(8, "header_size=%hu", static_cast<unsigned short>(raw[OFF_HDRSZ]));
    YB_LOG(8, "hostid=%u", get32(raw + OFF_HOSTID));
    YB_LOG(8, "groupid=%u", get32(raw + OFF_GROUPID));
}

void sock_close(int) {
    YB_LOG(8, "Got SIGPIPE");
    // Marks only the thread on which the handler runs, since the flag is per-thread state.
    yb_conn_gv()->socket_closed = 1;
}
