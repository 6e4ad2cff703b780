// Typed-value readers of a pipe: the input, after two selector bytes, is what a peer wrote on
// the pipe before closing its end; the readers take values off it in an order the selectors
// choose, with a buffer size they choose. A reader never stores more than its buffer, a text
// always ends inside it, and a list that reads writes and reads back with as many elements.
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "yb_list.h"
#include "yb_pipe.h"

namespace {

struct Pair {
    int w = -1, r = -1;
    Pair() {
        int sv[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) abort();
        w = sv[0];
        r = sv[1];
        int size = 1 << 20;
        setsockopt(w, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    }
    ~Pair() {
        if (w >= 0) close(w);
        if (r >= 0) close(r);
    }
    void put_and_close(const std::string& bytes) {
        FZ_CHECK(yb_pipe_write(w, bytes.data(), static_cast<int>(bytes.size())) ==
                 static_cast<int>(bytes.size()));
        close(w);
        w = -1;
    }
};

struct ListPtr {
    PLIST l = yb_list_newlist();
    ~ListPtr() {
        if (l) yb_list_del(l);
    }
};

// A list that read: written and read again it has the same number of elements and properties.
void list_round_trip(PLIST l) {
    Pair p;
    FZ_CHECK(yb_pipe_write_list(p.w, l) == 1);
    close(p.w);
    p.w = -1;
    ListPtr back;
    FZ_CHECK(yb_pipe_read_list(p.r, back.l, 1) == 1);
    FZ_CHECK(yb_list_count(back.l) == yb_list_count(l));
    FZ_CHECK(fz::stream_of(back.l).size() == fz::stream_of(l).size());
}

}  // namespace

FZ_QUIET_START()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fz::InputScope scope;
    if (size > 200000) return 0;
    fz::Input in{data, size};
    const uint8_t order = in.byte();
    const int bufsize = 1 + in.byte() % 64;
    Pair p;
    p.put_and_close(in.rest());
    std::vector<char> buf(static_cast<size_t>(bufsize) + 1, '\x5a');
    for (int i = 0; i < 64; ++i) {
        int r;
        switch ((order + i) % 5) {
            case 0:
                r = yb_pipe_read_string(p.r, buf.data(), bufsize, 1);
                FZ_CHECK(r <= bufsize);
                if (r > 0) FZ_CHECK(memchr(buf.data(), 0, static_cast<size_t>(bufsize)) != nullptr);
                break;
            case 1:
                r = yb_pipe_read_bin(p.r, buf.data(), bufsize, 1);
                FZ_CHECK(r <= bufsize);
                break;
            case 2: {
                uint32_t v = 0;
                r = yb_pipe_read_uint4(p.r, &v, 1);
                FZ_CHECK(r <= 1);
                break;
            }
            case 3: {
                ListPtr l;
                r = yb_pipe_read_list(p.r, l.l, 1);
                if (r == 1) list_round_trip(l.l);
                break;
            }
            default:
                r = yb_pipe_read(p.r, buf.data(), bufsize, 1);
                FZ_CHECK(r <= bufsize);
        }
        FZ_CHECK(buf[static_cast<size_t>(bufsize)] == '\x5a');
        FZ_CHECK(r >= 0);  // a closed pipe never times out
        if (r == 0 && (order + i) % 5 != 1) break;
    }
    return 0;
}
