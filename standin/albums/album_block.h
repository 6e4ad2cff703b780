// What a client sends with ALBUM_UPDATE_FILES after its request: the block (i4 0, list of file
// entries, text), read into file rows, and the miniature of an entry (lowercase hexadecimal
// JPEG) checked. Pure functions over the received values: no database, no network, so that
// the fuzz harness runs them alone.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// One file of an album pack as the group daemon stores it.
struct AlbumFileRow {
    std::string filename, dirname, pathname, checksum;
    int64_t size = 0, mtime = 0;
    std::string photo;  // JPEG bytes (mode 0 only)
    int photo_w = 0, photo_h = 0;
};

// The most entries one block may carry, and the largest side of a stored miniature.
enum { ALBUM_BLOCK_MAX_ENTRIES = 100000, ALBUM_PHOTO_MAX_SIDE = 100 };

// Reads the block's values (count, values, types as the row reader gives them). mode 1: every
// entry needs FILENAME and DIRNAME; SIZE and MTIME, when present, are whole numbers >= 0.
// mode 0: every entry also needs PHOTO, which must decode (album_photo_check). false with
// *why set (a short text for the answer) on the first fault; *out then holds nothing useful.
bool album_block_rows(int count, void* const* values, const int* types, int mode,
                      std::vector<AlbumFileRow>* out, std::string* why);

// Lowercase or uppercase hexadecimal text, two digits per byte, into bytes; false for an odd
// length or any other character.
bool album_hex_decode(const char* text, std::string* bytes);

// The frame size of a baseline or progressive JPEG whose markers are well formed from its start
// (SOI) to its end (EOI after the scans); false for anything else.
bool album_jpeg_size(const unsigned char* p, size_t n, int* width, int* height);
