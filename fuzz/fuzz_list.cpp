// Record-list readers: the stream reader fed whole and in blocks of any size (list and element
// mode) and the file reader. Whatever reads as a complete list must write and read back to the
// same bytes (each read reverses the property chains, so two round trips give the first stream
// again), and the file writer must write what the stream encoder gives.
#include <algorithm>
#include <string>

#include "fuzz_support.h"
#include "yb_list.h"

namespace {

struct ListPtr {
    PLIST l = yb_list_newlist();
    ~ListPtr() {
        if (l) yb_list_del(l);
    }
};


// Reads the stream in blocks whose sizes come from the seed; the reader's final status.
yb_list_stream_reader::Status read_in_blocks(yb_list_stream_reader& r, const std::string& bytes,
                                            uint8_t seed) {
    size_t pos = 0;
    size_t step = 1 + seed % 17;
    while (pos < bytes.size() && r.status() == yb_list_stream_reader::MORE) {
        size_t n = std::min(step, bytes.size() - pos);
        size_t used = 0;
        r.feed(bytes.data() + pos, n, &used);
        FZ_CHECK(used <= n);
        pos += n;
        step = 1 + (step * 7 + seed) % 23;
    }
    if (r.status() == yb_list_stream_reader::MORE) r.finish();
    return r.status();
}

// A list that read completely: its stream reads back, and after a second round trip the
// bytes are the first stream again; the file writer writes the same bytes as the encoder.
void round_trip(PLIST l) {
    std::string s1 = fz::stream_of(l);
    ListPtr l2;
    FZ_CHECK(yb_list_from_stream(l2.l, s1.data(), s1.size()));
    std::string s2 = fz::stream_of(l2.l);
    FZ_CHECK(s2.size() == s1.size());
    ListPtr l3;
    FZ_CHECK(yb_list_from_stream(l3.l, s2.data(), s2.size()));
    FZ_CHECK(fz::stream_of(l3.l) == s1);
    FZ_CHECK(yb_list_count(l3.l) == yb_list_count(l));

    std::string path = fz::scratch() + "/rt.lst";
    FZ_CHECK(yb_list_write(path.c_str(), l2.l));
    ListPtr l4;
    FZ_CHECK(yb_list_read(path.c_str(), l4.l));
    FZ_CHECK(fz::stream_of(l4.l) == s1);
}

}  // namespace

FZ_QUIET_START()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fz::InputScope scope;
    fz::Input in{data, size};
    uint8_t mode = in.byte();
    uint8_t seed = in.byte();
    std::string bytes = in.rest();
    switch (mode % 4) {
    case 0: {  // whole stream, and the same stream in blocks: both readers agree
        ListPtr whole;
        int ok = yb_list_from_stream(whole.l, bytes.data(), bytes.size());
        ListPtr blocks;
        yb_list_stream_reader r(blocks.l, "fuzz");
        auto st = read_in_blocks(r, bytes, seed);
        FZ_CHECK((st == yb_list_stream_reader::DONE) == (ok == 1));
        FZ_CHECK(fz::stream_of(whole.l) == fz::stream_of(blocks.l));
        if (ok) round_trip(whole.l);
        break;
    }
    case 1: {  // element mode
        PELEM e = yb_list_newelem();
        if (!e) return 0;
        yb_list_stream_reader r(e, "fuzz", 1 + seed * 64u);
        if (read_in_blocks(r, bytes, seed) == yb_list_stream_reader::DONE) {
            std::string s = fz::stream_of(e);
            PELEM back = yb_list_newelem();
            yb_list_stream_reader r2(back, "fuzz");
            r2.feed(s.data(), s.size());
            FZ_CHECK(r2.finish() == yb_list_stream_reader::DONE);
            // Read twice, the properties are back in their first order.
            PELEM again = yb_list_newelem();
            std::string s2 = fz::stream_of(back);
            yb_list_stream_reader r3(again, "fuzz");
            r3.feed(s2.data(), s2.size());
            FZ_CHECK(r3.finish() == yb_list_stream_reader::DONE);
            FZ_CHECK(fz::stream_of(again) == s);
            yb_list_free_elem(again);
            yb_list_free_elem(back);
        }
        yb_list_free_elem(e);
        break;
    }
    default: {  // the file reader
        std::string path = fz::scratch() + "/in.lst";
        fz::put_file(path, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        ListPtr l;
        if (yb_list_read(path.c_str(), l.l)) round_trip(l.l);
        break;
    }
    }
    return 0;
}
