// Fuzz harness of the gateway client's readers: the input is taken, in turn, as an SSDP answer,
// as a device description and as an action answer, received in pieces of the sizes the client
// reads (1024 and 2048 bytes) and cut at the answer size cap; the description's service type
// and an answer's elements are read from it too. Each line is also read as a line of the record
// of mappings left on a gateway, and a line read is written back the same. The answer is also
// checked against a sender (its location must be the sender's own address) and the control
// URL of a kept answer against the place of its description.
#include <arpa/inet.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "yb_upnp_nat_internal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fz::InputScope scope;
    const char* text = reinterpret_cast<const char*>(data);
    std::string_view answer = upnp_text(text, size);

    upnp_location loc;
    if (upnp_ssdp_location(answer, &loc)) {
        if (loc.port < 1 || loc.port > 65535 || loc.path.empty() || loc.path[0] != '/' ||
            loc.path.size() > 1023 || loc.host.size() > 63)
            __builtin_trap();
    }
    // The answer checked against its sender: kept only when its location is the sender's own
    // address, a loopback one exactly when the search went to loopback.
    for (const char* sender_text : {"192.168.1.1", "127.0.0.1", "10.0.0.7"}) {
        in_addr sender{};
        inet_pton(AF_INET, sender_text, &sender);
        for (bool loopback_search : {false, true}) {
            upnp_location at;
            bool elsewhere = false;
            if (!upnp_answer_location(answer, sender.s_addr, loopback_search, &at, &elsewhere))
                continue;
            if (elsewhere || at.host != sender_text ||
                loopback_search != (std::string_view(sender_text).substr(0, 4) == "127."))
                __builtin_trap();
            // A control URL kept stays at the description's host and port.
            std::string url;
            bool has_url = false;
            if (upnp_control_url(answer, &url, &has_url) && has_url &&
                upnp_control_url_here(url, at)) {
                const std::string_view u(url);
                if (u.find_first_of(" \r\n\t") != std::string_view::npos || u.substr(0, 2) == "//")
                    __builtin_trap();
                const size_t scheme = u.find("://");
                if (scheme != std::string_view::npos && scheme < u.find('/') &&
                    u.substr(0, 7 + at.host.size() + 1) != "http://" + at.host + ":" &&
                    u.substr(0, 7 + at.host.size() + 1) != "http://" + at.host + "/")
                    __builtin_trap();
            }
        }
    }

    for (size_t piece : {size_t{1024}, size_t{2048}}) {
        std::string received;
        for (size_t off = 0; off < size; off += piece) {
            size_t n = size - off < piece ? size - off : piece;
            upnp_append_capped(&received, text + off, n);
        }
        if (received.size() > kUpnpAnswerMax) __builtin_trap();
        std::string_view body = upnp_text(received.data(), received.size());
        std::string url;
        bool has_url = false;
        bool service = upnp_control_url(body, &url, &has_url);
        if ((!service && has_url) || (!has_url && !url.empty()) || url.size() > 1023)
            __builtin_trap();
        upnp_answer_ok(body);
        std::string_view type = upnp_wan_service(body);
        if (!type.empty() && body.find(type) == std::string_view::npos) __builtin_trap();
        if (upnp_element(body, "NewInternalClient").size() > body.size()) __builtin_trap();
    }
    for (size_t pos = 0; pos <= answer.size();) {
        size_t end = answer.find('\n', pos);
        if (end == std::string_view::npos) end = answer.size();
        upnp_left m;
        if (upnp_left_parse(answer.substr(pos, end - pos), &m)) {
            if (m.external < 1 || m.external > 65535 || m.internal < 1 || m.internal > 65535)
                __builtin_trap();
            upnp_left again;
            if (!upnp_left_parse(upnp_left_line(m), &again) ||
                upnp_left_line(again) != upnp_left_line(m))
                __builtin_trap();
        }
        pos = end + 1;
    }
    return 0;
}
