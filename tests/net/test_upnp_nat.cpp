// The gateway client's readers on their own, and its actions against a one-shot gateway on
// loopback: refused arguments, answers over the size cap, and sockets closed on every way out.
// The exchanges with a complete test gateway are in test_upnp.py.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "netsupport.h"
#include "yb_env.h"
#include "yb_upnp_nat.h"
#include "yb_upnp_nat_internal.h"

namespace {

// ---- SSDP answers ---------------------------------------------------------------------------

struct LocationCase {
    // Names the row in failure messages, since all rows run through the same loop.
    const char* name;
    std::string answer;
    // When false, the remaining fields are placeholders and the loop never compares them.
    bool usable;
    const char* host;
    int port;
    // Held as std::string so that rows can build paths of an exact length for the limit checks.
    std::string path;
};

// Wraps a location in an otherwise acceptable 200 answer, so a refused row fails because of its
// location and nothing else. The carriage return after the location matters: the reader takes the
// text up to it and refuses an answer that lacks it.
std::string ssdp(const std::string& location) {
    return "HTTP/1.1 200 OK\r\nST: upnp:rootdevice\r\nLOCATION: " + location + "\r\n\r\n";
}

TEST(UpnpReaders, SsdpLocation) {
    // One slash and 1022 letters make 1023 characters, the longest path accepted. The table's last
    // row has one letter more, 1024 characters, and is refused.
    const std::string long_path = "/" + std::string(1022, 'p');
    const LocationCase cases[] = {
        {"plain", ssdp("http://192.168.1.1:5000/rootDesc.xml"), true, "192.168.1.1", 5000,
         "/rootDesc.xml"},
        {"path keeps its colons and query", ssdp("http://10.0.0.1:1/a:b/c?x=1"), true,
         "10.0.0.1", 1, "/a:b/c?x=1"},
        {"highest port", ssdp("http://10.0.0.1:65535/d"), true, "10.0.0.1", 65535, "/d"},
        {"path of 1023 characters", ssdp("http://10.0.0.1:80" + long_path), true, "10.0.0.1", 80,
         long_path},
        {"location up to the carriage return", "HTTP/1.1 200 OK\r\nLOCATION:http://1.2.3.4:9/x\r",
         true, "1.2.3.4", 9, "/x"},
        {"not 200 OK", "HTTP/1.1 404 Not Found\r\nLOCATION: http://10.0.0.1:80/d\r\n\r\n", false,
         nullptr, 0, ""},
        {"no location", "HTTP/1.1 200 OK\r\nST: upnp:rootdevice\r\n\r\n", false, nullptr, 0, ""},
        {"no carriage return after the location", "HTTP/1.1 200 OK\r\nLOCATION: http://1.2.3.4:9/x",
         false, nullptr, 0, ""},
        {"no port", ssdp("http://10.0.0.1/desc.xml"), false, nullptr, 0, ""},
        {"empty port", ssdp("http://10.0.0.1:/desc.xml"), false, nullptr, 0, ""},
        {"port 0", ssdp("http://10.0.0.1:0/desc.xml"), false, nullptr, 0, ""},
        {"port 65536", ssdp("http://10.0.0.1:65536/desc.xml"), false, nullptr, 0, ""},
        {"signed port", ssdp("http://10.0.0.1:+80/desc.xml"), false, nullptr, 0, ""},
        {"port with digits after", ssdp("http://10.0.0.1:80x/desc.xml"), false, nullptr, 0, ""},
        {"no path", ssdp("http://10.0.0.1:80"), false, nullptr, 0, ""},
        {"host name, never resolved", ssdp("http://localhost:80/desc.xml"), false, nullptr, 0, ""},
        {"short address", ssdp("http://10.1:80/desc.xml"), false, nullptr, 0, ""},
        {"IPv6 address", ssdp("http://[::1]:80/desc.xml"), false, nullptr, 0, ""},
        {"path of 1024 characters", ssdp("http://10.0.0.1:80/" + std::string(1023, 'p')), false,
         nullptr, 0, ""},
    };
    for (const auto& c : cases) {
        upnp_location loc;
        // ASSERT rather than EXPECT: with the wrong verdict the location's fields mean nothing, so
        // the test stops here.
        ASSERT_EQ(upnp_ssdp_location(c.answer, &loc), c.usable) << c.name;
        // Refused rows carry a null host, which must not reach the text comparison below.
        if (!c.usable) continue;
        EXPECT_EQ(loc.host, c.host) << c.name;
        EXPECT_EQ(loc.port, c.port) << c.name;
        EXPECT_EQ(loc.path, c.path) << c.name;
    }
}

// Who may choose where the client's requests go: the answer's sender alone, at its own address,
// on loopback only when the search was sent there.
TEST(UpnpReaders, AnswerNamesItsSender) {
    // Gives the address in network byte order, the form s_addr has in a received sender address.
    auto ip = [](const char* text) {
        in_addr a{};
        inet_pton(AF_INET, text, &a);
        return a.s_addr;
    };
    const struct {
        const char* name;
        const char* sender;
        bool loopback_search;
        std::string answer;
        // Two results, because a refusal has two forms: a location was read but points elsewhere
        // (false, true), or there was no location to judge (false, false). The table has no row
        // with both true.
        bool usable, elsewhere;
    } cases[] = {
        {"a gateway on the network", "192.168.1.1", false, ssdp("http://192.168.1.1:5000/d"),
         true, false},
        {"a test gateway on loopback", "127.0.0.1", true, ssdp("http://127.0.0.1:5000/d"), true,
         false},
        {"another device's address", "192.168.1.7", false, ssdp("http://192.168.1.9:5000/d"),
         false, true},
        {"this host's loopback from the network", "192.168.1.7", false,
         ssdp("http://127.0.0.1:5000/d"), false, true},
        {"loopback sender, search sent to the network", "127.0.0.1", false,
         ssdp("http://127.0.0.1:5000/d"), false, true},
        {"another loopback address", "127.0.0.7", true, ssdp("http://127.0.0.9:5000/d"), false,
         true},
        {"a network address for a loopback search", "10.0.0.1", true,
         ssdp("http://10.0.0.1:5000/d"), false, true},
        {"the unspecified address", "0.0.0.0", false, ssdp("http://0.0.0.0:5000/d"), false,
         true},
        {"no location at all", "192.168.1.1", false, "HTTP/1.1 200 OK\r\n\r\n", false, false},
    };
    for (const auto& c : cases) {
        upnp_location loc;
        // Starts as the opposite of the expected value, so the check passes only if the function
        // writes the flag, including when the answer has no location.
        bool elsewhere = !c.elsewhere;
        EXPECT_EQ(upnp_answer_location(c.answer, ip(c.sender), c.loopback_search, &loc,
                                       &elsewhere),
                  c.usable)
            << c.name;
        EXPECT_EQ(elsewhere, c.elsewhere) << c.name;
        if (c.usable) {
            // An accepted location must name the sender itself, so the sender's text serves as the
            // expected host and the table needs no column for it.
            EXPECT_EQ(loc.host, c.sender) << c.name;
        }
    }
}

TEST(UpnpReaders, ControlUrlStaysAtTheDescriptionsPlace) {
    upnp_location loc;
    loc.host = "192.168.1.1";
    loc.port = 5000;
    upnp_location port80 = loc;
    port80.port = 80;
    const struct {
        const char* url;
        // A reference, so loc and port80 must outlive the table and stay unchanged until the loop
        // has run.
        const upnp_location& at;
        bool here;
    } cases[] = {
        {"/ctl/IPConn", loc, true},
        {"ctl/IPConn", loc, true},
        {"ctl/a:b", loc, true},
        {"http://192.168.1.1:5000/ctl/IPConn", loc, true},
        {"http://192.168.1.1/ctl/IPConn", port80, true},
        {"http://192.168.1.1/ctl/IPConn", loc, false},
        {"http://192.168.1.1:5001/ctl/IPConn", loc, false},
        {"http://192.168.1.10:5000/ctl/IPConn", loc, false},
        {"http://192.168.1.1:50000/ctl/IPConn", loc, false},
        {"http://127.0.0.1:5000/ctl/IPConn", loc, false},
        {"//127.0.0.1:5000/ctl/IPConn", loc, false},
        {"https://192.168.1.1:5000/ctl/IPConn", loc, false},
        {"javascript:x", loc, false},
        {"/ctl IPConn", loc, false},
        {"/ctl\r\nHost: elsewhere", loc, false},
        {"", loc, false},
    };
    for (const auto& c : cases) EXPECT_EQ(upnp_control_url_here(c.url, c.at), c.here) << c.url;
}

TEST(UpnpReaders, TextEndsAtTheFirstZeroByte) {
    // The zero byte sits in the middle, ahead of a location that would otherwise be usable.
    const char data[] = "HTTP/1.1 200 OK\r\n\0LOCATION: http://1.2.3.4:9/x\r\n";
    // The length is passed explicitly because strlen would already stop at the inner zero. The
    // minus one leaves out the terminator that the compiler adds to the literal.
    std::string_view text = upnp_text(data, sizeof data - 1);
    EXPECT_EQ(text, "HTTP/1.1 200 OK\r\n");
    upnp_location loc;
    // The location lies behind the zero byte, so the shortened text has none.
    EXPECT_FALSE(upnp_ssdp_location(text, &loc));
}

// ---- Descriptions -------------------------------------------------------------------------

constexpr char kWan[] = "urn:schemas-upnp-org:service:WANIPConnection:1";

TEST(UpnpReaders, ControlUrl) {
    struct Case {
        const char* name;
        std::string description;
        // Kept apart from has_url because a description can name the service and still give no
        // usable URL, as when the URL is missing or has 1024 characters.
        bool service;
        bool has_url;
        std::string url;
    };
    // Another service with a control URL of its own, placed first. A reader that took the first
    // controlURL in the text would return /common.
    const std::string common =
        "<serviceType>urn:schemas-upnp-org:service:WANCommonInterfaceConfig:1</serviceType>"
        "<controlURL>/common</controlURL>";
    const Case cases[] = {
        {"URL after the service", common + "<serviceType>" + kWan +
                                      "</serviceType><controlURL>/ipconn</controlURL>",
         true, true, "/ipconn"},
        {"URL of an earlier service is not taken", common + "<serviceType>" + kWan +
                                                       "</serviceType></service>",
         true, false, ""},
        {"no WANIPConnection:1",
         common + "<serviceType>urn:schemas-upnp-org:service:WANPPPConnection:1</serviceType>"
                  "<controlURL>/ppp</controlURL>",
         false, false, ""},
        {"URL to the end of the text", std::string(kWan) + "<controlURL>/open", true, true,
         "/open"},
        {"URL of 1023 characters", std::string(kWan) + "<controlURL>/" + std::string(1022, 'u') +
                                       "</controlURL>",
         true, true, "/" + std::string(1022, 'u')},
        {"URL of 1024 characters", std::string(kWan) + "<controlURL>/" + std::string(1023, 'u') +
                                       "</controlURL>",
         true, false, ""},
        // A gateway of version 2 (Debian's gateway daemon) answers the same actions.
        {"version 2", common + "<serviceType>urn:schemas-upnp-org:service:WANIPConnection:2"
                               "</serviceType><controlURL>/ctl/IPConn</controlURL>",
         true, true, "/ctl/IPConn"},
        {"version 3 is not known",
         "<serviceType>urn:schemas-upnp-org:service:WANIPConnection:3</serviceType>"
         "<controlURL>/v3</controlURL>",
         false, false, ""},
    };
    for (const auto& c : cases) {
        // Both outputs start with wrong values, so rows expecting an empty URL and false show that
        // the function resets them instead of leaving them as they were.
        std::string url = "stale";
        bool has_url = true;
        EXPECT_EQ(upnp_control_url(c.description, &url, &has_url), c.service) << c.name;
        EXPECT_EQ(has_url, c.has_url) << c.name;
        EXPECT_EQ(url, c.url) << c.name;
    }
}

TEST(UpnpReaders, ServiceVersionAndAnswerElements) {
    // The result is the service name alone, without the text around it.
    EXPECT_EQ(upnp_wan_service(std::string("x") + kWan), kWan);
    // Version 2 stands first here and version 1 after it, so the result follows the position in
    // the text, not the version number.
    EXPECT_EQ(upnp_wan_service("<a>urn:schemas-upnp-org:service:WANIPConnection:2</a>" +
                               std::string(kWan)),
              "urn:schemas-upnp-org:service:WANIPConnection:2")
        << "the first one named wins";
    EXPECT_EQ(upnp_wan_service("urn:schemas-upnp-org:service:WANPPPConnection:1"), "");
    // The last element is left without its closing tag, to show that its value is not returned as
    // if it were complete.
    const std::string entry =
        "<NewInternalPort>5001</NewInternalPort><NewInternalClient>192.168.1.10"
        "</NewInternalClient><NewEnabled>1";
    EXPECT_EQ(upnp_element(entry, "NewInternalClient"), "192.168.1.10");
    EXPECT_EQ(upnp_element(entry, "NewInternalPort"), "5001");
    EXPECT_EQ(upnp_element(entry, "NewEnabled"), "") << "not closed";
    // An element that is absent gives the same empty text as one that is not closed, so a caller
    // cannot tell the two apart.
    EXPECT_EQ(upnp_element(entry, "NewLeaseDuration"), "");
}

TEST(UpnpReaders, AnswersAreCappedAt102400Characters) {
    std::string answer;
    std::string piece(1024, 'a');
    // 150 pieces of 1024 make 153600 characters. The first 100 fill the cap of 102400 exactly, and
    // the other 50 must leave the text unchanged.
    for (int i = 0; i < 150; ++i) upnp_append_capped(&answer, piece.data(), piece.size());
    EXPECT_EQ(answer.size(), kUpnpAnswerMax);
    EXPECT_EQ(kUpnpAnswerMax, 102400u);
    // The text 200 OK counts wherever it stands, even in the body of a 500 answer. The next check
    // shows that its case matters.
    EXPECT_TRUE(upnp_answer_ok("HTTP/1.1 500 Internal Server Error\r\n\r\n<e>200 OK</e>"));
    EXPECT_FALSE(upnp_answer_ok("HTTP/1.1 500 Internal Server Error\r\n\r\n200 Ok"));
}

// ---- Actions against a one-shot gateway ------------------------------------------------------

// Accepts one connection, reads the request (headers and the body that Content-Length
// announces), sends `answer` and closes.
class OneShotGateway {
public:
    // The thread starts in the body, when all members already exist. The listener is open by then,
    // so a client may connect before serve() has reached accept.
    explicit OneShotGateway(std::string answer) : answer_(std::move(answer)) {
        thread_ = std::thread([this] { serve(); });
    }
    ~OneShotGateway() {
        // Wakes serve() when it still waits in accept because no client came; the join below would
        // otherwise block forever. It must therefore come before the join.
        shutdown(listener_.fd, SHUT_RDWR);
        thread_.join();
    }
    int port() const { return listener_.port; }
    // The record borrows its strings: they are literals or the caller's text, and the const_casts
    // only satisfy the field types. It must not be given to yb_upnpnat_free, and control_url must
    // outlive it.
    NAT_INFO record(const char* control_url = "/ctl") {
        NAT_INFO nat{};
        nat.ip = const_cast<char*>("127.0.0.1");
        nat.port = port();
        nat.control_url = const_cast<char*>(control_url);
        nat.path = const_cast<char*>("/desc.xml");
        return nat;
    }
    // Waits for the served exchange; the request received ("" when none came).
    std::string request() {
        // The join also makes request_ ready to read, since serve() writes it on the other thread
        // without a lock. Without a client this waits forever, so call it after an action that
        // connects.
        thread_.join();
        // The destructor joins again, and joining a thread that is already joined throws. An empty
        // thread takes its place, which also lets request() be called more than once.
        thread_ = std::thread([] {});
        return request_;
    }

private:
    void serve() {
        int fd = accept(listener_.fd, nullptr, nullptr);
        if (fd < 0) return;
        char buf[4096];
        // No length is known until the headers are complete, so the loop has no limit at first.
        size_t want = std::string::npos;
        while (request_.size() < want) {
            ssize_t n = recv(fd, buf, sizeof buf, 0);
            // The client closed or the read failed; what has arrived so far is kept as the
            // request.
            if (n <= 0) break;
            request_.append(buf, static_cast<size_t>(n));
            size_t end = request_.find("\r\n\r\n");
            size_t cl = request_.find("Content-Length: ");
            // Worked out once, when the blank line has arrived. With headers ending at offset 120
            // and a length of 300, want is 120 + 4 + 300 = 424; 16 is the length of
            // "Content-Length: ". A missing header gives npos, which is not below end, so the body
            // counts as empty.
            if (end != std::string::npos && want == std::string::npos)
                want = end + 4 + (cl < end ? std::stoul(request_.substr(cl + 16)) : 0);
        }
        for (size_t off = 0; off < answer_.size();) {
            // A send may take only part of a long answer, hence the offset. MSG_NOSIGNAL turns a
            // client that has already closed into an error return instead of a SIGPIPE that would
            // end the test program.
            ssize_t n = send(fd, answer_.data() + off, answer_.size() - off, MSG_NOSIGNAL);
            if (n <= 0) break;
            off += static_cast<size_t>(n);
        }
        // Most of the answers carry no Content-Length, so this close is what marks their end. An
        // empty answer is just this close.
        close(fd);
    }

    kt::Listener listener_;
    std::string answer_;
    std::string request_;
    std::thread thread_;
};

// Counts the descriptors below 1024 that are open; fcntl with F_GETFD fails on a closed one. Two
// counts can be compared only if the test's own sockets are closed again in between.
int open_fds() {
    int n = 0;
    for (int fd = 0; fd < 1024; ++fd) n += fcntl(fd, F_GETFD) != -1;
    return n;
}

class UpnpActions : public ::testing::Test {
protected:
    // Runs before each UpnpActions test, so start_library is called several times in one process.
    // The reader tests use plain TEST and do without it.
    void SetUp() override { kt::start_library("test_upnp_nat"); }
};

TEST_F(UpnpActions, RefusedArgumentsSendNothing) {
    // Nobody accepts here. A connection would still complete in the listener's queue and make the
    // socket readable, which the poll at the end looks for.
    kt::Listener gw;
    NAT_INFO nat{};
    nat.ip = const_cast<char*>("127.0.0.1");
    nat.port = gw.port;
    nat.control_url = const_cast<char*>("/ctl");
    // Markup characters, control characters and null. An ampersand is refused even as part of a
    // ready-made entity, so callers cannot escape the text themselves.
    const char* bad[] = {"a<b", "a&amp;", "a\rb", "a\nb", "tab\t", "del\x7f", nullptr};
    for (const char* b : bad) {
        SCOPED_TRACE(b ? b : "null");
        // The bad text goes into one argument at a time while the others stay valid, so a refusal
        // can be put down to that argument.
        EXPECT_EQ(yb_upnpnat_add_port_mapping(&nat, b, "1.2.3.4", "10.0.0.2", 1, 1, "TCP"), 0);
        EXPECT_EQ(yb_upnpnat_add_port_mapping(&nat, "d", b, "10.0.0.2", 1, 1, "TCP"), 0);
        EXPECT_EQ(yb_upnpnat_add_port_mapping(&nat, "d", "1.2.3.4", b, 1, 1, "TCP"), 0);
        EXPECT_EQ(yb_upnpnat_add_port_mapping(&nat, "d", "1.2.3.4", "10.0.0.2", 1, 1, b), 0);
        EXPECT_EQ(yb_upnpnat_remove_port_mapping(&nat, b, 1, "TCP"), 0);
        EXPECT_EQ(yb_upnpnat_getinfo_port_mapping(&nat, "1.2.3.4", 1, b), 0);
    }
    // The ports just outside the range at either end, passed with otherwise valid arguments.
    EXPECT_EQ(yb_upnpnat_remove_port_mapping(&nat, "1.2.3.4", -1, "TCP"), 0);
    EXPECT_EQ(yb_upnpnat_getinfo_port_mapping(&nat, "1.2.3.4", 65536, "TCP"), 0);
    // No record, or one without a control URL: nothing to send to.
    EXPECT_EQ(yb_upnpnat_get_status_info(nullptr), 0);
    nat.control_url = nullptr;
    EXPECT_EQ(yb_upnpnat_get_status_info(&nat), 0);
    pollfd p{gw.fd, POLLIN, 0};
    // The calls above have returned, so a connection from one of them would already be queued.
    // Zero means that the 100 ms passed with nothing to accept.
    EXPECT_EQ(poll(&p, 1, 100), 0) << "a connection reached the gateway";
}

TEST_F(UpnpActions, SuccessIsTheTextWithinTheFirst102400Characters) {
    struct Case {
        const char* name;
        std::string answer;
        int result;
    };
    // Exactly as long as the cap, so a 200 OK placed behind it starts at the first character that
    // is dropped.
    const std::string filler(102400, 'x');
    const Case cases[] = {
        {"200 OK", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", 1},
        {"500 fault", "HTTP/1.1 500 Internal Server Error\r\n\r\n<s:Fault/>", 0},
        {"fault quoting 200 OK", "HTTP/1.1 500 Internal Server Error\r\n\r\nnot 200 OK", 1},
        {"nothing", "", 0},
        {"200 OK beyond the cap, read and dropped", filler + "HTTP/1.1 200 OK\r\n", 0},
        {"200 OK in a long answer", "HTTP/1.1 200 OK\r\n" + filler + filler, 1},
    };
    for (const auto& c : cases) {
        // A new gateway for each row, since one serves a single connection.
        OneShotGateway gw(c.answer);
        NAT_INFO nat = gw.record();
        EXPECT_EQ(yb_upnpnat_get_status_info(&nat), c.result) << c.name;
        // Shows that the action was really sent, so a result of 0 comes from the answer and not
        // from a refusal beforehand. The quote and line break pin the end of the action name.
        EXPECT_NE(gw.request().find("#GetStatusInfo\"\r\n"), std::string::npos) << c.name;
    }
}

TEST_F(UpnpActions, SocketsAreClosedOnEveryWayOut) {
    // Taken before the first gateway exists. The inner blocks below destroy each gateway, with its
    // listener, before the final count.
    int before = open_fds();
    {
        OneShotGateway ok("HTTP/1.1 200 OK\r\n\r\n");
        NAT_INFO nat = ok.record();
        EXPECT_EQ(yb_upnpnat_add_port_mapping(&nat, "Kelno", "1.2.3.4", "10.0.0.2", 7, 7, "TCP"),
                  1);
        // Waits until serve() has closed the accepted socket, so that the gateway's side is
        // finished.
        ok.request();
    }
    {
        OneShotGateway bad("HTTP/1.1 404 Not Found\r\n\r\n");
        NAT_INFO nat = bad.record();
        EXPECT_EQ(yb_upnpnat_remove_port_mapping(&nat, "1.2.3.4", 7, "TCP"), 0);
        bad.request();
    }
    NAT_INFO closed{};
    closed.ip = const_cast<char*>("127.0.0.1");
    closed.port = kt::Listener().port;  // closed again at once: the connection is refused
    closed.control_url = const_cast<char*>("/ctl");
    EXPECT_EQ(yb_upnpnat_getinfo_port_mapping(&closed, "1.2.3.4", 7, "TCP"), 0);
    // The description "<" is refused before a connection is tried, which covers the way out taken
    // ahead of the network.
    EXPECT_EQ(yb_upnpnat_add_port_mapping(&closed, "<", "1.2.3.4", "10.0.0.2", 7, 7, "TCP"), 0);
    EXPECT_EQ(open_fds(), before);
}

TEST(UpnpRecord, DisplayAndFree) {
    // The record and its strings come from the library's allocator because yb_upnpnat_free
    // releases them; literals, as in the other tests, would not do here.
    auto* nat = static_cast<NAT_INFO*>(yb_malloc(sizeof(NAT_INFO)));
    *nat = NAT_INFO{yb_mem_copy("192.168.1.1"), 5000, nullptr, yb_mem_copy("/desc.xml"),
                    yb_mem_copy("HTTP/1.1 200 OK\r\n\r\n")};
    testing::internal::CaptureStdout();
    yb_upnpnat_display_info(nat);
    // A null control URL is printed as NULL. The record's last text, the stored answer, does not
    // appear in the output.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "NAT ip: 192.168.1.1\nNAT port: 5000\nNAT control_url: NULL\nNAT path: /desc.xml\n");
    yb_upnpnat_free(nat);
    // Null is accepted, so callers need no check of their own.
    yb_upnpnat_free(nullptr);
}

// ---- the record of mappings left on a gateway ------------------------------------------------

TEST(UpnpLeft, LinesAreCheckedBeforeUse) {
    // The fields are gateway, remote address or "-", external port, protocol, client and internal
    // port, separated by spaces. Extra spaces are tolerated, but a seventh field or a trailing
    // carriage return makes the line unusable.
    const struct {
        const char* line;
        bool ok;
    } cases[] = {
        {"192.168.2.1 11.71.1.1 41001 TCP 192.168.2.10 41001", true},
        {"192.168.2.1 - 65535 UDP 192.168.2.10 1", true},
        {"  192.168.2.1  -  7 TCP 192.168.2.10 7 ", true},
        {"192.168.2.1 - 0 TCP 192.168.2.10 7", false},
        {"192.168.2.1 - 65536 TCP 192.168.2.10 7", false},
        {"192.168.2.1 - +7 TCP 192.168.2.10 7", false},
        {"192.168.2.1 - 7 SCTP 192.168.2.10 7", false},
        {"gateway.lan - 7 TCP 192.168.2.10 7", false},
        {"192.168.2.1 host 7 TCP 192.168.2.10 7", false},
        {"192.168.2.1 - 7 TCP 192.168.2.10", false},
        {"192.168.2.1 - 7 TCP 192.168.2.10 7 extra", false},
        {"192.168.2.1 - 7 TCP 192.168.2.10 7\r", false},
        {"", false},
    };
    for (const auto& c : cases) {
        upnp_left m;
        ASSERT_EQ(upnp_left_parse(c.line, &m), c.ok) << c.line;
        if (!c.ok) continue;
        upnp_left again;
        // The written form is compared with itself after a second reading, not with the input,
        // because a row with extra spaces is accepted but need not be written back the same way.
        ASSERT_TRUE(upnp_left_parse(upnp_left_line(m), &again)) << c.line;
        EXPECT_EQ(upnp_left_line(again), upnp_left_line(m)) << c.line;
    }
    upnp_left m;
    ASSERT_TRUE(upnp_left_parse("192.168.2.1 - 7 TCP 192.168.2.10 8", &m));
    // The "-" in the line is read as an empty remote address. The two ports differ on purpose, so
    // that a swap would show.
    EXPECT_EQ(m.remote, "");
    EXPECT_EQ(m.external, 7);
    EXPECT_EQ(m.internal, 8);
}

TEST(UpnpLeft, OnlyTheReachedGatewaysLinesAreTaken) {
    // A gateway at another address: its lines are kept for it, lines that do not read are
    // dropped, and nothing is sent anywhere.
    NAT_INFO other{const_cast<char*>("10.9.9.9"), 1, nullptr, nullptr, nullptr};
    std::string lines =
        "192.168.2.1 - 7 TCP 192.168.2.10 7\n"
        "not a line\n"
        "192.168.3.1 11.71.1.1 8 TCP 192.168.3.10 8\n";
    EXPECT_EQ(yb_upnpnat_remove_left(&other, &lines), 0);
    EXPECT_EQ(lines,
              "192.168.2.1 - 7 TCP 192.168.2.10 7\n192.168.3.1 11.71.1.1 8 TCP 192.168.3.10 8\n");
    // Without a record there is no gateway to match, and the result is again 0.
    EXPECT_EQ(yb_upnpnat_remove_left(nullptr, &lines), 0);
}

}  // namespace
