// Session packets, the session record and the process table of reusable sessions.
#include "yb_sess.h"

#include <cstring>
#include <ctime>
#include <mutex>

#include "yb_log.h"
#include "yb_mem.h"
#include "yb_netio.h"
#include "yb_sess_internal.h"
#include "yb_time.h"
#include "yb_wire_internal.h"

namespace {

const char* const kStatusText[] = {
    "SESS_FREE",      "SESS_CREATED",   "SESS_SYNSENT",    "SESS_SYNRECV",
    "SESS_ESTABLISH", "SESS_SERVSENT",  "SESS_SERVRECV",   "SESS_CONNECTED",
    "SESS_FIN_WAIT",  "SESS_FIN_WAIT2", "SESS_CLOSE_WAIT", "SESS_CLOSE_WAIT2",
    "SESS_CLOSING",   "SESS_CLOSED",    "SESS_USED",       "SESS_BROKEN",
};

// The table and everything about its slots (which record is in a slot, its reservation, and
// the state of records nobody has reserved) is read and changed under this lock. A record's
// own fields are written without it by the one thread that has reserved the record.
std::mutex g_table_mutex;
PSESS g_table[YB_SESSION_TABLE_SIZE];
bool g_table_ready = false;

using yb_wire::get16;
using yb_wire::get32;
using yb_wire::put16;
using yb_wire::put32;

PSESS zeroed_record() {
    auto* p = static_cast<PSESS>(yb_malloc(sizeof(SESS)));
    if (p) memset(p, 0, sizeof(SESS));
    return p;
}

// Sets the table up; the caller holds the lock.
bool table_setup_locked() {
    if (g_table_ready) return true;
    for (int i = 0; i < YB_SESSION_TABLE_SIZE; ++i) {
        if (g_table[i]) continue;
        PSESS p = zeroed_record();
        if (!p) {
            YB_LOG_AS("yb_session_init", 3, "Can't allocate psess: sessnum %d", i);
            return false;
        }
        p->sessnum = i;
        p->status = SESS_FREE;
        p->timer = -1;
        g_table[i] = p;
    }
    g_table_ready = true;
    return true;
}

// Chooses the slot for a new table session: the first free one, else the reclaiming order
// (broken, then closed or established, then the connected one unused for longest). Only
// records nobody has reserved are considered. -1 when none qualifies.
int choose_slot_locked(bool* reclaimed) {
    *reclaimed = false;
    for (int i = 0; i < YB_SESSION_TABLE_SIZE; ++i)
        if (!g_table[i]->reserved && g_table[i]->status == SESS_FREE) return i;
    YB_LOG_AS("_yb_session_allocate", 5,
              "Can't find a free session, trying to reset a used one from the stack");
    *reclaimed = true;
    for (int i = 0; i < YB_SESSION_TABLE_SIZE; ++i)
        if (!g_table[i]->reserved && g_table[i]->status == SESS_BROKEN) return i;
    for (int i = 0; i < YB_SESSION_TABLE_SIZE; ++i) {
        PSESS p = g_table[i];
        if (!p->reserved && (p->status == SESS_CLOSED || p->status == SESS_ESTABLISH)) return i;
    }
    int best = -1;
    for (int i = 0; i < YB_SESSION_TABLE_SIZE; ++i) {
        PSESS p = g_table[i];
        if (p->reserved || p->status != SESS_CONNECTED) continue;
        if (best < 0 || p->lastused_date < g_table[best]->lastused_date) best = i;
    }
    return best;
}

void display_locked_slot(int i) {
    PSESS p = g_table[i];
    if (p->reserved) {
        YB_LOG_AS("yb_session_display", 9, "the session sessnum=%d is in use by a thread", i);
        return;
    }
    yb_session_display(p);
}

}  // namespace

int64_t sess_now(void) {
    return static_cast<int64_t>(time(nullptr));
}

void sess_free_text(char** p) {
    if (*p) {
        yb_free(*p);
        *p = nullptr;
    }
}

PSESS yb_session_new(const char* host, const char* hostip, int port, const char* user,
                     const char* passwd, int options) {
    YB_LOG(8, "Enterring host=%s hostip=%s port=%d user=%s options=%d", host ? host : "null",
           hostip ? hostip : "null", port, user ? user : "unused", options);
    PSESS p = zeroed_record();
    if (!p) {
        YB_BADEND(1);
        return nullptr;
    }
    p->ct_buf_o = static_cast<uint8_t*>(yb_malloc(YB_SESS_BUFSZ));
    p->ct_buf_i = static_cast<uint8_t*>(yb_malloc(YB_SESS_BUFSZ));
    p->user = yb_mem_copy(user ? user : "unused");
    p->passwd = yb_mem_copy(passwd ? passwd : "unused");
    if (host) p->host = yb_mem_copy(host);
    if (hostip) p->hostip = yb_mem_copy(hostip);
    if (!p->ct_buf_o || !p->ct_buf_i || !p->user || !p->passwd || (host && !p->host) ||
        (hostip && !p->hostip)) {
        sess_release_members(p);
        yb_free(p);
        YB_BADEND(1);
        return nullptr;
    }
    p->port = port;
    p->options = options;
    p->hostid = yb_conn_get_local_hostid();
    p->groupid = yb_conn_get_local_groupid();
    p->sessnum = -1;
    p->status = SESS_FREE;
    p->timer = -1;
    p->v_passwd = 0;
    p->created_date = p->lastused_date = sess_now();
    yb_netio_forget(p);
    YB_LOG(8, "Normal end");
    return p;
}

void sess_release_members(PSESS p) {
    // The record's byte stream ends: a value left pending on it must not reach the next
    // session that this thread serves in a record at the same address.
    yb_netio_forget(p);
    sess_free_text(&p->host);
    sess_free_text(&p->hostip);
    sess_free_text(&p->user);
    if (p->passwd) {
        // The password does not linger in freed memory.
        volatile char* c = p->passwd;
        while (*c) *c++ = 0;
    }
    sess_free_text(&p->passwd);
    if (p->ct_buf_o) yb_free(p->ct_buf_o);
    if (p->ct_buf_i) yb_free(p->ct_buf_i);
    if (p->pkt_dflt_h) yb_free(p->pkt_dflt_h);
    p->ct_buf_o = p->ct_buf_i = p->pkt_dflt_h = nullptr;
    p->ct_buf_o_len = p->ct_buf_i_len = p->ct_buf_i_avail = 0;
}

int yb_session_init(void) {
    std::lock_guard<std::mutex> lock(g_table_mutex);
    if (!table_setup_locked()) {
        YB_BADEND(3);
        return 0;
    }
    return 1;
}

PSESS _yb_session_allocate(const char* host, const char* hostip, int port, const char* user,
                           const char* passwd, int options) {
    YB_LOG(8, "Enterring");
    // The new record is made before the lock is taken: 256 KiB of buffers.
    PSESS fresh = yb_session_new(host, hostip, port, user, passwd, options);
    PSESS old = nullptr;
    int slot = -1;
    bool reclaimed = false;
    {
        std::lock_guard<std::mutex> lock(g_table_mutex);
        if (!table_setup_locked()) {
            YB_LOG(3, "Can't initialize sessions");
        } else {
            slot = choose_slot_locked(&reclaimed);
            if (slot < 0) {
                YB_LOG(3, "There is no slot available for a new session");
                int level = yb_log_getlevel();
                if (level > 0 && level < 9) yb_log_setlevel(9);
                for (int i = 0; i < YB_SESSION_TABLE_SIZE; ++i) display_locked_slot(i);
                if (level > 0 && level < 9) yb_log_setlevel(level);
            } else if (fresh) {
                old = g_table[slot];
                fresh->sessnum = slot;
                // Opening starts at once; the reservation keeps the slot out of other hands.
                fresh->reserved = 1;
                g_table[slot] = fresh;
            } else {
                // The slot keeps its record, released below, in SESS_FREE.
                old = g_table[slot];
                old->reserved = 1;
            }
        }
    }
    if (slot < 0) {
        if (fresh) {
            sess_release_members(fresh);
            yb_free(fresh);
        }
        YB_LOG(3, "Can't allocate psess");
        YB_BADEND(3);
        return nullptr;
    }
    if (old) {
        // A reclaimed session that is still open sends nothing to its peer when released.
        if (reclaimed && old->pconn &&
            (old->status == SESS_CLOSED || old->status == SESS_ESTABLISH ||
             old->status == SESS_CONNECTED || old->status == SESS_BROKEN))
            old->pconn->options |= YB_CONN_NO_CLOSE;
        sess_free_record_content(old);
    }
    if (!fresh) {
        {
            std::lock_guard<std::mutex> lock(g_table_mutex);
            old->reserved = 0;
        }
        YB_LOG(3, "Can't allocate psess");
        YB_BADEND(3);
        return nullptr;
    }
    if (old) yb_free(old);
    YB_LOG(7, "Got allocated psess session number %d", slot);
    return fresh;
}

const char* yb_session_get_status(PSESS psess) {
    if (!psess || psess->status < 0 || psess->status > SESS_BROKEN) return "unknown";
    return kStatusText[psess->status];
}

void yb_session_display(PSESS psess) {
    if (!yb_log_wants(9) || !psess) return;
    YB_LOG(9, "the session sessnum=%d", psess->sessnum);
    YB_LOG(9, "\t status=%s", yb_session_get_status(psess));
    YB_LOG(9, "\t host=%s", psess->host ? psess->host : "null");
    YB_LOG(9, "\t hostip=%s", psess->hostip ? psess->hostip : "null");
    YB_LOG(9, "\t service=%s", psess->service ? psess->service : "null");
    char* c = yb_time_time2str(static_cast<time_t>(psess->created_date));
    char* u = yb_time_time2str(static_cast<time_t>(psess->lastused_date));
    YB_LOG(9, "\t created=%s last used=%s", c ? c : "", u ? u : "");
    if (c) yb_free(c);
    if (u) yb_free(u);
    if (psess->pconn) {
        YB_LOG(9, "\t pconn addr = %p", static_cast<void*>(psess->pconn));
        YB_LOG(9, "\t remote hostid=%u", psess->pconn->hostid_r);
        YB_LOG(9, "\t sockfd=%d", psess->pconn->sockfd);
    } else {
        YB_LOG(9, "\t pconn is NULL");
    }
}

void yb_session_all_display(void) {
    if (!yb_log_wants(9)) return;
    std::lock_guard<std::mutex> lock(g_table_mutex);
    if (!g_table_ready) return;
    for (int i = 0; i < YB_SESSION_TABLE_SIZE; ++i) display_locked_slot(i);
}

PSESS yb_session_table_get(int slot) {
    std::lock_guard<std::mutex> lock(g_table_mutex);
    if (!g_table_ready || slot < 0 || slot >= YB_SESSION_TABLE_SIZE) return nullptr;
    return g_table[slot];
}

PSESS yb_session_table_reserve(int slot, int sockfd, int* held) {
    if (held) *held = 0;
    std::lock_guard<std::mutex> lock(g_table_mutex);
    if (!g_table_ready || slot < 0 || slot >= YB_SESSION_TABLE_SIZE) return nullptr;
    PSESS p = g_table[slot];
    if (p->reserved) {
        if (held) *held = 1;
        return nullptr;
    }
    // Nobody writes an unreserved record, so its connection can be looked at under the lock.
    if (sockfd >= 0 && (!p->pconn || p->pconn->sockfd != sockfd)) return nullptr;
    p->reserved = 1;
    return p;
}

int yb_session_reserve(PSESS psess) {
    if (!psess) return 0;
    if (psess->sessnum < 0) return 1;
    std::lock_guard<std::mutex> lock(g_table_mutex);
    if (psess->reserved) return 0;
    psess->reserved = 1;
    return 1;
}

int yb_session_set_idle(PSESS psess) {
    if (!psess) return 0;
    if (psess->sessnum < 0) {
        if (psess->status == SESS_USED) psess->status = SESS_CONNECTED;
        return 1;
    }
    std::lock_guard<std::mutex> lock(g_table_mutex);
    if (psess->status == SESS_USED) psess->status = SESS_CONNECTED;
    psess->reserved = 0;
    return 1;
}

void sess_unreserve(PSESS psess) {
    if (!psess || psess->sessnum < 0) return;
    std::lock_guard<std::mutex> lock(g_table_mutex);
    psess->reserved = 0;
}

PSESS sess_table_find_connected(const char* host, const char* hostip, int port, const char* service,
                                const char* user, const char* passwd, int options) {
    const uint32_t hostid = yb_conn_get_local_hostid();
    const uint32_t groupid = yb_conn_get_local_groupid();
    std::lock_guard<std::mutex> lock(g_table_mutex);
    if (!table_setup_locked()) {
        YB_LOG_AS("yb_session_find_session", 3, "Can't initialize sessions");
        return nullptr;
    }
    for (int i = 0; i < YB_SESSION_TABLE_SIZE; ++i) {
        PSESS p = g_table[i];
        if (p->reserved || p->status != SESS_CONNECTED) continue;
        if (host) {
            if (!p->host || strcmp(host, p->host) != 0) continue;
        } else if (hostip) {
            if (!p->hostip || strcmp(hostip, p->hostip) != 0) continue;
        } else {
            continue;
        }
        // A session that presented no host key (a user's login alone) must not carry a host's
        // transaction, which the peer checks against the host's certificate, nor the reverse.
        if ((options ^ p->options) & YB_CONN_SSL_NO_HOSTKEY) continue;
        if (!service || !p->service || strcmp(service, p->service) != 0) continue;
        if (!user || !p->user || strcmp(user, p->user) != 0) continue;
        if (!passwd || !p->passwd || strcmp(passwd, p->passwd) != 0) continue;
        if (port != p->port) continue;
        if ((options & YB_CONN_SSL) && !(p->options & YB_CONN_SSL)) continue;
        // Each header of a session and of its connection repeats the host and group ids of
        // the time it was opened: after a change of group (or of host) a session of the old
        // ids would speak for them. It stays open for a change back.
        if (p->groupid != groupid || p->hostid != hostid) continue;
        if (p->pconn && (p->pconn->groupid != groupid || p->pconn->hostid != hostid)) continue;
        p->reserved = 1;
        YB_LOG_AS("yb_session_find_session", 7, "Got found a session '%d'", i);
        return p;
    }
    return nullptr;
}

int yb_session_free_all(void) {
    YB_LOG(8, "Enterring");
    PSESS taken[YB_SESSION_TABLE_SIZE] = {};
    {
        std::lock_guard<std::mutex> lock(g_table_mutex);
        if (!g_table_ready) return 1;
        for (int i = 0; i < YB_SESSION_TABLE_SIZE; ++i) {
            taken[i] = g_table[i];
            g_table[i] = nullptr;
        }
        g_table_ready = false;
    }
    for (PSESS p : taken) {
        if (!p) continue;
        if (p->pconn) p->pconn->options |= YB_CONN_NO_CLOSE;
        sess_free_record_content(p);
        yb_free(p);
    }
    YB_LOG(8, "Normal end");
    return 1;
}

uint8_t* session_set_pkt_hb(const SESS_PKT_INFO* info) {
    if (!info) return nullptr;
    auto* h = static_cast<uint8_t*>(yb_malloc(YB_SESS_HDRSZ));
    if (!h) return nullptr;
    memset(h, 0, YB_SESS_HDRSZ);
    put16(h, YB_SESS_MAGIC);
    h[2] = YB_SESS_VERSION;
    h[3] = YB_SESS_HDRSZ;
    put32(h + 12, info->hostid);
    put32(h + 16, info->groupid);
    return h;
}

int session_set_pkt_h(PSESS psess, const SESS_PKT_INFO* info, uint8_t* out) {
    if (!psess || !info || !out) {
        YB_BADEND(1);
        return 0;
    }
    if (!psess->pkt_dflt_h) {
        psess->pkt_dflt_h = session_set_pkt_hb(info);
        if (!psess->pkt_dflt_h) {
            YB_BADEND(1);
            return 0;
        }
    }
    memcpy(out, psess->pkt_dflt_h, YB_SESS_HDRSZ);
    out[4] = info->flag & 0xFC;
    if (info->flag & YB_SESS_PKT_OPTION) out[5] = info->option;
    put16(out + 6, info->crc);
    put32(out + 8, info->blocksz);
    put16(out + 20, info->sessionid);
    if (info->flag & YB_SESS_PKT_OPTION) put32(out + 24, info->option_val);
    return 1;
}

int session_get_pkt_h(const uint8_t* in, SESS_PKT_INFO* info) {
    if (!in || !info) return 0;
    uint16_t magic = get16(in);
    if (magic != YB_SESS_MAGIC) {
        YB_LOG(1, "Got wrong magic got %u instead of %u", magic, YB_SESS_MAGIC);
        YB_FAILLINE();
        return 0;
    }
    info->magic = magic;
    info->version = in[2];
    info->hdrsz = in[3];
    info->flag = in[4] & 0xFC;
    info->option = in[5];
    info->crc = get16(in + 6);
    info->blocksz = get32(in + 8);
    info->hostid = get32(in + 12);
    info->groupid = get32(in + 16);
    info->sessionid = get16(in + 20);
    info->option_val = get32(in + 24);
    return 1;
}

int session_do_CRC16(void) {
    return 1;
}
