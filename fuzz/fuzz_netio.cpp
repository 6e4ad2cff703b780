// Typed values on the wire: a series of values of kinds chosen by the input, each read with its
// receiver (tag checked) from the rest of the input. Each value read is written again with the
// matching writer and must read back to the same value (lists and elements reverse their
// property chains on each reading, so they go through two round trips).
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "yb_list.h"
#include "yb_netio.h"

namespace {

struct Reader {
    const uint8_t* p;
    size_t n;
};

int read_bytes(void* ctx, void* dest, int destsize, int count) {
    FZ_CHECK(count >= 0 && count <= destsize);  // a reader never asks past its buffer
    auto* r = static_cast<Reader*>(ctx);
    size_t take = std::min(r->n, static_cast<size_t>(count));
    memcpy(dest, r->p, take);
    r->p += take;
    r->n -= take;
    return static_cast<int>(take);
}

int write_bytes(void* ctx, const void* bytes, int count) {
    static_cast<std::string*>(ctx)->append(static_cast<const char*>(bytes), static_cast<size_t>(count));
    return 1;
}



// Sends value with send and reads it back with receive into a fresh T.
template <typename T, typename Send, typename Receive>
T again(Send send, Receive receive, const T& value) {
    std::string bytes;
    FZ_CHECK(send(write_bytes, &bytes, value));
    Reader r{reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()};
    T back{};
    FZ_CHECK(receive(read_bytes, &r, &back));
    FZ_CHECK(r.n == 0);
    return back;
}

#define NUMBER(T, snd, rcv)                                          \
    {                                                                \
        T v{};                                                       \
        if (!rcv(read_bytes, &in, &v)) return false;                 \
        FZ_CHECK(again<T>(snd, rcv, v) == v);                        \
        return true;                                                 \
    }

// Reads one value of the kind; false when the reading failed (the series then ends).
bool one_value(int kind, uint8_t seed, Reader& in) {
    switch (kind) {
    case 0: NUMBER(uint32_t, yb_netio_snd_uint4, yb_netio_rcv_uint4)
    case 1: NUMBER(int32_t, yb_netio_snd_int4, yb_netio_rcv_int4)
    case 2: NUMBER(uint16_t, yb_netio_snd_uint2, yb_netio_rcv_uint2)
    case 3: NUMBER(int16_t, yb_netio_snd_int2, yb_netio_rcv_int2)
    case 4: NUMBER(uint8_t, yb_netio_snd_uint1, yb_netio_rcv_uint1)
    case 5: NUMBER(int8_t, yb_netio_snd_int1, yb_netio_rcv_int1)
    case 6: {  // a text into a buffer of exactly maxlen + 1 bytes (at least 6)
        int maxlen = std::max(5, seed * 4);
        std::vector<char> buf(static_cast<size_t>(maxlen) + 1);
        int n = yb_netio_rcv_text(read_bytes, &in, buf.data(), maxlen);
        if (n == 0) return false;
        FZ_CHECK(memchr(buf.data(), 0, buf.size()));
        std::string text = buf.data();
        std::string bytes;
        FZ_CHECK(yb_netio_snd_text(write_bytes, &bytes, text.c_str()));
        Reader r{reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()};
        std::vector<char> back(buf.size());
        // A text may hold zero bytes: its length counts them, the copy ends at the first.
        FZ_CHECK(yb_netio_rcv_text(read_bytes, &r, back.data(), maxlen) != 0);
        FZ_CHECK(text == back.data());
        return true;
    }
    case 7: {  // a binary value into a buffer of exactly destsize bytes (at least 12)
        int32_t destsize = std::max(12, seed * 8);
        std::vector<char> buf(static_cast<size_t>(destsize));
        int n = yb_netio_rcv_bin(read_bytes, &in, buf.data(), destsize);
        if (n == 0) return false;
        if (n < 0) {  // the empty value: its tag and a length field of 0
            std::string bytes;
            FZ_CHECK(yb_netio_snd_bin(write_bytes, &bytes, nullptr, 0));
            Reader r{reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()};
            FZ_CHECK(yb_netio_rcv_bin(read_bytes, &r, buf.data(), destsize) == -1 && r.n == 0);
            return true;
        }
        FZ_CHECK(n <= destsize);
        std::string bytes;
        FZ_CHECK(yb_netio_snd_bin(write_bytes, &bytes, buf.data(), n));
        Reader r{reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()};
        std::vector<char> back(buf.size());
        FZ_CHECK(yb_netio_rcv_bin(read_bytes, &r, back.data(), destsize) == n);
        FZ_CHECK(memcmp(back.data(), buf.data(), static_cast<size_t>(n)) == 0);
        return true;
    }
    case 8: {  // a text too long for its buffer stays pending for the binary reader
        char tag[YB_NETIO_TAGSZ];
        if (read_bytes(&in, tag, sizeof tag, sizeof tag) != sizeof tag) return false;
        char buf[8];
        int32_t size = 0;
        if (yb_netio_read_text(read_bytes, &in, buf, 7, &size) != 0) return true;
        if (size <= 0 || size > YB_NETIO_TEXT_MAX + 1) return false;
        std::vector<char> whole(static_cast<size_t>(std::max(size, 12)));
        int n = yb_netio_read_bin(read_bytes, &in, whole.data(), static_cast<int32_t>(whole.size()),
                                  nullptr);
        FZ_CHECK(n == 0 || n == size);
        return n == size;
    }
    case 9: {
        PLIST l = yb_list_newlist();
        bool ok = yb_netio_rcv_list(read_bytes, &in, l);
        if (ok) {
            std::string s1 = fz::stream_of(l);
            auto send = [](netio_w_func w, void* c, PLIST v) { return yb_netio_snd_list(w, c, v); };
            auto receive = [](netio_r_func r, void* c, PLIST* out) {
                *out = yb_list_newlist();
                return yb_netio_rcv_list(r, c, *out);
            };
            PLIST l2 = again<PLIST>(send, receive, l);
            PLIST l3 = again<PLIST>(send, receive, l2);
            FZ_CHECK(fz::stream_of(l3) == s1);
            yb_list_del(l2);
            yb_list_del(l3);
        }
        yb_list_del(l);
        return ok;
    }
    default: {
        PELEM e = yb_list_newelem();
        bool ok = yb_netio_rcv_elem(read_bytes, &in, e);
        if (ok) {
            std::string s1 = fz::stream_of(e);
            auto send = [](netio_w_func w, void* c, PELEM v) { return yb_netio_snd_elem(w, c, v); };
            auto receive = [](netio_r_func r, void* c, PELEM* out) {
                *out = yb_list_newelem();
                return yb_netio_rcv_elem(r, c, *out);
            };
            // An element whose stream passes one chunk is refused by the writer.
            if (s1.size() <= YB_NETIO_CHUNK) {
                PELEM e2 = again<PELEM>(send, receive, e);
                PELEM e3 = again<PELEM>(send, receive, e2);
                FZ_CHECK(fz::stream_of(e3) == s1);
                yb_list_free_elem(e2);
                yb_list_free_elem(e3);
            }
        }
        yb_list_free_elem(e);
        return ok;
    }
    }
}

}  // namespace

FZ_QUIET_START()

// Input: a byte of kinds (low nibble: kind of the first value, high nibble: of the second,
// cycling), a seed byte for the buffer sizes, then the values' bytes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fz::InputScope scope;
    fz::Input head{data, size};
    uint8_t kinds = head.byte();
    uint8_t seed = head.byte();
    Reader in{head.p, head.n};
    for (int i = 0; i < 16 && in.n > 0; ++i) {
        int kind = ((i % 2) ? kinds >> 4 : kinds & 0x0F) % 11;
        if (!one_value(kind, static_cast<uint8_t>(seed + i), in)) break;
    }
    return 0;
}
