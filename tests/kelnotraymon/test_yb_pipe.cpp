// Typed values on anonymous pipes and socket pairs: their bytes on the wire, whole reads of
// values that arrive in pieces, short buffers, time-outs, closed writers and wrong kinds.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "yb_list.h"
#include "yb_pipe.h"

namespace {

using namespace std::chrono;

// The length is passed explicitly because the values contain zero bytes, at which a string built
// from the pointer alone would stop.
std::string bytes(const char* p, size_t n) {
    return std::string(p, n);
}

// Two connected ends: w writes, r reads. Socket pair or anonymous pipe.
struct Ends {
    // The value -1 marks an end as closed, so a test may close one early and the destructor will
    // not close it again.
    int w = -1, r = -1;
    explicit Ends(bool socket = true) {
        if (socket) {
            int sv[2];
            EXPECT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv));
            w = sv[0];
            r = sv[1];
        } else {
            // The order of the arguments is read end first, as with pipe(), while the members are
            // declared writer first.
            EXPECT_EQ(0, yb_pipe_create(&r, &w));
        }
    }
    ~Ends() {
        close_w();
        if (r >= 0) close(r);
    }
    void close_w() {
        if (w >= 0) close(w);
        w = -1;
    }
    // What the writer has put on the wire (the writer closes first).
    std::string wire() {
        // Without closing the writer, the loop below would block after the last byte instead of
        // meeting the end. Nobody reads while a test writes, so this suits values that fit the
        // pipe's buffer.
        close_w();
        std::string out;
        char buf[8192];
        ssize_t n;
        while ((n = read(r, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
        return out;
    }
};

// Owns a list for one scope, so lists are freed even when an ASSERT leaves the test.
struct List {
    PLIST l = yb_list_newlist();
    ~List() { yb_list_del(l); }
};

// A list whose list-level chain is A=1, B=2, with one element C=3.
void fill_abc(PLIST l) {
    // A list-level property goes to the front of the chain, so B is added before A to get the
    // order A, B.
    yb_list_addlprop(l, "B", "2");
    yb_list_addlprop(l, "A", "1");
    PELEM e = yb_list_addelem(l, nullptr);
    yb_list_addprop(e, "C", "3");
}

// The chunks of a list value as they lie on the wire after its tag.
std::vector<std::string> chunks_of(const std::string& wire) {
    std::vector<std::string> out;
    // Starts behind the list's own tag of five bytes. A chunk then has a header of 16 bytes: the
    // tag 0002 with its zero byte, ten characters of length and another zero byte. For the A, B, C
    // list the length is 17, so pos goes from 5 to 5 + 16 + 17 = 38, the size of the whole value.
    size_t pos = 5;
    while (pos + 16 <= wire.size()) {
        EXPECT_EQ(bytes("0002", 5), wire.substr(pos, 5));
        // The length is padded with spaces on the left, which stoul skips.
        size_t len = std::stoul(wire.substr(pos + 5, 10));
        out.push_back(wire.substr(pos + 16, len));
        pos += 16 + len;
    }
    // Bytes left over after the last chunk, or a length that reaches past the end, show up as a
    // difference here.
    EXPECT_EQ(wire.size(), pos);
    return out;
}

TEST(PipeValues, BytesOnTheWire) {
    // The results do not count alike: a text gives its length with the zero byte, a number the 11
    // bytes of its field, binary data just its own bytes, and a list 1. Numbers travel as signed
    // decimals, so 4294967295, with all 32 bits set, goes out as -1 padded to ten characters. The
    // literals are split after each zero byte because digits directly behind it would be read as
    // part of an octal escape.
    struct Case {
        const char* what;
        std::function<int(int)> write;
        int result;
        std::string wire;
    } cases[] = {
        // Each value's fields stay on one line.
        // clang-format off
        {"STOP ALL", [](int fd) { return yb_pipe_write_string(fd, "STOP ALL"); }, 9,
         bytes("0001\0" "0000000009\0" "STOP ALL\0", 25)},
        {"START ALL", [](int fd) { return yb_pipe_write_string(fd, "START ALL"); }, 10,
         bytes("0001\0" "0000000010\0" "START ALL\0", 26)},
        {"empty text", [](int fd) { return yb_pipe_write_string(fd, ""); }, 1,
         bytes("0001\0" "0000000001\0" "\0", 17)},
        {"number 4294967295", [](int fd) { return yb_pipe_write_uint4(fd, 4294967295u); }, 11,
         bytes("0006\0" "-000000001\0", 16)},
        {"number 7", [](int fd) { return yb_pipe_write_uint4(fd, 7); }, 11,
         bytes("0006\0" "0000000007\0", 16)},
        {"binary abc", [](int fd) { return yb_pipe_write_bin(fd, "abc", 3); }, 3,
         bytes("0002\0" "         3\0" "abc", 19)},
        {"list A=1 B=2 [C=3]",
         [](int fd) {
             List l;
             fill_abc(l.l);
             return yb_pipe_write_list(fd, l.l);
         },
         1,
         bytes("0007\0" "0002\0" "        17\0" "LPA\0" "1\0" "PB\0" "2\0" "IPC\0" "3\0", 38)},
        {"null list", [](int fd) { return yb_pipe_write_list(fd, nullptr); }, 1,
         bytes("0007\0" "0002\0" "         2\0" "L\0", 23)},
        // clang-format on
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Ends e;
        // The write has to come before wire(), which closes the writing end.
        EXPECT_EQ(c.result, c.write(e.w));
        EXPECT_EQ(c.wire, e.wire());
    }
}

TEST(PipeValues, ValuesReadBackAsWritten) {
    // The five values are written before the first read, which the socket's buffer has room for.
    // Reading them in the same order also proves that no read takes bytes of the value after it.
    Ends e;
    List out;
    fill_abc(out.l);
    ASSERT_EQ(9, yb_pipe_write_string(e.w, "STOP ALL"));
    ASSERT_EQ(11, yb_pipe_write_uint4(e.w, 4294967295u));
    // The zero byte and the byte 0xff show that binary data is neither cut at a zero nor altered.
    ASSERT_EQ(4, yb_pipe_write_bin(e.w, "a\0b\xff", 4));
    ASSERT_EQ(1, yb_pipe_write_list(e.w, out.l));
    ASSERT_EQ(1, yb_pipe_write_list(e.w, nullptr));

    char buf[64];
    EXPECT_EQ(9, yb_pipe_read_string(e.r, buf, sizeof buf, 1));
    EXPECT_STREQ("STOP ALL", buf);
    uint32_t v = 0;
    EXPECT_EQ(1, yb_pipe_read_uint4(e.r, &v, 1));
    // The signed field -000000001 has to come back as the original unsigned number.
    EXPECT_EQ(4294967295u, v);
    EXPECT_EQ(4, yb_pipe_read_bin(e.r, buf, sizeof buf, 1));
    EXPECT_EQ(bytes("a\0b\xff", 4), bytes(buf, 4));
    List in;
    ASSERT_EQ(1, yb_pipe_read_list(e.r, in.l, 1));
    EXPECT_STREQ("1", yb_list_getlprop(in.l, "A"));
    EXPECT_STREQ("2", yb_list_getlprop(in.l, "B"));
    ASSERT_EQ(1, yb_list_count(in.l));
    EXPECT_STREQ("3", yb_list_getprop(in.l->phead, "C"));
    List empty;
    EXPECT_EQ(1, yb_pipe_read_list(e.r, empty.l, 1));
    // A null list travels as a bare L, so the reader succeeds and its list stays without
    // properties and elements.
    EXPECT_EQ(nullptr, empty.l->pprop);
    EXPECT_EQ(0, yb_list_count(empty.l));
}

// A list too long for one chunk goes in several, each new one starting on a record; the reader
// takes the first and leaves the rest in the pipe.
TEST(PipeValues, LongListTravelsInChunks) {
    List l;
    const std::string big(1000, 'v');
    // A record takes 1005 bytes: P, a name of two characters and a zero byte, then 1000 characters
    // and a zero byte. With the leading L, four of them make 4021 bytes and a fifth would pass the
    // limit of 4095. Because new properties go to the front, N5 lies in the first chunk and N0 in
    // a later one.
    for (int i = 0; i < 6; ++i)
        yb_list_addlprop(l.l, ("N" + std::to_string(i)).c_str(), big.c_str());
    PELEM el = yb_list_addelem(l.l, nullptr);
    yb_list_addprop(el, "E", big.c_str());
    {
        Ends e;
        ASSERT_EQ(1, yb_pipe_write_list(e.w, l.l));
        std::string wire = e.wire();
        ASSERT_EQ(bytes("0007", 5), wire.substr(0, 5));
        auto chunks = chunks_of(wire);
        ASSERT_GE(chunks.size(), 2u);
        EXPECT_EQ('L', chunks[0][0]);
        for (size_t i = 0; i < chunks.size(); ++i) {
            EXPECT_LE(chunks[i].size(), 4095u);
            if (i) {
                // No record is split across chunks, so a later chunk opens with a property or an
                // element.
                EXPECT_TRUE(chunks[i][0] == 'P' || chunks[i][0] == 'I') << chunks[i][0];
            }
        }
    }
    Ends e(false);
    // The writer has its own thread, so it need not finish before reading starts. It is joined
    // before e and l go away, as it uses both by reference.
    std::thread writer([&] { EXPECT_EQ(1, yb_pipe_write_list(e.w, l.l)); });
    List in;
    EXPECT_EQ(1, yb_pipe_read_list(e.r, in.l, 2));
    writer.join();
    EXPECT_STREQ(big.c_str(), yb_list_getlprop(in.l, "N5"));
    EXPECT_EQ(nullptr, yb_list_getlprop(in.l, "N0"));  // in a later chunk
    std::vector<char> rest(4095);
    // A later chunk is framed as an ordinary binary value, so the binary reader can fetch it. The
    // buffer of 4095 bytes holds the largest chunk.
    EXPECT_GT(yb_pipe_read_bin(e.r, rest.data(), 4095, 1), 0);
    EXPECT_TRUE(rest[0] == 'P' || rest[0] == 'I');
}

TEST(PipeValues, ListWithARecordLongerThanAChunkIsRefusedWhole) {
    List l;
    yb_list_addlprop(l.l, "A", "1");
    // The value alone exceeds the 4095 bytes of a chunk, and records are not split. A would fit,
    // yet the wire must stay empty, without even the list's tag, so that no reader is left with
    // half a list.
    yb_list_addlprop(l.l, "HUGE", std::string(5000, 'x').c_str());
    Ends e;
    EXPECT_EQ(0, yb_pipe_write_list(e.w, l.l));
    EXPECT_EQ("", e.wire());
}

// A value written a byte every 10 ms reads whole, on both kinds of pipe.
TEST(PipeReaders, ValueArrivingByteByByteReadsWhole) {
    for (bool socket : {true, false}) {
        SCOPED_TRACE(socket ? "socket pair" : "anonymous pipe");
        Ends e(socket);
        const std::string value = bytes(
            "0001\0"
            "0000000009\0"
            "STOP ALL\0",
            25);
        // The 25 bytes take at least 250 ms, so the reader repeatedly finds the pipe empty within
        // the tag, the length and the text, and has to carry on where it stopped.
        std::thread writer([&] {
            for (char c : value) {
                EXPECT_EQ(1, yb_pipe_write(e.w, &c, 1));
                std::this_thread::sleep_for(milliseconds(10));
            }
        });
        char buf[32];
        EXPECT_EQ(9, yb_pipe_read_string(e.r, buf, sizeof buf, 2));
        EXPECT_STREQ("STOP ALL", buf);
        writer.join();
    }
}

// A large value passes through a pipe far smaller than it: the writer waits for room.
TEST(PipeReaders, LargeBinaryValueWrittenWhole) {
    for (bool socket : {true, false}) {
        SCOPED_TRACE(socket ? "socket pair" : "anonymous pipe");
        Ends e(socket);
        std::string big(300000, '\0');
        // The pattern runs through all 256 byte values before it repeats, so bytes lost or shifted
        // by less than that show up in the comparison.
        for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
        // The value is larger than the default buffers of a pipe or socket on Linux, so writing it
        // in the reader's own thread would never finish.
        std::thread writer([&] {
            EXPECT_EQ(300000, yb_pipe_write_bin(e.w, big.data(), static_cast<int>(big.size())));
        });
        std::vector<char> buf(big.size());
        EXPECT_EQ(300000, yb_pipe_read_bin(e.r, buf.data(), static_cast<int>(buf.size()), 2));
        writer.join();
        // EXPECT_TRUE keeps a failure from printing both 300000-byte strings.
        EXPECT_TRUE(big == std::string(buf.data(), buf.size()));
    }
}

// The text is 21 bytes with its zero byte and the buffer has 10. The reader keeps nine letters,
// closes them with a zero and returns 10, but must still take the other 11 bytes off the pipe;
// otherwise the number's tag would be looked for in the middle of the text.
TEST(PipeReaders, TextLongerThanTheBufferIsCutAndTheNextValueReadsRight) {
    Ends e;
    ASSERT_EQ(21, yb_pipe_write_string(e.w, "abcdefghijklmnopqrst"));
    ASSERT_EQ(11, yb_pipe_write_uint4(e.w, 77));
    char buf[10];
    // The buffer is filled with x so that the zero in its last place can come from the reader
    // alone.
    memset(buf, 'x', sizeof buf);
    EXPECT_EQ(10, yb_pipe_read_string(e.r, buf, sizeof buf, 1));
    EXPECT_EQ(0, buf[9]);
    EXPECT_STREQ("abcdefghi", buf);
    uint32_t v = 0;
    EXPECT_EQ(1, yb_pipe_read_uint4(e.r, &v, 1));
    EXPECT_EQ(77u, v);
}

TEST(PipeReaders, EmptyPipeTimesOutAfterItsTries) {
    Ends e(false);
    // The read end is set not to block, so an empty pipe is reported at once and the waiting is
    // the reader's own. The writer stays open, as a closed one would give 0 instead of -1.
    ASSERT_EQ(0, fcntl(e.r, F_SETFL, fcntl(e.r, F_GETFL) | O_NONBLOCK));
    char buf[8];
    auto start = steady_clock::now();
    EXPECT_EQ(-1, yb_pipe_read(e.r, buf, sizeof buf, 2));
    auto took = steady_clock::now() - start;
    // Two tries last about a second each; the lower bound leaves 100 ms for inexact timers.
    EXPECT_GE(took, milliseconds(1900));
    EXPECT_LT(took, seconds(10));

    start = steady_clock::now();
    // With no tries allowed, the reader looks once and gives up without a pause.
    EXPECT_EQ(-1, yb_pipe_read(e.r, buf, sizeof buf, 0));
    EXPECT_EQ(-1, yb_pipe_read_string(e.r, buf, sizeof buf, 0));
    EXPECT_LT(steady_clock::now() - start, milliseconds(500));
}

TEST(PipeReaders, ClosedWriterGivesZero) {
    for (bool socket : {true, false}) {
        SCOPED_TRACE(socket ? "socket pair" : "anonymous pipe");
        Ends e(socket);
        // A value cut in its middle by the writer's end counts as the end too.
        ASSERT_EQ(7, yb_pipe_write(e.w,
                                   "0001\0"
                                   "00",
                                   7));
        e.close_w();
        char buf[16];
        EXPECT_EQ(0, yb_pipe_read_string(e.r, buf, sizeof buf, 1));
        // The broken value has been used up by now, so this read and the ones below start directly
        // at the end of the pipe.
        EXPECT_EQ(0, yb_pipe_read(e.r, buf, sizeof buf, 1));
        uint32_t v;
        EXPECT_EQ(0, yb_pipe_read_uint4(e.r, &v, 1));
        List l;
        EXPECT_EQ(0, yb_pipe_read_list(e.r, l.l, 1));
    }
}

// A reader given a value of another kind fails with 0, never a usable value.
TEST(PipeReaders, WrongKindGivesZero) {
    struct Case {
        const char* what;
        std::function<void(int)> write;
        std::function<int(int)> read;
    } cases[] = {
        {"number read as text", [](int fd) { yb_pipe_write_uint4(fd, 5); },
         [](int fd) {
             char b[32];
             return yb_pipe_read_string(fd, b, sizeof b, 1);
         }},
        {"text read as binary", [](int fd) { yb_pipe_write_string(fd, "x"); },
         [](int fd) {
             char b[32];
             return yb_pipe_read_bin(fd, b, sizeof b, 1);
         }},
        {"text read as number", [](int fd) { yb_pipe_write_string(fd, "123"); },
         [](int fd) {
             uint32_t v;
             return yb_pipe_read_uint4(fd, &v, 1);
         }},
        {"binary read as list", [](int fd) { yb_pipe_write_bin(fd, "L", 1); },
         [](int fd) {
             List l;
             return yb_pipe_read_list(fd, l.l, 1);
         }},
        {"list chunk without its L",
         [](int fd) {
             // A list is its tag followed by binary chunks, so a damaged one can be put together
             // from a raw tag and a binary value. Its framing is right and just the content is
             // wrong.
             yb_pipe_write(fd, "0007\0", 5);
             yb_pipe_write_bin(fd,
                               "PA\0"
                               "1\0",
                               5);
         },
         [](int fd) {
             List l;
             return yb_pipe_read_list(fd, l.l, 1);
         }},
        {"list chunk cut inside a record",
         [](int fd) {
             yb_pipe_write(fd, "0007\0", 5);
             // The five bytes stop after the 1, without the zero byte that should close the
             // property's value.
             yb_pipe_write_bin(fd,
                               "LPA\0"
                               "1",
                               5);
         },
         [](int fd) {
             List l;
             return yb_pipe_read_list(fd, l.l, 1);
         }},
        {"number field without digits",
         [](int fd) {
             // Tag and field length are those of a real number, so the reader gets as far as the
             // digits before it has to refuse.
             yb_pipe_write(fd,
                           "0006\0"
                           "abcdefghij\0",
                           16);
         },
         [](int fd) {
             uint32_t v;
             return yb_pipe_read_uint4(fd, &v, 1);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh pair for each case keeps bytes left by a refused value away from the next. The
        // writer is still open during the read, so the 0 comes from the wrong value and not from
        // the end of the pipe.
        Ends e;
        c.write(e.w);
        EXPECT_EQ(0, c.read(e.r));
    }
}

// A reader that went away makes a write fail; the process is not ended by the signal.
TEST(PipeWriters, WriteWithoutReaderFails) {
    for (bool socket : {true, false}) {
        SCOPED_TRACE(socket ? "socket pair" : "anonymous pipe");
        Ends e(socket);
        close(e.r);
        // Marks the end as closed, so that the destructor does not close a number that may by then
        // belong to another descriptor.
        e.r = -1;
        // Writing without a reader normally raises SIGPIPE, which would end the test program.
        // Reaching the checks at all shows that the signal is held off and turned into -1.
        EXPECT_EQ(-1, yb_pipe_write_string(e.w, "STOP ALL"));
        EXPECT_EQ(-1, yb_pipe_write(e.w, "x", 1));
    }
}

TEST(PipeWriters, WriteToNoHandleFailsAtOnce) {
    // An invalid descriptor never becomes writable, so the writer must not wait for room as it
    // does with a full pipe. The limit of two seconds covers both calls.
    const auto start = steady_clock::now();
    EXPECT_EQ(-1, yb_pipe_write_string(-1, "STOP ALL"));
    EXPECT_EQ(-1, yb_pipe_write(-1, "x", 1));
    EXPECT_LT(steady_clock::now() - start, seconds(2));
}

TEST(PipeCreate, BothEndsAreInheritable) {
    int r = -1, w = -1;
    ASSERT_EQ(0, yb_pipe_create(&r, &w));
    // A child started with exec keeps the descriptors just when the close-on-exec flag is clear.
    // If fcntl failed, its -1 would have that bit set and the check would fail as well.
    EXPECT_EQ(0, fcntl(r, F_GETFD) & FD_CLOEXEC);
    EXPECT_EQ(0, fcntl(w, F_GETFD) & FD_CLOEXEC);
    close(r);
    close(w);
}

}  // namespace
