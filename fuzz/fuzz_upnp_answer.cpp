// Fuzz harness of the gateway client's readers: the input is taken, in turn, as an SSDP answer,
// as a device description and as an action answer, received in pieces of the sizes the client
// reads (1024 and 2048 bytes) and cut at the answer size cap; the description's service type
// and an answer's elements are read from it too. Each line is also read as a line of the record
// of mappings left on a gateway, and a line read is written back the same.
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
