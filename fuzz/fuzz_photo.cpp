// The picture that album rows carry as hexadecimal text: any text is either refused or gives a
// picture within the size bound; a refused text never gives one.
#include <QImage>

#include <string>

#include "fuzz_support.h"
#include "yb_gImage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fz::start_quiet();
    fz::InputScope scope;
    const std::string text(reinterpret_cast<const char*>(data), size);
    QImage picture;
    const yb_gImage::Photo result = yb_gImage::photo_from_hex(text.c_str(), &picture);
    if (result == yb_gImage::Photo::ok) {
        FZ_CHECK(!picture.isNull());
        FZ_CHECK(picture.width() <= yb_gImage::photo_side_max);
        FZ_CHECK(picture.height() <= yb_gImage::photo_side_max);
    } else {
        FZ_CHECK(picture.isNull());
    }
    // The same text given as bytes is read as hexadecimal digits of them.
    std::string hex;
    static const char digits[] = "0123456789abcdef";
    for (size_t i = 0; i < size && hex.size() < yb_gImage::photo_hex_max + 2; ++i) {
        hex += digits[data[i] >> 4];
        hex += digits[data[i] & 15];
    }
    QImage again;
    if (yb_gImage::photo_from_hex(hex.c_str(), &again) == yb_gImage::Photo::ok)
        FZ_CHECK(again.width() <= yb_gImage::photo_side_max && again.height() <= yb_gImage::photo_side_max);
    return 0;
}
