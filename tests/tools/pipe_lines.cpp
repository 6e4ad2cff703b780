/*
 * Turns the values that arrive on a client's socket into printable lines, one value for each call.
 * The tag in front of a value is first peeked at, not taken, so that the typed reader chosen by it
 * still finds the value whole. Texts and properties are escaped and raw bytes become hexadecimal,
 * which keeps a line free of real line breaks. Nothing is remembered between calls except the
 * position in the stream, so a socket should have one reader at a time.
 */
#include "pipe_lines.h"

#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "yb_convert.h"
#include "yb_list.h"
#include "yb_mem.h"
#include "yb_pipe.h"
#include "ybp_pipe.h"

namespace {

// The characters in more get a backslash as well: with ",;=" the value a,b becomes a\,b, so it
// cannot be taken for two properties. A null s gives an empty text.
std::string line_escaped(const char* s, const char* more = "") {
    std::string out;
    for (; s && *s; ++s) {
        switch (*s) {
            case '\\':
                out += "\\\\";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                if (strchr(more, *s)) out += '\\';
                out += *s;
        }
    }
    return out;
}

// Properties in the order they came: a read puts each in front of its chain.
std::string props(const yb_prop* p) {
    std::vector<const yb_prop*> chain;
    for (; p; p = p->pnext) chain.push_back(p);
    std::string out;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        // Each property writes at least its '=', so out is empty only before the first one, even
        // when names and values are empty.
        if (!out.empty()) out += ',';
        out += line_escaped((*it)->propnom, ",;=") + "=" + line_escaped((*it)->propval, ",;=");
    }
    return out;
}

// Waits until the 5 tag bytes are there, leaving them in the socket: 1, 0 at the end of the
// stream, -1 when the tries ran out.
int peek_tag(int fd, int tries, char tag[5]) {
    using clock = std::chrono::steady_clock;
    auto end = clock::now() + std::chrono::seconds(tries);
    for (;;) {
        ssize_t n = recv(fd, tag, 5, MSG_PEEK | MSG_DONTWAIT);
        if (n == 5) return 1;
        if (n == 0) return 0;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return 0;
        if (clock::now() >= end) return -1;
        // With one to four bytes waiting, a wait for input would end at once and the loop would
        // spin, so it sleeps instead.
        if (n < 0)
            ybp_pipe_wait(fd, 0, 100);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

}  // namespace

std::string pipe_hex(const char* bytes, size_t len) {
    char* text = yb_convert_block2string(reinterpret_cast<const unsigned char*>(bytes),
                                         static_cast<int>(len));
    std::string out = text ? text : "";
    yb_free(text);
    return out;
}

int pipe_value_line(int fd, int tries, std::string* line) {
    char tag[5];
    int r = peek_tag(fd, tries, tag);
    if (r <= 0) return r;
    // Five bytes are compared because the tag includes the terminator after its four digits.
    if (memcmp(tag, "0001", 5) == 0) {
        std::vector<char> buf(65536);
        r = yb_pipe_read_string(fd, buf.data(), static_cast<int>(buf.size()), tries);
        if (r <= 0) return r;
        *line = "TEXT\t" + line_escaped(buf.data());
    } else if (memcmp(tag, "0002", 5) == 0) {
        std::vector<char> buf(65536);
        r = yb_pipe_read_bin(fd, buf.data(), static_cast<int>(buf.size()), tries);
        // Here r is the length of the block, so 0 stands for an empty value and still gives a
        // line.
        if (r < 0) return r;
        *line = "BIN\t" + pipe_hex(buf.data(), static_cast<size_t>(r));
    } else if (memcmp(tag, "0006", 5) == 0) {
        uint32_t v = 0;
        r = yb_pipe_read_uint4(fd, &v, tries);
        if (r <= 0) return r;
        *line = "UINT4\t" + std::to_string(v);
    } else if (memcmp(tag, "0007", 5) == 0) {
        PLIST l = yb_list_newlist();
        if (!l) return 0;
        r = yb_pipe_read_list(fd, l, tries);
        if (r == 1) {
            *line = "LIST\t" + props(l->pprop);
            for (const yb_elem* e = l->phead; e; e = e->pnext) *line += ";" + props(e->pprop);
        }
        yb_list_del(l);
        // Any result but 1 becomes 0, so the caller stops reading instead of trying again after a
        // list that was perhaps half taken.
        if (r != 1) return 0;
    } else {
        *line = "BAD\t" + pipe_hex(tag, 5);
        return 0;
    }
    return 1;
}
