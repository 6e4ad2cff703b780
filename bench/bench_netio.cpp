// Reading record lists and elements off the wire: time and peak memory for 4, 16 and 64 MiB
// streams of 3-byte properties ('P', empty name, empty value: the most entries per byte a
// peer can send), beside the time to read the same number of bytes as one binary value. A
// list of 32-byte properties shows what the record structure costs per property.
//
// Each case runs in a child process of its own, so that its peak resident size is its own;
// the figures are the processor time of the read (user + system: on a busy machine the wall
// time says more about the neighbours) and the growth of the peak resident size during the
// read, over the wire bytes already held in memory, as a multiple of the wire bytes. The byte
// source is memory: the figures are the reader's, not the transport's.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "yb_list.h"
#include "yb_netio.h"

namespace {

struct Source {
    std::string data;
    size_t pos = 0;
    static int read(void* ctx, void* dest, int, int count) {
        auto* s = static_cast<Source*>(ctx);
        if (count < 0 || s->data.size() - s->pos < static_cast<size_t>(count)) return 0;
        memcpy(dest, s->data.data() + s->pos, static_cast<size_t>(count));
        s->pos += static_cast<size_t>(count);
        return count;
    }
};

void append_bin(std::string* wire, const char* bytes, size_t n) {
    char field[16];
    snprintf(field, sizeof field, "%10d", static_cast<int>(n));
    wire->append("0002", 5);
    wire->append(field, 11);
    wire->append(bytes, n);
}

// The stream first + properties of prop bytes + last, cut into chunks as a peer sends it: a
// list as the sender's chunker cuts it (whole entries per chunk), an element at every 65535
// bytes (every chunk then ends inside a property, the only way an element spans chunks).
std::string make_wire(bool list, size_t stream_bytes, size_t prop) {
    std::string entry = prop == 3 ? std::string("P\0\0", 3) : std::string("Pname_of_10") + '\0';
    entry.resize(prop - 1, 'v');
    entry.push_back('\0');
    std::string stream;
    stream.reserve(stream_bytes);
    stream.push_back(list ? 'L' : 'I');
    size_t n = (stream_bytes - (list ? 2 : 1)) / prop;
    for (size_t i = 0; i < n; ++i) stream += entry;
    if (list) stream.push_back('l');
    std::string wire;
    wire.reserve(stream.size() + stream.size() / YB_NETIO_CHUNK * 16 + 64);
    wire.append(list ? YB_NETIO_TAG_LIST : YB_NETIO_TAG_ELEM, 5);
    size_t pos = 0;
    while (pos < stream.size()) {
        size_t take = std::min<size_t>(YB_NETIO_CHUNK, stream.size() - pos);
        if (list && take == YB_NETIO_CHUNK) {
            // Whole entries only: 'L' goes with 21844 properties, later chunks with 21845.
            take = pos == 0 ? 1 + (YB_NETIO_CHUNK - 1) / prop * prop
                            : YB_NETIO_CHUNK / prop * prop;
        }
        append_bin(&wire, stream.data() + pos, take);
        pos += take;
    }
    return wire;
}

long peak_kib() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_maxrss;
}

double cpu_seconds() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
           static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

enum Kind { LIST, ELEM, BINARY, LIST32 };

// Runs one read in a child; the child writes "seconds peak_growth_kib ok" on the pipe.
bool run_case(Kind kind, size_t bytes, double* seconds, long* growth_kib) {
    int fds[2];
    if (pipe(fds) != 0) return false;
    pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return false;
    }
    if (pid == 0) {
        close(fds[0]);
        Source src;
        std::vector<char> dest;
        if (kind == BINARY) {
            src.data.reserve(bytes + 16);
            std::string payload(bytes, 'b');
            append_bin(&src.data, payload.data(), payload.size());
            std::string().swap(payload);
            dest.assign(bytes, 0);
        } else {
            src.data = make_wire(kind != ELEM, bytes, kind == LIST32 ? 32 : 3);
        }
        long before = peak_kib();
        double t0 = cpu_seconds();
        int ok = 0;
        if (kind == BINARY) {
            ok = yb_netio_rcv_bin(Source::read, &src, dest.data(), static_cast<int32_t>(bytes)) ==
                 static_cast<int>(bytes);
        } else if (kind != ELEM) {
            PLIST l = yb_list_newlist();
            ok = yb_netio_rcv_list(Source::read, &src, l);
        } else {
            PELEM e = yb_list_newelem();
            ok = yb_netio_rcv_elem(Source::read, &src, e);
        }
        double s = cpu_seconds() - t0;
        char line[96];
        int n = snprintf(line, sizeof line, "%f %ld %d\n", s, peak_kib() - before, ok);
        if (write(fds[1], line, static_cast<size_t>(n)) != n) _exit(1);
        // The list is left to the exit: freeing 22 million properties is not the reader's time.
        _exit(0);
    }
    close(fds[1]);
    char line[96] = {};
    ssize_t got = read(fds[0], line, sizeof line - 1);
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    int ok = 0;
    return got > 0 && sscanf(line, "%lf %ld %d", seconds, growth_kib, &ok) == 3 && ok == 1;
}

void usage(FILE* out) {
    fprintf(out,
            "usage: bench_netio [-h] [MIB ...]\n"
            "  Reads a record list and an element of MIB MiB of 3-byte properties through the\n"
            "  typed-value reader (default sizes 4 16 64) and prints the time and the growth of\n"
            "  the peak resident size, beside reading the same bytes as one binary value,\n"
            "  and a list of 32-byte properties.\n");
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<size_t> sizes;
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "-h") == 0 || strcmp(argv[i], "--help") == 0) {
            usage(stdout);
            return 0;
        }
        char* end = nullptr;
        long mib = strtol(argv[i], &end, 10);
        if (*end || mib < 1 || mib > 64) {
            usage(stderr);
            return 2;
        }
        sizes.push_back(static_cast<size_t>(mib) << 20);
    }
    if (sizes.empty()) sizes = {4u << 20, 16u << 20, 64u << 20};
    printf("typed-value reader: processor time; growth of the peak resident size, as a multiple "
           "of the wire bytes\n");
    printf("  %-4s %-26s %-26s %-26s %s\n", "MiB", "list, 3-byte properties",
           "element, 3-byte properties", "binary (baseline)", "list, 32-byte properties");
    const Kind kinds[] = {LIST, ELEM, BINARY, LIST32};
    for (size_t bytes : sizes) {
        std::string cells[4];
        for (int k = 0; k < 4; ++k) {
            double s = 0;
            long kib = 0;
            char cell[64];
            if (!run_case(kinds[k], bytes, &s, &kib))
                snprintf(cell, sizeof cell, "failed");
            else
                snprintf(cell, sizeof cell, "%7.3f s %5ld MiB %5.1fx", s, kib >> 10,
                         static_cast<double>(kib) * 1024 / static_cast<double>(bytes));
            cells[k] = cell;
        }
        printf("  %-4zu %-26s %-26s %-26s %s\n", bytes >> 20, cells[0].c_str(), cells[1].c_str(),
               cells[2].c_str(), cells[3].c_str());
        fflush(stdout);
    }
    return 0;
}
