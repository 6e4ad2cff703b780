// yb_probe stream-write ... and stream-read ...: the backup stream of one component, written to
// a file as the storage node stores it, and read back from one.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bk_datakey.h"
#include "bk_stream.h"
#include "probe.h"
#include "yb_file.h"

namespace {

// Accepts TEXT only when all of it is one decimal number from lo to hi: "3x" stops at the x and is
// refused, as is empty text. errno is cleared first because strtoll sets it on overflow but never
// resets it. On failure *out keeps its old value.
bool parse_long(const char* text, long long lo, long long hi, long long* out) {
    if (!text || !*text) return false;
    char* end = nullptr;
    errno = 0;
    long long v = strtoll(text, &end, 10);
    if (errno || *end || v < lo || v > hi) return false;
    *out = v;
    return true;
}

int print_error(int code) {
    printf("error %d\n", code);
    return PROBE_FAILED;
}

// Sink for bk_stream_write; ctx points to the open output descriptor. The line is printed after
// the write succeeds, so a failed value is never listed.
int value_to_file(void* ctx, const unsigned char* bytes, size_t len, int last) {
    if (!yb_file_write_all(*static_cast<int*>(ctx), bytes, len)) return 0;
    printf("value %zu%s\n", len, last ? " last" : "");
    return 1;
}

// Sink for the stream reader. A negative descriptor means no --out was given: the content is
// dropped and reported as written, so reading goes on.
int content_to_file(void* ctx, const unsigned char* bytes, size_t len) {
    int fd = *static_cast<int*>(ctx);
    return fd < 0 || yb_file_write_all(fd, bytes, len);
}

}  // namespace

// The stored bytes of PATH's stream go to OUT, one "value N" line per value the storage node
// receives. --key encrypts with that key file; --times sets the three times of the cosmetic
// block (access, write, creation).
PROBE_COMMAND_NAMED(stream_write, "stream-write",
                    "PATH FLAG OUT [--key KEYFILE] [--times A M C]") {
    if (argc < 4) return probe_usage(argv[0]);
    long long flag = 0;
    if (!parse_long(argv[2], 1, 3, &flag)) return probe_usage(argv[0]);
    const char* keyfile = nullptr;
    long long times[3] = {};
    bool set_times = false;
    for (int i = 4; i < argc; ++i) {
        // An option without enough values after it fails its condition and ends in the usage
        // branch.
        if (!strcmp(argv[i], "--key") && i + 1 < argc) {
            keyfile = argv[++i];
        } else if (!strcmp(argv[i], "--times") && i + 3 < argc) {
            // The 32-bit limits ensure that the casts into the stat record below lose nothing.
            for (int t = 0; t < 3; ++t)
                if (!parse_long(argv[++i], INT32_MIN, INT32_MAX, &times[t]))
                    return probe_usage(argv[0]);
            set_times = true;
        } else {
            return probe_usage(argv[0]);
        }
    }
    BkKey key;
    // Key, source state and source file are all checked before OUT is opened, so a failure in any
    // of them leaves an existing OUT untruncated.
    if (keyfile && bk_key_read(keyfile, &key) != 1) return print_error(BK_ERR_ENCRYPT);
    BkStat st;
    if (!bk_stat(argv[1], &st, nullptr)) return print_error(BK_ERR_SOURCE);
    if (set_times) {
        st.atime = static_cast<int32_t>(times[0]);
        st.mtime = static_cast<int32_t>(times[1]);
        st.ctime = static_cast<int32_t>(times[2]);
    }
    // Stays -1 for anything but a regular file and for the cosmetic flag; the stream is then
    // written without a source descriptor.
    int src = -1;
    if (bk_mode_is_file(st.mode) && flag != BK_FLAG_COSMETIC) {
        src = open(argv[1], O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (src < 0) return print_error(BK_ERR_SOURCE);
    }
    int out = open(argv[3], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (out < 0) {
        if (src >= 0) close(src);
        return print_error(BK_ERR_WRITE);
    }
    BkWriteResult r;
    bool ok = bk_stream_write(keyfile ? &key : nullptr, static_cast<int>(flag), st, src,
                              value_to_file, &out, &r);
    if (src >= 0) close(src);
    // close can report a delayed write error. It turns a success into a failure but never replaces
    // an earlier error in r.
    if (close(out) != 0 && ok) {
        ok = false;
        r.error = BK_ERR_WRITE;
    }
    if (!ok) return print_error(r.error);
    printf("datasize %" PRIu64 "\n", r.datasize);
    if (!r.checksum.empty()) printf("checksum %s\n", r.checksum.c_str());
    return PROBE_OK;
}

// Reads the stored stream IN as the storage node sends it back, in values of N bytes (the last
// one shorter), and prints each known pair and the number of content bytes; --out keeps them.
PROBE_COMMAND_NAMED(stream_read, "stream-read", "IN [--key KEYFILE] [--out FILE] [--piece N]") {
    if (argc < 2) return probe_usage(argv[0]);
    const char* keyfile = nullptr;
    const char* outfile = nullptr;
    long long piece = BK_NODE_VALUE;
    for (int i = 2; i < argc; ++i) {
        if (!strcmp(argv[i], "--key") && i + 1 < argc) {
            keyfile = argv[++i];
        } else if (!strcmp(argv[i], "--out") && i + 1 < argc) {
            outfile = argv[++i];
        } else if (!strcmp(argv[i], "--piece") && i + 1 < argc) {
            if (!parse_long(argv[++i], 1, 64 * 1024 * 1024, &piece)) return probe_usage(argv[0]);
        } else {
            return probe_usage(argv[0]);
        }
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) return print_error(BK_ERR_SHAPE);
    // The whole stream is held in memory, so the pieces fed below are plain slices of it.
    std::vector<unsigned char> data((std::istreambuf_iterator<char>(in)),
                                    std::istreambuf_iterator<char>());
    BkKey key;
    bool have_key = keyfile && bk_key_read(keyfile, &key) == 1;
    if (keyfile && !have_key) return print_error(BK_ERR_DECRYPT);
    int out = -1;
    if (outfile) {
        out = open(outfile, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (out < 0) return print_error(BK_ERR_WRITE);
    }
    bool ok;
    // The reader gets the address of out, which must therefore stay in scope while it is fed. It
    // is declared outside the block because its error and results are read afterwards.
    BkStreamReader reader(have_key ? &key : nullptr, content_to_file, &out);
    {
        ok = true;
        // With 10 bytes and a piece of 4 the reader gets 4, 4 and 2. An empty file feeds nothing,
        // leaving the verdict to finish().
        for (size_t at = 0; ok && at < data.size(); at += static_cast<size_t>(piece)) {
            size_t len = std::min(data.size() - at, static_cast<size_t>(piece));
            ok = reader.feed(data.data() + at, len);
        }
        ok = ok && reader.finish();
    }
    // The descriptor is closed even after a failed read, but a close error is reported only when
    // the stream itself was good; otherwise the reader's own error is printed.
    if (out >= 0 && close(out) != 0 && ok) return print_error(BK_ERR_WRITE);
    if (!ok) return print_error(reader.error());
    for (const auto& [k, v] : reader.pairs()) printf("%s %lld\n", k.c_str(), v);
    printf("content %" PRIu64 "\n", reader.content_bytes());
    return PROBE_OK;
}
