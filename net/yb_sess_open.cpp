// Session packet exchange, opening and closing handshakes, release, and services.
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "yb_log.h"
#include "yb_log_repeat.h"
#include "yb_mem.h"
#include "yb_sess.h"
#include "yb_sess_internal.h"
#include "yb_time.h"

namespace {

// Kind of a flag byte: exactly ACK, or the byte without its ACK bit naming one kind (the ACK
// bit kept, so SYN-ACK, SERV-ACK and CLOSE-ACK stay apart). -1: no valid kind.
int packet_kind(int flag) {
    // Tested before the mask below, because taking the ACK bit from a bare ACK leaves 0 and the
    // ACK itself would be lost.
    if (flag == YB_SESS_PKT_ACK) return YB_SESS_PKT_ACK;
    switch (flag & ~YB_SESS_PKT_ACK) {
        case YB_SESS_PKT_DATA:
            // An ACK bit riding on DATA or OPTION is dropped here, so both forms give the same
            // kind, while the flag in the header still shows the bit.
            return YB_SESS_PKT_DATA;
        case YB_SESS_PKT_OPTION:
            return YB_SESS_PKT_OPTION;
        case YB_SESS_PKT_SERV:
        case YB_SESS_PKT_CLOSE:
        case YB_SESS_PKT_SYN:
            // The ACK bit survives: SERV with ACK comes out as SERV-ACK, a kind of its own for
            // kind_name and the closing loop.
            return flag & 0xFF;
        default:
            return -1;
    }
}

const char* kind_name(int kind) {
    switch (kind) {
        case YB_SESS_PKT_SYN:
            return "SYN";
        case YB_SESS_PKT_SYNACK:
            return "SYN-ACK";
        case YB_SESS_PKT_ACK:
            return "ACK";
        case YB_SESS_PKT_DATA:
            return "DATA";
        case YB_SESS_PKT_SERV:
            return "SERV";
        case YB_SESS_PKT_SERVACK:
            return "SERV-ACK";
        case YB_SESS_PKT_CLOSE:
            return "CLOSE";
        case YB_SESS_PKT_CLOSEACK:
            return "CLOSE-ACK";
        case YB_SESS_PKT_OPTION:
            return "OPTION";
        default:
            return "unknown";
    }
}

// The session's transport failed: the connection is closed and released, the session broken.
void sess_break(PSESS psess, const char* fn, const char* msg) {
    YB_LOG_AS(fn, 3, "%s", msg);
    psess->status = SESS_BROKEN;
    // The pointer is cleared after the release, so a later yb_session_free finds no connection and
    // does not close or free it twice. The record itself stays with its owner.
    if (psess->pconn) {
        yb_conn_close(psess->pconn);
        yb_conn_free(psess->pconn);
        psess->pconn = nullptr;
    }
}

// Releases a session whose opening failed; a record outside the table is freed too.
void discard_failed(PSESS psess) {
    if (!psess) return;
    // Read before yb_session_free, which gives up the table slot: after that call another thread
    // may already be using the record, so sessnum can no longer be consulted.
    bool in_table = psess->sessnum >= 0;
    yb_session_free(psess);
    if (!in_table) yb_free(psess);
}

uint16_t max16(uint16_t a, uint16_t b) {
    return a > b ? a : b;
}

// Active handshake on a record that holds its connection: SYN, then SYN-ACK (or the
// simultaneous variant). The session ends in SESS_ESTABLISH, else SESS_BROKEN.
bool active_handshake(PSESS psess) {
    // Both ends must finish with the same session id. With an opening id of 100, the passive side
    // answers 101, this side moves to 102 and sends it in the ACK, and the passive side adopts
    // 102. The id is not checked by yb_session_recv_pkt until the status is SESS_ESTABLISH, which
    // lets it change on the way.
    SESS_PKT_INFO info{};
    psess->status = SESS_CREATED;
    // The first id comes from the clock and lies between 0 and 65534. The later additions are cast
    // back to 16 bits, so 65535 + 1 wraps to 0.
    psess->sessionid = static_cast<uint16_t>(sess_now() % 65535);
    if (!yb_session_send_pkt(psess, YB_SESS_PKT_SYN, nullptr, 0)) goto fail;
    psess->status = SESS_SYNSENT;
    // A CLOSE arriving during the handshake is refused by yb_session_close_passive because the
    // session is still opening, so the receive fails and the handshake ends in SESS_BROKEN.
    if (!yb_session_recv_pkt(psess, &info, 1)) goto fail;
    if ((info.flag & YB_SESS_PKT_SYN) && (info.flag & YB_SESS_PKT_ACK)) {
        psess->sessionid = static_cast<uint16_t>(info.sessionid + 1);
        if (!yb_session_send_pkt(psess, YB_SESS_PKT_ACK, nullptr, 0)) goto fail;
    } else if (info.flag == YB_SESS_PKT_SYN) {
        YB_LOG_AS("yb_session_open_active", 7, "Got a SYN packet, simultaneous connection");
        // Both ends sent a SYN, so neither id has precedence: taking the larger plus one gives the
        // same result on both sides. With 10 and 20, both go to 21 for the SYN-ACK, then both to
        // 22 for the ACK.
        psess->sessionid = static_cast<uint16_t>(max16(psess->sessionid, info.sessionid) + 1);
        if (!yb_session_send_pkt(psess, YB_SESS_PKT_SYNACK, nullptr, 0)) goto fail;
        psess->status = SESS_SYNRECV;
        if (!yb_session_recv_pkt(psess, &info, 1)) goto fail;
        if (!((info.flag & YB_SESS_PKT_SYN) && (info.flag & YB_SESS_PKT_ACK))) {
            YB_LOG_AS("yb_session_open_active", 3, "Failed to get an SYN-ACK packet");
            goto fail;
        }
        psess->sessionid = static_cast<uint16_t>(max16(psess->sessionid, info.sessionid) + 1);
        if (!yb_session_send_pkt(psess, YB_SESS_PKT_ACK, nullptr, 0)) goto fail;
        if (!yb_session_recv_pkt(psess, &info, 1)) goto fail;
        if (info.flag != YB_SESS_PKT_ACK) {
            YB_LOG_AS("yb_session_open_active", 3, "Failed to get an ACK packet");
            goto fail;
        }
        // The ids have already met by now, so the larger is taken without adding one; the 22 of
        // the example stays 22.
        psess->sessionid = max16(psess->sessionid, info.sessionid);
    } else {
        YB_LOG_AS("yb_session_open_active", 3, "Failed to get an SYN-ACK packet");
        goto fail;
    }
    psess->status = SESS_ESTABLISH;
    return true;
fail:
    // The record and its connection are left for the caller to release through discard_failed.
    // SESS_BROKEN makes that release skip the closing exchange.
    psess->status = SESS_BROKEN;
    return false;
}

// Sets the session's and the connection's closing budget: max(timer, YB_WAIT_SESS_CLOSE) seconds.
struct CloseBudget {
    PSESS psess;
    // The caller's timer before it is raised; the destructor works from it.
    int noted;
    uint64_t start;
    // Built at the top of both closing functions, so that each return path runs the destructor.
    // psess must outlive this object, which holds in those functions because they do not free the
    // record.
    explicit CloseBudget(PSESS p) : psess(p), noted(p->timer), start(yb_time_tickcount()) {
        int budget = std::max<int>(p->timer, YB_WAIT_SESS_CLOSE);
        p->timer = budget;
        if (p->pconn) p->pconn->timer = budget;
    }
    ~CloseBudget() {
        // Looked up again rather than remembered, since a failed transfer during the close may
        // have released the connection through sess_break.
        if (psess->pconn) psess->pconn->timer = 0;
        // A negative timer is put back unchanged, without subtracting the time spent.
        if (noted < 0) {
            psess->timer = noted;
        } else {
            // Whole seconds spent closing are taken off the caller's timer, with 0 as the floor. A
            // timer of 30 and a close lasting 12700 ms leave 30 - 12 = 18; a timer of 5 and a
            // close of 8 seconds leave 0.
            int64_t spent = static_cast<int64_t>((yb_time_tickcount() - start) / 1000);
            psess->timer = static_cast<int>(std::max<int64_t>(0, noted - spent));
        }
    }
};

}  // namespace

// ---- Packet exchange ---------------------------------------------------------------------

namespace {
// Moves length bytes over the session's connection, step(done) transferring what is left from
// offset done and returning its count (<= 0 on failure). A length below 1 or a failed step
// breaks the session, a missing connection marks it broken; each failure is traced under
// caller, with fail_msg (and len_msg for the length).
template <typename Step>
bool transfer_all(PSESS psess, int length, const char* caller, const char* len_msg,
                  const char* fail_msg, Step step) {
    if (length <= 0) {
        sess_break(psess, caller, len_msg);
        YB_LOG_AS(caller, 3, "%s", fail_msg);
        YB_BADEND_AS(caller, 3);
        return false;
    }
    // There is nothing to close or free here, so the status is set directly instead of going
    // through sess_break.
    if (!psess->pconn) {
        YB_LOG_AS(caller, 3, "%s", fail_msg);
        psess->status = SESS_BROKEN;
        YB_BADEND_AS(caller, 3);
        return false;
    }
    // Partial transfers are expected. For a length of 10, steps returning 4 and then 6 are called
    // with offsets 0 and 4, and the loop ends at 10.
    for (int done = 0; done < length;) {
        int n = step(done);
        // Zero counts as a failure as well; otherwise a step that makes no progress would keep
        // this loop running for ever.
        if (n <= 0) {
            sess_break(psess, caller, fail_msg);
            YB_BADEND_AS(caller, 3);
            return false;
        }
        done += n;
    }
    return true;
}
}  // namespace

// Returns the full length or 0, not a partial count. After a failure on the connection the session
// is SESS_BROKEN and pconn is null, so callers must not use a connection pointer kept from before
// the call.
int session_really_write(PSESS psess, const uint8_t* bytes, int length) {
    if (!psess || !bytes) return 0;
    static const char kFail[] = "Can't write on CONN";
    if (!transfer_all(psess, length, __func__, "Got null buflen to write", kFail, [&](int done) {
            return yb_conn_write(psess->pconn, bytes + done, length - done);
        }))
        return 0;
    // The flush comes once the last byte has been handed over, and its failure breaks the session
    // just like a failed write: the peer may have received part of the packet.
    if (!yb_conn_write_flush(psess->pconn)) {
        sess_break(psess, __func__, kFail);
        YB_BADEND(3);
        return 0;
    }
    return length;
}

// Blocks of bytes are read in full or the call returns 0. A length below 1 breaks the session too,
// so a caller with nothing to read must not call this.
int session_really_read(PSESS psess, uint8_t* buf, int length) {
    if (!psess || !buf) return 0;
    if (!transfer_all(psess, length, __func__, "Got null buflen to read",
                      "Can't read from CONN = > BROKEN", [&](int done) {
                          return yb_conn_read(psess->pconn, buf + done, length - done,
                                              length - done);
                      }))
        return 0;
    return length;
}

// Header and payload are put in one buffer and go out through a single session_really_write.
// Returns 1 or 0; an invalid flag is refused before anything is written and leaves the session as
// it was.
int yb_session_send_pkt(PSESS psess, int flag, const void* payload, int length) {
    if (!psess) {
        YB_BADEND(1);
        return 0;
    }
    int kind = packet_kind(flag);
    if (kind < 0) {
        YB_LOG(1, "Invalid packet flag %d", flag);
        YB_BADEND(1);
        return 0;
    }
    YB_LOG(8, "Sending %s pkt", kind_name(kind));
    bool carries =
        kind == YB_SESS_PKT_DATA || kind == YB_SESS_PKT_SERV || kind == YB_SESS_PKT_SERVACK;
    // Kinds that carry no payload go out as a bare header whatever the caller passed, and so does
    // a carrying kind with a negative length or a null payload.
    if (!carries || length < 0 || (length > 0 && !payload)) length = 0;
    std::vector<uint8_t> pkt(static_cast<size_t>(YB_SESS_HDRSZ) + static_cast<size_t>(length));
    SESS_PKT_INFO info{};
    // The header gets the caller's flag, not the kind, so an ACK bit set on DATA reaches the peer.
    info.flag = static_cast<uint8_t>(flag);
    if (carries) {
        if (length > 0) memcpy(pkt.data() + YB_SESS_HDRSZ, payload, static_cast<size_t>(length));
        info.crc = static_cast<uint16_t>(session_do_CRC16());
        info.blocksz = static_cast<uint32_t>(length);
    }
    // The ids are taken from the record at the moment of sending, which is why the handshakes must
    // update sessionid before they send their next packet.
    info.hostid = psess->hostid;
    info.groupid = psess->groupid;
    info.sessionid = psess->sessionid;
    if (!session_set_pkt_h(psess, &info, pkt.data()) ||
        !session_really_write(psess, pkt.data(), static_cast<int>(pkt.size()))) {
        YB_BADEND(3);
        return 0;
    }
    return 1;
}

// Reads and checks one header. The payload of a DATA or SERV packet is still in the stream
// afterwards: the caller must take it with yb_session_recv_pkt_data, using the same info, before
// the next header is read.
int yb_session_recv_pkt(PSESS psess, SESS_PKT_INFO* info, int reply_close) {
    if (!psess || !info) {
        YB_BADEND(1);
        return 0;
    }
    uint8_t raw[YB_SESS_HDRSZ];
    if (!session_really_read(psess, raw, YB_SESS_HDRSZ)) {
        YB_LOG(3, "Failed to really read");
        YB_BADEND(3);
        return 0;
    }
    if (!session_get_pkt_h(raw, info)) {
        // The stream is out of step: nothing after this header can be trusted.
        sess_break(psess, __func__, "Bad session header");
        YB_BADEND(1);
        return 0;
    }
    // The id is compared in these three states and not while opening, when it is still being
    // agreed, nor in the closing states. A mismatch returns 0 but does not change the status.
    if ((psess->status == SESS_ESTABLISH || psess->status == SESS_CONNECTED ||
         psess->status == SESS_USED) &&
        info->sessionid != psess->sessionid) {
        YB_LOG(1, "Wrong sessionid (%u != %u)", info->sessionid, psess->sessionid);
        YB_BADEND(1);
        return 0;
    }
    int kind = packet_kind(info->flag);
    YB_LOG(8, "Receiving %s pkt", kind_name(kind));
    // With reply_close set, the whole passive close is run from here and success still returns 1,
    // so a result of 1 does not mean the session is usable: the caller has to look at info->flag.
    // The closing functions pass 0, as they deal with a CLOSE themselves and must not start a
    // second closing exchange.
    if (kind == YB_SESS_PKT_CLOSE) {
        if (reply_close && !yb_session_close_passive(psess)) {
            YB_BADEND(3);
            return 0;
        }
        return 1;
    }
    // CLOSE and CLOSE-ACK return ahead of the version check, so a difference in version does not
    // stop a session from being closed.
    if (kind == YB_SESS_PKT_CLOSEACK) return 1;
    if (kind < 0) {
        YB_LOG(1, "Got an invalid packet kind (flag=%u)", info->flag);
        YB_BADEND(1);
        return 0;
    }
    if (info->version != YB_SESS_VERSION) {
        YB_LOG(1, "Got an unsupported version");
        YB_BADEND(1);
        return 0;
    }
    return 1;
}

// Second half of a receive: info must come from the yb_session_recv_pkt just before. On success
// exactly info->blocksz bytes are in buf, with no terminator added.
int yb_session_recv_pkt_data(PSESS psess, const SESS_PKT_INFO* info, uint8_t* buf, int bufsize) {
    if (!psess || !info || !buf) {
        YB_BADEND(1);
        return 0;
    }
    // The sign is tested first because a bufsize of -1 cast to uint32_t becomes 4294967295, which
    // would accept a block of whatever size.
    if (bufsize < 0 || info->blocksz > static_cast<uint32_t>(bufsize)) {
        YB_LOG(1, "Buffer is too small for block size = %u", info->blocksz);
        // The payload stays in the stream, so the session cannot go on.
        sess_break(psess, __func__, "Session stream out of step");
        YB_BADEND(1);
        return 0;
    }
    // The cast cannot overflow, since blocksz is at most bufsize here. A blocksz of 0 fails at
    // this point, as session_really_read refuses lengths below 1 and breaks the session.
    if (!session_really_read(psess, buf, static_cast<int>(info->blocksz))) {
        YB_BADEND(3);
        return 0;
    }
    // The payload has been read in full by now, so the stream is still in step: the block is
    // refused without breaking the session.
    if (info->crc != session_do_CRC16()) {
        YB_LOG(1, "Got a bad CRC (crc=%u)", info->crc);
        YB_BADEND(1);
        return 0;
    }
    return 1;
}

// ---- Opening -----------------------------------------------------------------------------

PSESS session_open_active(int in_table, int p2p, int localport, uint32_t hostid_r, const char* host,
                          const char* hostip, int port, const char* user, const char* passwd,
                          int options) {
    YB_LOG(8, "Enterring host=%s hostip=%s port=%d", host ? host : "null", hostip ? hostip : "null",
           port);
    // One of the two names is enough. The p2p opening relies on this, since it passes a null host
    // and just hostip.
    if (!host && !hostip) {
        YB_LOG(1, "hostname and ip are both null");
        YB_LOG(1, "Can't create session");
        YB_BADEND(1);
        return nullptr;
    }
    // A record from the table has a sessnum of 0 or more, while one from yb_session_new stands
    // alone; discard_failed depends on that difference to decide whether to free the record
    // itself.
    PSESS psess = in_table ? _yb_session_allocate(host, hostip, port, user, passwd, options)
                           : yb_session_new(host, hostip, port, user, passwd, options);
    if (!psess) {
        YB_LOG(1, "Can't create session");
        YB_BADEND(1);
        return nullptr;
    }
    psess->pconn = yb_conn_open_active(p2p, localport, hostid_r, host, hostip, port, options);
    if (!psess->pconn) {
        // A server that cannot be reached is met again at every pass of a program that retries:
        // one condition per server (a program reaches a few).
        const std::string where = std::string("hostname:") + (host ? host : "null") +
                                  " hostip:" + (hostip ? hostip : "null");
        if (yb_log_wants(1))
            YB_LOG_REPEAT(1, "open " + where, "Can't open connection with " + where);
        discard_failed(psess);
        YB_LOG_REPEAT_SITE(1, "Can't create session");
        YB_BADEND(1);
        return nullptr;
    }
    psess->lastused_date = sess_now();
    return psess;
}

// Opens the connection, then runs the handshake on it. A returned session is in SESS_ESTABLISH and
// ready for yb_session_start_service; on failure the record and its connection have been released
// and null is returned.
PSESS yb_session_open_active(int in_table, int p2p, int localport, uint32_t hostid_r,
                             const char* host, const char* hostip, int port, const char* user,
                             const char* passwd, int options) {
    YB_LOG(8, "Enterring");
    PSESS psess = session_open_active(in_table, p2p, localport, hostid_r, host, hostip, port, user,
                                      passwd, options);
    if (!psess) {
        YB_BADEND(1);
        return nullptr;
    }
    if (!active_handshake(psess)) {
        discard_failed(psess);
        YB_BADEND(1);
        return nullptr;
    }
    YB_LOG(7, "Normal end: session id %u", psess->sessionid);
    return psess;
}

// The record is made outside the table, so yb_session_free releases its content but not the
// record, which needs yb_free afterwards as in discard_failed.
PSESS yb_session_open(int localport, uint32_t hostid_r, const char* host, const char* hostip,
                      int port, const char* user, const char* passwd, int options) {
    return yb_session_open_active(0, 0, localport, hostid_r, host, hostip, port, user, passwd,
                                  options);
}

PSESS yb_session_p2p_open(int localport, uint32_t hostid_r, const char* hostip, int port,
                          int options) {
    return yb_session_open_active(0, 1, localport, hostid_r, nullptr, hostip, port, nullptr,
                                  nullptr, options);
}

// Wraps a connection that is already open. Once assigned, pconn belongs to the record and is
// closed and freed along with it; no packet is exchanged here.
PSESS session_open_from_conn(PCONN pconn, int options) {
    if (!pconn) {
        YB_BADEND(1);
        return nullptr;
    }
    PSESS psess = yb_session_new(nullptr, nullptr, 0, nullptr, nullptr, options);
    if (!psess) {
        YB_BADEND(1);
        return nullptr;
    }
    psess->pconn = pconn;
    psess->lastused_date = sess_now();
    return psess;
}

PSESS yb_session_open_from_conn(PCONN pconn, int options) {
    YB_LOG(8, "Enterring");
    PSESS psess = session_open_from_conn(pconn, options);
    if (!psess) {
        YB_LOG(1, "Failed to open a connection");
        YB_BADEND(1);
        return nullptr;
    }
    if (!active_handshake(psess)) {
        // The connection went with the session: released too.
        discard_failed(psess);
        YB_BADEND(1);
        return nullptr;
    }
    return psess;
}

// Makes the record and the accepting connection without any session packet. No identity is known
// yet on this side, so host, user and password are null.
PSESS session_open_passive(int in_table, int sockfd, int port, int timeout, int options) {
    PSESS psess = in_table ? _yb_session_allocate(nullptr, nullptr, port, nullptr, nullptr, options)
                           : yb_session_new(nullptr, nullptr, port, nullptr, nullptr, options);
    if (!psess) {
        // The socket is ours from the call on, as it is when the connection fails below: a
        // caller cannot tell the two failures apart to close it itself.
        if (sockfd > 0) close(sockfd);
        YB_BADEND(1);
        return nullptr;
    }
    psess->pconn = yb_conn_open_passive(sockfd, port, timeout, options);
    if (!psess->pconn) {
        discard_failed(psess);
        YB_BADEND(1);
        return nullptr;
    }
    return psess;
}

PSESS yb_session_open_passive(int in_table, int sockfd, int port, int timeout, int options) {
    YB_LOG(8, "Enterring");
    // Taken before the connection is set up, so the deadline below covers that step as well. With
    // start at 5000 and a timeout of 10, reads must end by 15000; if the connection took 4
    // seconds, 6 are left for the handshake.
    const uint64_t start = yb_time_tickcount();
    PSESS psess = session_open_passive(in_table, sockfd, port, timeout, options);
    if (!psess) {
        YB_BADEND(1);
        return nullptr;
    }
    SESS_PKT_INFO info{};
    // The session's own handshake counts in the accepted peer's time for the whole opening.
    if (sockfd > 0 && timeout > 0)
        psess->pconn->read_by_ms = start + static_cast<uint64_t>(timeout) * 1000;
    psess->status = SESS_CREATED;
    if (!yb_session_recv_pkt(psess, &info, 1)) goto fail;
    // The comparison is exact: a SYN-ACK or another packet in its place ends the opening.
    if (info.flag != YB_SESS_PKT_SYN) {
        YB_LOG(3, "Failed to get a SYN packet");
        goto fail;
    }
    // The peer's proposed id plus one goes out with the SYN-ACK. The peer adds one more and
    // returns it in its ACK, so a SYN with 100 gives 101 here and 102 in the end.
    psess->sessionid = static_cast<uint16_t>(info.sessionid + 1);
    if (!yb_session_send_pkt(psess, YB_SESS_PKT_SYNACK, nullptr, 0)) goto fail;
    psess->status = SESS_SYNRECV;
    if (!yb_session_recv_pkt(psess, &info, 1)) goto fail;
    if (info.flag != YB_SESS_PKT_ACK) {
        YB_LOG(3, "Failed to get an ACK packet");
        goto fail;
    }
    // Adopted as received, because the active side has already settled on this value and later
    // packets are checked against it.
    psess->sessionid = info.sessionid;
    psess->status = SESS_ESTABLISH;
    // The deadline was for the opening alone; left set, it would still apply to reads of the
    // established session.
    psess->pconn->read_by_ms = 0;
    YB_LOG(7, "Normal end: session id %u", psess->sessionid);
    return psess;
fail:
    // The status is set first so that the release closes the connection without attempting a
    // closing exchange.
    psess->status = SESS_BROKEN;
    discard_failed(psess);
    YB_BADEND(3);
    return nullptr;
}

// ---- Closing and release -----------------------------------------------------------------

int session_close_active(PSESS psess) {
    if (!psess) return 0;
    // Raises the time allowed for the whole exchange and restores the timers on whichever return
    // is taken.
    CloseBudget budget(psess);
    SESS_PKT_INFO info{};
    // With this option the peer is told nothing: the session is marked closed at once, and the
    // connection is left for the release to deal with.
    if (psess->pconn && (psess->pconn->options & YB_CONN_NO_CLOSE)) {
        YB_LOG(8, "Dont send close");
        psess->status = SESS_CLOSED;
        return 1;
    }
    // Output still buffered must leave before the CLOSE packet, or the peer would see the session
    // end ahead of that data.
    if (!yb_session_write_flush(psess)) {
        YB_LOG(3, "Warning: failed to flush outgoing buffer");
        YB_BADEND(3);
        return 0;
    }
    if (!yb_session_send_pkt(psess, YB_SESS_PKT_CLOSE, nullptr, 0)) {
        YB_BADEND(3);
        return 0;
    }
    psess->status = SESS_FIN_WAIT;
    // The peer may have sent data before it saw our CLOSE, so packets are taken in until a
    // CLOSE-ACK or a crossing CLOSE ends the wait. A return of 0 leaves an intermediate status,
    // which the caller turns into SESS_BROKEN.
    for (;;) {
        if (!yb_session_recv_pkt(psess, &info, 0)) {
            YB_BADEND(3);
            return 0;
        }
        int kind = packet_kind(info.flag);
        // yb_session_send_pkt sends OPTION as a bare header, so there is no payload to skip.
        if (kind == YB_SESS_PKT_OPTION) continue;
        if (kind == YB_SESS_PKT_DATA) {
            // New bytes go behind those still waiting in the incoming buffer. With ct_buf_i_len at
            // 100 and ct_buf_i_avail at 50, the block is written at offset 150 and may take up to
            // YB_SESS_BUFSZ - 150 bytes.
            int pos = psess->ct_buf_i_len + psess->ct_buf_i_avail;
            int room = YB_SESS_BUFSZ - pos;
            if (pos < 0 || room < 0 || info.blocksz > static_cast<uint32_t>(room)) {
                YB_LOG(3, "Warning: incoming buffer has only %d bytes free", room < 0 ? 0 : room);
                YB_BADEND(3);
                return 0;
            }
            if (!yb_session_recv_pkt_data(psess, &info, psess->ct_buf_i + pos, room)) {
                YB_BADEND(3);
                return 0;
            }
            // Counted after the block has been read and checked, so a refused block is not offered
            // to readers of the buffer.
            psess->ct_buf_i_avail += static_cast<int>(info.blocksz);
            continue;
        }
        if (kind == YB_SESS_PKT_CLOSEACK) {
            psess->status = SESS_FIN_WAIT2;
            // The passive side waits for this ACK in SESS_CLOSE_WAIT2 before it counts its own
            // close as complete.
            if (!yb_session_send_pkt(psess, YB_SESS_PKT_ACK, nullptr, 0)) {
                YB_BADEND(3);
                return 0;
            }
            break;
        }
        // Both ends sent CLOSE at the same time. Neither sends a CLOSE-ACK then: each acknowledges
        // the other's CLOSE with an ACK and waits for one in return.
        if (kind == YB_SESS_PKT_CLOSE) {
            YB_LOG(7, "Got a CLOSE packet, simultaneous closing sessection");
            psess->status = SESS_CLOSING;
            if (!yb_session_send_pkt(psess, YB_SESS_PKT_ACK, nullptr, 0) ||
                !yb_session_recv_pkt(psess, &info, 0)) {
                YB_BADEND(3);
                return 0;
            }
            if (info.flag != YB_SESS_PKT_ACK) {
                YB_LOG(3, "Failed to get an ACK packet");
                YB_BADEND(3);
                return 0;
            }
            break;
        }
        YB_LOG(3, "Got a wrong pkt (flag=%u) in this closing sequence", info.flag);
        YB_BADEND(3);
        return 0;
    }
    psess->status = SESS_CLOSED;
    return 1;
}

// Answers a CLOSE already received: pending output, then CLOSE-ACK, then the peer's ACK. The
// output has to go first, since the active side stores DATA until the CLOSE-ACK and stops reading
// after it.
int session_close_passive(PSESS psess) {
    if (!psess) return 0;
    CloseBudget budget(psess);
    SESS_PKT_INFO info{};
    psess->status = SESS_CLOSE_WAIT;
    if (!yb_session_write_flush(psess)) {
        YB_LOG(3, "Warning: failed to flush outgoing buffer");
        YB_BADEND(3);
        return 0;
    }
    if (!yb_session_send_pkt(psess, YB_SESS_PKT_CLOSEACK, nullptr, 0)) {
        YB_BADEND(3);
        return 0;
    }
    psess->status = SESS_CLOSE_WAIT2;
    if (!yb_session_recv_pkt(psess, &info, 0)) {
        YB_BADEND(3);
        return 0;
    }
    if (info.flag != YB_SESS_PKT_ACK) {
        YB_LOG(3, "Failed to get an ACK packet");
        YB_BADEND(3);
        return 0;
    }
    psess->status = SESS_CLOSED;
    return 1;
}

int yb_session_close_passive(PSESS psess) {
    if (!psess) {
        YB_LOG(1, "Got a null psess");
        YB_BADEND(1);
        return 0;
    }
    // The status decides whether a close can be answered. Free and closed sessions succeed with
    // nothing sent, sessions in the middle of opening or closing become SESS_BROKEN, and
    // established or in-service ones run the real exchange.
    switch (psess->status) {
        case SESS_FREE:
            YB_LOG(8, "session is already free");
            return 1;
        case SESS_CLOSED:
            YB_LOG(8, "session already closed");
            return 1;
        case SESS_CREATED:
        case SESS_SYNSENT:
        case SESS_SYNRECV:
            YB_LOG(3, "Was opening session when got a new close_passive request");
            psess->status = SESS_BROKEN;
            YB_BADEND(3);
            return 0;
        case SESS_FIN_WAIT:
        case SESS_FIN_WAIT2:
        case SESS_CLOSE_WAIT:
        case SESS_CLOSE_WAIT2:
        case SESS_CLOSING:
            YB_LOG(3, "Was closing psess when got a new close_passive request");
            psess->status = SESS_BROKEN;
            YB_BADEND(3);
            return 0;
        case SESS_BROKEN:
            YB_LOG(3, "Session broken, no way to reset this psess");
            YB_BADEND(3);
            return 0;
        case SESS_ESTABLISH:
        case SESS_SERVSENT:
        case SESS_SERVRECV:
        case SESS_CONNECTED:
        case SESS_USED:
            if (!session_close_passive(psess)) {
                // session_close_passive can fail while in one of its waiting states; SESS_BROKEN
                // replaces that, so the record is not left half closed.
                psess->status = SESS_BROKEN;
                YB_BADEND(3);
                return 0;
            }
            return 1;
        default:
            YB_LOG(1, "Unhandled status %d", psess->status);
            psess->status = SESS_BROKEN;
            YB_BADEND(1);
            return 0;
    }
}

void sess_free_record_content(PSESS psess) {
    // The status on entry is kept because the closing below changes psess->status, and the later
    // choice about the connection depends on where the session started.
    int st = psess->status;
    // Relies on SESS_FREE being the lowest status and SESS_BROKEN the highest. A value outside
    // that range returns at once, with none of the content released.
    if (st < SESS_FREE || st > SESS_BROKEN) {
        YB_LOG_AS("yb_session_free", 1, "status %d not treated !", st);
        return;
    }
    if (st == SESS_ESTABLISH || st == SESS_SERVSENT || st == SESS_SERVRECV ||
        st == SESS_CONNECTED || st == SESS_USED) {
        // Sessions that reached SESS_ESTABLISH or beyond owe the peer a closing exchange. Its
        // failure does not stop the release; it just leaves SESS_BROKEN for the steps that follow.
        if (session_close_active(psess)) {
            psess->status = SESS_CREATED;
        } else {
            YB_LOG_AS("yb_session_free", 3, "Can't close the session '%d'", psess->sessnum);
            psess->status = SESS_BROKEN;
        }
    }
    sess_free_text(&psess->service);
    if (st != SESS_FREE) {
        // Tested even for a session that was open on entry, since a failure during the closing
        // exchange may already have released the connection.
        if (psess->pconn) {
            if (!yb_conn_close(psess->pconn))
                YB_LOG_AS("yb_session_free", 3, "Can't close the session '%d'", psess->sessnum);
            yb_conn_free(psess->pconn);
            psess->pconn = nullptr;
        } else {
            YB_LOG_AS("yb_session_free", 8, "pconn already closed");
        }
    }
    psess->status = SESS_FREE;
    sess_release_members(psess);
}

// Releases what the record holds and gives up its slot, but leaves the memory of a record outside
// the table to the caller. The order matters: the content goes first and sess_unreserve last,
// while the record is still ours.
int yb_session_free(PSESS psess) {
    if (!psess) {
        YB_BADEND(1);
        return 0;
    }
    YB_LOG(8, "Enterring for session '%d' status %s", psess->sessnum, yb_session_get_status(psess));
    sess_free_record_content(psess);
    psess->v_passwd = 0;
    // From here another thread may take the table slot: the caller no longer touches it.
    sess_unreserve(psess);
    return 1;
}

// A missing session or connection is refused with the status unchanged, whereas a failed shutdown
// breaks the session and releases its connection.
int yb_session_ssl_shutdown(PSESS psess, int mode) {
    if (!psess || !psess->pconn) {
        YB_BADEND(1);
        return 0;
    }
    if (!yb_conn_ssl_shutdown(psess->pconn, mode)) {
        sess_break(psess, __func__, "Failed to shutdown ssl");
        YB_BADEND(3);
        return 0;
    }
    return 1;
}

// Same contract as yb_session_ssl_shutdown: after a failure of the close itself, pconn is null and
// the session can no longer exchange packets.
int yb_session_ssl_close(PSESS psess, int mode) {
    if (!psess || !psess->pconn) {
        YB_BADEND(1);
        return 0;
    }
    if (!yb_conn_ssl_close(psess->pconn, mode)) {
        sess_break(psess, __func__, "Failed to close ssl");
        YB_BADEND(3);
        return 0;
    }
    return 1;
}

// ---- Services ----------------------------------------------------------------------------

int yb_session_start_service(PSESS psess, const char* name) {
    // Requesting side of a service: from SESS_ESTABLISH, the name goes out in a SERV packet
    // (SESS_SERVSENT) and the peer's SERV-ACK brings the session to SESS_CONNECTED.
    if (!psess || !name) {
        YB_BADEND(1);
        return 0;
    }
    YB_LOG(7, "Session number is %d for service %s on sockfd %d", psess->sessnum, name,
           psess->pconn ? psess->pconn->sockfd : -1);
    size_t len = strlen(name);
    // The name travels without its terminator, and yb_session_provide_service reads at most
    // YB_SESS_SERVICE_BUFSZ - 1 bytes to keep room for one, so that is the longest name accepted.
    // An empty name is refused because a block of 0 bytes cannot be read.
    if (len == 0 || len >= YB_SESS_SERVICE_BUFSZ) {
        YB_LOG(1, "Service name of %zu bytes cannot be sent", len);
        YB_BADEND(1);
        return 0;
    }
    if (psess->status != SESS_ESTABLISH) {
        YB_LOG(7, "Wrong status (%s), can't open a service on this session",
               yb_session_get_status(psess));
        YB_BADEND(7);
        return 0;
    }
    if (!yb_session_send_pkt(psess, YB_SESS_PKT_SERV, name, static_cast<int>(len))) {
        YB_LOG(1, "Can't send service name %s", name);
        YB_BADEND(1);
        return 0;
    }
    // Set before waiting for the answer. If the wait fails with this status still in place,
    // yb_session_free treats the session as open and tries a closing exchange.
    psess->status = SESS_SERVSENT;
    SESS_PKT_INFO info{};
    // Both bits are required: a SERV without ACK would be the peer asking for a service, not
    // granting this one.
    if (!yb_session_recv_pkt(psess, &info, 1) || !(info.flag & YB_SESS_PKT_SERV) ||
        !(info.flag & YB_SESS_PKT_ACK)) {
        YB_LOG(1, "Failed to get an ACK packet");
        YB_BADEND(1);
        return 0;
    }
    psess->status = SESS_CONNECTED;
    // The previous name is released before the pointer is replaced, so the record holds one
    // service text at a time.
    sess_free_text(&psess->service);
    psess->service = yb_mem_copy(name);
    psess->lastused_date = sess_now();
    YB_LOG(7, "The service `%s` is started", name);
    return 1;
}

// Serving side: waits for a SERV packet and writes the name to buf, which must have room for
// YB_SESS_SERVICE_BUFSZ bytes. The session stops at SESS_SERVRECV until
// yb_session_final_service_ack is called.
int yb_session_provide_service(PSESS psess, char* buf) {
    if (!psess || !buf) {
        YB_BADEND(1);
        return 0;
    }
    SESS_PKT_INFO info{};
    if (!yb_session_recv_pkt(psess, &info, 1)) {
        YB_BADEND(3);
        return 0;
    }
    // A receive that succeeded may have been a CLOSE, already answered by yb_session_recv_pkt, so
    // the flag has to be checked before a payload is read.
    if (!(info.flag & YB_SESS_PKT_SERV)) {
        YB_LOG(3, "Failed to get a SERV packet");
        YB_BADEND(3);
        return 0;
    }
    if (!yb_session_recv_pkt_data(psess, &info, reinterpret_cast<uint8_t*>(buf),
                                  YB_SESS_SERVICE_BUFSZ - 1)) {
        YB_BADEND(3);
        return 0;
    }
    // blocksz is at most YB_SESS_SERVICE_BUFSZ - 1 after the read above, so the terminator falls
    // inside the buffer.
    buf[info.blocksz] = '\0';
    sess_free_text(&psess->service);
    psess->service = yb_mem_copy(buf);
    psess->lastused_date = sess_now();
    psess->status = SESS_SERVRECV;
    YB_LOG(7, "Got service %s", buf);
    return 1;
}

// Sends the answer that yb_session_start_service is waiting for at the other end. The two calls
// together put both sides in SESS_CONNECTED.
int yb_session_final_service_ack(PSESS psess) {
    if (!psess || !yb_session_send_pkt(psess, YB_SESS_PKT_SERVACK, nullptr, 0)) {
        YB_LOG(1, "Failed to sent SERV-ACK pkt");
        YB_BADEND(1);
        return 0;
    }
    psess->status = SESS_CONNECTED;
    return 1;
}

// A local change with no packet sent. It returns the session to SESS_ESTABLISH, the one status
// from which yb_session_start_service will start another service.
int yb_session_close_service(PSESS psess) {
    if (!psess) {
        YB_BADEND(1);
        return 0;
    }
    sess_free_text(&psess->service);
    psess->status = SESS_ESTABLISH;
    return 1;
}

// On a failed wait, which includes the peer closing the session, psess is released here before 0
// is returned, so the caller must not use or free its content again.
int yb_session_wait_service(PSESS psess, session_service_funcp handler, int loop) {
    if (!psess) {
        YB_BADEND(1);
        return 0;
    }
    YB_LOG(7, "Enterring for psess: %d", psess->sessnum);
    do {
        char buf[YB_SESS_SERVICE_BUFSZ] = {};
        YB_LOG(7, "Waiting for a new service on sockfd: %d",
               psess->pconn ? psess->pconn->sockfd : -1);
        if (!yb_session_provide_service(psess, buf)) {
            YB_LOG(3, "Can't launch a new service");
            yb_session_free(psess);
            YB_LOG(3, "Can't open a new session");
            YB_BADEND(3);
            return 0;
        }
        YB_LOG(7, "Got received a new service %s", buf);
        // Without a handler the call ends after one request, even with loop set, and leaves the
        // session in SESS_SERVRECV for the caller to acknowledge and serve.
        if (!handler) return 1;
        // No SERV-ACK has been sent at this point, so the handler has to send it or the peer stays
        // waiting. With loop set, the handler must also leave psess valid, as the next round reads
        // from it.
        handler(psess);
    } while (loop);
    return 1;
}

PSESS yb_session_find_session(uint32_t hostid_r, const char* host, const char* hostip, int port,
                              const char* service, const char* user, const char* passwd,
                              int options) {
    YB_LOG(8, "Enterring host=%s hostip=%s port=%d service=%s", host ? host : "null",
           hostip ? hostip : "null", port, service ? service : "null");
    if (yb_session_init() != 1) {
        YB_LOG(3, "Can't initialize sessions");
        YB_BADEND(3);
        return nullptr;
    }
    // Only a session opened with the same login, both given, is taken again.
    PSESS psess = sess_table_find_connected(host, hostip, port, service, user, passwd, options);
    // A match is returned as it is, with no new handshake or service request.
    if (psess) return psess;
    int opts = options;
    // This side is the one connecting, so SSL is forced to the client role: SSL with the server
    // option becomes SSL with the client option. Options without SSL pass unchanged.
    if (opts & YB_CONN_SSL) opts = (opts | YB_CONN_SSL_CLIENT) & ~YB_CONN_SSL_SERVER;
    // Opened in the table, so that a later search can find it, and without p2p or a fixed local
    // port.
    psess = yb_session_open_active(1, 0, 0, hostid_r, host, hostip, port, user, passwd, opts);
    if (!psess) {
        YB_LOG(3, "Can't create a new session for host: %s for service %s",
               host ? host : (hostip ? hostip : "null"), service ? service : "null");
        YB_BADEND(3);
        return nullptr;
    }
    // A null or unacceptable service name also fails here, after the connection has been opened,
    // and the new session is then released.
    if (!yb_session_start_service(psess, service)) {
        YB_LOG(3, "Can't open the session for host: %s for service %s",
               host ? host : (hostip ? hostip : "null"), service ? service : "null");
        // Left half-started, the slot could never be reclaimed.
        yb_session_free(psess);
        YB_BADEND(3);
        return nullptr;
    }
    return psess;
}
