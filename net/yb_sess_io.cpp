// The session byte stream and typed arguments on it.
#include <cstring>
#include <vector>

#include "yb_list.h"
#include "yb_log.h"
#include "yb_mem.h"
#include "yb_netio.h"
#include "yb_netio_trace.h"
#include "yb_sess.h"
#include "yb_sess_internal.h"
#include "yb_xerror.h"

namespace {

// Receive buffer for texts and binary values. It belongs to the thread, so two threads that
// run transactions at once never share it; it starts at 1024 bytes and grows to the longest
// value received.
thread_local std::vector<char> t_rcvbuf(1024);
// The secret arguments of the vector being written or read (sess_secret_args).
thread_local uint64_t t_secret_args = 0;

// The netio layer hands its context back as an untyped pointer, so the stream functions used as
// its callbacks get their session through this cast. It checks nothing: the caller tests the
// result for null.
PSESS as_sess(void* p) {
    return static_cast<PSESS>(p);
}

// The copy comes from yb_malloc, so it must go back through yb_free, as sess_free_value does. Null
// means the allocation failed, and n has to count a text's terminator when there is one.
void* copy_bytes(const void* src, size_t n) {
    void* p = yb_malloc(n);
    if (p) memcpy(p, src, n);
    return p;
}

// The caller passes its own __LINE__, so the error stack points at the allocation that failed and
// not at this helper.
void memory_error(int line) {
    xerror_set_error(YB_CODE_MEMORY_ERROR, YB_CODE_MEMORY_ERROR, line);
    xerror_display_default();
}

// Takes n bytes of a value from what the argument vector may still hold; false (and the error
// pushed) when the value does not fit.
bool spend(size_t* budget, size_t n) {
    // Comparing before subtracting matters because size_t is unsigned: taking 10 from a budget of
    // 4 would wrap to a huge allowance. A refused value leaves the budget as it was.
    if (n <= *budget) {
        *budget -= n;
        return true;
    }
    YB_LOG(1, "Argument values larger than %d bytes in all", static_cast<int>(YB_NETIO_VALUE_MAX));
    xerror_set_error(YB_CODE_PROTOCOL_ERROR, YB_CODE_PROTOCOL_ERROR, __LINE__);
    xerror_display_default();
    return false;
}

}  // namespace

// ---- Byte stream -------------------------------------------------------------------------

int yb_session_write(void* ctx, const void* bytes, int length) {
    // Bytes are collected in the output buffer and a DATA packet leaves only when more arrives
    // than fits, so success means "accepted", not "sent". Whoever ends a message has to call
    // yb_session_write_flush to push out the remainder.
    PSESS psess = as_sess(ctx);
    if (!psess || !bytes || length <= 0 || !psess->ct_buf_o) {
        YB_BADEND(1);
        return 0;
    }
    const auto* src = static_cast<const uint8_t*>(bytes);
    int rest = length;
    // The comparison is strict, so an exactly full buffer waits for the next write or flush.
    // Example: with 131000 bytes waiting and 200 to write, 72 fill the buffer, one packet of
    // 131072 goes out, and the last 128 start the next buffer.
    while (psess->ct_buf_o_len + rest > YB_SESS_BUFSZ) {
        // This is 0 when an earlier write filled the buffer exactly; nothing is copied then and
        // the full buffer is sent as it stands.
        int room = YB_SESS_BUFSZ - psess->ct_buf_o_len;
        memcpy(psess->ct_buf_o + psess->ct_buf_o_len, src, static_cast<size_t>(room));
        psess->ct_buf_o_len = YB_SESS_BUFSZ;
        YB_LOG(8, "exceeding buffer lenght, sending data pkt");
        if (!yb_session_send_pkt(psess, YB_SESS_PKT_DATA, psess->ct_buf_o, YB_SESS_BUFSZ)) {
            YB_BADEND(3);
            return 0;
        }
        // The buffer is emptied only after the packet went out. A send that fails returns with the
        // count still at its full size.
        psess->ct_buf_o_len = 0;
        src += room;
        rest -= room;
    }
    memcpy(psess->ct_buf_o + psess->ct_buf_o_len, src, static_cast<size_t>(rest));
    psess->ct_buf_o_len += rest;
    return length;
}

int yb_session_write_flush(PSESS psess) {
    if (!psess) {
        YB_BADEND(1);
        return 0;
    }
    // An empty buffer counts as success and puts no packet on the wire, so flushing twice in a row
    // does no harm.
    if (psess->ct_buf_o_len == 0) {
        YB_LOG(8, "buffer is empty, nothing to send");
        return 1;
    }
    // The count is reset before sending, so the same bytes cannot go out a second time after a
    // failure: a flush that fails drops them.
    int n = psess->ct_buf_o_len;
    psess->ct_buf_o_len = 0;
    if (!yb_session_send_pkt(psess, YB_SESS_PKT_DATA, psess->ct_buf_o, n)) {
        YB_BADEND(3);
        return 0;
    }
    return 1;
}

// Returns length when everything arrived, 0 on an error, and a smaller count when a packet other
// than DATA interrupts the stream. Callers therefore compare the result with the length they asked
// for. The destination size is not looked at, so dest must have room for length bytes.
int yb_session_read(void* ctx, void* dest, int /*destsize*/, int length) {
    PSESS psess = as_sess(ctx);
    if (!psess || !dest || length <= 0 || !psess->ct_buf_i) {
        YB_BADEND(1);
        return 0;
    }
    auto* out = static_cast<uint8_t*>(dest);
    int got = 0;
    // Packet borders mean nothing to the reader. Example: with 10 bytes unread and 16 wanted, the
    // 10 are copied, a packet of 100 is received, 6 more are copied from its start, and the read
    // position is then 6 with 94 bytes left for the next call.
    for (;;) {
        int want = length - got;
        if (psess->ct_buf_i_avail >= want) {
            memcpy(out + got, psess->ct_buf_i + psess->ct_buf_i_len, static_cast<size_t>(want));
            psess->ct_buf_i_len += want;
            psess->ct_buf_i_avail -= want;
            return length;
        }
        if (psess->ct_buf_i_avail > 0) {
            memcpy(out + got, psess->ct_buf_i + psess->ct_buf_i_len,
                   static_cast<size_t>(psess->ct_buf_i_avail));
            got += psess->ct_buf_i_avail;
        }
        // The buffer is used up at this point, and the next payload is stored from its beginning,
        // so the read position has to go back to 0 with it.
        psess->ct_buf_i_len = 0;
        psess->ct_buf_i_avail = 0;
        SESS_PKT_INFO info{};
        // The last argument lets the packet layer answer a peer's CLOSE at once, so a reader
        // waiting for data also takes part in the closing exchange.
        if (!yb_session_recv_pkt(psess, &info, 1)) {
            YB_BADEND(3);
            return 0;
        }
        // The ACK bit is masked out first, so 0x08 and 0x0C both pass as data, while a bare ACK
        // (0x04) becomes 0 and a CLOSE-ACK (0x44) becomes 0x40. These end the read with what was
        // gathered so far, possibly 0 bytes.
        if ((info.flag & ~YB_SESS_PKT_ACK) != YB_SESS_PKT_DATA || info.flag == YB_SESS_PKT_ACK) {
            YB_LOG(7, "flag is: %d", info.flag);
            return got;
        }
        // The header read left the payload in the stream. It must be taken here before another
        // header can be read, and the buffer size bounds what may be stored.
        if (!yb_session_recv_pkt_data(psess, &info, psess->ct_buf_i, YB_SESS_BUFSZ)) {
            YB_BADEND(3);
            return 0;
        }
        psess->ct_buf_i_avail = static_cast<int>(info.blocksz);
    }
}

// The previous mask is kept and put back by the destructor, so scopes can nest. The mask belongs
// to the thread, so the object has to be destroyed on the thread that built it.
sess_secret_args::sess_secret_args(uint64_t mask) : saved_(t_secret_args) {
    t_secret_args = mask;
}

sess_secret_args::~sess_secret_args() {
    t_secret_args = saved_;
}

// The range test comes first because shifting a 64-bit value by a negative count or by 64 and more
// is undefined. Arguments from index 64 on are therefore never reported as secret. Example: a mask
// of 5 marks arguments 0 and 2.
bool sess_secret_arg(int i) {
    return i >= 0 && i < 64 && ((t_secret_args >> i) & 1u);
}

// ---- Typed values ------------------------------------------------------------------------

int yb_session_snd_text(PSESS psess, const char* text) {
    // The senders below share one pattern: trace or log, then let netio encode the value through
    // yb_session_write. The encoded bytes stay in the output buffer until it overflows or is
    // flushed.
    yb_netio_trace_snd(__func__, 7, text);
    return yb_netio_snd_text(yb_session_write, psess, text);
}
int yb_session_snd_uint1(PSESS psess, uint8_t value) {
    yb_netio_trace_snd(__func__, 7, value);
    return yb_netio_snd_uint1(yb_session_write, psess, value);
}
int yb_session_snd_int1(PSESS psess, int8_t value) {
    yb_netio_trace_snd(__func__, 7, value);
    return yb_netio_snd_int1(yb_session_write, psess, value);
}
int yb_session_snd_uint2(PSESS psess, uint16_t value) {
    yb_netio_trace_snd(__func__, 7, value);
    return yb_netio_snd_uint2(yb_session_write, psess, value);
}
int yb_session_snd_int2(PSESS psess, int16_t value) {
    yb_netio_trace_snd(__func__, 7, value);
    return yb_netio_snd_int2(yb_session_write, psess, value);
}
int yb_session_snd_uint4(PSESS psess, uint32_t value) {
    yb_netio_trace_snd(__func__, 7, value);
    return yb_netio_snd_uint4(yb_session_write, psess, value);
}
int yb_session_snd_int4(PSESS psess, int32_t value) {
    yb_netio_trace_snd(__func__, 7, value);
    return yb_netio_snd_int4(yb_session_write, psess, value);
}
// Only the size is logged here, not the bytes.
int yb_session_snd_bin(PSESS psess, const void* bytes, int32_t size) {
    YB_LOG(7, "Sending buffer of size: %d", size);
    return yb_netio_snd_bin(yb_session_write, psess, bytes, size);
}
// The end marker is buffered like any value. Without a flush after it the peer would keep waiting
// for the end of the vector.
int yb_session_snd_last(PSESS psess) {
    YB_LOG(7, "Enterring");
    return yb_netio_snd_last(yb_session_write, psess);
}
int yb_session_snd_notlast(PSESS psess) {
    YB_LOG(7, "Enterring");
    return yb_netio_snd_notlast(yb_session_write, psess);
}
int yb_session_snd_list(PSESS psess, yb_list* list) {
    YB_LOG(7, "Enterring");
    return yb_netio_snd_list(yb_session_write, psess, list);
}
int yb_session_snd_elem(PSESS psess, yb_elem* elem) {
    YB_LOG(7, "Enterring");
    return yb_netio_snd_elem(yb_session_write, psess, elem);
}

// The expansion ends in a return statement and uses a variable named psess, so it has to be the
// last thing in a function whose session parameter bears that name.
#define SESS_READER(fn, netfn, ...) \
    YB_LOG(7, "Enterring");         \
    return netfn(yb_session_read, psess, __VA_ARGS__)

// rcv_arg calls the read functions once it has taken the type tag itself. For a text that does not
// fit, it relies on a result of 0 with the needed size in *size and the text still pending for a
// second read.
int yb_session_read_text(PSESS psess, char* buf, int maxlen, int32_t* size) {
    SESS_READER(yb_session_read_text, yb_netio_read_text, buf, maxlen, size);
}
int yb_session_rcv_text(PSESS psess, char* buf, int maxlen) {
    SESS_READER(yb_session_rcv_text, yb_netio_rcv_text, buf, maxlen);
}
int yb_session_read_uint4(PSESS psess, uint32_t* value) {
    SESS_READER(yb_session_read_uint4, yb_netio_read_uint4, value);
}
int yb_session_rcv_uint4(PSESS psess, uint32_t* value) {
    SESS_READER(yb_session_rcv_uint4, yb_netio_rcv_uint4, value);
}
int yb_session_read_int4(PSESS psess, int32_t* value) {
    SESS_READER(yb_session_read_int4, yb_netio_read_int4, value);
}
int yb_session_rcv_int4(PSESS psess, int32_t* value) {
    SESS_READER(yb_session_rcv_int4, yb_netio_rcv_int4, value);
}
int yb_session_read_uint2(PSESS psess, uint16_t* value) {
    SESS_READER(yb_session_read_uint2, yb_netio_read_uint2, value);
}
int yb_session_rcv_uint2(PSESS psess, uint16_t* value) {
    SESS_READER(yb_session_rcv_uint2, yb_netio_rcv_uint2, value);
}
int yb_session_read_int2(PSESS psess, int16_t* value) {
    SESS_READER(yb_session_read_int2, yb_netio_read_int2, value);
}
int yb_session_rcv_int2(PSESS psess, int16_t* value) {
    SESS_READER(yb_session_rcv_int2, yb_netio_rcv_int2, value);
}
int yb_session_read_uint1(PSESS psess, uint8_t* value) {
    SESS_READER(yb_session_read_uint1, yb_netio_read_uint1, value);
}
int yb_session_rcv_uint1(PSESS psess, uint8_t* value) {
    SESS_READER(yb_session_rcv_uint1, yb_netio_rcv_uint1, value);
}
int yb_session_read_int1(PSESS psess, int8_t* value) {
    SESS_READER(yb_session_read_int1, yb_netio_read_int1, value);
}
int yb_session_rcv_int1(PSESS psess, int8_t* value) {
    SESS_READER(yb_session_rcv_int1, yb_netio_rcv_int1, value);
}
// rcv_arg depends on three outcomes: a negative result for an empty value, 0 with the needed size
// in *size when buf is too small, and otherwise the number of bytes read. It also fetches a
// pending long text through this function.
int yb_session_read_bin(PSESS psess, void* buf, int32_t bufsize, int32_t* size) {
    SESS_READER(yb_session_read_bin, yb_netio_read_bin, buf, bufsize, size);
}
int yb_session_rcv_bin(PSESS psess, void* buf, int32_t bufsize) {
    SESS_READER(yb_session_rcv_bin, yb_netio_rcv_bin, buf, bufsize);
}
int yb_session_read_list(PSESS psess, yb_list* list) {
    SESS_READER(yb_session_read_list, yb_netio_read_list, list);
}
int yb_session_rcv_list(PSESS psess, yb_list* list) {
    SESS_READER(yb_session_rcv_list, yb_netio_rcv_list, list);
}
int yb_session_read_elem(PSESS psess, yb_elem* elem) {
    SESS_READER(yb_session_read_elem, yb_netio_read_elem, elem);
}
int yb_session_rcv_elem(PSESS psess, yb_elem* elem) {
    SESS_READER(yb_session_rcv_elem, yb_netio_rcv_elem, elem);
}

// ---- Argument vectors --------------------------------------------------------------------

void sess_free_value(void* value, int type) {
    // Null is normal here: an empty binary and the "0011" marker both come without an allocation.
    if (!value) return;
    // Lists and elements are structures with their own release functions. Numbers, texts and
    // binaries (negative codes) are single blocks from copy_bytes, for which yb_free is enough. A
    // value with any other code is left alone.
    if (type == YB_LIST) {
        yb_list_del(static_cast<PLIST>(value));
    } else if (type == YB_ELEM) {
        yb_list_free_elem(static_cast<PELEM>(value));
    } else if (type < 0 || type <= YB_PCHAR) {
        yb_free(value);
    }
}

int yb_session_write_args(PSESS psess, int count, void** values, const int* types, int last) {
    if (!psess) {
        YB_LOG(1, "Null psess");
        YB_BADEND(1);
        return 0;
    }
    if (psess->status != SESS_USED) {
        YB_LOG(1, "Invalid session, status:%s", yb_session_get_status(psess));
        YB_BADEND(1);
        return 0;
    }
    // A count of 0 is allowed with null arrays; the vector then consists of its end marker alone.
    if (count > 0 && (!values || !types)) {
        YB_BADEND(1);
        return 0;
    }
    // A type code with no wire form would be dropped without a word and the peer would read a
    // shorter row: the row is refused before any of its bytes is written, so the stream stays
    // in step.
    for (int i = 0; i < count; ++i) {
        int t = types[i];
        if (yb_netio_has_wire_form(t)) continue;
        YB_LOG(1, "Argument %d is of type %d, which has no wire form", i, t);
        xerror_set_error(YB_CODE_PROTOCOL_ERROR, YB_CODE_PROTOCOL_ERROR, __LINE__);
        xerror_display_default();
        YB_BADEND(1);
        return 0;
    }
    for (int i = 0; i < count; ++i) {
        void* v = values[i];
        int t = types[i];
        int ok = 1;
        // The mark lasts for one pass of the loop, so it covers the sending of this argument and
        // is gone before the next one.
        yb_netio_secret_scope secret(sess_secret_arg(i));
        // Numbers and texts are read through v and binaries need their bytes, so null is refused
        // for them. Lists and elements are passed on even when null, which leaves that case to
        // their senders.
        if (t <= YB_ELEM && t != YB_LIST && t != YB_ELEM && !v) {
            YB_LOG(1, "Null value for argument %d", i);
            ok = 0;
        } else if (t < 0) {
            YB_LOG(8, "Argument is a binary");
            // A binary carries its length in its type code: -16 stands for 16 bytes at v.
            ok = yb_session_snd_bin(psess, v, -t);
        } else if (t == YB_BIN_EMPTY) {
            YB_LOG(8, "Argument is an empty binary");
            ok = yb_session_snd_bin(psess, nullptr, 0);
        } else {
            switch (t) {
                case YB_UINT4:
                    YB_LOG(8, "Argument is an UINT4");
                    // Numbers are passed by address, so v must point to a variable of exactly the
                    // width its type code names.
                    ok = yb_session_snd_uint4(psess, *static_cast<uint32_t*>(v));
                    break;
                case YB_INT4:
                    YB_LOG(8, "Argument is an INT4");
                    ok = yb_session_snd_int4(psess, *static_cast<int32_t*>(v));
                    break;
                case YB_UINT2:
                    YB_LOG(8, "Argument is an UINT2");
                    ok = yb_session_snd_uint2(psess, *static_cast<uint16_t*>(v));
                    break;
                case YB_INT2:
                    YB_LOG(8, "Argument is an INT2");
                    ok = yb_session_snd_int2(psess, *static_cast<int16_t*>(v));
                    break;
                case YB_UINT1:
                    YB_LOG(8, "Argument is an UINT1");
                    ok = yb_session_snd_uint1(psess, *static_cast<uint8_t*>(v));
                    break;
                case YB_INT1:
                    YB_LOG(8, "Argument is an INT1");
                    ok = yb_session_snd_int1(psess, *static_cast<int8_t*>(v));
                    break;
                case YB_PCHAR:
                    YB_LOG(8, "Argument is a text");
                    ok = yb_session_snd_text(psess, static_cast<const char*>(v));
                    break;
                case YB_LIST:
                    YB_LOG(8, "Argument is a list");
                    ok = yb_session_snd_list(psess, static_cast<yb_list*>(v));
                    break;
                case YB_ELEM:
                    YB_LOG(8, "Argument is an item");
                    ok = yb_session_snd_elem(psess, static_cast<yb_elem*>(v));
                    break;
                default:
                    ok = 0;  // refused above
                    break;
            }
        }
        if (!ok) {
            YB_BADEND(1);
            return 0;
        }
    }
    // The flush is what makes the marker, and whatever is still buffered before it, leave this
    // side. It succeeds only if the marker was written first.
    int ok = last ? yb_session_snd_last(psess) : yb_session_snd_notlast(psess);
    if (!ok || !yb_session_write_flush(psess)) {
        YB_BADEND(1);
        return 0;
    }
    return 1;
}

static int rcv_arg(PSESS psess, void** value, int* type, int* last, size_t* budget);

// A value read on its own gets a full allowance of its own, whereas yb_session_read_args passes
// one allowance through all the values of a vector.
int yb_session_rcv_arg(PSESS psess, void** value, int* type, int* last) {
    size_t budget = YB_NETIO_VALUE_MAX;
    return rcv_arg(psess, value, type, last, &budget);
}

// One tagged value, its bytes (texts, binaries, list and element streams) taken from *budget:
// the sum over a request's vector stays within YB_NETIO_VALUE_MAX.
static int rcv_arg(PSESS psess, void** value, int* type, int* last, size_t* budget) {
    if (!psess || !value || !type || !last) {
        YB_BADEND(1);
        return 0;
    }
    *value = nullptr;
    // The bound is set before the tag is read, so waiting for the value to begin counts against it
    // as well. It is renewed for each value, which means a long vector may take longer than
    // value_wait in total.
    if (psess->value_wait > 0) yb_conn_set_wait_bound(psess->pconn, psess->value_wait);
    char tag[YB_NETIO_TAGSZ + 1] = {};
    // A short count is a failure too: it means that a packet other than DATA arrived inside or in
    // place of the tag. *last is set on this path so that a caller looping until the end marker
    // stops.
    if (yb_session_read(psess, tag, YB_NETIO_TAGSZ, YB_NETIO_TAGSZ) != YB_NETIO_TAGSZ) {
        YB_LOG(1, "Can't read data");
        *last = 1;
        YB_BADEND(1);
        return 0;
    }
    // The tag's final byte is overwritten with a terminator whatever the peer sent, so strcmp
    // stays inside the array.
    tag[YB_NETIO_TAGSZ - 1] = '\0';
    YB_LOG(8, "Got received data type '%s'", tag);
    auto is = [&](const char* t) { return strcmp(tag, t) == 0; };
    // *last is written only here and on a failed tag read, and *type is not written here at all.
    // The caller has to clear both before the call, as yb_session_read_args does.
    if (is(YB_NETIO_TAG_LAST)) {
        YB_LOG(8, "Got received end of transaction");
        *last = 1;
        return 1;
    }
    if (is(YB_NETIO_TAG_NOTLAST)) {
        YB_LOG(8, "Got received transaction NOT finished");
        *type = YB_CONN_NOTLAST;
        return 1;
    }
    if (is(YB_NETIO_TAG_ELEM)) {
        PELEM e = yb_list_newelem();
        if (!e) {
            memory_error(__LINE__);
            YB_BADEND(1);
            return 0;
        }
        size_t used = 0;
        // The reader gets the remaining allowance as its limit and reports what it consumed, which
        // is charged even when it fails. The subtraction relies on used not exceeding that limit.
        int ok = yb_netio_read_elem_within(yb_session_read, psess, e, *budget, &used);
        *budget -= used;
        if (!ok) {
            yb_list_free_elem(e);
            YB_BADEND(1);
            return 0;
        }
        *value = e;
        *type = YB_ELEM;
        return 1;
    }
    if (is(YB_NETIO_TAG_LIST)) {
        PLIST l = yb_list_newlist();
        if (!l) {
            memory_error(__LINE__);
            YB_BADEND(1);
            return 0;
        }
        size_t used = 0;
        int ok = yb_netio_read_list_within(yb_session_read, psess, l, *budget, &used);
        *budget -= used;
        // A partly filled list is released here because the caller sees a null *value on failure
        // and has nothing to free.
        if (!ok) {
            yb_list_del(l);
            YB_BADEND(1);
            return 0;
        }
        *value = l;
        *type = YB_LIST;
        return 1;
    }
    // Every member starts at the same address, so copying the first width bytes of the union
    // yields the number whichever member was filled.
    union {
        uint32_t u4;
        int32_t i4;
        uint16_t u2;
        int16_t i2;
        uint8_t u1;
        int8_t i1;
    } num{};
    // -1 means that no number tag matched and the text and binary tags are still to be tried; 0
    // means a number was announced but could not be read. Numbers are not charged to the budget.
    int ok = -1;
    size_t width = 0;
    if (is(YB_NETIO_TAG_UINT4)) {
        ok = yb_session_read_uint4(psess, &num.u4), width = 4, *type = YB_UINT4;
    } else if (is(YB_NETIO_TAG_INT4)) {
        ok = yb_session_read_int4(psess, &num.i4), width = 4, *type = YB_INT4;
    } else if (is(YB_NETIO_TAG_UINT2)) {
        ok = yb_session_read_uint2(psess, &num.u2), width = 2, *type = YB_UINT2;
    } else if (is(YB_NETIO_TAG_INT2)) {
        ok = yb_session_read_int2(psess, &num.i2), width = 2, *type = YB_INT2;
    } else if (is(YB_NETIO_TAG_UINT1)) {
        ok = yb_session_read_uint1(psess, &num.u1), width = 1, *type = YB_UINT1;
    } else if (is(YB_NETIO_TAG_INT1)) {
        ok = yb_session_read_int1(psess, &num.i1), width = 1, *type = YB_INT1;
    }
    if (ok >= 0) {
        if (!ok) {
            YB_BADEND(1);
            return 0;
        }
        *value = copy_bytes(&num, width);
        if (!*value) {
            memory_error(__LINE__);
            YB_BADEND(1);
            return 0;
        }
        return 1;
    }
    // The buffer keeps its size between calls, so a long value makes later ones of similar length
    // fit at the first attempt. Results are copied out because the next value overwrites it.
    std::vector<char>& buf = t_rcvbuf;
    if (is(YB_NETIO_TAG_TEXT)) {
        int32_t need = 0;
        // One byte is held back for the terminator. Example: a text needing 3000 bytes with its
        // terminator meets a 1024-byte buffer, so n is 0 and need is 3000. The buffer grows to
        // 3000, the second read fills it, byte 2999 is set to zero and n becomes 2999.
        int n = yb_session_read_text(psess, buf.data(), static_cast<int>(buf.size()) - 1, &need);
        if (n == 0) {
            // A need that would already fit means the read failed for some other reason than size.
            // The upper limit is tested before the buffer grows, so a peer's announced size cannot
            // force a larger allocation, and spend comes last so that a text refused by the
            // earlier tests is not charged.
            if (need <= static_cast<int32_t>(buf.size()) || need > YB_NETIO_TEXT_MAX ||
                !spend(budget, static_cast<size_t>(need))) {
                // The pending value will not be fetched any more, so netio has to drop what it
                // remembers about it for this session.
                yb_netio_forget(psess);
                YB_BADEND(1);
                return 0;
            }
            // The text is left pending; it is taken whole as a binary read.
            buf.resize(static_cast<size_t>(need));
            if (yb_session_read_bin(psess, buf.data(), need, nullptr) != need) {
                YB_BADEND(1);
                return 0;
            }
            // The second read treats the text as raw bytes, so the terminator is enforced here and
            // not taken on trust from the peer.
            buf[static_cast<size_t>(need) - 1] = '\0';
            n = need - 1;
        } else {
            // A negative count stands for an empty text, which becomes an allocated "" and not a
            // null pointer. It is charged one byte, because both paths count the terminator.
            if (n < 0) n = 0;
            if (!spend(budget, static_cast<size_t>(n) + 1)) {
                YB_BADEND(1);
                return 0;
            }
        }
        *value = copy_bytes(buf.data(), static_cast<size_t>(n) + 1);
        if (!*value) {
            memory_error(__LINE__);
            YB_BADEND(1);
            return 0;
        }
        // For an empty text the buffer may still hold an earlier value's first byte, so the copy
        // needs its own terminator.
        static_cast<char*>(*value)[n] = '\0';
        *type = YB_PCHAR;
        return 1;
    }
    if (is(YB_NETIO_TAG_BIN)) {
        int32_t need = 0;
        // The whole buffer is offered this time, since a binary gets no terminator.
        int n = yb_session_read_bin(psess, buf.data(), static_cast<int32_t>(buf.size()), &need);
        if (n < 0) {
            YB_LOG(8, "Empty binary value");
            *value = nullptr;
            *type = YB_BIN_EMPTY;
            return 1;
        }
        if (n == 0) {
            // Same order of tests as for texts: a failure unrelated to size, the limit for one
            // value, then the charge against the vector.
            if (need <= static_cast<int32_t>(buf.size()) || need > YB_NETIO_VALUE_MAX ||
                !spend(budget, static_cast<size_t>(need))) {
                yb_netio_forget(psess);
                YB_BADEND(1);
                return 0;
            }
            buf.resize(static_cast<size_t>(need));
            n = yb_session_read_bin(psess, buf.data(), need, nullptr);
            if (n != need) {
                YB_BADEND(1);
                return 0;
            }
        } else if (!spend(budget, static_cast<size_t>(n))) {
            YB_BADEND(1);
            return 0;
        }
        // The length goes back to the caller as the negative type code, the form
        // yb_session_write_args accepts: 16 bytes received give type -16.
        YB_LOG(8, "Size of binary buf: %u", static_cast<unsigned>(n));
        *value = copy_bytes(buf.data(), static_cast<size_t>(n));
        if (!*value) {
            memory_error(__LINE__);
            YB_BADEND(1);
            return 0;
        }
        *type = -n;
        return 1;
    }
    // The length of what follows an unknown tag cannot be known, so the value cannot be skipped
    // and the read fails.
    YB_LOG(1, "Error");
    YB_BADEND(1);
    return 0;
}

int yb_session_read_args(PSESS psess, int* count, void** values, int* types, int capacity,
                         int* last, int* overflow) {
    // Cleared before the argument checks, so the caller can tell an overlong vector from every
    // other failure.
    if (overflow) *overflow = 0;
    if (!psess) {
        YB_LOG(1, "Error the sess is not opened");
        YB_BADEND(1);
        return 0;
    }
    if (psess->status != SESS_USED) {
        YB_LOG(1, "Invalid session, status:%s", yb_session_get_status(psess));
        YB_BADEND(1);
        return 0;
    }
    if (!count || !values || !types || !last || capacity < 0) {
        YB_BADEND(1);
        return 0;
    }
    *count = 0;
    *last = 0;
    int dropped = 0;
    // One allowance serves the whole vector, including values that are later dropped, so many
    // medium-sized values are bounded just like one large one.
    size_t budget = YB_NETIO_VALUE_MAX;
    for (;;) {
        void* v = nullptr;
        int t = 0;
        int l = 0;
        int read_ok;
        {
            // Dropped values are counted in, so the index remains the argument's position in the
            // vector and a secret beyond the last slot is still kept out of traces.
            yb_netio_secret_scope secret(sess_secret_arg(*count + dropped));
            read_ok = rcv_arg(psess, &v, &t, &l, &budget);
        }
        if (!read_ok) {
            // *count already tells how many values were stored before the failure; they still have
            // to be freed by the caller.
            YB_LOG(1, "Error reading arguments");
            YB_BADEND(1);
            return 0;
        }
        if (l) {
            *last = 1;
            YB_LOG(8, "Got end of transaction");
            break;
        }
        bool marker = t == YB_CONN_NOTLAST;
        // The marker is stored in the free slot without being counted, so *count covers real
        // values only and types[*count] shows that more vectors follow.
        if (!dropped && *count < capacity) {
            values[*count] = v;
            types[*count] = t;
            if (marker) {
                YB_LOG(8, "Got end transaction but not last");
                return 1;
            }
            ++*count;
            continue;
        }
        // No slot left: the rest of the vector is read and dropped.
        if (marker) break;
        // The caller never sees this value, so it has to be released here.
        sess_free_value(v, t);
        if (++dropped > YB_SESS_MAX_DRAIN) {
            YB_LOG(1, "Argument vector does not end after %d values", *count + dropped);
            YB_BADEND(1);
            return 0;
        }
    }
    // Example with 3 slots: three values and "0010" succeed; two values and "0011" succeed with
    // the marker in the third slot; three values and "0011" fail although nothing was dropped,
    // because the marker found no slot.
    if (dropped == 0 && (*last || *count < capacity)) return 1;
    YB_LOG(1, "Argument vector longer than %d slots", capacity);
    if (overflow) *overflow = 1;
    xerror_set_error(YB_CODE_TOO_SMALL, YB_CODE_TOO_SMALL, __LINE__);
    YB_BADEND(1);
    return 0;
}
