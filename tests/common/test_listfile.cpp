// Record-list files byte for byte, the incremental stream reader, and the list probes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "listsupport.h"
#include "testsupport.h"
#include "yb_list.h"

using namespace std::string_literals;

namespace {

using kt::List;
using kt::new_list;

// The list as text: list-level properties, then each element's, in chain order.
std::string dump(PLIST l) {
    std::string s;
    for (yb_prop* p = l->pprop; p; p = p->pnext)
        s += std::string(p->propnom) + "=" + p->propval + ";";
    for (PELEM e = l->phead; e; e = e->pnext) {
        s += "[" + std::to_string(e->val) + "]";
        for (yb_prop* p = e->pprop; p; p = p->pnext)
            s += std::string(p->propnom) + "=" + p->propval + ";";
    }
    return s;
}

std::string write_bytes(PLIST l, const kt::TempDir& dir) {
    std::string path = dir / "out.lst";
    EXPECT_TRUE(yb_list_write(path.c_str(), l));
    return kt::read_file(path);
}

List read_bytes(const std::string& bytes, const kt::TempDir& dir, int* result = nullptr) {
    std::string path = dir / "in.lst";
    kt::write_file(path, bytes);
    List l = new_list();
    int r = yb_list_read(path.c_str(), l.get());
    if (result) *result = r;
    return l;
}

}  // namespace

TEST(ListFile, BytesOfSmallLists) {
    kt::TempDir dir;
    List empty = new_list();
    EXPECT_EQ(write_bytes(empty.get(), dir), "Ll");

    // The 24-byte example: one list-level property and one element with one property.
    List l = new_list();
    yb_list_addlprop(l.get(), "CPNT_NAME", "x");
    yb_list_addprop(yb_list_addelem(l.get(), nullptr), "NAME", "a");
    EXPECT_EQ(write_bytes(l.get(), dir), "LPCPNT_NAME\0x\0IPNAME\0a\0l"s);

    // Properties go out in chain order: B (added last) before A.
    List two = new_list();
    PELEM e = yb_list_addelem(two.get(), nullptr);
    yb_list_addprop(e, "A", "1");
    yb_list_addprop(e, "B", "2");
    yb_list_addelem(two.get(), nullptr);
    EXPECT_EQ(write_bytes(two.get(), dir), "LIPB\0002\0PA\0001\0Il"s);

    // Empty names and values are two zero bytes in a row.
    List blank = new_list();
    yb_list_addprop(yb_list_addelem(blank.get(), nullptr), "", "");
    yb_list_addlprop(blank.get(), "N", "");
    EXPECT_EQ(write_bytes(blank.get(), dir), "LPN\0\0IP\0\0l"s);
}

TEST(ListFile, ReadingTable) {
    kt::TempDir dir;
    struct Case {
        std::string bytes;
        int result;
        std::string content;
    } cases[] = {
        {"Ll", 1, ""},
        {"LIPB\0002\0PA\0001\0l"s, 1, "[0]A=1;B=2;"},  // reading reverses the chain again
        {"LPX\0001\0PY\0002\0IIl"s, 1, "Y=2;X=1;[0][1]"},
        {"LIP\0\0l"s, 1, "[0]=;"},
        {"LIPA\0001\0IPB\0002\0"s, 1, "[0]A=1;[1]B=2;"},  // cut before 'l': what was read stays
        {"LIPA\0001\0IPB\0002"s, 0, "[0]A=1;[1]"},        // cut inside a value: a failure
        {"LIPA\0001\0IPB"s, 0, "[0]A=1;[1]"},              // cut inside a name: a failure
        {"LIPA\0001\0IPB\0"s, 0, "[0]A=1;[1]"},           // cut before the value: a failure
        {"LIPA\0001\0IP"s, 0, "[0]A=1;[1]"},               // cut after the tag: a failure
        {"LIPA\0001\0I"s, 1, "[0]A=1;[1]"},                // cut at an entry boundary: read
        {"LIPA\0001\0Xjunk"s, 1, "[0]A=1;"},              // any other tag ends the list
        {"LIPA\0001\0lIPB\0002\0l"s, 1, "[0]A=1;"},       // nothing after 'l' is read
        {"L", 1, ""},
        {"", 0, ""},
        {"IPA\0001\0l"s, 0, ""},
        {"lL", 0, ""},
    };
    for (const Case& c : cases) {
        int r = -1;
        List l = read_bytes(c.bytes, dir, &r);
        EXPECT_EQ(r, c.result) << testing::PrintToString(c.bytes);
        EXPECT_EQ(dump(l.get()), c.content) << testing::PrintToString(c.bytes);
    }
}

TEST(ListFile, ReadAddsToWhatTheListHolds) {
    kt::TempDir dir;
    std::string path = dir / "f.lst";
    kt::write_file(path, "LPP\0v\0IPA\0001\0IPB\0002\0l"s);
    List l = new_list();
    yb_list_addlprop(l.get(), "OWN", "o");
    yb_list_addprop(yb_list_addelem(l.get(), nullptr), "OWN", "o");
    ASSERT_TRUE(yb_list_read(path.c_str(), l.get()));
    ASSERT_TRUE(yb_list_read(path.c_str(), l.get()));
    EXPECT_EQ(dump(l.get()), "P=v;P=v;OWN=o;[0]OWN=o;[1]A=1;[2]B=2;[3]A=1;[4]B=2;");

    // A file that does not start with 'L' is refused and the list is left as it was.
    std::string before = dump(l.get());
    std::string bad = dir / "bad.lst";
    kt::write_file(bad, "XPA\0001\0l"s);
    EXPECT_FALSE(yb_list_read(bad.c_str(), l.get()));
    EXPECT_EQ(dump(l.get()), before);

    EXPECT_FALSE(yb_list_read((dir / "missing.lst").c_str(), l.get()));
    EXPECT_FALSE(yb_list_read(nullptr, l.get()));
    EXPECT_FALSE(yb_list_read(path.c_str(), nullptr));
    EXPECT_EQ(dump(l.get()), before);
}

TEST(ListFile, WriteAndReadReverseThePropertiesEachTime) {
    kt::TempDir dir;
    List l = new_list();
    yb_list_addlprop(l.get(), "L1", "a");
    yb_list_addlprop(l.get(), "L2", "b");
    PELEM e = yb_list_addelem(l.get(), nullptr);
    for (const char* n : {"A", "B", "C"}) yb_list_addprop(e, n, n);
    std::string path = dir / "rt.lst";
    ASSERT_TRUE(yb_list_write(path.c_str(), l.get()));
    List once = new_list();
    ASSERT_TRUE(yb_list_read(path.c_str(), once.get()));
    EXPECT_EQ(dump(once.get()), "L1=a;L2=b;[0]A=A;B=B;C=C;");
    ASSERT_TRUE(yb_list_write(path.c_str(), once.get()));
    List twice = new_list();
    ASSERT_TRUE(yb_list_read(path.c_str(), twice.get()));
    EXPECT_EQ(dump(twice.get()), dump(l.get()));

    EXPECT_FALSE(yb_list_write(nullptr, l.get()));
    EXPECT_FALSE(yb_list_write(path.c_str(), nullptr));
    EXPECT_FALSE(yb_list_write((dir / "no/such/dir.lst").c_str(), l.get()));
}

TEST(ListFile, TextsCrossingTheReadBufferComeBackWhole) {
    kt::TempDir dir;
    List l = new_list();
    // The first value ends past byte 65535; the second is larger than a whole buffer.
    std::string crossing(70000, 'c');
    std::string huge(200000, 'h');
    for (size_t i = 0; i < huge.size(); i += 97) huge[i] = static_cast<char>('a' + i % 26);
    PELEM e = yb_list_addelem(l.get(), nullptr);
    yb_list_addprop(e, "HUGE", huge.c_str());
    yb_list_addprop(e, "CROSS", crossing.c_str());
    for (int i = 0; i < 5000; ++i)
        yb_list_addprop(yb_list_addelem(l.get(), nullptr), "N", std::to_string(i).c_str());

    std::string path = dir / "big.lst";
    ASSERT_TRUE(yb_list_write(path.c_str(), l.get()));
    std::string expected;
    ASSERT_TRUE(yb_list_to_stream(l.get(), &expected));
    std::string bytes = kt::read_file(path);
    ASSERT_EQ(bytes.size(), expected.size());
    EXPECT_TRUE(bytes == expected);
    ASSERT_GT(bytes.size(), 65535u * 4);

    List back = new_list();
    ASSERT_TRUE(yb_list_read(path.c_str(), back.get()));
    ASSERT_EQ(yb_list_count(back.get()), 5001);
    EXPECT_TRUE(yb_list_getprop(back->phead, "CROSS") == crossing);
    EXPECT_TRUE(yb_list_getprop(back->phead, "HUGE") == huge);
    EXPECT_STREQ(yb_list_getprop(back->ptail, "N"), "4999");
}

TEST(ListFile, AnUnendingTextCostsNoMoreThanTheFile) {
    kt::TempDir dir;
    int r = -1;
    List l = read_bytes("LIPNAME\0"s + std::string(300000, 'v'), dir, &r);
    EXPECT_EQ(r, 0);  // the value never ends: a failure
    EXPECT_EQ(dump(l.get()), "[0]");

    // A stream reader with a cap refuses a text past it and keeps what it added before.
    List capped = new_list();
    yb_list_stream_reader rd(capped.get(), "test", 8);
    std::string s =
        "LIPA\0"
        "12345678\0IPB\0"
        "123456789\0l"s;
    EXPECT_EQ(rd.feed(s.data(), s.size()), yb_list_stream_reader::FAILED);
    EXPECT_EQ(rd.error(), yb_list_stream_reader::ERR_TOO_LONG);
    EXPECT_EQ(dump(capped.get()), "[0]A=12345678;[1]");
}

TEST(ListStream, ByteByByteEqualsWholeAndStopsAfterTheEnd) {
    std::string s = "LPX\0001\0IPA\0a\0PB\0b\0IlTRAILING"s;
    List whole = new_list();
    ASSERT_TRUE(yb_list_from_stream(whole.get(), s.data(), s.size()));

    List bytewise = new_list();
    yb_list_stream_reader rd(bytewise.get(), "test");
    size_t consumed = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        size_t used = 0;
        if (rd.feed(s.data() + i, 1, &used) != yb_list_stream_reader::MORE) {
            consumed = i + used;
            break;
        }
    }
    EXPECT_EQ(rd.status(), yb_list_stream_reader::DONE);
    EXPECT_EQ(consumed, s.find("TRAILING"));
    EXPECT_EQ(rd.elements(), 2);
    EXPECT_EQ(dump(bytewise.get()), dump(whole.get()));
    EXPECT_EQ(dump(whole.get()), "X=1;[0]B=b;A=a;[1]");

    // The absent-list form reads as an empty list.
    std::string absent;
    ASSERT_TRUE(yb_list_to_stream(nullptr, &absent));
    EXPECT_EQ(absent, "L\0l"s);
    List none = new_list();
    EXPECT_TRUE(yb_list_from_stream(none.get(), absent.data(), absent.size()));
    EXPECT_EQ(dump(none.get()), "");
}

TEST(ListStream, ElementForm) {
    PELEM e = yb_list_newelem();
    yb_list_addprop(e, "A", "1");
    yb_list_addprop(e, "B", "2");
    std::string s;
    auto collect = [](void* ctx, const char* b, size_t n) {
        static_cast<std::string*>(ctx)->append(b, n);
        return 1;
    };
    ASSERT_TRUE(yb_elem_to_stream(e, collect, &s));
    EXPECT_EQ(s, "IPB\0002\0PA\0001\0"s);

    PELEM back = yb_list_newelem();
    yb_list_stream_reader rd(back, "test");
    EXPECT_EQ(rd.feed(s.data(), s.size()), yb_list_stream_reader::MORE);
    EXPECT_EQ(rd.finish(), yb_list_stream_reader::DONE);
    EXPECT_STREQ(back->pprop->propnom, "A");
    EXPECT_STREQ(back->pprop->pnext->propnom, "B");

    PELEM other = yb_list_newelem();
    yb_list_stream_reader bad(other, "test");
    EXPECT_EQ(bad.feed("LPA\0", 4), yb_list_stream_reader::FAILED);
    EXPECT_EQ(bad.error(), yb_list_stream_reader::ERR_BAD_START);
    EXPECT_EQ(other->pprop, nullptr);

    // An emitter that refuses an entry stops the encoding.
    int calls = 0;
    auto refuse_second = [](void* ctx, const char*, size_t) {
        return ++*static_cast<int*>(ctx) < 2 ? 1 : 0;
    };
    EXPECT_FALSE(yb_elem_to_stream(e, refuse_second, &calls));
    EXPECT_EQ(calls, 2);
    for (PELEM x : {e, back, other}) yb_list_free_elem(x);
}

TEST(ListProbe, CopyReversesPropertiesAndSortOrdersElements) {
    kt::TempDir dir;
    std::string in = dir / "in.lst";
    std::string out = dir / "out.lst";
    kt::write_file(in, "LPT\0t\0IPK\0b\0PZ\0001\0IPK\0a\0IPK\0c\0IPK\0a\0PZ\0002\0l"s);
    auto copy = kt::run({kt::program("yb_probe"), "list-copy", in, out});
    ASSERT_EQ(copy.status, 0) << copy.err;
    EXPECT_EQ(kt::read_file(out), "LPT\0t\0IPZ\0001\0PK\0b\0IPK\0a\0IPK\0c\0IPZ\0002\0PK\0a\0l"s);

    auto sorted = kt::run({kt::program("yb_probe"), "list-sort", in, "K"});
    ASSERT_EQ(sorted.status, 0) << sorted.err;
    EXPECT_EQ(sorted.out, "a\na\nb\nc\n");

    EXPECT_EQ(kt::run({kt::program("yb_probe"), "list-copy", dir / "missing", out}).status, 1);
    kt::write_file(in, "not a list");
    EXPECT_EQ(kt::run({kt::program("yb_probe"), "list-sort", in, "K"}).status, 1);
}
