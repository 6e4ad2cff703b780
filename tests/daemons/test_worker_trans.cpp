// The workers' transactions as their descriptions give them: a request or an answer row built
// from a description puts on the wire the very bytes that value arrays kept by hand put there
// (read raw by the other end of a loopback session), an answer so built reads back as its
// description's success, and each worker's table holds each name and version once.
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
    void* values[YB_TRANS_MAX_ARGS];
    int types[YB_TRANS_MAX_ARGS];
    int last;
};

// A row's bytes as the value encoding writes them, written out here value by value: the values,
// the row's end.
std::string encoded_row(const HandRequest& r) {
    std::string out;
    for (int i = 0; i < r.count; ++i) {
        void* v = r.values[i];
        switch (r.types[i]) {
            case YB_UINT4:
                yb_netio_snd_uint4(append_bytes, &out, *static_cast<uint32_t*>(v));
                break;
            case YB_UINT2:
                yb_netio_snd_uint2(append_bytes, &out, *static_cast<uint16_t*>(v));
                break;
            case YB_INT4:
                yb_netio_snd_int4(append_bytes, &out, *static_cast<int32_t*>(v));
                break;
            case YB_PCHAR:
                yb_netio_snd_text(append_bytes, &out, static_cast<char*>(v));
                break;
            case YB_LIST:
                yb_netio_snd_list(append_bytes, &out, static_cast<yb_list*>(v));
                break;
            case YB_ELEM:
                yb_netio_snd_elem(append_bytes, &out, static_cast<yb_elem*>(v));
                break;
            default:
                if (r.types[i] < 0)
                    yb_netio_snd_bin(append_bytes, &out, v, -r.types[i]);
                else
                    ADD_FAILURE() << r.name << ": no encoding here for type " << r.types[i];
        }
    }
    if (r.last)
        yb_netio_snd_last(append_bytes, &out);
    else
        yb_netio_snd_notlast(append_bytes, &out);
    return out;
}

// The request's bytes: the opening (keyword, user, password, name, version), then the row.
std::string encoded(const HandRequest& r) {
    std::string out;
    yb_netio_snd_text(append_bytes, &out, YB_START_TRANS);
    yb_netio_snd_text(append_bytes, &out, "unused");
    yb_netio_snd_text(append_bytes, &out, "unused");
    yb_netio_snd_text(append_bytes, &out, r.name);
    yb_netio_snd_uint2(append_bytes, &out, r.version);
    return out + encoded_row(r);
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

// One sample value of each kind, the same for the typed sender and the hand-built arrays.
uint32_t g_u4 = 0x01020304;
uint16_t g_u2 = 0x0506;
int32_t g_i4 = -7;
char g_text[] = "/home/a/b\xc3\xa9.txt";
yb_list* g_list = nullptr;
yb_elem* g_elem = nullptr;
char g_bin[] = "\x00\x01block";
constexpr int kBinSize = static_cast<int>(sizeof g_bin - 1);

template <int K>
auto sample() {
    if constexpr (K == YB_UINT4) return g_u4;
    else if constexpr (K == YB_UINT2) return g_u2;
    else if constexpr (K == YB_INT4) return g_i4;
    else if constexpr (K == YB_PCHAR) return static_cast<const char*>(g_text);
    else if constexpr (K == YB_LIST) return g_list;
    else if constexpr (K == YB_ELEM) return g_elem;
    else if constexpr (K == YB_KIND_BIN) return yb_bin{g_bin, sizeof g_bin - 1};
    else static_assert(K == YB_UINT4, "a kind this test has no sample of");
}

void* sample_slot(int kind) {
    switch (kind) {
        case YB_UINT4: return &g_u4;
        case YB_UINT2: return &g_u2;
        case YB_INT4: return &g_i4;
        case YB_PCHAR: return g_text;
        case YB_LIST: return g_list;
        case YB_ELEM: return g_elem;
        case YB_KIND_BIN: return g_bin;
        default: return nullptr;
    }
}

// The type code a sample of the kind travels with.
int sample_type(int kind) {
    return kind == YB_KIND_BIN ? -kBinSize : kind;
}

// The first values of D, sent by the typed sender with the samples.
template <const yb_trans_desc& D, size_t... I>
PTRANS send_samples(PSESS s, int last, std::index_sequence<I...>) {
    return yb_trans_send_desc<D>(s, last, sample<D.args.kind[I]>()...);
}

// The request of D with its first N values (all, or only the required ones), built both ways
// and with each last flag: the bytes on the wire are the encoding of the hand-built arrays.
template <const yb_trans_desc& D, size_t N>
void expect_same_bytes() {
    for (int last = 0; last <= 1; ++last) {
        HandRequest r{D.name, D.version, static_cast<int>(N), {}, {}, last};
        for (size_t i = 0; i < N; ++i) {
            r.types[i] = sample_type(D.args.kind[i]);
            r.values[i] = sample_slot(D.args.kind[i]);
        }
        const std::string want = encoded(r);
        const std::string what = std::string(D.name) + " " + std::to_string(D.version) + ", " +
                                 std::to_string(N) + " values, last " + std::to_string(last);
        auto by_hand = [&r](PSESS s) {
            return yb_trans_send(s, r.name, r.version, r.count, r.values, r.types, r.last);
        };
        auto by_desc = [last](PSESS s) {
            return send_samples<D>(s, last, std::make_index_sequence<N>());
        };
        EXPECT_EQ(sent_bytes(by_hand, want.size()), want) << what;
        EXPECT_EQ(sent_bytes(by_desc, want.size()), want) << what;
    }
}

template <const yb_trans_desc& D>
void expect_same_bytes() {
    expect_same_bytes<D, static_cast<size_t>(D.args.count)>();
    if constexpr (D.min_args() != D.args.count)
        expect_same_bytes<D, static_cast<size_t>(D.min_args())>();
}

// What the client end of a fresh loopback session reads, byte for byte, once write has written
// on the serving end's transaction: size bytes (fewer when the stream ends first).
std::string answered_bytes(const std::function<int(PTRANS)>& write, size_t size) {
    kt::Pair p;
    EXPECT_TRUE(p.serve("serv_sn"));
    // Both ends as in the middle of a transaction.
    p.server->status = p.client->status = SESS_USED;
    yb_trans served{};
    served.psess = p.server;
    const int written = write(&served);
    EXPECT_TRUE(written);
    if (!written) return std::string();
    std::string got(size, '\0');
    const int n = yb_session_read(p.client, got.data(), static_cast<int>(size),
                                  static_cast<int>(size));
    got.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return got;
}

// The row of one sample value of kind with the last flag, as kept by hand.
HandRequest hand_row(const char* name, int kind, int last) {
    HandRequest r{name, 0, 1, {sample_slot(kind)}, {sample_type(kind)}, last};
    return r;
}

template <const yb_trans_desc& D, size_t... I>
int answer_samples(PTRANS t, std::index_sequence<I...>) {
    return yb_trans_answer_desc<D>(t, sample<D.answer.kind[I]>()...);
}

// Every row D's description lets a worker or a sender write beside the request: the success
// answer (its first value TRANS_OK), a reply, a first status row, a further request row; each
// is the hand-built row's bytes, and the answer reads back as D's success.
template <const yb_trans_desc& D>
void expect_same_answer_bytes() {
    const std::string what = std::string(D.name) + " " + std::to_string(D.version);
    HandRequest r{D.name, D.version, D.answer.count, {}, {}, 1};
    for (int i = 0; i < D.answer.count; ++i) {
        r.types[i] = sample_type(D.answer.kind[i]);
        r.values[i] = sample_slot(D.answer.kind[i]);
    }
    const std::string want = encoded_row(r);
    auto by_desc = [](PTRANS t) {
        return answer_samples<D>(t, std::make_index_sequence<D.answer.count>());
    };
    auto by_hand = [&r](PTRANS t) { return yb_trans_write(t, r.count, r.values, r.types, 1); };
    EXPECT_EQ(answered_bytes(by_hand, want.size()), want) << what << " answer";
    EXPECT_EQ(answered_bytes(by_desc, want.size()), want) << what << " answer";
    if constexpr (D.replies != YB_KIND_NONE) {
        const std::string row = encoded_row(hand_row(D.name, D.replies, 0));
        auto reply = [](PTRANS t) { return yb_trans_reply_desc<D>(t, sample<D.replies>()); };
        EXPECT_EQ(answered_bytes(reply, row.size()), row) << what << " reply";
    }
    if constexpr (D.head != YB_KIND_NONE) {
        const std::string row = encoded_row(hand_row(D.name, D.head, 1));
        auto head = [](PTRANS t) { return yb_trans_head_desc<D>(t, sample<D.head>(), 1); };
        EXPECT_EQ(answered_bytes(head, row.size()), row) << what << " status";
    }
    if constexpr (D.more != YB_KIND_NONE) {
        const std::string row = encoded_row(hand_row(D.name, D.more, 0));
        auto more = [](PTRANS t) { return yb_trans_more_desc<D>(t, sample<D.more>(), 0); };
        EXPECT_EQ(answered_bytes(more, row.size()), row) << what << " further row";
    }
    // Read back by the description, as the stand-in's driver reads it.
    kt::Pair p;
    ASSERT_TRUE(p.serve("serv_sn"));
    p.server->status = p.client->status = SESS_USED;
    yb_trans served{}, asked{};
    served.psess = p.server;
    asked.psess = p.client;
    ASSERT_TRUE(by_desc(&served));
    yb_trans_args row;
    int last = 0;
    ASSERT_TRUE(row.read(&asked, &last)) << what;
    EXPECT_EQ(last, 1) << what;
    const yb_trans_answer a = yb_trans_read_answer(&D, row.count, row.values, row.types);
    if (D.answer.kind[0] == YB_INT4) {
        EXPECT_TRUE(a.success) << what;
        bool has_list = false;
        for (int i = 0; i < D.answer.count; ++i) has_list |= D.answer.kind[i] == YB_LIST;
        EXPECT_EQ(a.list != nullptr, has_list) << what;
        EXPECT_STREQ(a.message, g_text) << what;
    }
}

// Every transaction of a worker's table, as the table holds them.
template <const auto& Table, size_t... I>
void expect_same_bytes_of(std::index_sequence<I...>) {
    (expect_same_bytes<*Table[I].desc>(), ...);
    (expect_same_answer_bytes<*Table[I].desc>(), ...);
}

template <const auto& Table>
void expect_same_bytes_of() {
    expect_same_bytes_of<Table>(std::make_index_sequence<std::size(Table)>());
}

// The senders and the handlers kept value arrays by hand (DORV_BKP_FILE: storage id and block
// number as two UINT4, not last; its answer INT4 and text, last): a request or an answer row
// built from a description is the same bytes on the wire, for every transaction of the
// workers' tables, with and without its optional values.
TEST(WorkerTrans, RowsFromADescriptionAreByteForByteTheHandBuiltOnes) {
    kt::start_library();
    g_list = yb_list_newlist();
    g_elem = yb_list_newelem();
    ASSERT_TRUE(g_list && g_elem);
    yb_list_addlprop(g_list, "CPNTNAME", g_text);
    yb_list_addprop(yb_list_addelem(g_list, nullptr), "SNID", "12");
    yb_list_addprop(g_elem, "STORAGEID", "3");
    // The answers' first value: a success.
    g_i4 = TRANS_OK;
    expect_same_bytes_of<kFilewrightTable>();
    expect_same_bytes_of<kVaultwrightTable>();
    expect_same_bytes_of<kProbewrightTable>();
    expect_same_bytes_of<kCarewrightTable>();
    yb_list_del(g_list);
    yb_list_free_elem(g_elem);
}

// The four workers' tables.
const std::pair<const yb_worker_trans*, size_t> kTables[] = {
    {kFilewrightTable, std::size(kFilewrightTable)},
    {kVaultwrightTable, std::size(kVaultwrightTable)},
    {kProbewrightTable, std::size(kProbewrightTable)},
    {kCarewrightTable, std::size(kCarewrightTable)},
};

// Each worker's table: every entry described, each name and version once (a second entry would
// silently take the first one's place), and the handlers' descriptions whole.
TEST(WorkerTrans, EachTableHoldsEachTransactionOnce) {
    for (const auto& [table, size] : kTables) {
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

// An answer that gained a value behind its message, as the older and the newer build describe it.
constexpr yb_trans_desc kOlderAnswer{.name = "DORV_TEST_ANSWER",
                                     .version = 1,
                                     .args = {YB_UINT4},
                                     .answer = {YB_INT4, YB_LIST, YB_PCHAR}};
constexpr yb_trans_desc kNewerAnswer{.name = "DORV_TEST_ANSWER",
                                     .version = 1,
                                     .args = {YB_UINT4},
                                     .answer = {YB_INT4, YB_LIST, YB_PCHAR, YB_UINT4},
                                     .answer_required = 3,
                                     .answer_names = {"RESULT", "LIST", "MESSAGE", "DATASIZE"}};

// An answer read as a request is: an older peer's shorter answer is a success for the newer
// reader, a newer peer's longer one for the older reader, the added value read by its name
// where it came; an answer shorter than the required values, or a failure, is no success.
TEST(WorkerTrans, AnswersOfOlderAndNewerPeersReadBothWays) {
    kt::start_library();
    yb_list* list = yb_list_newlist();
    ASSERT_TRUE(list);
    yb_list_addlprop(list, "CPNTNAME", "a");
    const int32_t ok = TRANS_OK, error = TRANS_ERROR, code = 3;
    const uint32_t size = 0x80000007u;
    auto older = [&](PTRANS t) { return yb_trans_answer_desc<kOlderAnswer>(t, ok, list, "done"); };
    auto newer = [&](PTRANS t) {
        return yb_trans_answer_desc<kNewerAnswer>(t, ok, list, "done", size);
    };
    auto short_row = [&](PTRANS t) { return yb_trans_write_values(t, 1, ok, list); };
    auto failure = [&](PTRANS t) { return yb_trans_write_values(t, 1, error, code, "refused"); };
    const struct {
        const char* what;
        std::function<int(PTRANS)> write;
        const yb_trans_desc* reader;
        bool success;
        bool has_size;
        const char* message;
        int32_t code;
    } cases[] = {
        {"older answer, newer reader", older, &kNewerAnswer, true, false, "done", 0},
        {"newer answer, older reader", newer, &kOlderAnswer, true, false, "done", 0},
        {"newer answer, newer reader", newer, &kNewerAnswer, true, true, "done", 0},
        {"older answer, older reader", older, &kOlderAnswer, true, false, "done", 0},
        {"fewer than required, newer reader", short_row, &kNewerAnswer, false, false, "", 0},
        {"fewer than required, older reader", short_row, &kOlderAnswer, false, false, "", 0},
        {"failure", failure, &kNewerAnswer, false, false, "refused", 3},
    };
    for (const auto& c : cases) {
        kt::Pair p;
        ASSERT_TRUE(p.serve("serv_sn"));
        p.server->status = p.client->status = SESS_USED;
        yb_trans served{}, asked{};
        served.psess = p.server;
        asked.psess = p.client;
        ASSERT_TRUE(c.write(&served)) << c.what;
        yb_trans_args row;
        int last = 0;
        ASSERT_TRUE(row.read(&asked, &last)) << c.what;
        const yb_trans_answer a = yb_trans_read_answer(c.reader, row.count, row.values, row.types);
        EXPECT_EQ(a.success, c.success) << c.what;
        uint32_t got = 0;
        EXPECT_EQ(a.field("DATASIZE", &got), c.has_size ? 1 : 0) << c.what;
        if (c.has_size) {
            EXPECT_EQ(got, size) << c.what;
        }
        EXPECT_STREQ(a.message, c.message) << c.what;
        EXPECT_EQ(a.code, c.code) << c.what;
        if (c.success) {
            EXPECT_TRUE(a.list && yb_list_getlprop(a.list, "CPNTNAME")) << c.what;
            // Of another type than the value: not read.
            const char* text = nullptr;
            EXPECT_EQ(a.field("DATASIZE", &text), 0) << c.what;
        }
    }
    yb_list_del(list);
}

// Every refusal a worker's table can send, read against the description it refuses for: a wrong
// count is refused as "Bad number of arguments", and where the text names counts they are the
// description's own (DORV_CHECK_BLOCK, a one-value request, says 1: it said 2 when written by
// hand; a handler's own text, DORV_RST_FILE's ">= 5", is the description's); a wrong kind as
// "Bad type of arguments". No text is kept here beside the descriptions.
TEST(WorkerTrans, RefusalTextsTakeTheCountFromTheDescription) {
    int counted = 0;
    for (const auto& [table, size] : kTables) {
        for (size_t i = 0; i < size; ++i) {
            const yb_trans_desc* d = table[i].desc;
            char buf[64];
            const std::string text = yb_trans_refusal_text(d, TRANS_BAD_NB, buf, sizeof buf);
            EXPECT_EQ(text.rfind("Bad number of arguments", 0), 0u) << d->name << ": " << text;
            // The counts the text names, in order.
            std::vector<int> named;
            for (size_t at = 0; (at = text.find_first_of("0123456789", at)) != std::string::npos;) {
                size_t end = text.find_first_not_of("0123456789", at);
                if (end == std::string::npos) end = text.size();
                named.push_back(std::stoi(text.substr(at, end - at)));
                at = end;
            }
            if (d->refusal.says_count) {
                ++counted;
                const std::vector<int> want =
                    d->min_args() == d->args.count ? std::vector<int>{d->args.count}
                                                   : std::vector<int>{d->min_args(), d->args.count};
                EXPECT_EQ(named, want) << d->name << ": " << text;
            }
            EXPECT_STREQ(yb_trans_refusal_text(d, TRANS_BAD_TYP, buf, sizeof buf),
                         "Bad type of arguments")
                << d->name;
        }
    }
    EXPECT_GT(counted, 0) << "some refusal names the description's count";
}

}  // namespace
