// Typed values: exact bytes of every value kind, readers that bound what a peer sends, the
// pending value of a too-small destination, and the chunking of record-list streams.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "listsupport.h"
#include "yb_list.h"
#include "yb_netio.h"
#include "yb_xerror.h"

namespace {

using namespace std::string_literals;

// An in-memory byte stream: writes append, reads consume exactly what they ask for.
struct Stream {
    std::string data;
    // Offset of the next unread byte. The tests also move it by hand: the yb_netio_read_ functions
    // start at the length or number field, so a test first adds 5 to step over a tag such as
    // "0002\0".
    size_t pos = 0;
    // Counts calls, including those that return 0, so a count of 0 proves that a writer refused
    // its value before it tried to send even the tag.
    int writes = 0;
    bool fail_writes = false;

    // Returns count when the bytes were appended and 0 on failure. A count of 0 or less is a
    // failure too.
    static int write(void* ctx, const void* bytes, int count) {
        auto* s = static_cast<Stream*>(ctx);
        ++s->writes;
        if (s->fail_writes || count <= 0) return 0;
        s->data.append(static_cast<const char*>(bytes), static_cast<size_t>(count));
        return count;
    }
    static int read(void* ctx, void* dest, int, int count) {
        auto* s = static_cast<Stream*>(ctx);
        // A read is all or nothing: when fewer than count bytes are left it returns 0 and leaves
        // pos where it was. The subtraction needs pos to stay within data, so a test that replaces
        // data must also reset pos. The third parameter is ignored, because exactly count bytes
        // are delivered.
        if (count < 0 || s->data.size() - s->pos < static_cast<size_t>(count)) return 0;
        memcpy(dest, s->data.data() + s->pos, static_cast<size_t>(count));
        s->pos += static_cast<size_t>(count);
        return count;
    }
    std::string rest() const { return data.substr(pos); }
};

int last_code() {
    // Starts at -1 so that a call which stores nothing is not taken for a real code.
    int code = -1;
    xerror_get_code_default(&code);
    return code;
}

// Whether the calling thread's error stack holds code anywhere.
bool stack_holds(int code) {
    // Walks from the newest error back through the previous links, so a code is found even when
    // outer layers have put their own errors on top of it.
    for (xerror* e = yb_xerror_gv()->yb_last_xerror; e; e = e->previous)
        if (e->code == code) return true;
    return false;
}

// Builds one binary value as it stands on the wire: a tag of 5 bytes, the size right-aligned in 10
// characters with a NUL, then the bytes. For example bin("Ll") is "0002\0", nine spaces, "2\0" and
// "Ll", 18 bytes in all.
std::string bin(const std::string& bytes) {
    char field[12];
    snprintf(field, sizeof field, "%10d", static_cast<int>(bytes.size()));
    // The length 11 is given so that the NUL which snprintf put after the ten characters becomes
    // part of the string.
    return "0002\0"s + std::string(field, 11) + bytes;
}

using kt::new_list;

// Properties of a chain as "name=value" in chain order.
std::vector<std::string> props(yb_prop* p) {
    std::vector<std::string> out;
    for (; p; p = p->pnext) out.push_back(std::string(p->propnom) + "=" + p->propval);
    return out;
}

// One value kind: write sends it to the stream and returns the writer's result, and bytes is the
// whole expected wire form, tag included.
struct Golden {
    const char* name;
    std::function<int(Stream*)> write;
    std::string bytes;
};

TEST(NetioGolden, EveryValueKindHasItsExactBytes) {
    auto W = Stream::write;
    // Each tag and the field after it are separate literals on purpose: in a single literal the
    // digits that follow "\0" would be read as part of an octal escape. The s suffix keeps the
    // embedded NULs. A text length counts the closing NUL, so "abc" has 00004 and the empty text
    // 00001. Numbers are padded with zeros to a fixed width, while binary sizes are padded with
    // spaces.
    const std::vector<Golden> cases = {
        {"text", [&](Stream* s) { return yb_netio_snd_text(W, s, "abc"); },
         "0001\0"s
         "00004\0"s
         "abc\0"s},
        {"empty text", [&](Stream* s) { return yb_netio_snd_text(W, s, ""); },
         "0001\0"s
         "00001\0"s
         "\0"s},
        {"uint1 max", [&](Stream* s) { return yb_netio_snd_uint1(W, s, 255); },
         "0013\0"
         "0255\0"s},
        {"int1 min", [&](Stream* s) { return yb_netio_snd_int1(W, s, -128); },
         "0012\0"
         "-128\0"s},
        {"int1 max", [&](Stream* s) { return yb_netio_snd_int1(W, s, 127); },
         "0012\0"
         "0127\0"s},
        {"uint2 max", [&](Stream* s) { return yb_netio_snd_uint2(W, s, 65535); },
         "0004\0"
         "065535\0"s},
        {"uint2 80", [&](Stream* s) { return yb_netio_snd_uint2(W, s, 80); },
         "0004\0"
         "000080\0"s},
        {"int2 min", [&](Stream* s) { return yb_netio_snd_int2(W, s, -32768); },
         "0003\0"
         "-32768\0"s},
        {"int2 max", [&](Stream* s) { return yb_netio_snd_int2(W, s, 32767); },
         "0003\0"
         "032767\0"s},
        {"uint4 max", [&](Stream* s) { return yb_netio_snd_uint4(W, s, 4294967295u); },
         "0006\0"
         "4294967295\0"s},
        {"uint4 0", [&](Stream* s) { return yb_netio_snd_uint4(W, s, 0); },
         "0006\0"
         "0000000000\0"s},
        {"int4 max", [&](Stream* s) { return yb_netio_snd_int4(W, s, 2147483647); },
         "0005\0"
         "2147483647\0"s},
        {"int4 -5", [&](Stream* s) { return yb_netio_snd_int4(W, s, -5); },
         "0005\0"
         "-000000005\0"s},
        // Eleven characters fill the whole field: no NUL.
        {"int4 min", [&](Stream* s) { return yb_netio_snd_int4(W, s, INT32_MIN); },
         "0005\0"
         "-2147483648"s},
        {"int4 -1e9", [&](Stream* s) { return yb_netio_snd_int4(W, s, -1000000000); },
         "0005\0"
         "-1000000000"s},
        {"int4 -999999999", [&](Stream* s) { return yb_netio_snd_int4(W, s, -999999999); },
         "0005\0"
         "-999999999\0"s},
        {"binary", [&](Stream* s) { return yb_netio_snd_bin(W, s, "\x01\x00\x02", 3); },
         "0002\0"
         "         3\0"
         "\x01\x00\x02"s},
        {"empty binary", [&](Stream* s) { return yb_netio_snd_bin(W, s, nullptr, 0); },
         "0002\0"
         "         0\0"s},
        {"last", [&](Stream* s) { return yb_netio_snd_last(W, s); }, "0010\0"s},
        {"notlast", [&](Stream* s) { return yb_netio_snd_notlast(W, s); }, "0011\0"s},
        {"absent list", [&](Stream* s) { return yb_netio_snd_list(W, s, nullptr); },
         "0007\0"s + bin("L\0l"s)},
        {"empty list",
         [&](Stream* s) {
             // An empty list is 'L' directly followed by 'l', whereas the absent list above has a
             // NUL between the two.
             auto l = new_list();
             return yb_netio_snd_list(W, s, l.get());
         },
         "0007\0"s + bin("Ll")},
        {"list",
         [&](Stream* s) {
             // Expected form: 'L' opens the list, 'P' starts a property whose name and value each
             // end in a NUL, 'I' starts an element, and 'l' closes the list.
             auto l = new_list();
             yb_list_addlprop(l.get(), "n", "v");
             yb_elem* e = yb_list_addelem(l.get(), nullptr);
             yb_list_addprop(e, "a", "b");
             return yb_netio_snd_list(W, s, l.get());
         },
         "0007\0"s + bin("LPn\0v\0IPa\0b\0l"s)},
        {"element",
         [&](Stream* s) {
             // This element belongs to no list, so the test frees it itself after sending. The
             // empty value still sends its NUL, which gives two NULs in a row after "k", and an
             // element has no closing letter.
             yb_elem* e = yb_list_newelem();
             yb_list_addprop(e, "k", "");
             int r = yb_netio_snd_elem(W, s, e);
             yb_list_free_elem(e);
             return r;
         },
         "0008\0"s + bin("IPk\0\0"s)},
        {"absent element", [&](Stream* s) { return yb_netio_snd_elem(W, s, nullptr); },
         "0008\0"s + bin("I")},
    };
    for (const auto& c : cases) {
        Stream s;
        EXPECT_EQ(c.write(&s), 1) << c.name;
        // std::string compares by length and content, so embedded NULs and a missing or extra last
        // byte count as differences.
        EXPECT_EQ(s.data, c.bytes) << c.name;
    }
}

TEST(NetioGolden, NumbersReadBackExactly) {
    Stream s;
    auto W = Stream::write;
    // Values have to be read back in the order written. The three int4 values cover both sides of
    // the field's limit: -1000000000 has eleven characters and leaves no room for a NUL,
    // -999999999 has ten and keeps it.
    yb_netio_snd_int4(W, &s, INT32_MIN);
    yb_netio_snd_int4(W, &s, -1000000000);
    yb_netio_snd_int4(W, &s, -999999999);
    yb_netio_snd_uint4(W, &s, 4294967295u);
    yb_netio_snd_int2(W, &s, -32768);
    yb_netio_snd_uint2(W, &s, 65535);
    yb_netio_snd_int1(W, &s, -128);
    yb_netio_snd_uint1(W, &s, 255);
    auto R = Stream::read;
    int32_t i4[3] = {};
    uint32_t u4 = 0;
    int16_t i2 = 0;
    uint16_t u2 = 0;
    int8_t i1 = 0;
    uint8_t u1 = 0;
    for (auto& v : i4) ASSERT_EQ(yb_netio_rcv_int4(R, &s, &v), 1);
    ASSERT_EQ(yb_netio_rcv_uint4(R, &s, &u4), 1);
    ASSERT_EQ(yb_netio_rcv_int2(R, &s, &i2), 1);
    ASSERT_EQ(yb_netio_rcv_uint2(R, &s, &u2), 1);
    ASSERT_EQ(yb_netio_rcv_int1(R, &s, &i1), 1);
    ASSERT_EQ(yb_netio_rcv_uint1(R, &s, &u1), 1);
    EXPECT_EQ(i4[0], INT32_MIN);
    EXPECT_EQ(i4[1], -1000000000);
    EXPECT_EQ(i4[2], -999999999);
    EXPECT_EQ(u4, 4294967295u);
    EXPECT_EQ(i2, -32768);
    EXPECT_EQ(u2, 65535);
    EXPECT_EQ(i1, -128);
    EXPECT_EQ(u1, 255);
    EXPECT_EQ(last_code(), YB_CODE_OK);
    EXPECT_EQ(s.rest(), "");
}

TEST(NetioGolden, TextsReadBack) {
    Stream s;
    yb_netio_snd_text(Stream::write, &s, "hello");
    yb_netio_snd_text(Stream::write, &s, "");
    char buf[16];
    // The limit 15 leaves one byte of the buffer for the closing NUL, and the returned length does
    // not count that NUL: 5 for "hello", although the wire says 00006.
    EXPECT_EQ(yb_netio_rcv_text(Stream::read, &s, buf, 15), 5);
    EXPECT_STREQ(buf, "hello");
    EXPECT_EQ(yb_netio_rcv_text(Stream::read, &s, buf, 15), -1);  // 0 always means failure
    EXPECT_STREQ(buf, "");
}

// The empty binary value reads as -1 (0 always means failure) and takes only its own bytes;
// a list stream never carries one as a chunk.
TEST(NetioGolden, EmptyBinaryReadsBackAndIsNoListChunk) {
    Stream s;
    yb_netio_snd_bin(Stream::write, &s, nullptr, 0);
    yb_netio_snd_bin(Stream::write, &s, "ab", 2);
    char buf[16];
    int32_t size = 7;
    // The receiver takes the tag and the size field, 16 bytes, and nothing more. Adding 5 to pos
    // below then steps over the second value's tag, and the read of "ab" succeeds only if the
    // first value left the position exact.
    EXPECT_EQ(yb_netio_rcv_bin(Stream::read, &s, buf, 16), -1);
    s.pos += 5;
    EXPECT_EQ(yb_netio_read_bin(Stream::read, &s, buf, 16, &size), 2);
    EXPECT_EQ(s.rest(), "");

    // A list tag followed by a chunk of size zero. The list reader must refuse it as a protocol
    // error and not go on to wait for more chunks.
    s.data = "0007\0"s + "0002\0"s + "         0\0"s;
    s.pos = 0;
    auto l = new_list();
    EXPECT_EQ(yb_netio_rcv_list(Stream::read, &s, l.get()), 0);
    EXPECT_TRUE(stack_holds(YB_CODE_PROTOCOL_ERROR));
}

TEST(NetioWriter, RefusesWhatTheEncodingCannotCarryBeforeAnyByte) {
    auto W = Stream::write;
    // The length field has five digits and counts the NUL, so 99999 characters would need the
    // length 100000.
    std::string too_long(YB_NETIO_TEXT_MAX, 'x');  // with its NUL: six digits
    yb_elem* big = yb_list_newelem();
    // An element has to fit in a single binary chunk of at most 65535 bytes, and this value alone
    // has 70000.
    yb_list_addprop(big, "v", std::string(70000, 'e').c_str());
    // In the over-size and negative cases the pointer leads to a short literal, so the size must
    // be judged before the data is touched.
    const std::vector<std::pair<const char*, std::function<int(Stream*)>>> cases = {
        {"null text", [&](Stream* s) { return yb_netio_snd_text(W, s, nullptr); }},
        {"text of 99999 bytes",
         [&](Stream* s) { return yb_netio_snd_text(W, s, too_long.c_str()); }},
        {"negative binary", [&](Stream* s) { return yb_netio_snd_bin(W, s, "x", -3); }},
        {"null binary", [&](Stream* s) { return yb_netio_snd_bin(W, s, nullptr, 3); }},
        {"binary over 64 MiB",
         [&](Stream* s) { return yb_netio_snd_bin(W, s, "x", YB_NETIO_VALUE_MAX + 1); }},
        {"element over one chunk", [&](Stream* s) { return yb_netio_snd_elem(W, s, big); }},
    };
    for (const auto& [name, write] : cases) {
        Stream s;
        EXPECT_EQ(write(&s), 0) << name;
        EXPECT_EQ(s.writes, 0) << name;
    }
    yb_list_free_elem(big);

    Stream ok;
    // One character shorter than the refused text: 99998 characters and the NUL make 99999, the
    // largest length that five digits hold.
    std::string longest(YB_NETIO_TEXT_MAX - 1, 'y');
    EXPECT_EQ(yb_netio_snd_text(W, &ok, longest.c_str()), 1);
    EXPECT_EQ(ok.data.substr(5, 6), "99999\0"s);
}

TEST(NetioReader, BadLengthFieldsFailWithoutReadingTheValue) {
    struct Case {
        const char* name;
        std::string bytes;
        bool text;
    };
    // The inputs begin at the length field, without a tag: 6 bytes for a text, 11 for a binary
    // value. REST stands where the value would begin, so finding it unread shows that the reader
    // stopped right after the field.
    const std::vector<Case> cases = {
        {"negative text length", "-0005\0"s + "REST", true},
        {"zero text length", "00000\0"s + "REST", true},
        {"text length not a number", "abcde\0"s + "REST", true},
        {"negative binary length", "        -5\0"s + "REST", false},
        {"binary length over 64 MiB", "2000000000\0"s + "REST", false},
        {"binary length not a number", "      12ab\0"s + "REST", false},
    };
    for (const auto& c : cases) {
        Stream s;
        s.data = c.bytes;
        char buf[64];
        int32_t size = 0;
        int r = c.text ? yb_netio_read_text(Stream::read, &s, buf, 63, &size)
                       : yb_netio_read_bin(Stream::read, &s, buf, 64, &size);
        EXPECT_EQ(r, 0) << c.name;
        EXPECT_EQ(s.rest(), "REST") << c.name;
    }
}

TEST(NetioReader, TextAtTheLimitAndOneOver) {
    Stream s;
    yb_netio_snd_text(Stream::write, &s, "12345678");
    yb_netio_snd_text(Stream::write, &s, "123456789");
    yb_netio_snd_text(Stream::write, &s, "123456789");
    char buf[9];
    // Steps over the tag. The first value takes 5 + 6 + 9 = 20 bytes, so the read that follows
    // ends at offset 20.
    s.pos = 5;
    EXPECT_EQ(yb_netio_read_text(Stream::read, &s, buf, 8, nullptr), 8);
    EXPECT_STREQ(buf, "12345678");

    // One over without a size pointer: nothing of the text is taken, nothing is pending.
    s.pos += 5;
    // Where the second text begins once its length field has been read: 20 + 5 + 6 = 31. The
    // refused read must leave the stream exactly here.
    size_t before = s.pos + 6;
    EXPECT_EQ(yb_netio_read_text(Stream::read, &s, buf, 8, nullptr), 0);
    EXPECT_EQ(last_code(), YB_CODE_TOO_SMALL);
    EXPECT_EQ(s.pos, before);

    // With one, the text becomes pending and a binary read of that size takes it whole.
    s.pos = before + 10 + 5;
    // The third value's length field begins at 31 + 10 + 5 = 46, past the second text with its NUL
    // and the third tag. The size reported is 10, nine characters and the NUL, which is what the
    // retry has to ask for.
    int32_t size = 0;
    EXPECT_EQ(yb_netio_read_text(Stream::read, &s, buf, 8, &size), 0);
    EXPECT_EQ(size, 10);
    std::vector<char> big(static_cast<size_t>(size) < 12 ? 12 : size);
    // The length field is already consumed, so this read takes the ten bytes straight from the
    // stream. Its result counts the NUL, unlike that of a text read.
    EXPECT_EQ(yb_netio_read_bin(Stream::read, &s, big.data(), size, nullptr), 10);
    EXPECT_STREQ(big.data(), "123456789");
    EXPECT_EQ(s.rest(), "");
}

TEST(NetioReader, PendingBinaryBelongsToItsStream) {
    Stream a, b;
    std::string payload(100, 'p');
    yb_netio_snd_bin(Stream::write, &a, payload.data(), 100);
    yb_netio_snd_bin(Stream::write, &b, "bb", 2);
    a.pos = b.pos = 5;
    char small[16];
    int32_t size = 0;
    EXPECT_EQ(yb_netio_read_bin(Stream::read, &a, small, 16, &size), 0);
    EXPECT_EQ(last_code(), YB_CODE_TOO_SMALL);
    EXPECT_EQ(size, 100);
    // Another stream read in between keeps its own length field.
    EXPECT_EQ(yb_netio_read_bin(Stream::read, &b, small, 16, nullptr), 2);
    std::vector<char> big(100);
    // The retry on the first stream must use the remembered size of 100. Reading a new length
    // field here would take payload bytes for digits.
    EXPECT_EQ(yb_netio_read_bin(Stream::read, &a, big.data(), 100, nullptr), 100);
    EXPECT_EQ(std::string(big.data(), 100), payload);

    // Without a size pointer nothing is pending: the data stays in the stream.
    Stream c;
    yb_netio_snd_bin(Stream::write, &c, payload.data(), 100);
    c.pos = 5;
    EXPECT_EQ(yb_netio_read_bin(Stream::read, &c, small, 16, nullptr), 0);
    EXPECT_EQ(c.rest(), payload);
}

// A length left pending by a value too large for its destination never reaches a later read
// of another value: the source ends before the retry (the "stale pending length" input), or
// the caller gives up and the stream moves on, or the source starts over at the same address.
TEST(NetioReader, PendingLengthDiesWithItsValue) {
    // Wire form of a list with the one property k=v, used as the value that follows the abandoned
    // one.
    auto list_wire = [] {
        auto l = new_list();
        yb_list_addlprop(l.get(), "k", "v");
        Stream w;
        yb_netio_snd_list(Stream::write, &w, l.get());
        return w.data;
    };
    // Announces 2000 bytes and then ends, so the length is known but no data can ever be read for
    // it.
    const std::string announced = "0002\0"s + "      2000\0"s;
    struct Case {
        const char* what;
        bool retry;   // the caller retries with a destination large enough
        bool forget;  // the source is declared new
    };
    const Case cases[] = {
        {"source ends before the retry", true, false},
        {"caller gives up, the stream moves on", false, false},
        {"caller gives up, a new source starts at the same address", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Stream s;
        s.data = announced;
        s.pos = 5;
        char small[16];
        int32_t size = 0;
        EXPECT_EQ(yb_netio_read_bin(Stream::read, &s, small, 16, &size), 0);
        EXPECT_EQ(size, 2000);
        if (c.retry) {
            std::vector<char> big(2000);
            // The destination is large enough now, but the source has no bytes left, so the read
            // fails. That failure must also discard the remembered 2000.
            EXPECT_EQ(yb_netio_read_bin(Stream::read, &s, big.data(), 2000, nullptr), 0);
        }
        if (c.forget) yb_netio_forget(&s);
        // The same Stream object is used again, so its address cannot tell the new data from the
        // old. Were the 2000 still in force, it would replace the size of the list's own chunk and
        // the receive would fail.
        s.data = list_wire();
        s.pos = 0;
        auto back = new_list();
        ASSERT_EQ(yb_netio_rcv_list(Stream::read, &s, back.get()), 1);
        EXPECT_EQ(props(back->pprop), std::vector<std::string>{"k=v"});
        EXPECT_EQ(s.rest(), "");
    }
}

TEST(NetioReader, ReceiverChecksTheTagAndNumbersFollowTheirQuirks) {
    Stream s;
    yb_netio_snd_uint4(Stream::write, &s, 7);
    int32_t v = 99;
    // A uint4 is in the stream where an int4 is asked for: the tag is consumed, the mismatch is
    // reported and the destination keeps its 99.
    EXPECT_EQ(yb_netio_rcv_int4(Stream::read, &s, &v), 0);
    EXPECT_EQ(last_code(), YB_CODE_BAD_VALUE);
    EXPECT_EQ(v, 99);
    EXPECT_EQ(s.rest(), "0000000007\0"s);  // the field stays unread

    Stream n;
    // Two fields without digits, of the widths of an int2 (7 bytes) and a uint1 (5 bytes). Both
    // reads report success, but the int2 destination keeps its old value while the uint1 becomes
    // 0. Callers can't detect bad digits from the result.
    n.data = "xxxxxx\0"s + "zzzz\0"s;
    int16_t i2 = 1234;
    uint8_t u1 = 9;
    EXPECT_EQ(yb_netio_read_int2(Stream::read, &n, &i2), 1);
    EXPECT_EQ(i2, 1234);
    EXPECT_EQ(yb_netio_read_uint1(Stream::read, &n, &u1), 1);
    EXPECT_EQ(u1, 0);
}

// Sizes of the binary chunks that carry one list value.
std::vector<size_t> chunk_sizes(const std::string& wire) {
    std::vector<size_t> out;
    // Starts after the list's own tag of 5 bytes. Each chunk then has a 16-byte header, whose size
    // lies in the ten characters from offset 5; std::stoul skips the leading spaces. The walk
    // stops at the first position without a whole binary header.
    size_t pos = 5;
    while (pos + 16 <= wire.size() && wire.compare(pos, 5, "0002\0"s) == 0) {
        size_t n = std::stoul(wire.substr(pos + 5, 10));
        out.push_back(n);
        pos += 16 + n;
    }
    return out;
}

TEST(NetioList, ChunksAreCutWhereTheWireFormFixesThem) {
    struct Case {
        const char* name;
        size_t name_len, value_len;
        std::vector<size_t> chunks;
    };
    // A property takes its name and value plus three bytes: the 'P' and two NULs. So 10 + 65521 +
    // 3 = 65534 fills a chunk of 65535 together with 'L'. In the last case 3 + 100000 + 3 = 100006
    // bytes are cut after 65535, and the remaining 34471 share their chunk with the closing 'l'.
    const std::vector<Case> cases = {
        // 'L' + property of 65534 bytes fills the chunk: the 'l' goes alone.
        {"exact fill", 10, 65521, {65535, 1}},
        // A first property of 65535 bytes does not fit after 'L': 'L' travels alone.
        {"first property too big", 10, 65522, {1, 65535, 1}},
        // A value longer than a chunk is cut inside it.
        {"value over a chunk", 3, 100000, {1, 65535, 34472}},
    };
    for (const auto& c : cases) {
        auto l = new_list();
        std::string name(c.name_len, 'n'), value(c.value_len, 'v');
        // Distinct first and last characters make a byte lost or moved at either end of the value
        // visible, which a run of equal letters could hide.
        value[0] = 'A';
        value.back() = 'Z';
        yb_list_addlprop(l.get(), name.c_str(), value.c_str());
        Stream s;
        ASSERT_EQ(yb_netio_snd_list(Stream::write, &s, l.get()), 1) << c.name;
        EXPECT_EQ(chunk_sizes(s.data), c.chunks) << c.name;
        auto back = new_list();
        ASSERT_EQ(yb_netio_rcv_list(Stream::read, &s, back.get()), 1) << c.name;
        EXPECT_EQ(props(back->pprop), std::vector<std::string>{name + "=" + value}) << c.name;
        EXPECT_EQ(s.rest(), "") << c.name;
    }
}

TEST(NetioList, ReadBackReversesPropertiesAndKeepsElements) {
    auto l = new_list();
    yb_list_addlprop(l.get(), "a", "1");
    yb_list_addlprop(l.get(), "b", "2");
    for (int i = 0; i < 3; ++i) {
        yb_elem* e = yb_list_addelem(l.get(), nullptr);
        yb_list_addprop(e, "i", std::to_string(i).c_str());
        yb_list_addprop(e, "x", "y");
    }
    Stream s;
    ASSERT_EQ(yb_netio_snd_list(Stream::write, &s, l.get()), 1);
    auto back = new_list();
    yb_list_addelem(back.get(), nullptr);  // elements received follow the ones already there
    ASSERT_EQ(yb_netio_rcv_list(Stream::read, &s, back.get()), 1);
    // The reader puts each property in front of the chain, so this order means that b=2 came first
    // on the wire. Elements are appended instead and keep their wire order.
    EXPECT_EQ(props(back->pprop), (std::vector<std::string>{"a=1", "b=2"}));
    std::vector<std::vector<std::string>> elems;
    for (yb_elem* e = back->phead; e; e = e->pnext) elems.push_back(props(e->pprop));
    // The empty element already in the list and the three received: it stays at index 0, so i=0 is
    // found at index 1 and i=2 at index 3.
    ASSERT_EQ(elems.size(), 4u);
    EXPECT_TRUE(elems[0].empty());
    EXPECT_EQ(elems[1], (std::vector<std::string>{"i=0", "x=y"}));
    EXPECT_EQ(elems[3], (std::vector<std::string>{"i=2", "x=y"}));
}

TEST(NetioList, AbsentAndEmptyListsReadBackEmpty) {
    Stream s;
    yb_netio_snd_list(Stream::write, &s, nullptr);
    auto empty = new_list();
    yb_netio_snd_list(Stream::write, &s, empty.get());
    // Bytes after both lists, to show that each reader stops at its closing 'l'.
    s.data += "TAIL";
    for (int i = 0; i < 2; ++i) {
        auto back = new_list();
        ASSERT_EQ(yb_netio_rcv_list(Stream::read, &s, back.get()), 1);
        EXPECT_EQ(back->phead, nullptr);
        EXPECT_EQ(back->pprop, nullptr);
    }
    EXPECT_EQ(s.rest(), "TAIL");
}

TEST(NetioList, StreamsThatDoNotStartRightAreRefused) {
    Stream s;
    // The first value has a list tag but its content does not begin with 'L'. The second has an
    // element tag but carries list content, where an 'I' is required.
    s.data = "0007\0"s + bin("Xl") + "0008\0"s + bin("LPa\0b\0"s);
    auto l = new_list();
    EXPECT_EQ(yb_netio_rcv_list(Stream::read, &s, l.get()), 0);
    EXPECT_TRUE(stack_holds(YB_CODE_PROTOCOL_ERROR));
    yb_elem* e = yb_list_newelem();
    EXPECT_EQ(yb_netio_rcv_elem(Stream::read, &s, e), 0);
    EXPECT_EQ(e->pprop, nullptr);
    yb_list_free_elem(e);
}

// An element spans chunks only where a chunk ends inside a property; a chunk that ends
// between two entries ends the element, and the chunks after it stay in the stream.
TEST(NetioElem, ChunksAreTakenOnlyWhileAPropertyIsCut) {
    struct Case {
        const char* what;
        std::vector<std::string> chunks;
        std::vector<std::string> props;
        size_t chunks_read;
    };
    // In the second case the first chunk ends inside a name and the second inside a value, so
    // reading goes on; "lue\0" ends exactly with its property, which ends the element and leaves
    // the fourth chunk. In the last case the 'l' ends the element, the "Pc" behind it is dropped
    // with its chunk, and "\0d\0" stays unread.
    const std::vector<Case> cases = {
        {"one chunk", {"IPa\0b\0"s, "Pc\0d\0"s}, {"a=b"}, 1},
        {"cut in a name, then in a value",
         {"IPa\0b\0Pna"s, "me\0va"s, "lue\0"s, "Px\0y\0"s},
         {"name=value", "a=b"},
         3},
        {"cut right after the tag", {"IP"s, "n\0v\0"s, "I"s}, {"n=v"}, 2},
        {"another tag ends it", {"IPa\0b\0lPc"s, "\0d\0"s}, {"a=b"}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Stream s;
        s.data = "0008\0"s;
        for (const auto& ch : c.chunks) s.data += bin(ch);
        std::string rest;
        // Rebuilds the chunks that must stay unread, headers included.
        for (size_t i = c.chunks_read; i < c.chunks.size(); ++i) rest += bin(c.chunks[i]);
        yb_elem* e = yb_list_newelem();
        ASSERT_EQ(yb_netio_rcv_elem(Stream::read, &s, e), 1);
        std::vector<std::string> want = c.props;
        EXPECT_EQ(props(e->pprop), want);
        EXPECT_EQ(s.rest(), rest);
        yb_list_free_elem(e);
    }
    // A stream cut inside a property by the end of the input is a failure.
    Stream cut;
    cut.data = "0008\0"s + bin("IPa\0b"s);
    yb_elem* e = yb_list_newelem();
    EXPECT_EQ(yb_netio_rcv_elem(Stream::read, &cut, e), 0);
    yb_list_free_elem(e);
}

// The bounded readers stop at the chunk that would pass the bound, before its bytes, or at the
// chunk whose entries (YB_NETIO_ENTRY_CHARGE each, beyond their bytes) pass it, and say what
// they charged, never more than the bound.
TEST(NetioList, BoundedReadersStopAtTheirBound) {
    static_assert(YB_NETIO_ENTRY_CHARGE == 24, "the figures below count 24 bytes an entry");
    Stream s;
    s.data = "0007\0"s + bin("LPa\0b\0P"s) + bin("c\0d\0l"s);
    // Chunks of 7 and 5 bytes: a=b in the first (7 + 24), c=d in the second (12 + 2 * 24).
    const struct {
        size_t max;
        int ok;
        size_t used;
    } bounds[] = {{60, 1, 60}, {59, 0, 59}, {31, 0, 31}, {30, 0, 30}, {0, 0, 0}};
    // With 59, the second chunk's bytes fit (31 + 5 = 36) but its entry would make 60. With 31,
    // the first chunk and its entry fit exactly and the second chunk is refused before its bytes.
    // With 30, the first entry already passes the bound, and with 0 the first chunk does.
    for (const auto& b : bounds) {
        SCOPED_TRACE(b.max);
        s.pos = 5;
        auto l = new_list();
        // A start value that matches none of the expected figures, so it shows that the count is
        // stored on failure too.
        size_t used = 99;
        EXPECT_EQ(yb_netio_read_list_within(Stream::read, &s, l.get(), b.max, &used), b.ok);
        EXPECT_EQ(used, b.used);
    }
    Stream e;
    // One property cut before its last NUL: 5 bytes, then 1, then 24 for the entry, 30 in all. A
    // bound of 5 stops at the second chunk, 29 stops at the entry, and 30 is just enough.
    e.data = bin("IPa\0b"s) + bin("\0"s);
    size_t used = 0;
    yb_elem* el = yb_list_newelem();
    EXPECT_EQ(yb_netio_read_elem_within(Stream::read, &e, el, 5, &used), 0);
    EXPECT_EQ(used, 5u);
    e.pos = 0;
    EXPECT_EQ(yb_netio_read_elem_within(Stream::read, &e, el, 29, &used), 0);
    EXPECT_EQ(used, 29u);
    yb_list_free_elem(el);
    // A fresh element for the read that succeeds, so the chain checked below can hold nothing from
    // the two failed attempts.
    el = yb_list_newelem();
    e.pos = 0;
    EXPECT_EQ(yb_netio_read_elem_within(Stream::read, &e, el, 30, &used), 1);
    EXPECT_EQ(used, 30u);
    EXPECT_EQ(props(el->pprop), std::vector<std::string>{"a=b"});
    yb_list_free_elem(el);
}

TEST(NetioElem, ElementRoundTripAddsInFront) {
    yb_elem* src = yb_list_newelem();
    yb_list_addprop(src, "p1", "v1");
    yb_list_addprop(src, "p2", "v2");
    Stream s;
    ASSERT_EQ(yb_netio_snd_elem(Stream::write, &s, src), 1);
    yb_netio_snd_elem(Stream::write, &s, nullptr);
    yb_elem* dst = yb_list_newelem();
    // A property the destination already has must survive the receive and end up behind the
    // received ones.
    yb_list_addprop(dst, "own", "x");
    ASSERT_EQ(yb_netio_rcv_elem(Stream::read, &s, dst), 1);
    EXPECT_EQ(props(dst->pprop), (std::vector<std::string>{"p1=v1", "p2=v2", "own=x"}));
    yb_elem* none = yb_list_newelem();
    // The absent element travels as a lone 'I', so receiving it succeeds and adds no property; the
    // receiver can't tell it from an element that has none.
    ASSERT_EQ(yb_netio_rcv_elem(Stream::read, &s, none), 1);
    EXPECT_EQ(none->pprop, nullptr);
    yb_list_free_elem(src);
    yb_list_free_elem(dst);
    yb_list_free_elem(none);
}

}  // namespace
