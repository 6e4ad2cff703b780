// Transaction requests: option flags, own copies of the texts, deep copies by type code,
// refused codes, the 12-argument limit, releasing the arguments exactly once; and the reply
// row's release of its values.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "yb_gTra.h"
#include "yb_gVector.h"
#include "yb_list.h"
#include "yb_mem.h"
#include "yb_netio.h"

namespace {

// Builds requests and reply rows in memory and checks who owns each argument, with no server
// involved. The flags decide how a request treats its arguments: 25 makes it copy them, while 0x01
// and 0x10 leave it holding the caller's pointers. Releasing walks the values by type code and
// nulls each slot it frees, so the destructor that follows an explicit release finds nothing left
// to free. call() turns a request into a separate object that outlives it and carries its valid
// mark along.
TEST(Request, ConnectionOptionsFromFlags) {
    // Bit 1 yields 0x88 and bit 4 yields 8, while 8 and 16 add nothing: 5 is 4 + 1 and gives 0x88,
    // 12 is 8 + 4 and gives 8, 25 is 16 + 8 + 1 and gives 0x88.
    const std::pair<int, int> table[] = {{1, 0x88}, {4, 8}, {5, 0x88}, {0, 0}, {25, 0x88},
                                         {8, 0},    {16, 0}, {12, 8}};
    for (const auto& [flags, options] : table)
        EXPECT_EQ(options, yb_gTra::connection_options(static_cast<uint8_t>(flags))) << flags;
}

TEST(Request, FieldsAndOwnTexts) {
    char host[] = "host.example", user[] = "alice", pass[] = "secret";
    yb_gTra t(nullptr, 7001, host, 4444, user, pass, "serv_probe", "PING", 2, 0, nullptr,
              nullptr, 1, 25);
    EXPECT_EQ(7001u, t.hostid);
    EXPECT_EQ(4444, t.port);
    EXPECT_STREQ("host.example", t.host);
    // Equal text at another address: the request has its own copy, so the caller may reuse the
    // buffer.
    EXPECT_NE(host, t.host);
    EXPECT_STREQ("alice", t.user);
    EXPECT_STREQ("secret", t.passwd);
    EXPECT_STREQ("serv_probe", t.service);
    EXPECT_STREQ("PING", t.trans_name);
    EXPECT_EQ(2, t.trans_version);
    EXPECT_EQ(0, t.argc);
    EXPECT_EQ(1, t.last);
    EXPECT_EQ(25, t.flags);
    EXPECT_TRUE(t.valid);
    EXPECT_TRUE(t.trans_free_args());

    yb_gTra nulls(nullptr, 1, nullptr, 1, nullptr, nullptr, "s", "N", 1, 0, nullptr, nullptr, 1,
                  25);
    EXPECT_EQ(nullptr, nulls.host);
    EXPECT_EQ(nullptr, nulls.user);
    EXPECT_EQ(nullptr, nulls.passwd);
}

TEST(Request, DeepCopiesByTypeAndReleasesOnce) {
    uint32_t u4 = 7;
    int16_t i2 = -3;
    // Too large for 32 bits, so a copy of only four bytes would show up in the comparison below.
    int64_t i8 = -5000000000;
    char text[] = "hello";
    PLIST list = yb_list_newlist();
    yb_list_addprop(yb_list_addelem(list, nullptr), "A", "1");
    PELEM elem = yb_list_newelem();
    yb_list_addprop(elem, "B", "2");
    void* values[] = {&u4, &i2, &i8, text, list, elem};
    int types[] = {YB_UINT4, YB_INT2, YB_INT8, YB_PCHAR, YB_LIST, YB_ELEM};
    auto* t = new yb_gTra(nullptr, 1, "h", 1, nullptr, nullptr, "s", "N", 1, 6, values, types, 1,
                          25);
    ASSERT_TRUE(t->valid);
    ASSERT_EQ(6, t->argc);
    for (int i = 0; i < 6; ++i) EXPECT_NE(values[i], t->values[i]) << i;
    EXPECT_EQ(7u, *static_cast<uint32_t*>(t->values[0]));
    EXPECT_EQ(-3, *static_cast<int16_t*>(t->values[1]));
    EXPECT_EQ(-5000000000, *static_cast<int64_t*>(t->values[2]));
    EXPECT_STREQ("hello", static_cast<char*>(t->values[3]));
    // The caller's list and element may go: the request holds independent copies.
    yb_list_del(list);
    yb_list_free_elem(elem);
    EXPECT_EQ(1, yb_list_count(static_cast<PLIST>(t->values[4])));
    EXPECT_STREQ("2", yb_list_getprop(static_cast<PELEM>(t->values[5]), "B"));

    EXPECT_TRUE(t->trans_free_args());
    for (int i = 0; i < 6; ++i) EXPECT_EQ(nullptr, t->values[i]) << i;
    EXPECT_TRUE(t->trans_free_args());
    delete t;  // releases nothing twice (the sanitizer run checks it)
}

// The arguments are on the stack, so the request must neither copy them nor free them when it goes
// out of scope.
TEST(Request, WithoutDeepCopyKeepsTheCallersPointers) {
    uint32_t u4 = 9;
    unsigned char bin[3] = {1, 2, 3};
    void* values[] = {&u4, bin};
    // A negative code marks a binary value and its magnitude is the length in bytes: -3 goes with
    // the three bytes of bin.
    int types[] = {YB_UINT4, -3};
    yb_gTra t(nullptr, 1, "h", 1, nullptr, nullptr, "s", "N", 1, 2, values, types, 1, 0x01);
    EXPECT_TRUE(t.valid);
    EXPECT_EQ(&u4, t.values[0]);
    EXPECT_EQ(static_cast<void*>(bin), t.values[1]);
    EXPECT_EQ(-3, t.types[1]);
}

TEST(Request, RefusedCodesAndTooManyArguments) {
    // Under deep copy a BLOB, a binary value, an unknown code or a null text stops the copy:
    // the request keeps what it copied so far and is not valid.
    uint32_t u4 = 1;
    unsigned char bin[2] = {1, 2};
    const struct {
        int type;
        void* value;
    } refused[] = {{YB_BLOB, bin}, {-2, bin}, {20, bin}, {YB_PCHAR, nullptr}, {YB_LIST, nullptr}};
    for (const auto& r : refused) {
        char* text = yb_mem_copy("first");
        // The refused value sits between two good ones: the first text is copied, argc stops at 1
        // and u4 is never reached.
        void* values[] = {text, r.value, &u4};
        int types[] = {YB_PCHAR, r.type, YB_UINT4};
        yb_gTra t(nullptr, 1, "h", 1, nullptr, nullptr, "s", "N", 1, 3, values, types, 1, 25);
        EXPECT_FALSE(t.valid) << r.type;
        EXPECT_EQ(1, t.argc) << r.type;
        EXPECT_EQ(1, t.values.size());
        yb_free(text);
    }

    void* values[13];
    int types[13];
    uint32_t n[13];
    for (int i = 0; i < 13; ++i) {
        n[i] = static_cast<uint32_t>(i);
        values[i] = &n[i];
        types[i] = YB_UINT4;
    }
    // Thirteen is one too many, and nothing is taken at all: argc is 0, not 12. call() still
    // returns an object, which is also marked not valid.
    yb_gTra over(nullptr, 1, "h", 1, nullptr, nullptr, "s", "N", 1, 13, values, types, 1, 25);
    EXPECT_FALSE(over.valid);
    EXPECT_EQ(0, over.argc);
    EXPECT_FALSE(over.call()->valid);
    yb_gTra twelve(nullptr, 1, "h", 1, nullptr, nullptr, "s", "N", 1, 12, values, types, 1, 25);
    EXPECT_TRUE(twelve.valid);
    EXPECT_EQ(12, twelve.argc);
    EXPECT_TRUE(twelve.call()->valid);
}

TEST(Request, ReleaseStopsAtABlob) {
    // Heap blocks, because with flags 0x10 the request keeps these pointers yet frees them itself.
    uint32_t* a = static_cast<uint32_t*>(yb_malloc(4));
    uint32_t* b = static_cast<uint32_t*>(yb_malloc(4));
    unsigned char blob[1] = {0};
    void* values[] = {a, blob, b};
    int types[] = {YB_UINT4, YB_BLOB, YB_UINT4};
    auto* t = new yb_gTra(nullptr, 1, "h", 1, nullptr, nullptr, "s", "N", 1, 3, values, types, 1,
                          0x10);
    // Values go in index order: a is freed and its slot nulled, the blob ends the walk with false,
    // and b stays in place, so the test has to free b but not a.
    EXPECT_FALSE(t->trans_free_args());
    EXPECT_EQ(nullptr, t->values[0]);
    EXPECT_EQ(b, t->values[2]);
    delete t;  // stops at the blob again
    yb_free(b);
}

TEST(Request, CallCopiesEverythingTheWorkerNeeds) {
    uint32_t u4 = 5;
    unsigned char bin[2] = {9, 8};
    void* values[] = {&u4, bin};
    int types[] = {YB_UINT4, -2};
    auto* t = new yb_gTra(nullptr, 7, "h", 99, "u", "p", "serv", "NAME", 1, 2, values, types, 1,
                          0x04);
    // Taken before the request is deleted; the checks below then read only the call, so its texts
    // must not point into the request.
    auto call = t->call();
    delete t;
    ASSERT_TRUE(call->valid);
    EXPECT_EQ(8, call->options);
    EXPECT_EQ("h", *call->host);
    EXPECT_EQ("p", *call->passwd);
    EXPECT_EQ("NAME", *call->trans_name);
    EXPECT_EQ(2, call->argc);
    EXPECT_EQ(5u, *static_cast<uint32_t*>(call->values[0]));
    EXPECT_EQ(0, memcmp(bin, call->values[1], 2));
}

TEST(ReplyRow, ReleasesEachValueByItsType) {
    // The row takes over these pointers, so each is allocated in the way its type code will have
    // it freed.
    void* values[5] = {yb_mem_copy("text"), yb_list_newlist(), yb_list_newelem(), yb_malloc(3),
                       yb_malloc(8)};
    int types[5] = {YB_PCHAR, YB_LIST, YB_ELEM, -3, YB_UINT8};
    auto* row = new yb_gVector(5, values, types, 1);
    EXPECT_EQ(5, row->argc);
    EXPECT_EQ(1, row->last);
    EXPECT_EQ(values[0], row->values[0]);
    EXPECT_EQ(1, row->trans_free_args());
    for (int i = 0; i < 5; ++i) EXPECT_EQ(nullptr, row->values[i]);
    EXPECT_EQ(1, row->trans_free_args());
    delete row;

    yb_gVector empty(0, nullptr, nullptr, 0);
    EXPECT_EQ(nullptr, empty.values);
    EXPECT_EQ(nullptr, empty.types);

    // A page keeps a value by clearing its slot before deleting the row.
    void* kept[1] = {yb_mem_copy("kept")};
    int kept_type[1] = {YB_PCHAR};
    auto* row2 = new yb_gVector(1, kept, kept_type, 1);
    char* mine = static_cast<char*>(row2->values[0]);
    row2->values[0] = nullptr;
    // The destructor passes over the null slot, so mine stays readable and is the test's to free.
    delete row2;
    EXPECT_STREQ("kept", mine);
    yb_free(mine);
}

}  // namespace
