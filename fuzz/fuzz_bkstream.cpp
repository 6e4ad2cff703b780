// The backup stream reader: stored streams of any bytes, read whole and in values of a size
// chosen by the input, must give the same outcome (error, pairs, content). With the input's
// choice, the bytes are also written as a file's stream (clear or encrypted) and must read back
// to themselves.
#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "bk_stream.h"
#include "fuzz_support.h"

namespace {

struct Outcome {
    int error = 0;
    std::string content;
    std::vector<std::pair<std::string, long long>> pairs;
    bool operator==(const Outcome& o) const {
        return error == o.error && content == o.content && pairs == o.pairs;
    }
};

int append(void* ctx, const unsigned char* bytes, size_t len) {
    static_cast<std::string*>(ctx)->append(reinterpret_cast<const char*>(bytes), len);
    return 1;
}

Outcome read(const std::string& stream, const BkKey* key, size_t piece) {
    Outcome o;
    BkStreamReader r(key, append, &o.content);
    bool ok = true;
    for (size_t at = 0; ok && at < stream.size(); at += piece)
        ok = r.feed(reinterpret_cast<const unsigned char*>(stream.data()) + at,
                    std::min(piece, stream.size() - at));
    ok = ok && r.finish();
    o.error = ok ? 0 : r.error();
    FZ_CHECK(ok == (o.error == 0));
    if (ok) o.pairs = r.pairs();
    else o.content.clear();  // what failed may have written part of it
    return o;
}

int collect(void* ctx, const unsigned char* bytes, size_t len, int) {
    static_cast<std::string*>(ctx)->append(reinterpret_cast<const char*>(bytes), len);
    return 1;
}

}  // namespace

FZ_QUIET_START()

// Input: a byte for the value size (0: one value), a byte of options (bit 0: a key, bit 1:
// write the rest as a file's content first, bits 2-3: the content flag), then the bytes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fz::InputScope scope;
    fz::Input in{data, size};
    uint8_t piece_byte = in.byte();
    uint8_t options = in.byte();
    std::string bytes = in.rest();
    BkKey key;
    for (int i = 0; i < 16; ++i) key.bytes[i] = static_cast<unsigned char>(i);
    const BkKey* k = (options & 1) ? &key : nullptr;
    size_t piece = piece_byte ? piece_byte : bytes.size() + 1;

    if (options & 2) {
        std::string path = fz::scratch() + "/content";
        fz::put_file(path, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        int flag = ((options >> 2) & 3) ? ((options >> 2) & 3) : 3;
        BkStat st;
        FZ_CHECK(bk_stat(path.c_str(), &st, nullptr));
        int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        FZ_CHECK(fd >= 0);
        std::string stream;
        BkWriteResult w;
        FZ_CHECK(bk_stream_write(k, flag, st, fd, collect, &stream, &w));
        close(fd);
        FZ_CHECK(w.datasize == stream.size());
        Outcome back = read(stream, k, piece);
        FZ_CHECK(back.error == 0);
        FZ_CHECK(back.content == (flag == 1 ? std::string() : bytes));
        return 0;
    }
    Outcome whole = read(bytes, k, bytes.size() + 1);
    Outcome cut = read(bytes, k, piece);
    FZ_CHECK(whole == cut);
    return 0;
}
