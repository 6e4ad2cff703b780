// The readers of what a gateway sends (SSDP answer, device description, action answer), apart
// from the sockets so that they can be fuzzed on their own.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

// Longest description or action answer kept, in characters; the rest is read and dropped.
constexpr size_t kUpnpAnswerMax = 102400;

struct upnp_location {
    std::string host;  // dotted IPv4, never a name
    int port = 0;      // 1 .. 65535
    std::string path;  // starts with "/", at most 1023 characters
};

// The received bytes as the text that the readers search: up to the first zero byte.
std::string_view upnp_text(const char* data, size_t len);

// The location of an SSDP answer: the text from its first "http://" up to the next carriage
// return, cut into host (up to the first ":"), port (up to the next "/") and path. false when
// the answer is to be skipped: no "200 OK", no location, or a field out of bounds.
bool upnp_ssdp_location(std::string_view answer, upnp_location* loc);

// The full type of the WANIPConnection service (version 1 or 2) that comes first in a
// description, or empty when there is none.
std::string_view upnp_wan_service(std::string_view description);

// The control URL of the WANIPConnection service (version 1 or 2, whichever the description
// names first) in a description: false when the service type is missing; else true, with *has_url false when no "<controlURL>" follows the service
// type or the URL has 1024 characters or more.
bool upnp_control_url(std::string_view description, std::string* url, bool* has_url);

// The text of the first element <name> of an action answer, up to the next "<"; empty when
// there is none or it is not closed.
std::string upnp_element(std::string_view answer, std::string_view name);

// Whether an action answer reports success: "200 OK" anywhere in it.
bool upnp_answer_ok(std::string_view answer);

// Appends n received bytes to an answer, keeping at most kUpnpAnswerMax characters.
void upnp_append_capped(std::string* answer, const char* data, size_t n);

// One line of the record of mappings this host made and could not remove (its gateway could
// not be reached): "GATEWAY REMOTE EXTERNAL PROTOCOL CLIENT INTERNAL", the remote host "-"
// when none was named. The record is a local file, but a line is still checked before use:
// dotted IPv4 addresses, ports 1-65535, protocol TCP or UDP.
struct upnp_left {
    std::string gateway;
    std::string remote;  // empty: any remote host
    int external = 0;
    std::string protocol;
    std::string client;
    int internal = 0;
};
bool upnp_left_parse(std::string_view line, upnp_left* out);
std::string upnp_left_line(const upnp_left& m);
