// The workers' transactions as their descriptions give them: a request built from a description
// puts on the wire the very bytes that the hand-kept value arrays of the senders put there
// (read raw by the serving end of a loopback session), the argument check that every handler
// runs answers by the description, a sender whose values do not match the description does not
// compile, and each worker's table holds each name and version once.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "../net/test_sess_fixture.h"
#include "carewright.h"
#include "filewright.h"
#include "probewright.h"
#include "vaultwright.h"
#include "yb_list.h"
#include "yb_netio.h"
#include "yb_trans_desc.h"

namespace {

int append_bytes(void* ctx, const void* bytes, int count) {
    static_cast<std::string*>(ctx)->append(static_cast<const char*>(bytes), count);
    return 1;
}

// A request as the senders kept it by hand: name, version, value arrays, last flag.
struct HandRequest {
    const char* name;
    uint16_t version;
    int count;
    void* values[3];
    int types[3];
    int last;
};

// The request's bytes as the value encoding writes them, written out here value by value: the
// opening (keyword, user, password, name, version), the values, the row's end.
std::string encoded(const HandRequest& r) {
    std::string out;
    yb_netio_snd_text(append_bytes, &out, YB_START_TRANS);
    yb_netio_snd_text(append_bytes, &out, "unused");
    yb_netio_snd_text(append_bytes, &out, "unused");
    yb_netio_snd_text(append_bytes, &out, r.name);
    yb_netio_snd_uint2(append_bytes, &out, r.version);
    for (int i = 0; i < r.count; ++i) {
        switch (r.types[i]) {
            case YB_UINT4:
                yb_netio_snd_uint4(append_bytes, &out, *static_cast<uint32_t*>(r.values[i]));
                break;
            case YB_PCHAR:
                yb_netio_snd_text(append_bytes, &out, static_cast<char*>(r.values[i]));
                break;
            case YB_LIST:
                yb_netio_snd_list(append_bytes, &out, static_cast<yb_list*>(r.values[i]));
                break;
            default:
                ADD_FAILURE() << "no encoding here for type " << r.types[i];
        }
    }
    if (r.last)
        yb_netio_snd_last(append_bytes, &out);
    else
        yb_netio_snd_notlast(append_bytes, &out);
    return out;
}

// What the serving end of a fresh loopback session reads, byte for byte, once send has sent a
// request on the client end: size bytes (fewer when the stream ends first).
std::string sent_bytes(const std::function<PTRANS(PSESS)>& send, size_t size) {
    kt::Pair p;
    EXPECT_TRUE(p.serve("serv_sn"));
    PTRANS t = send(p.client);
    EXPECT_TRUE(t);
    std::string got(size, '\0');
    const int n = yb_session_read(p.server, got.data(), static_cast<int>(size),
                                  static_cast<int>(size));
    got.resize(n > 0 ? static_cast<size_t>(n) : 0);
    if (t) yb_trans_close(t);
    return got;
}

uint32_t g_sid = 3, g_snid = 0x01020304;
char g_path[] = "/home/a/b\xc3\xa9.txt";
char g_md5[] = "0123456789abcdef0123456789abcdef";

TEST(WorkerTrans, RequestFromADescriptionIsByteForByteTheHandBuiltOne) {
    kt::start_library();
    yb_list* list = yb_list_newlist();
    ASSERT_TRUE(list);
    yb_list_addlprop(list, "CPNTNAME", g_path);
    yb_list_addlprop(list, "ORIG_SIZE", "12");
    struct Case {
        HandRequest hand;
        std::function<PTRANS(PSESS)> by_desc;
    };
    const Case cases[] = {
        {{"DORV_BKP_FILE", 1, 2, {&g_sid, &g_snid}, {YB_UINT4, YB_UINT4}, 0},
         [](PSESS s) { return yb_trans_send_desc<kDorvBkpFile>(s, 0, g_sid, g_snid); }},
        {{"DORV_RCV_BLOCK", 1, 2, {&g_sid, &g_snid}, {YB_UINT4, YB_UINT4}, 0},
         [](PSESS s) { return yb_trans_send_desc<kDorvRcvBlock>(s, 0, g_sid, g_snid); }},
        {{"DORV_RST_FILE", 1, 2, {&g_sid, &g_snid}, {YB_UINT4, YB_UINT4}, 1},
         [](PSESS s) { return yb_trans_send_desc<kDorvRstFile>(s, 1, g_sid, g_snid); }},
        {{"DORV_SND_FILE", 1, 3, {g_path, &g_snid, g_md5}, {YB_PCHAR, YB_UINT4, YB_PCHAR}, 0},
         [](PSESS s) {
             const char* md5 = g_md5;
             return yb_trans_send_desc<kDorvSndFile>(s, 0, g_path, g_snid, md5);
         }},
        // The optional MD5 left off.
        {{"DORV_SND_FILE", 1, 2, {g_path, &g_snid}, {YB_PCHAR, YB_UINT4}, 0},
         [](PSESS s) { return yb_trans_send_desc<kDorvSndFile>(s, 0, g_path, g_snid); }},
        {{"DORV_SND_FILE", 2, 1, {list}, {YB_LIST}, 0},
         [list](PSESS s) { return yb_trans_send_desc<kDorvSndFile2>(s, 0, list); }},
    };
    for (const Case& c : cases) {
        const HandRequest& r = c.hand;
        const std::string want = encoded(r);
        auto by_hand = [&r](PSESS s) {
            return yb_trans_send(s, r.name, r.version, r.count, const_cast<void**>(r.values),
                                 r.types, r.last);
        };
        const std::string what = std::string(r.name) + " " + std::to_string(r.version) + " (" +
                                 std::to_string(r.count) + " values)";
        EXPECT_EQ(sent_bytes(by_hand, want.size()), want) << what;
        EXPECT_EQ(sent_bytes(c.by_desc, want.size()), want) << what;
    }
    yb_list_del(list);
}

// The sender's values against a description, as the compiler sees them.
static_assert(yb_trans_detail::fits<kDorvBkpFile, uint32_t, uint32_t>());
static_assert(!yb_trans_detail::fits<kDorvBkpFile, uint32_t>(), "a value short");
static_assert(!yb_trans_detail::fits<kDorvBkpFile, uint32_t, uint32_t, uint32_t>(), "one more");
static_assert(!yb_trans_detail::fits<kDorvBkpFile, uint32_t, int32_t>(), "a signed number");
static_assert(!yb_trans_detail::fits<kDorvBkpFile, uint32_t, uint16_t>(), "a narrower one");
static_assert(yb_trans_detail::fits<kDorvSndFile, const char*, uint32_t>(), "optional left off");
static_assert(yb_trans_detail::fits<kDorvSndFile, char*, uint32_t, const char*>());
static_assert(!yb_trans_detail::fits<kDorvSndFile, const char*>(), "a required one left off");
static_assert(!yb_trans_detail::fits<kDorvSndFile2, const char*>(), "a text for a list");
static_assert(yb_trans_detail::fits<kDorvRemoveLog>(), "no value at all");

TEST(WorkerTrans, ArgumentCheckAnswersByTheDescription) {
    uint32_t u = 1;
    uint16_t u2 = 1;
    char text[] = "x";
    int bin = 7;
    struct Case {
        const char* what;
        const yb_trans_desc* desc;
        std::vector<void*> values;
        std::vector<int> types;
        int want;
    };
    const Case cases[] = {
        {"all as described", &kDorvBkpExec, {&u, text, &u, &u2, &u},
         {YB_UINT4, YB_PCHAR, YB_UINT4, YB_UINT2, YB_UINT4}, TRANS_OK},
        {"one short", &kDorvBkpFile, {&u}, {YB_UINT4}, TRANS_BAD_NB},
        {"one more", &kDorvBkpFile, {&u, &u, &u}, {YB_UINT4, YB_UINT4, YB_UINT4}, TRANS_BAD_NB},
        {"none for one", &kDorvRmFile, {}, {}, TRANS_BAD_NB},
        {"a value where none is taken", &kDorvRemoveLog, {&u}, {YB_UINT4}, TRANS_BAD_NB},
        {"none taken, none given", &kDorvRemoveLog, {}, {}, TRANS_OK},
        {"another kind", &kDorvBkpFile, {&u, text}, {YB_UINT4, YB_PCHAR}, TRANS_BAD_TYP},
        {"a binary for a number", &kDorvBkpFile, {&u, &bin}, {YB_UINT4, -4}, TRANS_BAD_TYP},
        {"a missing value", &kDorvRstExec, {nullptr}, {YB_LIST}, TRANS_BAD_TYP},
        {"the optional one left off", &kDorvSndFile, {text, &u}, {YB_PCHAR, YB_UINT4}, TRANS_OK},
        // Its kind is the handler's to judge (a wrong MD5 is ignored, not refused).
        {"the optional one of another kind", &kDorvSndFile, {text, &u, &u},
         {YB_PCHAR, YB_UINT4, YB_UINT4}, TRANS_OK},
        {"one past the optional one", &kDorvNav, {text, text, text},
         {YB_PCHAR, YB_PCHAR, YB_PCHAR}, TRANS_BAD_NB},
        {"a required one left off", &kDorvNav, {}, {}, TRANS_BAD_NB},
    };
    for (const Case& c : cases)
        EXPECT_EQ(yb_trans_check_args(c.desc, static_cast<int>(c.values.size()), c.values.data(),
                                      c.types.data()),
                  c.want)
            << c.desc->name << ": " << c.what;
    // A binary kind takes any binary value, the empty one (a null pointer) too.
    constexpr yb_trans_desc kBlock{
        .name = "BLOCK", .version = 1, .args = {YB_KIND_BIN}, .answer = {YB_INT4}};
    void* empty[] = {nullptr};
    int empty_type[] = {YB_BIN_EMPTY}, sized_type[] = {-3}, number_type[] = {YB_UINT4};
    void* sized[] = {&bin};
    EXPECT_EQ(yb_trans_check_args(&kBlock, 1, empty, empty_type), TRANS_OK);
    EXPECT_EQ(yb_trans_check_args(&kBlock, 1, sized, sized_type), TRANS_OK);
    EXPECT_EQ(yb_trans_check_args(&kBlock, 1, sized, number_type), TRANS_BAD_TYP);
}

// Each worker's table: every entry described, each name and version once (a second entry would
// silently take the first one's place), and the handlers' descriptions whole.
TEST(WorkerTrans, EachTableHoldsEachTransactionOnce) {
    const std::pair<const yb_worker_trans*, size_t> tables[] = {
        {kFilewrightTable, std::size(kFilewrightTable)},
        {kVaultwrightTable, std::size(kVaultwrightTable)},
        {kProbewrightTable, std::size(kProbewrightTable)},
        {kCarewrightTable, std::size(kCarewrightTable)},
    };
    for (const auto& [table, size] : tables) {
        std::set<std::pair<std::string, int>> seen;
        for (size_t i = 0; i < size; ++i) {
            const yb_trans_desc* d = table[i].desc;
            ASSERT_TRUE(d && d->name && table[i].handler);
            EXPECT_TRUE(seen.insert({d->name, d->version}).second) << d->name << " " << d->version;
            EXPECT_LE(d->min_args(), d->args.count) << d->name;
            EXPECT_GE(d->min_args(), 0) << d->name;
            EXPECT_EQ(yb_worker_find(table, size, d->name, d->version), &table[i]) << d->name;
        }
        EXPECT_EQ(yb_worker_find(table, size, table[0].desc->name, 99), nullptr);
    }
}

}  // namespace
