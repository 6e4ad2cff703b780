// The FTP client's directory-listing reader: the input (after a first byte that picks the piece
// size, 1 to 256 bytes) arrives in pieces, so that lines are cut anywhere; the entries must be
// the same as when the listing arrives in one piece, and one per line of nine fields.
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "yb_ftp_internal.h"
#include "yb_list.h"

namespace {

// The number of lines of nine fields, counted apart from the reader.
int nine_field_lines(const std::string& text) {
    int count = 0;
    size_t from = 0;
    while (from <= text.size()) {
        size_t nl = text.find('\n', from);
        size_t end = nl == std::string::npos ? text.size() : nl;
        std::string line = text.substr(from, end - from);
        line = line.substr(0, strlen(line.c_str()));  // a zero byte ends the line's text
        int fields = 0;
        bool in = false;
        for (char c : line) {
            bool sep = c == ' ' || c == '\t' || c == '\r';
            if (!sep && !in) ++fields;
            in = !sep;
        }
        if (fields == 9) ++count;
        if (nl == std::string::npos) break;
        from = nl + 1;
    }
    return count;
}

struct Read {
    ftp_list_status status = ftp_list_status::ok;
    yb_list* list = nullptr;
};

Read read_listing(const std::string& text, size_t piece) {
    Read r;
    r.list = yb_list_newlist();
    FZ_CHECK(r.list);
    std::string carry;
    for (size_t off = 0; off < text.size() && r.status == ftp_list_status::ok; off += piece) {
        size_t n = text.size() - off < piece ? text.size() - off : piece;
        r.status = ftp_list_feed(r.list, &carry, text.data() + off, n);
    }
    if (r.status == ftp_list_status::ok) r.status = ftp_list_end(r.list, &carry);
    return r;
}

}  // namespace

FZ_QUIET_START()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fz::InputScope scope;
    fz::Input in{data, size};
    size_t piece = 1 + in.byte();
    std::string text = in.rest();
    Read whole = read_listing(text, text.size() + 1);
    Read cut = read_listing(text, piece);
    // The line cap (64 KiB) is far above the inputs' size (see ftp_list.options).
    FZ_CHECK(whole.status == ftp_list_status::ok && cut.status == ftp_list_status::ok);
    FZ_CHECK(yb_list_count(whole.list) == nine_field_lines(text));
    FZ_CHECK(fz::stream_of(whole.list) == fz::stream_of(cut.list));
    yb_list_del(whole.list);
    yb_list_del(cut.list);
    return 0;
}
