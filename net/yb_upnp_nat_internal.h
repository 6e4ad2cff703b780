// The readers of what a gateway sends (SSDP answer, device description, action answer), apart
// from the sockets so that they can be fuzzed on their own.
#pragma once
#include <cstddef>
#include <cstdint>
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

// The location of an answer that a gateway sent about itself, for a search sent to the
// broadcast address or (loopback_search) to a test's address on loopback: the answer as
// upnp_ssdp_location reads it, its location's host the very address it came from (sender,
// network order) and that address a loopback one exactly when the search went to loopback.
// false when the answer is to be dropped; *elsewhere (when given) tells that it was dropped
// for naming a place other than its sender: whoever answers a search must not choose where
// this host's requests go.
bool upnp_answer_location(std::string_view answer, uint32_t sender, bool loopback_search,
                          upnp_location* loc, bool* elsewhere = nullptr);

// Whether a description's control URL keeps the actions at the description's own host and
// port (loc): a path or a relative reference, or an absolute "http://" URL that names that
// host and port; never one of another place, nor one holding a blank or a control character
// (it goes into the request line as it is).
bool upnp_control_url_here(std::string_view url, const upnp_location& loc);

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
