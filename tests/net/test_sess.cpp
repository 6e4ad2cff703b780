// Sessions: header encoding, the table and its reclaiming rule, opening, services, the byte
// stream and argument vectors between two sessions on loopback.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstring>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "test_sess_fixture.h"
#include "yb_list.h"
#include "yb_netio.h"
#include "yb_sess.h"
#include "yb_trans.h"

namespace {

using kt::Pair;

// Sends one header through both directions: the fields are packed with session_set_pkt_h and
// unpacked again with session_get_pkt_h, and both must report 1. The caller gets the unpacked
// fields back and, if it passes raw, also the packed bytes, which it can then alter and decode by
// itself.
SESS_PKT_INFO encode_decode(int flag, uint32_t blocksz, uint16_t crc, uint8_t option = 0,
                            uint32_t optval = 0, uint8_t* raw = nullptr) {
    PSESS s = yb_session_new(nullptr, "127.0.0.1", 1, nullptr, nullptr, 0);
    s->hostid = 11;
    s->groupid = 12;
    SESS_PKT_INFO in{};
    in.flag = static_cast<uint8_t>(flag);
    in.blocksz = blocksz;
    in.crc = crc;
    // 4660 is 0x1234: its two bytes differ, so a swapped byte order would show in the packed
    // header.
    in.sessionid = 4660;
    in.option = option;
    in.option_val = optval;
    in.hostid = s->hostid;
    in.groupid = s->groupid;
    uint8_t buf[YB_SESS_HDRSZ];
    EXPECT_EQ(1, session_set_pkt_h(s, &in, buf));
    if (raw) memcpy(raw, buf, YB_SESS_HDRSZ);
    SESS_PKT_INFO out{};
    EXPECT_EQ(1, session_get_pkt_h(buf, &out));
    kt::drop(s);
    return out;
}

// The first header is compared byte for byte, the second through the bytes that masking and the
// option rule affect. The raw bytes are then changed by hand, to test the decoder on input that
// the encoder does not produce.
TEST(SessHeader, EncodesFieldsAndClearsLowBits) {
    uint8_t raw[YB_SESS_HDRSZ];
    SESS_PKT_INFO servack = encode_decode(YB_SESS_PKT_SERVACK, 0, 1, 0, 0, raw);
    const uint8_t expect[YB_SESS_HDRSZ] = {0x62, 0xE4, 1, 28, 0x14, 0,  0, 1, 0, 0,
                                           0,    0,    0, 0,  0,    11, 0, 0, 0, 12,
                                           0x12, 0x34, 0, 0,  0,    0,  0, 0};
    EXPECT_EQ(0, memcmp(expect, raw, YB_SESS_HDRSZ));
    EXPECT_EQ(0x14, servack.flag);
    EXPECT_EQ(1, servack.crc);
    // Option fields stay zero without the OPTION bit, and the two low bits never travel.
    SESS_PKT_INFO closeack = encode_decode(YB_SESS_PKT_CLOSEACK | 0x03, 0, 0, 9, 99, raw);
    // The flag went in as 0x44 | 0x03 = 0x47 and is already 0x44 in the packed bytes, so the
    // encoder itself does the masking.
    EXPECT_EQ(0x44, raw[4]);
    EXPECT_EQ(0, raw[5]);
    // The OR of the four bytes is zero only if each of them is, so the option value 99 has left no
    // trace.
    EXPECT_EQ(0, raw[24] | raw[25] | raw[26] | raw[27]);
    EXPECT_EQ(0x44, closeack.flag);
    // Written straight into the packed bytes, past the encoder's masking: 0x0B must decode as
    // 0x08, which shows that the decoder masks as well.
    raw[4] = 0x0B;  // DATA with the two low bits set
    SESS_PKT_INFO d{};
    ASSERT_EQ(1, session_get_pkt_h(raw, &d));
    EXPECT_EQ(0x08, d.flag);
    // Only the first byte changes after a successful decode, so the refusal can come from nothing
    // else.
    raw[0] = 0x80;
    EXPECT_EQ(0, session_get_pkt_h(raw, &d));
}

// A null record and a state number without a name both give the text "unknown", so status text can
// be asked for without checking first. A new record has text in place of a missing user name, and
// -1 as its slot because it is outside the table.
TEST(SessRecord, StatusTextAndNewRecord) {
    kt::start_library();
    EXPECT_STREQ("unknown", yb_session_get_status(nullptr));
    PSESS s = yb_session_new("h", nullptr, 5, nullptr, "pw", 8);
    ASSERT_NE(nullptr, s);
    EXPECT_STREQ("SESS_FREE", yb_session_get_status(s));
    EXPECT_STREQ("unused", s->user);
    EXPECT_STREQ("pw", s->passwd);
    EXPECT_EQ(-1, s->sessnum);
    EXPECT_EQ(-1, s->timer);
    EXPECT_EQ(31u, s->hostid);
    s->status = 16;
    EXPECT_STREQ("unknown", yb_session_get_status(s));
    s->status = SESS_BROKEN;
    EXPECT_STREQ("SESS_BROKEN", yb_session_get_status(s));
    s->status = SESS_FREE;
    kt::drop(s);
}

// Fills the table with records in the given states (slot i gets states[i]), none reserved.
std::vector<PSESS> fill_table(const std::vector<int>& states) {
    // Needs an empty table: slot i gets states[i] only because slots are handed out from 0
    // upwards, which the check on sessnum confirms. A test that calls this again must empty the
    // table first.
    std::vector<PSESS> v;
    for (size_t i = 0; i < states.size(); ++i) {
        PSESS s = _yb_session_allocate(nullptr, "10.0.0.1", 1000 + static_cast<int>(i), nullptr,
                                       nullptr, 0);
        EXPECT_NE(nullptr, s);
        // The vector stays short when an allocation fails, so a caller can notice an incomplete
        // table by its size.
        if (!s) break;
        EXPECT_EQ(static_cast<int>(i), s->sessnum);
        // Ends the reservation of the record. A reserved record is passed over by reclaiming
        // whatever its state, and the states set here would then have no effect.
        yb_session_set_idle(s);
        s->status = states[i];
        // The same age for all the records, so a choice between equal states falls to the slot
        // number unless a test changes a date.
        s->lastused_date = 1000;
        v.push_back(s);
    }
    // The pointers are borrowed: the table owns the records, and yb_session_free_all ends them
    // together. A pointer is also dead once its slot has been reclaimed.
    return v;
}

// Fills the 20 slots and asks for one session more, which can only succeed by reclaiming a slot.
// The slot number of the new record tells which one was given up.
TEST(SessTable, ReclaimOrder) {
    kt::start_library();
    struct Case {
        const char* what;
        std::vector<std::pair<int, int>> states;  // slot -> state, the rest SESS_USED
        int expect;                               // reclaimed slot, -1: refused
    };
    const Case cases[] = {
        {"all busy", {}, -1},
        {"oldest connected, lower slot on a tie", {{4, SESS_CONNECTED}, {2, SESS_CONNECTED}}, 2},
        {"broken before established", {{3, SESS_ESTABLISH}, {9, SESS_BROKEN}}, 9},
        {"closed or established before connected", {{1, SESS_CONNECTED}, {6, SESS_CLOSED}}, 6},
        {"opening and closing states never taken",
         {{0, SESS_SYNSENT}, {1, SESS_SERVSENT}, {2, SESS_FIN_WAIT}, {3, SESS_CREATED}},
         -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<int> states(YB_SESSION_TABLE_SIZE, SESS_USED);
        // Only the listed slots leave SESS_USED, a state that is not reclaimed, so they are the
        // only candidates.
        for (auto [slot, st] : c.states) states[static_cast<size_t>(slot)] = st;
        std::vector<PSESS> v = fill_table(states);
        ASSERT_EQ(20u, v.size());
        PSESS extra = _yb_session_allocate(nullptr, "10.0.0.2", 1, nullptr, nullptr, 0);
        if (c.expect < 0) {
            EXPECT_EQ(nullptr, extra);
        } else {
            ASSERT_NE(nullptr, extra);
            EXPECT_EQ(c.expect, extra->sessnum);
            // The new record must also be the one found in the table at that slot, in place of the
            // old one.
            EXPECT_EQ(extra, yb_session_table_get(c.expect));
        }
        // Empties the table for the next case, since fill_table counts on starting at slot 0.
        yb_session_free_all();
    }
    // The lower of two connected slots that differ in age loses to the older one.
    std::vector<int> states(YB_SESSION_TABLE_SIZE, SESS_USED);
    states[3] = states[8] = SESS_CONNECTED;
    std::vector<PSESS> v = fill_table(states);
    // Slot 8 is now dated 10 against 1000 for slot 3, so age decides for 8, where the rule for
    // ties would have given 3.
    v[8]->lastused_date = 10;
    PSESS extra = _yb_session_allocate(nullptr, "10.0.0.2", 1, nullptr, nullptr, 0);
    ASSERT_NE(nullptr, extra);
    EXPECT_EQ(8, extra->sessnum);
    yb_session_free_all();
}

// Slot 5 is the only one whose state allows reclaiming. The same request is refused while that
// slot is reserved and succeeds once it is idle, so the reservation alone makes the difference.
TEST(SessTable, ReservedRecordIsNeverReclaimed) {
    kt::start_library();
    std::vector<int> states(YB_SESSION_TABLE_SIZE, SESS_USED);
    states[5] = SESS_CONNECTED;
    std::vector<PSESS> v = fill_table(states);
    ASSERT_EQ(1, yb_session_reserve(v[5]));
    // Reservations do not nest: a second one is refused, and a single yb_session_set_idle makes
    // the record available again.
    EXPECT_EQ(0, yb_session_reserve(v[5]));
    EXPECT_EQ(nullptr, _yb_session_allocate(nullptr, "10.0.0.2", 1, nullptr, nullptr, 0));
    yb_session_set_idle(v[5]);
    PSESS extra = _yb_session_allocate(nullptr, "10.0.0.2", 1, nullptr, nullptr, 0);
    ASSERT_NE(nullptr, extra);
    EXPECT_EQ(5, extra->sessnum);
    yb_session_free_all();
}

// First the answers of yb_session_table_reserve are checked one at a time, then two threads
// compete for one slot. A null result has two meanings, told apart by held: 0 when there is no
// matching record, 1 when there is one but somebody has it.
TEST(SessTable, ReserveBySlotFindsAndReservesInOneStep) {
    kt::start_library();
    yb_session_free_all();
    int held = -1;
    EXPECT_EQ(nullptr, yb_session_table_reserve(0, -1, &held));  // no table yet
    EXPECT_EQ(0, held);
    std::vector<int> states(YB_SESSION_TABLE_SIZE, SESS_USED);
    states[3] = SESS_CONNECTED;
    std::vector<PSESS> v = fill_table(states);
    ASSERT_EQ(20u, v.size());
    EXPECT_EQ(v[3], yb_session_table_reserve(3, -1, &held));
    EXPECT_EQ(0, held);
    EXPECT_EQ(nullptr, yb_session_table_reserve(3, -1, &held));
    EXPECT_EQ(1, held);
    // Reserving by slot and reserving by record share one reservation, so the record taken through
    // its slot is refused here too.
    EXPECT_EQ(0, yb_session_reserve(v[3]));
    yb_session_set_idle(v[3]);
    // A record without a connection on the socket asked for is another session.
    EXPECT_EQ(nullptr, yb_session_table_reserve(3, 12, &held));
    EXPECT_EQ(0, held);
    // Slots just outside the range on both sides, -1 and the table size, give null. The second
    // call also passes no place for held.
    EXPECT_EQ(nullptr, yb_session_table_reserve(-1, -1, &held));
    EXPECT_EQ(nullptr, yb_session_table_reserve(YB_SESSION_TABLE_SIZE, -1, nullptr));

    // One thread keeps reclaiming slot 3 for new sessions (each old record is freed) while
    // this one takes whatever the slot holds: a record is never freed under its taker (the
    // address sanitizer reports a use after free otherwise).
    std::atomic<bool> done{false};
    // Atomic because the other thread reads it in its loop condition while this one counts. The
    // plain counter reclaimed is written by the other thread alone and read here only after the
    // join.
    std::atomic<int> taken{0};
    int reclaimed = 0;
    std::thread other([&] {
        // Bounded by count and time; a loaded machine may refuse many attempts while the
        // taker holds the slot, or not run the taker at all for a while: the reclaims go on
        // until the taker has had its turn too.
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while ((reclaimed < 300 || taken == 0) && std::chrono::steady_clock::now() < until) {
            PSESS q = _yb_session_allocate(nullptr, "10.0.0.3", 1, nullptr, nullptr, 0);
            // Slot 3 is the only one that can be reclaimed, so a refusal means that the taker
            // holds it at the moment; yielding lets it finish.
            if (!q) {
                std::this_thread::yield();
                continue;
            }
            ++reclaimed;
            EXPECT_EQ(3, q->sessnum);
            // State and date are set while the record is still reserved, and yb_session_set_idle
            // comes last. In the other order the taker could get the record before it is
            // SESS_CONNECTED and fail its check.
            q->status = SESS_CONNECTED;
            q->lastused_date = 1000;
            yb_session_set_idle(q);
        }
        done = true;
    });
    while (!done) {
        PSESS p = yb_session_table_reserve(3, -1, nullptr);
        // Null is normal here: the slot is reserved by the other thread while it prepares a new
        // record.
        if (!p) continue;
        ++taken;
        EXPECT_EQ(3, p->sessnum);
        EXPECT_EQ(SESS_CONNECTED, p->status);
        ASSERT_NE(nullptr, p->hostip);
        EXPECT_EQ(0, strncmp(p->hostip, "10.0.0.", 7));
        yb_session_set_idle(p);
        std::this_thread::yield();
    }
    other.join();
    EXPECT_GT(reclaimed, 0);
    EXPECT_GT(taken, 0);
    yb_session_free_all();
}

// True when the peer of fd closes its end within 5 s (what it sent before is skipped).
bool peer_closes(int fd) {
    char buf[512];
    // The limit on reads keeps a peer that goes on sending from holding the test for good; a
    // silent one is caught by the poll timeout.
    for (int i = 0; i < 100; ++i) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 5000) != 1) return false;
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        // A socket closed with input still unread can show up as a reset instead of an end of
        // stream, and both mean that the peer has closed.
        if (n == 0 || (n < 0 && errno == ECONNRESET)) return true;
        if (n < 0) return false;
    }
    return false;
}

// yb_session_open_passive takes over the socket it is given, even when it fails. The test
// therefore closes only its own end, sv[1], after seeing that the other one has ended.
TEST(SessOpen, PassiveOpeningClosesTheSocketOnEveryFailure) {
    kt::start_library();
    struct Case {
        const char* what;
        int in_table;
        bool table_full;
    };
    const Case cases[] = {
        {"no free table slot", 1, true},
        {"connection refused (bad header), table session", 1, false},
        {"connection refused (bad header), session outside the table", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        yb_session_free_all();
        std::vector<PSESS> v;
        // With all slots in SESS_USED nothing can be reclaimed, so the opening finds no place in
        // the table.
        if (c.table_full) v = fill_table(std::vector<int>(YB_SESSION_TABLE_SIZE, SESS_USED));
        int sv[2];
        ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv));
        const uint8_t garbage[36] = {0xde, 0xad};
        // Sent before the opening starts: it waits in the socket buffer, so the opening can read
        // it without a second thread.
        ASSERT_EQ(static_cast<ssize_t>(sizeof garbage), send(sv[1], garbage, sizeof garbage, 0));
        EXPECT_EQ(nullptr, yb_session_open_passive(c.in_table, sv[0], 0, 0, 0));
        EXPECT_TRUE(peer_closes(sv[1]));
        close(sv[1]);
        // With the table full nothing was taken from it.
        if (c.table_full) {
            EXPECT_EQ(v[0], yb_session_table_get(0));
        }
    }
    yb_session_free_all();
}

// Both ends must hold the same session id after the handshake. The client's slot is -1, as its
// session is kept outside the table.
TEST(SessOpen, HandshakeAgreesOnId) {
    Pair p;
    ASSERT_NE(nullptr, p.client);
    ASSERT_NE(nullptr, p.server);
    EXPECT_EQ(SESS_ESTABLISH, p.client->status);
    EXPECT_EQ(SESS_ESTABLISH, p.server->status);
    EXPECT_EQ(p.client->sessionid, p.server->sessionid);
    EXPECT_EQ(-1, p.client->sessnum);
}

// Three openings that fail at different depths: without a host, at the connection, and in the
// session handshake after the connection has succeeded.
TEST(SessOpen, FailedOpeningsReturnNull) {
    kt::start_library();
    EXPECT_EQ(nullptr, yb_session_open(0, 0, nullptr, nullptr, 1, nullptr, nullptr, 0));
    // Nobody listens on the port: the connection fails and nothing is left behind.
    int port;
    {
        // The listener lives only in this block. Its port number outlasts it, which gives a port
        // that was valid a moment ago and has no listener now.
        kt::Listener l;
        port = l.port;
    }
    EXPECT_EQ(nullptr, yb_session_open(0, 0, nullptr, "127.0.0.1", port, nullptr, nullptr, 0));
    // A peer that answers the opening with something else than SYN-ACK.
    kt::Listener l;
    std::thread t([&] {
        int fd = accept(l.fd, nullptr, nullptr);
        // The peer completes the connection's own handshake properly, so the client's opening gets
        // as far as the session header before it fails.
        PCONN c = yb_conn_open_passive(fd, l.port, 30, 0);
        if (!c) return;
        uint8_t hdr[YB_SESS_HDRSZ];
        if (yb_conn_read(c, hdr, sizeof hdr, sizeof hdr) == YB_SESS_HDRSZ) {
            // Byte 4 holds the flag. The other bytes go back as they came, so the flag is the only
            // thing wrong with the answer.
            hdr[4] = YB_SESS_PKT_ACK;  // echo the SYN back as a lone ACK
            yb_conn_write(c, hdr, sizeof hdr);
            yb_conn_write_flush(c);
        }
        // The peer then stays on the connection, reading with a limit, so that the client fails on
        // the answer it got and not on a connection closed too early.
        c->timer = 10;
        uint8_t b[1];
        yb_conn_read(c, b, 1, 1);
        yb_conn_close(c);
        yb_conn_free(c);
    });
    EXPECT_EQ(nullptr, yb_session_open(0, 0, nullptr, "127.0.0.1", l.port, nullptr, nullptr, 0));
    t.join();
}

// A session carries one service at a time: a second start is refused and leaves the running one
// connected. After both ends have closed the service, the same session can start another.
TEST(SessService, StartCloseAndStartAgain) {
    Pair p;
    ASSERT_TRUE(p.serve("serv_fs"));
    EXPECT_EQ(SESS_CONNECTED, p.client->status);
    EXPECT_STREQ("serv_fs", p.client->service);
    EXPECT_STREQ("serv_fs", p.server->service);
    EXPECT_EQ(0, yb_session_start_service(p.client, "serv_sn"));
    EXPECT_EQ(SESS_CONNECTED, p.client->status);
    yb_session_close_service(p.client);
    yb_session_close_service(p.server);
    EXPECT_EQ(nullptr, p.client->service);
    ASSERT_TRUE(p.serve("serv_sn"));
    EXPECT_STREQ("serv_sn", p.client->service);
}

TEST(SessService, OverlongNameIsRefusedBySender) {
    Pair p;
    // No thread serves the other end in this test, so the refusal has to come from the client
    // alone, and its state must not have moved.
    std::string name(1024, 'x');
    EXPECT_EQ(0, yb_session_start_service(p.client, name.c_str()));
    EXPECT_EQ(SESS_ESTABLISH, p.client->status);
}

// One sample of each kind with a wire form, all in one row: a new kind is one more sample.
TEST(SessStream, ValuesOfAllKindsAndSizes) {
    Pair p;
    ASSERT_TRUE(p.serve("serv_fs"));
    // Both ends are put in SESS_USED by hand for the exchange, and back in SESS_CONNECTED before
    // the pair goes away.
    p.client->status = p.server->status = SESS_USED;
    std::string big(5000, 'q');
    std::vector<unsigned char> bin(300000);
    // The byte pattern repeats only after 256 bytes (i = 20 gives 260, stored as 4), so most lost
    // or shifted pieces make the comparison fail.
    for (size_t i = 0; i < bin.size(); ++i) bin[i] = static_cast<unsigned char>(i * 13);
    PLIST list = yb_list_newlist();
    yb_list_addlprop(list, "name", "value");
    PELEM e = yb_list_addelem(list, nullptr);
    yb_list_addprop(e, "k", "v");
    PELEM elem = yb_list_newelem();
    yb_list_addprop(elem, "item", "one");
    uint32_t u4 = 4294967295u;
    // Written as a subtraction because 2147483648 does not fit an int. The integers here sit at
    // the ends of their ranges, where a wrong width or sign would change the value.
    int32_t i4 = -2147483647 - 1;
    uint16_t u2 = 65535;
    int16_t i2 = -32768;
    uint8_t u1 = 255;
    int8_t i1 = -128;
    // Keeps the pointer and not a copy, so the value sent must stay alive and unchanged until the
    // comparison.
    auto bytes = [](const void* want, size_t n) {
        return [=](const void* got, int) { return got && memcmp(want, got, n) == 0; };
    };
    struct Sample {
        const char* what;
        int type;
        void* value;
        std::function<bool(const void* got, int type)> same;
    };
    // The type of a binary value is its length negated: -300000 stands for 300000 bytes. An empty
    // one has a code of its own and arrives as a null pointer.
    const Sample samples[] = {
        {"uint4", YB_UINT4, &u4, bytes(&u4, 4)},
        {"int4", YB_INT4, &i4, bytes(&i4, 4)},
        {"uint2", YB_UINT2, &u2, bytes(&u2, 2)},
        {"int2", YB_INT2, &i2, bytes(&i2, 2)},
        {"uint1", YB_UINT1, &u1, bytes(&u1, 1)},
        {"int1", YB_INT1, &i1, bytes(&i1, 1)},
        {"text", YB_PCHAR, big.data(),
         [&](const void* got, int) { return big == static_cast<const char*>(got); }},
        {"binary", -300000, bin.data(), bytes(bin.data(), bin.size())},
        {"list", YB_LIST, list,
         [](const void* got, int) {
             PLIST l = static_cast<PLIST>(const_cast<void*>(got));
             return strcmp("value", yb_list_getlprop(l, "name")) == 0 && yb_list_count(l) == 1;
         }},
        {"element", YB_ELEM, elem,
         [](const void* got, int) {
             return strcmp("one", yb_list_getprop(static_cast<PELEM>(const_cast<void*>(got)),
                                                  "item")) == 0;
         }},
        {"empty binary", YB_BIN_EMPTY, nullptr, [](const void* got, int) { return !got; }},
    };
    const int n = static_cast<int>(std::size(samples));
    std::vector<void*> values;
    std::vector<int> types;
    for (const Sample& s : samples) {
        values.push_back(s.value);
        types.push_back(s.type);
    }
    bool sent = false;
    // Written from a second thread because the row is over 300000 bytes: if the socket buffers
    // cannot hold it, the writer blocks until this thread reads.
    std::thread t(
        [&] { sent = yb_session_write_args(p.client, n, values.data(), types.data(), 0); });
    // One slot more than the values, for the marker of a row that is not the last: 11 samples need
    // 12 slots, and the marker lands in gt[11] without being counted.
    std::vector<void*> got(n + 1);
    std::vector<int> gt(n + 1);
    int count = -1, last = -1, overflow = -1;
    ASSERT_EQ(1, yb_session_read_args(p.server, &count, got.data(), gt.data(), n + 1, &last,
                                      &overflow));
    t.join();
    EXPECT_TRUE(sent);
    ASSERT_EQ(n, count);
    EXPECT_EQ(0, last);
    EXPECT_EQ(YB_CONN_NOTLAST, gt[n]);
    for (int i = 0; i < n; ++i) {
        SCOPED_TRACE(samples[i].what);
        EXPECT_EQ(samples[i].type, gt[i]);
        EXPECT_TRUE(samples[i].same(got[i], gt[i]));
    }
    // The received values belong to the reader. Releasing them also sets the pointers to null,
    // which is what makes the second call harmless.
    yb_trans_free_args(count, got.data(), gt.data());
    for (int i = 0; i < count; ++i) EXPECT_EQ(nullptr, got[i]);
    yb_trans_free_args(count, got.data(), gt.data());  // a second release finds nothing to do
    // The list and the element sent are still the test's own; the reader got separate copies.
    yb_list_del(list);
    yb_list_free_elem(elem);
    p.client->status = p.server->status = SESS_CONNECTED;
}

// A type code with no wire form fails the row before any of its bytes goes: the peer reads the
// next row, never a shorter one taken for whole.
TEST(SessStream, TypeWithoutWireFormFailsTheRowAndStreamStaysInStep) {
    Pair p;
    ASSERT_TRUE(p.serve("serv_fs"));
    p.client->status = p.server->status = SESS_USED;
    uint64_t wide = 5000000000u;
    uint32_t u4 = 7;
    for (int type : {YB_UINT8, YB_INT8, YB_SIZE_T, YB_TIME_T, YB_BLOB}) {
        SCOPED_TRACE(type);
        // The valid value comes first, so a writer that checked types only as it went along would
        // already have sent it when it met the second one.
        void* values[] = {&u4, &wide};
        int types[] = {YB_UINT4, type};
        int refused = -1, next = -1;
        std::thread t([&] {
            refused = yb_session_write_args(p.client, 2, values, types, 1);
            // Uses the same arrays with a count of 1, so only the valid first value goes. This is
            // the one row the reader should see.
            next = yb_session_write_args(p.client, 1, values, types, 1);
        });
        void* got[3] = {};
        int gt[3] = {};
        int count = -1, last = -1, overflow = -1;
        EXPECT_EQ(1, yb_session_read_args(p.server, &count, got, gt, 3, &last, &overflow));
        t.join();
        EXPECT_EQ(0, refused);
        EXPECT_EQ(1, next);
        ASSERT_EQ(1, count);
        EXPECT_EQ(1, last);
        EXPECT_EQ(YB_UINT4, gt[0]);
        EXPECT_EQ(7u, *static_cast<uint32_t*>(got[0]));
        yb_trans_free_args(count, got, gt);
    }
    p.client->status = p.server->status = SESS_CONNECTED;
}

TEST(SessStream, RowLongerThanArraysFailsAndStreamStaysInStep) {
    Pair p;
    ASSERT_TRUE(p.serve("serv_fs"));
    p.client->status = p.server->status = SESS_USED;
    // Value i is i + 1, so the reader can tell that what it kept is the start of the row, in
    // order.
    uint32_t n[5] = {1, 2, 3, 4, 5};
    void* values[5] = {&n[0], &n[1], &n[2], &n[3], &n[4]};
    int types[5] = {YB_UINT4, YB_UINT4, YB_UINT4, YB_UINT4, YB_UINT4};
    struct Case {
        int sent, last, capacity, ok;
    };
    // A "not last" row needs one slot more than its values, for the marker.
    const Case cases[] = {{5, 1, 3, 0}, {3, 0, 3, 0}, {3, 1, 3, 1}, {2, 0, 3, 1}, {5, 1, 0, 0}};
    // With 3 slots, three values marked "not last" need 3 + 1 = 4 and fail, three marked last fit
    // exactly, and two marked "not last" fit with their marker. The final case has no slots at
    // all.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.sent << " values, last " << c.last << ", capacity " << c.capacity);
        // A one-value row follows in every case: reading it correctly proves that the reader
        // stopped at the end of the row before.
        std::thread t([&] {
            yb_session_write_args(p.client, c.sent, values, types, c.last);
            yb_session_write_args(p.client, 1, values, types, 1);
        });
        void* got[5] = {};
        int gt[5] = {};
        int last = -1, overflow = -1;
        {
            // The first row has a block of its own, which ends before the next row is read into
            // the same arrays.
            yb_trans_args row{-1, got, gt};
            int r =
                yb_session_read_args(p.server, &row.count, got, gt, c.capacity, &last, &overflow);
            EXPECT_EQ(c.ok, r);
            // overflow is set exactly when the row did not fit, which tells this refusal from
            // other failed reads.
            EXPECT_EQ(!c.ok, overflow);
            // A refused row may leave some values behind, never more than the capacity, and count
            // says how many there are to check.
            EXPECT_LE(row.count, c.capacity);
            for (int i = 0; i < row.count; ++i)
                EXPECT_EQ(static_cast<uint32_t>(i + 1), *static_cast<uint32_t*>(got[i]));
        }
        // The next row is read whole: the refused one was consumed to its end.
        yb_trans_args next{0, got, gt};
        ASSERT_EQ(1, yb_session_read_args(p.server, &next.count, got, gt, 5, &last, &overflow));
        EXPECT_EQ(1, next.count);
        EXPECT_EQ(1, last);
        t.join();
    }
    p.client->status = p.server->status = SESS_CONNECTED;
}

// The server's read returns 0 in both cases, so only its state afterwards tells them apart:
// SESS_CLOSED after a closing exchange, SESS_BROKEN when the connection just ended.
TEST(SessClose, NoCloseReleaseSendsNothing) {
    struct Case {
        bool no_close;
        int server_state;  // after the server's read ends
    };
    for (Case c : {Case{false, SESS_CLOSED}, Case{true, SESS_BROKEN}}) {
        SCOPED_TRACE(c.no_close ? "no close" : "closing exchange");
        Pair p;
        ASSERT_TRUE(p.serve("serv_fs"));
        if (c.no_close) p.client->pconn->options |= YB_CONN_NO_CLOSE;
        int got = -1, state = -1;
        std::thread t([&] {
            char b[4];
            p.server->pconn->timer = 10;
            got = yb_session_read(p.server, b, sizeof b, 4);
            // Copied before the session is dropped, as the record cannot be asked afterwards.
            state = p.server->status;
            // Its connection closes while the client closes its own.
            kt::drop(p.server);
        });
        yb_session_free(p.client);
        // The record can still be read after yb_session_free: it is back in SESS_FREE and has
        // given up its connection.
        EXPECT_EQ(SESS_FREE, p.client->status);
        EXPECT_EQ(nullptr, p.client->pconn);
        t.join();
        EXPECT_EQ(0, got);
        EXPECT_EQ(c.server_state, state);
    }
}

TEST(SessClose, TimerBudget) {
    Pair p;
    ASSERT_TRUE(p.serve("serv_fs"));
    p.client->timer = 300;
    // The active close needs a peer that is reading, and this read is what meets the closing
    // request.
    std::thread t([&] {
        char b[1];
        yb_session_read(p.server, b, 1, 1);
    });
    EXPECT_EQ(1, session_close_active(p.client));
    t.join();
    // Closing may use up some of the session's timer but must not leave another limit in its
    // place: from 300, at most 2 may be gone.
    EXPECT_GE(p.client->timer, 298);
    EXPECT_LE(p.client->timer, 300);
    EXPECT_EQ(SESS_CLOSED, p.client->status);
}

}  // namespace
