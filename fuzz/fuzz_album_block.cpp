// The group daemon's reader of the album block (i4, list of file entries, text) and of the
// miniatures in it: whatever the list and the picture bytes, the reader ends, accepts only
// entries with their names and whole numbers, and a picture it accepts has a frame within
// bounds.
//
// Input: a selector byte; 0: JPEG bytes; 1 and 2: a record-list stream read as the block's
// list, in mode 1 (file list) and mode 0 (miniatures, each PHOTO hex-decoded and checked).
#include <string>
#include <vector>

#include "album_block.h"
#include "fuzz_support.h"
#include "yb_list.h"
#include "yb_trans.h"

FZ_QUIET_START()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fz::InputScope scope;
    fz::Input in{data, size};
    const uint8_t sel = in.byte() % 3;
    std::string rest = in.rest();
    if (sel == 0) {
        int w = 0, h = 0;
        if (album_jpeg_size(reinterpret_cast<const unsigned char*>(rest.data()), rest.size(), &w,
                            &h))
            FZ_CHECK(w > 0 && h > 0 && w <= 65535 && h <= 65535);
        std::string hex, back;
        static const char digits[] = "0123456789abcdef";
        for (unsigned char c : rest) {
            hex += digits[c >> 4];
            hex += digits[c & 15];
        }
        FZ_CHECK(album_hex_decode(hex.c_str(), &back) && back == rest);
        return 0;
    }
    yb_list* l = yb_list_newlist();
    if (!l) return 0;
    if (yb_list_from_stream(l, rest.data(), rest.size())) {
        int32_t zero = 0;
        char text[] = "test";
        void* values[3] = {&zero, l, text};
        int types[3] = {YB_INT4, YB_LIST, YB_PCHAR};
        std::vector<AlbumFileRow> rows;
        std::string why;
        const int mode = sel == 1 ? 1 : 0;
        if (album_block_rows(3, values, types, mode, &rows, &why)) {
            FZ_CHECK(static_cast<int>(rows.size()) == yb_list_count(l));
            for (const AlbumFileRow& r : rows) {
                FZ_CHECK(!r.filename.empty() && r.size >= 0 && r.mtime >= 0);
                if (mode == 0)
                    FZ_CHECK(r.photo_w > 0 && r.photo_h > 0 &&
                             r.photo_w <= ALBUM_PHOTO_MAX_SIDE &&
                             r.photo_h <= ALBUM_PHOTO_MAX_SIDE);
            }
        } else {
            FZ_CHECK(!why.empty());
        }
        // The shape is checked before the list is looked at.
        types[1] = YB_PCHAR;
        FZ_CHECK(!album_block_rows(3, values, types, mode, &rows, &why));
    }
    yb_list_del(l);
    return 0;
}
