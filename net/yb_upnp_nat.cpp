#include "yb_upnp_nat.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "yb_conn.h"
#include "yb_env.h"
#include "yb_log.h"
#include "yb_mem.h"
#include "yb_upnp_nat_internal.h"
#include "ybp_net.h"
#include "yb_waits.h"

namespace {

using Clock = std::chrono::steady_clock;

// Discovery listens this long for a gateway among the devices that answer the search.
constexpr int kDiscoverMs = YB_WAIT_UPNP * 1000;
// While nothing answers, the search is sent again every kSearchAgainMs, kSearchRepeats times.
constexpr int kSearchAgainMs = 1000;
constexpr int kSearchRepeats = 3;
// The exchange sets no limit of its own in the protocol; a gateway that accepts and never
// answers (or never closes) must cost one poll or fail one action, not hang the caller.
constexpr int kConnectTimeoutMs = YB_WAIT_UPNP * 1000;
constexpr int kReadTimeoutMs = YB_WAIT_UPNP * 1000;
constexpr size_t kDatagramMax = 102400;
constexpr size_t kHostMax = 63;
constexpr size_t kPathMax = 1023;
constexpr size_t kControlUrlMax = 1023;
constexpr size_t kActionPiece = 1024;
constexpr size_t kStatusPiece = 2048;

// Names the multicast group in its HOST line but goes to the limited broadcast address.
constexpr char kSearch[] =
    "M-SEARCH * HTTP/1.1\r\nHOST:239.255.255.250:1900\r\nST:upnp:rootdevice\r\n"
    "Man:\"ssdp:discover\"\r\nMX:3\r\n\r\n\r\n";
constexpr char kServicePrefix[] = "urn:schemas-upnp-org:service:";
// Version 2 of the service (IGD version 2, as Debian's gateway daemon describes itself) keeps
// every action of version 1 that is used here.
constexpr const char* kWanServices[] = {"urn:schemas-upnp-org:service:WANIPConnection:1",
                                        "urn:schemas-upnp-org:service:WANIPConnection:2"};
// The UPnP error a gateway gives to a mapping that exists already.
constexpr char kConflictCode[] = "<errorCode>718</errorCode>";
constexpr char kTargetPref[] = "KELNO_SSDP_TARGET";

// A socket closed by its destructor, so that every way out of a call closes it.
class Socket {
public:
    explicit Socket(int fd) : fd_(fd) {}
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    ~Socket() {
        if (fd_ >= 0) close(fd_);
    }
    int fd() const { return fd_; }
    bool ok() const { return fd_ >= 0; }
    int release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_;
};

std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    va_list again;
    va_copy(again, ap);
    int n = vsnprintf(nullptr, 0, fmt, ap);
    va_end(ap);
    std::string s;
    if (n > 0) {
        s.resize(static_cast<size_t>(n) + 1);
        vsnprintf(s.data(), s.size(), fmt, again);
        s.resize(static_cast<size_t>(n));
    }
    va_end(again);
    return s;
}

// Reads an unsigned decimal port (digits only) in 1 .. 65535.
bool parse_port(std::string_view text, int* port) {
    if (text.empty() || text.size() > 5) return false;
    int v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    if (v < 1 || v > 65535) return false;
    *port = v;
    return true;
}

bool parse_ipv4(const std::string& text, in_addr* addr) {
    return text.size() <= kHostMax && inet_pton(AF_INET, text.c_str(), addr) == 1;
}

// Rounded up: a wait of this many milliseconds never ends before the deadline.
int remaining_ms(Clock::time_point deadline) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Waits for events on fd until the deadline; false on time-out or error.
bool wait_for(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        pollfd p{fd, events, 0};
        int r = poll(&p, 1, remaining_ms(deadline));
        if (r > 0) return true;
        if (r == 0) return false;
        if (errno != EINTR) return false;
    }
}

// A non-blocking TCP socket connected to ip:port within the connect time limit, or -1.
int connect_gateway(const char* ip, int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    if (!ip || inet_pton(AF_INET, ip, &a.sin_addr) != 1 || port < 1 || port > 65535) return -1;
    a.sin_port = htons(static_cast<uint16_t>(port));
    int fd = ybp_net_socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return -1;
    Socket s(fd);
    if (!yb_conn_nonblock_sock(fd)) return -1;
    if (ybp_net_calls.connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        if (errno != EINPROGRESS) return -1;
        if (!wait_for(fd, POLLOUT, Clock::now() + std::chrono::milliseconds(kConnectTimeoutMs)))
            return -1;
        int err = 0;
        socklen_t len = sizeof err;
        if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0) return -1;
    }
    return s.release();
}

enum class Exchange { ok, cant_connect, cant_send, timed_out };

// One HTTP exchange: connects to ip:port, sends the request, reads in pieces of `piece` bytes
// until the gateway closes the connection or a read fails. Sending and reading share one time
// limit; an answer still open at its end is a failure. The answer is cut at kUpnpAnswerMax.
Exchange http_exchange(const char* caller, const char* ip, int port, const std::string& request,
                       size_t piece, std::string* answer) {
    Socket s(connect_gateway(ip, port));
    if (!s.ok()) {
        YB_LOG_AS(caller, 1, "can't connect to %s:%d", ip ? ip : "NULL", port);
        return Exchange::cant_connect;
    }
    Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kReadTimeoutMs);
    // One send call carries the whole request; the loop only resumes one that the kernel cut.
    size_t sent = 0;
    while (sent < request.size()) {
        ssize_t n = ybp_net_calls.send(s.fd(), request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) &&
            wait_for(s.fd(), POLLOUT, deadline))
            continue;
        YB_LOG_AS(caller, 1, "Error sending request to the nat");
        return Exchange::cant_send;
    }
    std::vector<char> buf(piece);
    answer->clear();
    for (;;) {
        if (!wait_for(s.fd(), POLLIN, deadline)) {
            YB_LOG_AS(caller, 1, "No complete answer from %s:%d within %d s", ip, port,
                      kReadTimeoutMs / 1000);
            return Exchange::timed_out;
        }
        ssize_t n = ybp_net_calls.recv(s.fd(), buf.data(), buf.size(), 0);
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
        if (n <= 0) break;
        upnp_append_capped(answer, buf.data(), static_cast<size_t>(n));
    }
    return Exchange::ok;
}

// Where the search datagram goes: the limited broadcast address, port 1900, unless the
// preference names a loopback target (tests only: nothing may leave the host for them).
sockaddr_in search_target() {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_BROADCAST);
    a.sin_port = htons(1900);
    const char* pref = getpref(kTargetPref);
    if (!pref || !*pref) return a;
    std::string text(pref);
    size_t colon = text.rfind(':');
    in_addr addr{};
    int port = 0;
    if (colon == std::string::npos || !parse_ipv4(text.substr(0, colon), &addr) ||
        !parse_port(std::string_view(text).substr(colon + 1), &port)) {
        YB_LOG(1, "%s `%s` ignored: not ADDRESS:PORT", kTargetPref, pref);
        return a;
    }
    if ((ntohl(addr.s_addr) >> 24) != 127) {
        YB_LOG(1, "%s `%s` ignored: only an address in 127.0.0.0/8 is accepted", kTargetPref,
               pref);
        return a;
    }
    a.sin_addr = addr;
    a.sin_port = htons(static_cast<uint16_t>(port));
    YB_LOG(3, "Search sent to %s instead of the broadcast", pref);
    return a;
}

char* copy_or_null(const std::string* s) { return s ? yb_mem_copy(s->c_str()) : nullptr; }

NAT_INFO* new_record(const upnp_location& loc, const std::string* control_url,
                     const std::string& xml) {
    auto* nat = static_cast<NAT_INFO*>(yb_malloc(sizeof(NAT_INFO)));
    if (!nat) return nullptr;
    memset(nat, 0, sizeof *nat);
    nat->ip = copy_or_null(&loc.host);
    nat->port = loc.port;
    nat->control_url = copy_or_null(control_url);
    nat->path = copy_or_null(&loc.path);
    nat->xml_file = copy_or_null(&xml);
    if (!nat->ip || (control_url && !nat->control_url) || !nat->path || !nat->xml_file) {
        yb_upnpnat_free(nat);
        return nullptr;
    }
    return nat;
}

// A text argument that goes into the envelope as it is: it must not open markup or an entity,
// nor carry control characters.
bool plain_argument(const char* s) {
    if (!s) return false;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(s); *p; ++p) {
        if (*p == '<' || *p == '&' || *p < 0x20 || *p == 0x7F) return false;
    }
    return true;
}

bool arguments_plain(const char* caller, std::initializer_list<const char*> args) {
    for (const char* a : args) {
        if (!plain_argument(a)) {
            YB_LOG_AS(caller, 1, "Argument refused: missing, or holding '<', '&' or a control "
                                 "character");
            return false;
        }
    }
    return true;
}


// A refused action, with the gateway's UPnP error when its answer names one.
void log_refusal(const char* caller, std::string_view answer) {
    std::string code = upnp_element(answer, "errorCode");
    std::string text = upnp_element(answer, "errorDescription");
    if (code.empty())
        YB_LOG_AS(caller, 1, "Bad answer from the NAT");
    else
        YB_LOG_AS(caller, 1, "Bad answer from the NAT: error %.8s %.80s", code.c_str(),
                  text.c_str());
}

// The SOAP action shared by the four operations: 1 when the gateway answered "200 OK".
// *reached_out (when given) says whether the gateway was reached and answered at all.
int soap_action(const char* caller, NAT_INFO* nat, const char* action, const char* short_type,
                const std::string& arguments, size_t piece, std::string* answer_out = nullptr,
                bool quiet_refusal = false, bool* reached_out = nullptr) {
    if (reached_out) *reached_out = false;
    if (!nat || !nat->ip) {
        YB_LOG_AS(caller, 1, "No gateway record");
        return 0;
    }
    if (!nat->control_url) {
        YB_LOG_AS(caller, 1, "The gateway has no control URL");
        return 0;
    }
    std::string envelope = format(
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<s:Envelope "
        "xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
        "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\">\r\n<s:Body>\r\n<u:%s "
        "xmlns:u=\"urn:schemas-upnp-org:service:%s\">\r\n%s</u:%s>\r\n</s:Body>\r\n</"
        "s:Envelope>\r\n",
        action, short_type, arguments.c_str(), action);
    // The blank before the CR LF of Content-Length is what gateways have always received.
    std::string request = format(
        "POST %s HTTP/1.1\r\nHost: %s:%u\r\nContent-Type: text/xml; "
        "charset=\"utf-8\"\r\nContent-Length: %d \r\nSOAPAction: \"%s%s#%s\"\r\n\r\n",
        nat->control_url, nat->ip, static_cast<unsigned>(nat->port),
        static_cast<int>(envelope.size()), kServicePrefix, short_type, action);
    request += envelope;
    std::string answer;
    if (http_exchange(caller, nat->ip, nat->port, request, piece, &answer) != Exchange::ok)
        return 0;
    if (reached_out) *reached_out = true;
    answer.resize(upnp_text(answer.data(), answer.size()).size());
    const bool ok = upnp_answer_ok(answer);
    if (answer_out) *answer_out = std::move(answer);
    if (!ok) {
        if (!quiet_refusal) log_refusal(caller, answer_out ? *answer_out : answer);
        return 0;
    }
    YB_LOG_AS(caller, 3, "Got answer from the NAT");
    return 1;
}

// The short service type ("WANIPConnection:1" or ":2") that the gateway's description names;
// version 1 when the record has no description.
std::string wan_type(const NAT_INFO* nat) {
    std::string_view xml = nat && nat->xml_file ? nat->xml_file : "";
    std::string_view type = upnp_wan_service(xml);
    if (type.empty()) type = kWanServices[0];
    return std::string(type.substr(sizeof kServicePrefix - 1));
}

std::string mapping_arguments(const char* remote_host, int external_port, const char* protocol) {
    return format(
        "<NewRemoteHost>%s</NewRemoteHost>\r\n<NewExternalPort>%u</NewExternalPort>\r\n"
        "<NewProtocol>%s</NewProtocol>\r\n",
        remote_host, static_cast<unsigned>(external_port), protocol);
}

// DeletePortMapping and GetSpecificPortMappingEntry: the three elements that name a mapping.
// An external port outside 0 .. 65535 is refused rather than sent as a wrapped number.
int mapping_action(const char* caller, NAT_INFO* nat, const char* action, const char* remote_host,
                   int external_port, const char* protocol, std::string* answer = nullptr,
                   bool* reached = nullptr) {
    if (reached) *reached = false;
    if (!arguments_plain(caller, {remote_host, protocol})) return 0;
    if (external_port < 0 || external_port > 65535) {
        YB_LOG_AS(caller, 1, "External port %d refused", external_port);
        return 0;
    }
    return soap_action(caller, nat, action, wan_type(nat).c_str(),
                       mapping_arguments(remote_host, external_port, protocol), kActionPiece,
                       answer, false, reached);
}

// Whether the gateway's entry for (remote host, external port, protocol) sends it to
// internal_client and internal_port. *entry_out gets the gateway's answer, *listed_out whether
// it listed an entry for the port at all.
bool mapping_is(const char* caller, NAT_INFO* nat, const char* remote_host, int external_port,
                const char* protocol, const char* internal_client, int internal_port,
                std::string* entry_out = nullptr, bool* listed_out = nullptr,
                bool* reached = nullptr) {
    std::string entry;
    const bool listed = mapping_action(caller, nat, "GetSpecificPortMappingEntry", remote_host,
                                       external_port, protocol, &entry, reached);
    const bool same = listed && upnp_element(entry, "NewInternalClient") == internal_client &&
                      upnp_element(entry, "NewInternalPort") == std::to_string(internal_port);
    if (entry_out) *entry_out = std::move(entry);
    if (listed_out) *listed_out = listed;
    return same;
}

}  // namespace

// ---- Readers -----------------------------------------------------------------------------

std::string_view upnp_text(const char* data, size_t len) {
    const void* zero = memchr(data, 0, len);
    return std::string_view(data, zero ? static_cast<size_t>(static_cast<const char*>(zero) - data)
                                       : len);
}

bool upnp_ssdp_location(std::string_view answer, upnp_location* loc) {
    if (answer.find("200 OK") == std::string_view::npos) return false;
    size_t start = answer.find("http://");
    if (start == std::string_view::npos) return false;
    size_t cr = answer.find('\r', start);
    if (cr == std::string_view::npos) return false;
    std::string_view location = answer.substr(start + 7, cr - start - 7);
    size_t colon = location.find(':');
    if (colon == std::string_view::npos) return false;
    size_t slash = location.find('/', colon + 1);
    if (slash == std::string_view::npos) return false;
    upnp_location out;
    out.host.assign(location.substr(0, colon));
    in_addr addr{};
    if (!parse_ipv4(out.host, &addr)) return false;
    if (!parse_port(location.substr(colon + 1, slash - colon - 1), &out.port)) return false;
    out.path.assign(location.substr(slash));
    if (out.path.size() > kPathMax) return false;
    *loc = std::move(out);
    return true;
}

bool upnp_answer_location(std::string_view answer, uint32_t sender, bool loopback_search,
                          upnp_location* loc, bool* elsewhere) {
    if (elsewhere) *elsewhere = false;
    upnp_location got;
    if (!upnp_ssdp_location(answer, &got)) return false;
    in_addr named{};
    if (!parse_ipv4(got.host, &named)) return false;
    const bool loopback = (ntohl(sender) >> 24) == 127;
    if (named.s_addr != sender || loopback != loopback_search || sender == htonl(INADDR_ANY) ||
        sender == htonl(INADDR_BROADCAST)) {
        if (elsewhere) *elsewhere = true;
        return false;
    }
    *loc = std::move(got);
    return true;
}

bool upnp_control_url_here(std::string_view url, const upnp_location& loc) {
    if (url.empty()) return false;
    for (char c : url)
        if (static_cast<unsigned char>(c) <= ' ' || c == 0x7f) return false;
    // "//host/..." names another host as well as "http://host/..." does.
    if (url.substr(0, 2) == "//") return false;
    // A path or a relative reference: no scheme before its first '/'.
    const size_t colon = url.find(':');
    const size_t slash = url.find('/');
    if (colon == std::string_view::npos || (slash != std::string_view::npos && slash < colon))
        return true;
    const std::string with_port = "http://" + loc.host + ":" + std::to_string(loc.port) + "/";
    const std::string plain = "http://" + loc.host + "/";
    return url.substr(0, with_port.size()) == with_port ||
           (loc.port == 80 && url.substr(0, plain.size()) == plain);
}

std::string_view upnp_wan_service(std::string_view description) {
    size_t best = std::string_view::npos;
    std::string_view found;
    for (const char* type : kWanServices) {
        size_t at = description.find(type);
        if (at < best) {
            best = at;
            found = type;
        }
    }
    return found;
}

bool upnp_control_url(std::string_view description, std::string* url, bool* has_url) {
    *has_url = false;
    url->clear();
    std::string_view type = upnp_wan_service(description);
    if (type.empty()) return false;
    size_t service = description.find(type);
    static constexpr std::string_view kTag = "<controlURL>";
    size_t tag = description.find(kTag, service + type.size());
    if (tag == std::string_view::npos) return true;
    size_t begin = tag + kTag.size();
    size_t end = description.find('<', begin);
    if (end == std::string_view::npos) end = description.size();
    if (end - begin > kControlUrlMax) return true;
    url->assign(description.substr(begin, end - begin));
    *has_url = true;
    return true;
}

std::string upnp_element(std::string_view answer, std::string_view name) {
    std::string open = "<" + std::string(name) + ">";
    size_t b = answer.find(open);
    if (b == std::string_view::npos) return {};
    b += open.size();
    size_t e = answer.find('<', b);
    if (e == std::string_view::npos) return {};
    return std::string(answer.substr(b, e - b));
}

bool upnp_answer_ok(std::string_view answer) {
    return answer.find("200 OK") != std::string_view::npos;
}

void upnp_append_capped(std::string* answer, const char* data, size_t n) {
    if (answer->size() >= kUpnpAnswerMax) return;
    answer->append(data, std::min(n, kUpnpAnswerMax - answer->size()));
}

// ---- Operations --------------------------------------------------------------------------

NAT_INFO* yb_upnpnat_discover(void) {
    YB_LOG(8, "Entering");
    Socket s(ybp_net_socket(AF_INET, SOCK_DGRAM, 0));
    if (!s.ok()) {
        YB_LOG(1, "Can't get socket");
        YB_BADEND(1);
        return nullptr;
    }
    int on = 1;
    if (setsockopt(s.fd(), SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0) {
        YB_LOG(1, "Error setting socket option");
        YB_BADEND(1);
        return nullptr;
    }
    sockaddr_in target = search_target();
    const bool loopback_search = (ntohl(target.sin_addr.s_addr) >> 24) == 127;
    bool told_elsewhere = false;
    const size_t search_len = sizeof kSearch - 1;
    auto search = [&] {
        return ybp_net_calls.sendto(s.fd(), kSearch, search_len, 0,
                                    reinterpret_cast<sockaddr*>(&target),
                                    sizeof target) == static_cast<ssize_t>(search_len);
    };
    if (!search()) {
        YB_LOG(1, "Error wrtitting on the socket");
        YB_BADEND(1);
        return nullptr;
    }
    if (!yb_conn_nonblock_sock(s.fd())) {
        YB_LOG(1, "Can't set non block the socket");
        YB_BADEND(1);
        return nullptr;
    }
    std::vector<char> buf(kDatagramMax + 1);
    // Every device of the network may answer (printers, televisions ...): listening lasts a
    // time, not a number of answers, and an answer that is not a gateway is skipped.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kDiscoverMs);
    // A search is one datagram, which a busy or lossy network (or a gateway still starting)
    // may drop: it is sent again while no gateway has answered, a few times at most.
    int searches_left = kSearchRepeats;
    Clock::time_point next_search = Clock::now() + std::chrono::milliseconds(kSearchAgainMs);
    while (remaining_ms(deadline) > 0) {
        if (searches_left > 0 && Clock::now() >= next_search) {
            --searches_left;
            next_search = Clock::now() + std::chrono::milliseconds(kSearchAgainMs);
            if (!search()) YB_LOG(3, "The search could not be sent again");
        }
        const bool again = searches_left > 0 && next_search < deadline;
        if (!wait_for(s.fd(), POLLIN, again ? next_search : deadline)) {
            if (again && Clock::now() >= next_search) continue;
            break;
        }
        // The sender's address is what the answer is checked against.
        sockaddr_in from{};
        socklen_t from_len = sizeof from;
        ssize_t n = recvfrom(s.fd(), buf.data(), kDatagramMax, 0,
                             reinterpret_cast<sockaddr*>(&from), &from_len);
        if (n <= 0 || from.sin_family != AF_INET) {
            YB_LOG(8, "Can't read on the socket");
            continue;
        }
        // A search sent to one loopback address and port is answered from there. Another
        // sender answers some other program's search (one that ended, whose port this socket
        // got): its gateway is not the one asked for.
        const bool from_target =
            from.sin_addr.s_addr == target.sin_addr.s_addr && from.sin_port == target.sin_port;
        if (loopback_search && !from_target) {
            YB_LOG(3, "Answer skipped: not from the address the search was sent to");
            continue;
        }
        std::string_view answer = upnp_text(buf.data(), static_cast<size_t>(n));
        upnp_location loc;
        bool elsewhere = false;
        if (!upnp_answer_location(answer, from.sin_addr.s_addr, loopback_search, &loc,
                                  &elsewhere)) {
            if (elsewhere && !told_elsewhere) {
                char ip[INET_ADDRSTRLEN] = "?";
                inet_ntop(AF_INET, &from.sin_addr, ip, sizeof ip);
                YB_LOG(1, "Answers that name another place than their sender are dropped "
                          "(the first from %s)", ip);
                told_elsewhere = true;
            } else if (!elsewhere) {
                YB_LOG(3, "Answer skipped: not \"200 OK\" or no usable location");
            }
            continue;
        }
        std::string request =
            format("GET %s HTTP/1.1\r\nHost: %s:%d\r\n\r\n", loc.path.c_str(), loc.host.c_str(),
                   loc.port);
        std::string xml;
        if (http_exchange(__func__, loc.host.c_str(), loc.port, request, kActionPiece, &xml) !=
            Exchange::ok) {
            YB_LOG(1, "Error getting description");
            continue;
        }
        xml.resize(upnp_text(xml.data(), xml.size()).size());
        std::string control_url;
        bool has_url = false;
        if (!upnp_control_url(xml, &control_url, &has_url)) {
            YB_LOG(3, "Answer skipped: the device has no WANIPConnection service");
            continue;
        }
        if (has_url && !upnp_control_url_here(control_url, loc)) {
            if (!told_elsewhere) {
                YB_LOG(1, "Answers that name another place than their sender are dropped "
                          "(the control URL of %s:%d)", loc.host.c_str(), loc.port);
                told_elsewhere = true;
            }
            continue;
        }
        NAT_INFO* nat = new_record(loc, has_url ? &control_url : nullptr, xml);
        if (!nat) {
            YB_LOG(1, "Can't allocate memory");
            YB_BADEND(1);
            return nullptr;
        }
        YB_LOG(8, "Normal end: %s", nat->control_url ? nat->control_url : "NULL");
        return nat;
    }
    YB_LOG(1, "No usable gateway answered");
    YB_BADEND(1);
    return nullptr;
}

int yb_upnpnat_add_port_mapping(NAT_INFO* nat, const char* description, const char* remote_host,
                                const char* internal_client, uint16_t external_port,
                                uint16_t internal_port, const char* protocol) {
    YB_LOG(8, "Entering");
    if (!arguments_plain(__func__, {description, remote_host, internal_client, protocol}))
        return 0;
    std::string args =
        mapping_arguments(remote_host, external_port, protocol) +
        format("<NewInternalPort>%u</NewInternalPort>\r\n"
               "<NewInternalClient>%s</NewInternalClient>\r\n<NewEnabled>1</NewEnabled>\r\n"
               "<NewPortMappingDescription>%s</NewPortMappingDescription>\r\n"
               "<NewLeaseDuration>600</NewLeaseDuration>\r\n",
               static_cast<unsigned>(internal_port), internal_client, description);
    std::string answer;
    if (soap_action(__func__, nat, "AddPortMapping", wan_type(nat).c_str(), args, kActionPiece,
                    &answer, true))
        return 1;
    // A gateway refuses to add a mapping again; one that already sends this port to the same
    // client and port (an earlier attempt's) is what was asked for. The same refusal (718) also
    // comes for a client the gateway does not take (a loopback address, or another host than
    // the one asking): then the port's entry does not exist, and the log says what the
    // gateway answered rather than blame another client.
    if (answer.find(kConflictCode) != std::string::npos) {
        std::string entry;
        bool listed = false;
        if (mapping_is(__func__, nat, remote_host, external_port, protocol, internal_client,
                       internal_port, &entry, &listed)) {
            YB_LOG(3, "The mapping of port %u exists already", external_port);
            return 1;
        }
        if (listed) {
            YB_LOG(1, "Port %u is mapped to another client (%.64s port %.8s)", external_port,
                   upnp_element(entry, "NewInternalClient").c_str(),
                   upnp_element(entry, "NewInternalPort").c_str());
        } else {
            const std::string code = upnp_element(entry, "errorCode");
            YB_LOG(1,
                   "The gateway refused port %u for %.64s (error 718 ConflictInMappingEntry) and "
                   "answered %s%.8s %.80s when asked who holds it",
                   external_port, internal_client, code.empty() ? "nothing usable" : "error ",
                   code.c_str(), upnp_element(entry, "errorDescription").c_str());
        }
        return 0;
    }
    log_refusal(__func__, answer);
    return 0;
}

int yb_upnpnat_remove_port_mapping(NAT_INFO* nat, const char* remote_host, int external_port,
                                   const char* protocol) {
    YB_LOG(8, "Entering");
    return mapping_action(__func__, nat, "DeletePortMapping", remote_host, external_port,
                          protocol);
}

namespace {

// The check and the removal of remove_own on one gateway record: 1 removed, 0 not ours (or
// refused), -1 the gateway could not be reached.
int remove_own_at(NAT_INFO* nat, const char* remote_host, int external_port,
                  const char* protocol, const char* internal_client, int internal_port) {
    bool reached = false;
    if (!mapping_is("yb_upnpnat_remove_own_port_mapping", nat, remote_host, external_port,
                    protocol, internal_client, internal_port, nullptr, nullptr, &reached)) {
        if (!reached) return -1;
        YB_LOG(3, "Port %d is not mapped to %s:%d: mapping left alone", external_port,
               internal_client, internal_port);
        return 0;
    }
    return mapping_action("yb_upnpnat_remove_own_port_mapping", nat, "DeletePortMapping",
                          remote_host, external_port, protocol, nullptr, &reached)
               ? 1
           : reached ? 0
                     : -1;
}

}  // namespace

int yb_upnpnat_remove_own_port_mapping(NAT_INFO* nat, const char* remote_host, int external_port,
                                       const char* protocol, const char* internal_client,
                                       int internal_port, bool* unreached) {
    YB_LOG(8, "Entering");
    if (unreached) *unreached = false;
    if (!internal_client) {
        YB_LOG(3, "Port %d: no internal client named: mapping left alone", external_port);
        return 0;
    }
    int r = remove_own_at(nat, remote_host, external_port, protocol, internal_client,
                          internal_port);
    if (r >= 0) return r;
    // A gateway that does not answer may have restarted on another port (a router's reboot):
    // it is found again, and this host's mapping removed there.
    YB_LOG(3, "The gateway at %s:%d cannot be reached: searching for it again",
           nat && nat->ip ? nat->ip : "?", nat ? nat->port : 0);
    NAT_INFO* again = yb_upnpnat_discover();
    if (again) {
        r = remove_own_at(again, remote_host, external_port, protocol, internal_client,
                          internal_port);
        yb_upnpnat_free(again);
        if (r >= 0) return r;
    }
    YB_LOG(1, "The gateway could not be reached: its port %d may still be forwarded to %s:%d "
              "until the gateway drops it",
           external_port, internal_client, internal_port);
    if (unreached) *unreached = true;
    return 0;
}

namespace {

bool left_ipv4(std::string_view text) {
    in_addr a{};
    return !text.empty() && text.size() <= 15 &&
           inet_pton(AF_INET, std::string(text).c_str(), &a) == 1;
}

}  // namespace

bool upnp_left_parse(std::string_view line, upnp_left* out) {
    std::string_view words[6];
    size_t n = 0;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && line[i] == ' ') ++i;
        if (i >= line.size()) break;
        size_t j = line.find(' ', i);
        if (j == std::string_view::npos) j = line.size();
        if (n == 6) return false;
        words[n++] = line.substr(i, j - i);
        i = j;
    }
    if (n != 6) return false;
    upnp_left m;
    if (!left_ipv4(words[0]) || !left_ipv4(words[4])) return false;
    if (words[1] != "-" && !left_ipv4(words[1])) return false;
    if (!parse_port(words[2], &m.external) || !parse_port(words[5], &m.internal)) return false;
    if (words[3] != "TCP" && words[3] != "UDP") return false;
    m.gateway = words[0];
    m.remote = words[1] == "-" ? "" : std::string(words[1]);
    m.protocol = words[3];
    m.client = words[4];
    *out = std::move(m);
    return true;
}

std::string upnp_left_line(const upnp_left& m) {
    return m.gateway + " " + (m.remote.empty() ? "-" : m.remote) + " " +
           std::to_string(m.external) + " " + m.protocol + " " + m.client + " " +
           std::to_string(m.internal);
}

int yb_upnpnat_remove_left(NAT_INFO* nat, std::string* lines) {
    if (!nat || !nat->ip || !lines) return 0;
    std::string kept;
    int removed = 0;
    size_t pos = 0;
    while (pos < lines->size()) {
        size_t end = lines->find('\n', pos);
        if (end == std::string::npos) end = lines->size();
        const std::string line = lines->substr(pos, end - pos);
        pos = end + 1;
        upnp_left m;
        // A line that does not read is dropped: nothing could be removed with it.
        if (!upnp_left_parse(line, &m)) continue;
        if (m.gateway != nat->ip) {
            kept += line + "\n";
            continue;
        }
        bool unreached = false;
        YB_LOG(3, "Removing the forwarding of port %d to %s:%d left on the gateway %s",
               m.external, m.client.c_str(), m.internal, nat->ip);
        if (yb_upnpnat_remove_own_port_mapping(nat, m.remote.c_str(), m.external,
                                               m.protocol.c_str(), m.client.c_str(), m.internal,
                                               &unreached))
            ++removed;
        if (unreached) kept += line + "\n";
    }
    *lines = kept;
    return removed;
}

int yb_upnpnat_getinfo_port_mapping(NAT_INFO* nat, const char* remote_host, int external_port,
                                    const char* protocol) {
    YB_LOG(8, "Entering");
    return mapping_action(__func__, nat, "GetSpecificPortMappingEntry", remote_host,
                          external_port, protocol);
}

int yb_upnpnat_get_status_info(NAT_INFO* nat) {
    YB_LOG(8, "Entering");
    return soap_action(__func__, nat, "GetStatusInfo", "WANCommonInterfaceConfig:1", "",
                       kStatusPiece);
}

int yb_upnpnat_internal_client(const NAT_INFO* nat, char* buf, size_t len) {
    if (!nat || !nat->ip || !buf) return 0;
    if (ybp_net_route_ipv4(nat->ip, buf, len)) return 1;
    YB_LOG(3, "No route to the gateway %s", nat->ip);
    return 0;
}

void yb_upnpnat_free(NAT_INFO* nat) {
    if (!nat) return;
    for (char* s : {nat->ip, nat->control_url, nat->path, nat->xml_file}) {
        if (s) yb_free(s);
    }
    yb_free(nat);
}

void yb_upnpnat_display_info(NAT_INFO* nat) {
    if (!nat) return;
    printf("NAT ip: %s\n", nat->ip ? nat->ip : "NULL");
    printf("NAT port: %d\n", nat->port);
    printf("NAT control_url: %s\n", nat->control_url ? nat->control_url : "NULL");
    printf("NAT path: %s\n", nat->path ? nat->path : "NULL");
}
