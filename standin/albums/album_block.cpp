/*
 * Turns the received values of an album block into file rows and refuses the block at the first
 * fault. album_block_rows checks the shape of the values, then walks the list and builds one row
 * for each entry. In mode 0 it passes each entry's PHOTO through album_hex_decode and hands the
 * bytes to album_jpeg_size, which walks the JPEG markers without decoding the image. No state is
 * kept between calls.
 */
#include "album_block.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "yb_list.h"
#include "yb_trans.h"

namespace {

bool whole_number(const char* s, int64_t* out) {
    // strtoll itself would take leading blanks and a sign, so the first character must be a digit;
    // this also refuses an empty string.
    if (!s || *s < '0' || *s > '9') return false;
    // strtoll sets errno on overflow but does not clear it on success, so an old error would
    // otherwise refuse a good number.
    errno = 0;
    char* end = nullptr;
    long long v = strtoll(s, &end, 10);
    if (errno || *end || v < 0) return false;
    *out = v;
    return true;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool is_sof(unsigned m) {
    return m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC;
}

}  // namespace

bool album_hex_decode(const char* text, std::string* bytes) {
    bytes->clear();
    if (!text) return false;
    size_t n = strlen(text);
    // An empty text passes and gives no bytes; in album_block_rows the size check then refuses it
    // as a picture.
    if (n % 2) return false;
    bytes->reserve(n / 2);
    for (size_t i = 0; i < n; i += 2) {
        int hi = hex_digit(text[i]), lo = hex_digit(text[i + 1]);
        if (hi < 0 || lo < 0) return false;
        bytes->push_back(static_cast<char>(hi << 4 | lo));
    }
    return true;
}

bool album_jpeg_size(const unsigned char* p, size_t n, int* width, int* height) {
    if (n < 4 || p[0] != 0xFF || p[1] != 0xD8) return false;
    int w = 0, h = 0;
    bool scanned = false;
    size_t i = 2;
    while (i < n) {
        if (p[i] != 0xFF) return false;
        while (i < n && p[i] == 0xFF) ++i;  // fill bytes
        if (i >= n) return false;
        const unsigned m = p[i++];
        // Success needs a scan and a frame with nonzero sides before this marker; bytes after it
        // are not looked at.
        if (m == 0xD9) {
            if (!scanned || w <= 0 || h <= 0) return false;
            *width = w;
            *height = h;
            return true;
        }
        if (m == 0x01 || (m >= 0xD0 && m <= 0xD7)) continue;  // no length
        if (m == 0x00 || m == 0xD8) return false;
        if (n - i < 2) return false;
        const size_t len = static_cast<size_t>(p[i]) << 8 | p[i + 1];
        // The length counts its own two bytes. Comparing it with what is left keeps i from passing
        // n below.
        if (len < 2 || len > n - i) return false;
        if (is_sof(m)) {
            // Length (2), precision (1), height (2), width (2) and component count (1) make 8
            // bytes. Height comes first: 00 40 00 64 is 64 high and 100 wide.
            if (len < 8) return false;
            h = p[i + 3] << 8 | p[i + 4];
            w = p[i + 5] << 8 | p[i + 6];
        }
        i += len;
        if (m == 0xDA) {
            if (w <= 0 || h <= 0) return false;  // a scan before any frame
            scanned = true;
            // Entropy-coded data: a 0xFF is followed by 0x00 (a stuffed byte), a restart
            // marker or more fill; any other marker ends the scan.
            while (i < n) {
                if (p[i] != 0xFF) {
                    ++i;
                    continue;
                }
                size_t j = i + 1;
                while (j < n && p[j] == 0xFF) ++j;
                if (j >= n) return false;
                if (p[j] == 0x00 || (p[j] >= 0xD0 && p[j] <= 0xD7)) {
                    i = j + 1;
                    continue;
                }
                // The outer loop expects a 0xFF at i. With FF FF D9, j stops at D9 and i at the
                // second FF.
                i = j - 1;  // the marker's own 0xFF
                break;
            }
        }
    }
    return false;
}

bool album_block_rows(int count, void* const* values, const int* types, int mode,
                      std::vector<AlbumFileRow>* out, std::string* why) {
    out->clear();
    // count is tested first, so types and values are not read past their end.
    if (count != 3 || types[0] != YB_INT4 || types[1] != YB_LIST || types[2] != YB_PCHAR ||
        !values[0] || !values[1]) {
        *why = "The block is (i4, list, text)";
        return false;
    }
    const yb_list* list = static_cast<const yb_list*>(values[1]);
    size_t entries = 0;
    for (const yb_elem* e = list->phead; e; e = e->pnext) {
        if (++entries > ALBUM_BLOCK_MAX_ENTRIES) {
            *why = "Too many entries";
            return false;
        }
        PELEM pe = const_cast<PELEM>(e);
        AlbumFileRow r;
        const char* name = yb_list_getprop(pe, "FILENAME");
        const char* dir = yb_list_getprop(pe, "DIRNAME");
        // DIRNAME may be empty but must be present; FILENAME must not be empty.
        if (!name || !*name || !dir) {
            *why = "An entry without FILENAME or DIRNAME";
            return false;
        }
        r.filename = name;
        r.dirname = dir;
        if (const char* v = yb_list_getprop(pe, "ALBUMPACK_PATHNAME")) r.pathname = v;
        if (const char* v = yb_list_getprop(pe, "CHECKSUM")) r.checksum = v;
        const char* size = yb_list_getprop(pe, "SIZE");
        const char* mtime = yb_list_getprop(pe, "MTIME");
        if ((size && !whole_number(size, &r.size)) || (mtime && !whole_number(mtime, &r.mtime))) {
            *why = "SIZE and MTIME are whole numbers";
            return false;
        }
        if (mode == 0) {
            // The order matters: the sides are compared only after both calls succeed. A side of
            // 100 passes, 101 does not.
            if (!album_hex_decode(yb_list_getprop(pe, "PHOTO"), &r.photo) ||
                !album_jpeg_size(reinterpret_cast<const unsigned char*>(r.photo.data()),
                                 r.photo.size(), &r.photo_w, &r.photo_h) ||
                r.photo_w > ALBUM_PHOTO_MAX_SIDE || r.photo_h > ALBUM_PHOTO_MAX_SIDE) {
                *why = "Bad picture";
                return false;
            }
        }
        out->push_back(std::move(r));
    }
    return true;
}
