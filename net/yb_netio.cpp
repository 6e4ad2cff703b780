#include "yb_netio.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>

#include "yb_list.h"
#include "yb_log.h"
#include "yb_xerror.h"

namespace {

// A value whose length field was read but whose bytes are still waiting in the stream (a text
// or binary value too large for the caller's destination). It belongs to the thread and the
// byte source that produced it, so a retry always reaches the value that was too large and a
// read on another stream never takes it.
struct Pending {
    bool flag = false;
    int32_t size = 0;
    const void* ctx = nullptr;
};
thread_local Pending t_pending;
// Depth of the secret marks held by this thread.
thread_local int t_secret = 0;

// A value left pending is taken only by the very next read on its stream: every other reader
// of that stream starts by dropping it, and so does every failure.
void drop_pending(const void* ctx) {
    if (t_pending.ctx == ctx) t_pending = Pending{};
}

void push_error(int code, int line) {
    xerror_set_error(code, code, line);
    xerror_display_default();
}

bool put(netio_w_func w, void* ctx, const void* bytes, int count) {
    return w(ctx, bytes, count) != 0;
}

bool get(netio_r_func r, void* ctx, void* dest, int destsize, int count) {
    return r(ctx, dest, destsize, count) == count;
}

// The five bytes of a tag: its four digits and the NUL.
bool put_tag(netio_w_func w, void* ctx, const char* tag) {
    return put(w, ctx, tag, 5);
}

// Parses a decimal length field ("%05d" or "%10d"); -1 when it holds no number or one outside
// 0 .. max, so that a peer's length is bounded before anything is read or allocated.
long parse_length(const char* field, long max) {
    const char* p = field;
    while (*p == ' ') ++p;
    if (*p == '-' || *p == '+') return -1;
    char* end = nullptr;
    errno = 0;
    long v = strtol(p, &end, 10);
    if (end == p || errno == ERANGE || v < 0 || v > max) return -1;
    if (*end != '\0') return -1;
    return v;
}

// The number readers parse like scanf's %u, %d and %hu: an optional sign, digits, and the
// value wrapped to the variable's width (a minus sign wraps around). No number: false.
bool parse_number(const char* field, unsigned long long* out) {
    const char* p = field;
    while (*p == ' ' || *p == '\t') ++p;
    bool neg = false;
    if (*p == '-' || *p == '+') neg = *p++ == '-';
    if (*p < '0' || *p > '9') return false;
    unsigned long long v = 0;
    for (; *p >= '0' && *p <= '9'; ++p) v = v * 10 + static_cast<unsigned>(*p - '0');
    *out = neg ? 0ULL - v : v;
    return true;
}

int snd_number(netio_w_func w, void* ctx, const char* tag, const char* field, int width) {
    if (!put_tag(w, ctx, tag)) {
        YB_LOG(1, "Error sending type");
        return 0;
    }
    if (!put(w, ctx, field, width)) {
        YB_LOG(1, "Error sending int");
        return 0;
    }
    return 1;
}

// Reads a number field of width bytes into a cleared buffer. 1/0.
int read_field(netio_r_func r, void* ctx, char (&buf)[32], int width) {
    drop_pending(ctx);
    memset(buf, 0, sizeof buf);
    if (!get(r, ctx, buf, sizeof buf, width)) {
        YB_LOG(1, "Can't read data");
        push_error(YB_CODE_KO, __LINE__);
        return 0;
    }
    if (t_secret)
        YB_LOG(8, "Got received a secret number");
    else
        YB_LOG(8, "Got received data value %s", buf);
    return 1;
}

// Reads a number field of width bytes into *value, wrapped to T's width; name: the reader's
// trace name. A field that holds no number leaves *value as it was, or sets it to 0 where
// none_is_zero (the one-byte readers).
template <typename T>
int read_number(netio_r_func r, void* ctx, T* value, int width, bool none_is_zero,
                const char* name) {
    YB_LOG_AS(name, 8, "Enterring");
    char buf[32];
    if (!value || !read_field(r, ctx, buf, width)) {
        YB_BADEND_AS(name, 1);
        return 0;
    }
    unsigned long long v = 0;
    if (parse_number(buf, &v) || none_is_zero) {
        *value = static_cast<T>(static_cast<std::make_unsigned_t<T>>(v));
    }
    if (t_secret) {
        YB_LOG_AS(name, 8, "Got int: a secret number");
    } else if constexpr (std::is_same_v<T, uint32_t>) {
        YB_LOG_AS(name, 8, "Got int: %u", *value);
    } else {
        YB_LOG_AS(name, 8, "Got int: %d", static_cast<int>(*value));
    }
    YB_LOG_AS(name, 8, "Normal end");
    return 1;
}

// Reads a tag into dest (at least 5 bytes) and checks it. failcode: the code pushed when the
// tag cannot be read.
int rcv_tag(netio_r_func r, void* ctx, char* dest, int destsize, const char* expected, int failcode,
            const char* failmsg) {
    drop_pending(ctx);
    if (!get(r, ctx, dest, destsize, YB_NETIO_TAGSZ)) {
        YB_LOG(1, "%s", failmsg);
        push_error(failcode, __LINE__);
        return 0;
    }
    char shown[YB_NETIO_TAGSZ + 1] = {};
    memcpy(shown, dest, YB_NETIO_TAGSZ);
    YB_LOG(8, "Got type %s", shown);
    if (memcmp(dest, expected, YB_NETIO_TAGSZ) != 0) {
        YB_LOG(1, "Bad data type not %s => %s", expected, shown);
        push_error(YB_CODE_BAD_VALUE, __LINE__);
        return 0;
    }
    return 1;
}

// ---- Record-list streams -----------------------------------------------------------------

// Cuts a list or element stream into chunks exactly as the wire form fixes them: a property
// entry ('P', name, NUL, value, NUL) that does not fit in what is left of the 65535-byte chunk
// starts a new chunk; a single byte that finds the chunk full starts a new one. So a property
// larger than a chunk is cut inside its name or value, and chunks hold 1 to 65535 bytes.
class Chunker {
public:
    Chunker(netio_w_func w, void* ctx) : w_(w), ctx_(ctx) { buf_.reserve(YB_NETIO_CHUNK); }

    // Entry callback of the record-list encoder.
    static int emit(void* self, const char* bytes, size_t len) {
        return static_cast<Chunker*>(self)->entry(std::string_view(bytes, len)) ? 1 : 0;
    }
    bool flush() {
        if (buf_.empty()) return true;
        if (!yb_netio_snd_bin(w_, ctx_, buf_.data(), static_cast<int32_t>(buf_.size()))) {
            return false;
        }
        buf_.clear();
        return true;
    }

private:
    bool entry(std::string_view e) {
        if (!e.empty() && e[0] == 'P' && e.size() > YB_NETIO_CHUNK - buf_.size() && !flush()) {
            return false;
        }
        for (char c : e) {
            if (buf_.size() == YB_NETIO_CHUNK && !flush()) return false;
            buf_.push_back(c);
        }
        return true;
    }

    netio_w_func w_;
    void* ctx_;
    std::string buf_;
};

// Entry callback that only measures, so that a value too large is refused before any byte.
int measure(void* total, const char*, size_t len) {
    *static_cast<size_t*>(total) += len;
    return 1;
}

// Entry callback that collects the stream.
int collect(void* out, const char* bytes, size_t len) {
    static_cast<std::string*>(out)->append(bytes, len);
    return 1;
}

constexpr size_t kChunk = YB_NETIO_CHUNK;
constexpr size_t kValueMax = YB_NETIO_VALUE_MAX;

// The chunks of a received stream, one binary value at a time into one chunk-sized buffer,
// never beyond max bytes in all (at most YB_NETIO_VALUE_MAX).
class ChunkSource {
public:
    ChunkSource(netio_r_func r, void* ctx, size_t max)
        : r_(r), ctx_(ctx), max_(std::min(max, kValueMax)) {}

    // The next chunk; empty on failure. It stays valid until the next call.
    std::string_view next() {
        if (total_ >= max_) {
            YB_LOG(1, "Stream larger than %zu bytes", max_);
            push_error(YB_CODE_PROTOCOL_ERROR, __LINE__);
            return {};
        }
        if (buf_.empty()) buf_.resize(YB_NETIO_CHUNK);
        // A chunk that would pass the bound is refused before its bytes are read.
        size_t room = std::min(max_ - total_, kChunk);
        int n = yb_netio_rcv_bin(r_, ctx_, buf_.data(), static_cast<int32_t>(room));
        if (n < 0) {
            // A stream's chunks hold 1 to 65535 bytes.
            YB_LOG(1, "Empty chunk in a list stream");
            push_error(YB_CODE_PROTOCOL_ERROR, __LINE__);
            return {};
        }
        if (n == 0) {
            if (room < kChunk) YB_LOG(1, "Stream larger than %zu bytes", max_);
            return {};
        }
        total_ += static_cast<size_t>(n);
        return std::string_view(buf_.data(), static_cast<size_t>(n));
    }
    size_t total() const { return total_; }
    size_t max() const { return max_; }

private:
    netio_r_func r_;
    void* ctx_;
    size_t max_;
    size_t total_ = 0;
    std::string buf_;
};

// What a stream read so far is charged against its bound: its bytes and, for each entry
// (property or element), YB_NETIO_ENTRY_CHARGE bytes more. An entry takes about a hundred
// bytes of memory beyond its bytes on the wire; without the charge a 64 MiB stream of 3-byte
// properties would take some 2.5 GiB. With it one request's lists take a few hundred MB at
// most.
size_t charged(const ChunkSource& src, const yb_list_stream_reader& rd) {
    return src.total() + rd.entries() * YB_NETIO_ENTRY_CHARGE;
}

// Pushes the error that matches a failed stream reader.
void push_reader_error(const yb_list_stream_reader& rd, int line) {
    if (rd.error() == yb_list_stream_reader::ERR_NO_MEMORY) {
        push_error(YB_CODE_MEMORY_ERROR, line);
    } else {
        push_error(YB_CODE_PROTOCOL_ERROR, line);
    }
}

}  // namespace

// ---- Secret values -----------------------------------------------------------------------

void yb_netio_secret_begin(void) {
    ++t_secret;
}

void yb_netio_secret_end(void) {
    if (t_secret > 0) --t_secret;
}

int yb_netio_secret(void) {
    return t_secret > 0 ? 1 : 0;
}

// ---- Writers -----------------------------------------------------------------------------

int yb_netio_snd_text(netio_w_func w, void* ctx, const char* text) {
    if (!text) {
        YB_LOG(1, "Null text");
        YB_BADEND(1);
        return 0;
    }
    size_t len = strlen(text) + 1;
    if (t_secret)
        YB_LOG(8, "Sending: a secret text of %zu bytes", len - 1);
    else
        YB_LOG(8, "Sending: %s", text);
    if (len > YB_NETIO_TEXT_MAX) {
        YB_LOG(1, "Text of %zu bytes does not fit a five-digit length field", len - 1);
        YB_BADEND(1);
        return 0;
    }
    if (!put_tag(w, ctx, YB_NETIO_TAG_TEXT)) {
        YB_LOG(1, "Error sending type");
        YB_BADEND(1);
        return 0;
    }
    char field[8];
    snprintf(field, sizeof field, "%05d", static_cast<int>(len));
    if (!put(w, ctx, field, 6)) {
        YB_LOG(1, "Error sending lenght");
        YB_BADEND(1);
        return 0;
    }
    if (!put(w, ctx, text, static_cast<int>(len))) {
        YB_LOG(1, "Error sending text");
        YB_BADEND(1);
        return 0;
    }
    return 1;
}

#define YB_NETIO_SND_NUMBER(tag, trace, tracearg, fmt, width) \
    do {                                                      \
        if (t_secret)                                         \
            YB_LOG(8, "Sending: a secret number");            \
        else                                                  \
            YB_LOG(8, trace, tracearg);                       \
        char field[16];                                       \
        snprintf(field, sizeof field, fmt, value);            \
        if (!snd_number(w, ctx, tag, field, width)) {         \
            YB_BADEND(1);                                     \
            return 0;                                         \
        }                                                     \
        YB_LOG(8, "Normal end");                              \
        return 1;                                             \
    } while (0)

int yb_netio_snd_uint1(netio_w_func w, void* ctx, uint8_t value) {
    YB_NETIO_SND_NUMBER(YB_NETIO_TAG_UINT1, "Sending: %02d", static_cast<int>(value), "%04u", 5);
}

int yb_netio_snd_int1(netio_w_func w, void* ctx, int8_t value) {
    YB_NETIO_SND_NUMBER(YB_NETIO_TAG_INT1, "Sending: %02d", static_cast<int>(value), "%04d", 5);
}

int yb_netio_snd_uint2(netio_w_func w, void* ctx, uint16_t value) {
    YB_NETIO_SND_NUMBER(YB_NETIO_TAG_UINT2, "Sending: %02d", static_cast<int>(value), "%06u", 7);
}

int yb_netio_snd_int2(netio_w_func w, void* ctx, int16_t value) {
    YB_NETIO_SND_NUMBER(YB_NETIO_TAG_INT2, "Sending: %04d", static_cast<int>(value), "%06d", 7);
}

int yb_netio_snd_uint4(netio_w_func w, void* ctx, uint32_t value) {
    YB_NETIO_SND_NUMBER(YB_NETIO_TAG_UINT4, "Sending: %04u", value, "%010" PRIu32, 11);
}

int yb_netio_snd_int4(netio_w_func w, void* ctx, int32_t value) {
    // -2147483648 .. -1000000000 fill all eleven bytes of the field and leave no NUL.
    YB_NETIO_SND_NUMBER(YB_NETIO_TAG_INT4, "Sending: %04d", value, "%010" PRId32, 11);
}

#undef YB_NETIO_SND_NUMBER

int yb_netio_snd_bin(netio_w_func w, void* ctx, const void* bytes, int32_t count) {
    YB_LOG(8, "Sending buffer of size: %d", count);
    // A huge length is refused by every reader: it does not go out. Zero is the empty value.
    if ((!bytes && count != 0) || count < 0 || count > YB_NETIO_VALUE_MAX) {
        YB_LOG(1, "Binary value of %d bytes cannot be sent", count);
        YB_BADEND(1);
        return 0;
    }
    if (!put_tag(w, ctx, YB_NETIO_TAG_BIN)) {
        YB_LOG(1, "Error sending type");
        YB_BADEND(1);
        return 0;
    }
    char field[16];
    snprintf(field, sizeof field, "%10d", count);
    if (!put(w, ctx, field, 11)) {
        YB_LOG(1, "Error sending lenght");
        YB_BADEND(1);
        return 0;
    }
    if (count > 0 && !put(w, ctx, bytes, count)) {
        YB_LOG(1, "Error sending buf");
        YB_BADEND(1);
        return 0;
    }
    YB_LOG(8, "Normal end");
    return 1;
}

static int snd_end_tag(netio_w_func w, void* ctx, const char* tag, const char* name) {
    YB_LOG_AS(name, 8, "Enterring");
    if (!put_tag(w, ctx, tag)) {
        YB_LOG_AS(name, 1, "Error sending type");
        YB_BADEND_AS(name, 1);
        return 0;
    }
    YB_LOG_AS(name, 8, "Normal end");
    return 1;
}

int yb_netio_snd_last(netio_w_func w, void* ctx) {
    return snd_end_tag(w, ctx, YB_NETIO_TAG_LAST, __func__);
}

int yb_netio_snd_notlast(netio_w_func w, void* ctx) {
    return snd_end_tag(w, ctx, YB_NETIO_TAG_NOTLAST, __func__);
}

int yb_netio_snd_list(netio_w_func w, void* ctx, yb_list* list) {
    YB_LOG(8, "Enterring");
    size_t total = 0;
    yb_list_to_stream(list, measure, &total);
    if (total > YB_NETIO_VALUE_MAX) {
        YB_LOG(1, "List stream of %zu bytes is larger than a peer accepts", total);
        YB_FAILLINE();
        YB_LOG(1, "Error");
        return 0;
    }
    if (!put_tag(w, ctx, YB_NETIO_TAG_LIST)) {
        YB_LOG(1, "Error sending type");
        YB_BADEND(1);
        return 0;
    }
    Chunker ch(w, ctx);
    if (!yb_list_to_stream(list, Chunker::emit, &ch) || !ch.flush()) {
        YB_FAILLINE();
        YB_LOG(1, "Error");
        return 0;
    }
    YB_LOG(8, "Normal end");
    return 1;
}

int yb_netio_snd_elem(netio_w_func w, void* ctx, yb_elem* elem) {
    YB_LOG(8, "Enterring");
    std::string stream;
    if (!yb_elem_to_stream(elem, collect, &stream)) {
        YB_LOG(1, "Memory error");
        YB_FAILLINE();
        YB_LOG(1, "Error");
        return 0;
    }
    // The element reader takes exactly one chunk: a longer element would arrive cut.
    if (stream.size() > YB_NETIO_CHUNK) {
        YB_LOG(1, "Element stream of %zu bytes does not fit one chunk", stream.size());
        YB_FAILLINE();
        YB_LOG(1, "Error");
        return 0;
    }
    if (!put_tag(w, ctx, YB_NETIO_TAG_ELEM)) {
        YB_LOG(1, "Error sending type");
        YB_BADEND(1);
        return 0;
    }
    if (!yb_netio_snd_bin(w, ctx, stream.data(), static_cast<int32_t>(stream.size()))) {
        YB_FAILLINE();
        YB_LOG(1, "Error");
        return 0;
    }
    YB_LOG(8, "Normal end");
    return 1;
}

// ---- Value readers -----------------------------------------------------------------------

int yb_netio_read_text(netio_r_func r, void* ctx, char* dest, int maxlen, int32_t* size) {
    YB_LOG(8, "Enterring");
    drop_pending(ctx);
    if (!dest || maxlen < 0) {
        YB_BADEND(1);
        return 0;
    }
    char field[8] = {};
    if (!get(r, ctx, field, sizeof field, 6)) {
        YB_LOG(1, "Can't read data");
        push_error(YB_CODE_KO, __LINE__);
        YB_BADEND(1);
        return 0;
    }
    YB_LOG(8, "Got received data lenght %s", field);
    // The field holds the text's length plus its NUL: 1 .. 99999.
    long len = parse_length(field, YB_NETIO_TEXT_MAX);
    if (len < 1) {
        YB_LOG(1, "Bad text length field '%s'", field);
        push_error(YB_CODE_PROTOCOL_ERROR, __LINE__);
        YB_BADEND(1);
        return 0;
    }
    if (size) *size = static_cast<int32_t>(len);
    YB_LOG(8, "Got size: %ld", len);
    if (len - 1 > maxlen) {
        YB_LOG(1, "Received buffer is too small got %d need %ld", maxlen, len - 1);
        push_error(YB_CODE_TOO_SMALL, __LINE__);
        if (size) t_pending = Pending{true, static_cast<int32_t>(len), ctx};
        YB_BADEND(1);
        return 0;
    }
    if (!get(r, ctx, dest, maxlen + 1, static_cast<int>(len))) {
        YB_LOG(1, "Can't data");
        push_error(YB_CODE_CONNECTION_CLOSED, __LINE__);
        YB_BADEND(1);
        return 0;
    }
    // The NUL travels with the text; a peer that leaves it out still gets a terminated text.
    dest[len - 1] = '\0';
    if (t_secret)
        YB_LOG(7, "Got received a secret text of %ld bytes", len - 1);
    else
        YB_LOG(7, "Got received data '%s'", dest);
    YB_LOG(8, "Got received %ld bytes", len);
    return len - 1 == 0 ? -1 : static_cast<int>(len - 1);
}

int yb_netio_read_uint4(netio_r_func r, void* ctx, uint32_t* value) {
    return read_number(r, ctx, value, 11, false, __func__);
}

int yb_netio_read_int4(netio_r_func r, void* ctx, int32_t* value) {
    return read_number(r, ctx, value, 11, false, __func__);
}

int yb_netio_read_uint2(netio_r_func r, void* ctx, uint16_t* value) {
    return read_number(r, ctx, value, 7, false, __func__);
}

int yb_netio_read_int2(netio_r_func r, void* ctx, int16_t* value) {
    return read_number(r, ctx, value, 7, false, __func__);
}

int yb_netio_read_uint1(netio_r_func r, void* ctx, uint8_t* value) {
    return read_number(r, ctx, value, 5, true, __func__);
}

int yb_netio_read_int1(netio_r_func r, void* ctx, int8_t* value) {
    return read_number(r, ctx, value, 5, true, __func__);
}

int yb_netio_read_bin(netio_r_func r, void* ctx, void* dest, int32_t destsize, int32_t* size) {
    YB_LOG(8, "Enterring");
    char* out = static_cast<char*>(dest);
    if (!out) {
        drop_pending(ctx);
        YB_BADEND(1);
        return 0;
    }
    int32_t n;
    if (t_pending.flag && t_pending.ctx == ctx) {
        // Taken once: whatever happens next, the stream has moved on.
        n = t_pending.size;
        t_pending = Pending{};
    } else {
        // The length field is read apart from the destination, which may hold fewer than 12
        // bytes when the caller expects a short value.
        char field[12] = {};
        if (!get(r, ctx, field, sizeof field, 11)) {
            YB_LOG(1, "Can't read data");
            push_error(YB_CODE_KO, __LINE__);
            YB_BADEND(1);
            return 0;
        }
        YB_LOG(8, "Got received data lenght %s", field);
        long len = parse_length(field, YB_NETIO_VALUE_MAX);
        if (len == 0) {
            YB_LOG(8, "Got an empty binary value");
            if (size) *size = 0;
            return -1;
        }
        if (len < 1) {
            // Negative, absurd or not a number: nothing of the value is read.
            YB_LOG(1, "Bad binary length field '%s'", field);
            push_error(YB_CODE_PROTOCOL_ERROR, __LINE__);
            YB_BADEND(1);
            return 0;
        }
        n = static_cast<int32_t>(len);
        if (size) *size = n;
        YB_LOG(8, "Got size: %d", n);
    }
    if (n > destsize) {
        YB_LOG(1, "Received buffer is too small got %d need %d", destsize, n);
        if (size) {
            *size = n;
            t_pending = Pending{true, n, ctx};
        }
        push_error(YB_CODE_TOO_SMALL, __LINE__);
        YB_BADEND(1);
        return 0;
    }
    if (!get(r, ctx, out, destsize, n)) {
        YB_LOG(1, "Can't read data");
        push_error(YB_CODE_KO, __LINE__);
        YB_BADEND(1);
        return 0;
    }
    YB_LOG(8, "Got received %d bytes", n);
    return n;
}

// Reads one list (or element) stream into rd, chunk after chunk, each fed once: the next
// chunk is fetched only while the stream goes on, and the rest of the chunk that holds the end
// is ignored. An element is one chunk; only a property cut by the chunk's end makes the reader
// take the next one.
static int read_stream(netio_r_func r, void* ctx, yb_list_stream_reader& rd, bool element,
                       size_t max, size_t* used, const char* fn) {
    YB_LOG_AS(fn, 8, "Enterring");
    ChunkSource src(r, ctx, max);
    int ok = 0;
    std::string_view chunk = src.next();
    if (chunk.empty()) {
        // nothing read
    } else if (chunk[0] != (element ? 'I' : 'L')) {
        if (element)
            YB_LOG_AS(fn, 1, "This is not an item %c != I", chunk[0]);
        else
            YB_LOG_AS(fn, 1, "Can't find the begining of the list");
        push_error(YB_CODE_PROTOCOL_ERROR, __LINE__);
    } else {
        for (;;) {
            auto st = rd.feed(chunk.data(), chunk.size());
            if (element && st == yb_list_stream_reader::MORE && rd.at_entry_boundary())
                st = rd.finish();
            if (st != yb_list_stream_reader::FAILED && charged(src, rd) > src.max()) {
                YB_LOG_AS(fn, 1, "Stream of %zu entries takes more memory than %zu bytes allow",
                          rd.entries(), src.max());
                push_error(YB_CODE_PROTOCOL_ERROR, __LINE__);
                break;
            }
            if (st == yb_list_stream_reader::DONE) {
                ok = 1;
                break;
            }
            if (st == yb_list_stream_reader::FAILED) {
                push_reader_error(rd, __LINE__);
                break;
            }
            chunk = src.next();
            if (chunk.empty()) break;
        }
    }
    // Never more than the bound: the caller takes it from its budget.
    if (used) *used = std::min(std::max(src.total(), charged(src, rd)), src.max());
    if (!ok) {
        YB_FAILLINE();
        YB_LOG_AS(fn, 1, "Error");
        return 0;
    }
    YB_LOG_AS(fn, 8, "Normal end");
    return 1;
}

int yb_netio_read_list(netio_r_func r, void* ctx, yb_list* list) {
    return yb_netio_read_list_within(r, ctx, list, YB_NETIO_VALUE_MAX, nullptr);
}

int yb_netio_read_list_within(netio_r_func r, void* ctx, yb_list* list, size_t max, size_t* used) {
    if (used) *used = 0;
    if (!list) {
        YB_FAILLINE();
        YB_LOG(1, "Error");
        return 0;
    }
    yb_list_stream_reader rd(list, "yb_netio_read_list");
    return read_stream(r, ctx, rd, false, max, used, "yb_netio_read_list");
}

int yb_netio_read_elem(netio_r_func r, void* ctx, yb_elem* elem) {
    return yb_netio_read_elem_within(r, ctx, elem, YB_NETIO_VALUE_MAX, nullptr);
}

int yb_netio_read_elem_within(netio_r_func r, void* ctx, yb_elem* elem, size_t max, size_t* used) {
    if (used) *used = 0;
    if (!elem) {
        YB_FAILLINE();
        YB_LOG(1, "Error");
        return 0;
    }
    yb_list_stream_reader rd(elem, "yb_netio_read_elem");
    return read_stream(r, ctx, rd, true, max, used, "yb_netio_read_elem");
}

void yb_netio_forget(const void* ctx) {
    drop_pending(ctx);
}

// ---- Receivers ---------------------------------------------------------------------------

int yb_netio_rcv_text(netio_r_func r, void* ctx, char* dest, int maxlen) {
    YB_LOG(8, "Enterring");
    char t[8];
    if (!dest || maxlen < 0) {
        YB_BADEND(1);
        return 0;
    }
    if (!rcv_tag(r, ctx, t, sizeof t, YB_NETIO_TAG_TEXT, YB_CODE_CONNECTION_CLOSED,
                 "Can't read data")) {
        YB_BADEND(1);
        return 0;
    }
    int n = yb_netio_read_text(r, ctx, dest, maxlen, nullptr);
    if (!n) {
        YB_LOG(1, "Can't read data");
        push_error(YB_CODE_KO, __LINE__);
        YB_BADEND(1);
        return 0;
    }
    push_error(YB_CODE_OK, __LINE__);
    YB_LOG(8, "Normal end got received text len: '%d'", n);
    return n;
}

#define YB_NETIO_RCV_NUMBER(tag, reader)                                                        \
    do {                                                                                        \
        YB_LOG(8, "Enterring");                                                                 \
        char t[8];                                                                              \
        if (!rcv_tag(r, ctx, t, sizeof t, tag, YB_CODE_CONNECTION_CLOSED, "Can't read data")) { \
            YB_BADEND(1);                                                                       \
            return 0;                                                                           \
        }                                                                                       \
        if (!reader(r, ctx, value)) {                                                           \
            YB_LOG(1, "Can't read data");                                                       \
            push_error(YB_CODE_KO, __LINE__);                                                   \
            YB_BADEND(1);                                                                       \
            return 0;                                                                           \
        }                                                                                       \
        push_error(YB_CODE_OK, __LINE__);                                                       \
        YB_LOG(8, "Normal end");                                                                \
        return 1;                                                                               \
    } while (0)

int yb_netio_rcv_uint4(netio_r_func r, void* ctx, uint32_t* value) {
    YB_NETIO_RCV_NUMBER(YB_NETIO_TAG_UINT4, yb_netio_read_uint4);
}
int yb_netio_rcv_int4(netio_r_func r, void* ctx, int32_t* value) {
    YB_NETIO_RCV_NUMBER(YB_NETIO_TAG_INT4, yb_netio_read_int4);
}
int yb_netio_rcv_uint2(netio_r_func r, void* ctx, uint16_t* value) {
    YB_NETIO_RCV_NUMBER(YB_NETIO_TAG_UINT2, yb_netio_read_uint2);
}
int yb_netio_rcv_int2(netio_r_func r, void* ctx, int16_t* value) {
    YB_NETIO_RCV_NUMBER(YB_NETIO_TAG_INT2, yb_netio_read_int2);
}
int yb_netio_rcv_uint1(netio_r_func r, void* ctx, uint8_t* value) {
    YB_NETIO_RCV_NUMBER(YB_NETIO_TAG_UINT1, yb_netio_read_uint1);
}
int yb_netio_rcv_int1(netio_r_func r, void* ctx, int8_t* value) {
    YB_NETIO_RCV_NUMBER(YB_NETIO_TAG_INT1, yb_netio_read_int1);
}

#undef YB_NETIO_RCV_NUMBER

int yb_netio_rcv_bin(netio_r_func r, void* ctx, void* dest, int32_t destsize) {
    YB_LOG(8, "Enterring");
    char t[8];
    if (!rcv_tag(r, ctx, t, sizeof t, YB_NETIO_TAG_BIN, YB_CODE_KO, "Can't read datad")) {
        YB_BADEND(1);
        return 0;
    }
    int n = yb_netio_read_bin(r, ctx, dest, destsize, nullptr);
    if (!n) {
        YB_LOG(1, "Can't read data");
        push_error(YB_CODE_KO, __LINE__);
        YB_BADEND(1);
        return 0;
    }
    push_error(YB_CODE_OK, __LINE__);
    YB_LOG(8, "Normal end");
    return n;
}

int yb_netio_rcv_list(netio_r_func r, void* ctx, yb_list* list) {
    YB_LOG(8, "Enterring");
    char t[8];
    if (!rcv_tag(r, ctx, t, sizeof t, YB_NETIO_TAG_LIST, YB_CODE_KO, "Can't read data")) {
        YB_BADEND(1);
        return 0;
    }
    if (!yb_netio_read_list(r, ctx, list)) {
        push_error(YB_CODE_KO, __LINE__);
        YB_BADEND(1);
        return 0;
    }
    push_error(YB_CODE_OK, __LINE__);
    YB_LOG(8, "Normal end");
    return 1;
}

int yb_netio_rcv_elem(netio_r_func r, void* ctx, yb_elem* elem) {
    YB_LOG(8, "Enterring");
    char t[8];
    if (!rcv_tag(r, ctx, t, sizeof t, YB_NETIO_TAG_ELEM, YB_CODE_KO, "Can't read data")) {
        YB_BADEND(1);
        return 0;
    }
    if (!yb_netio_read_elem(r, ctx, elem)) {
        push_error(YB_CODE_KO, __LINE__);
        YB_BADEND(1);
        return 0;
    }
    push_error(YB_CODE_OK, __LINE__);
    YB_LOG(8, "Normal end");
    return 1;
}
