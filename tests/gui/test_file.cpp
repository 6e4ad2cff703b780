// File classes by suffix, size texts and the joining of component paths.
#include <gtest/gtest.h>

#include <string>

#include "yb_gFile.h"

namespace {

// Values are cut, not rounded: 2047 bytes are 1.99 Ko and give "1 Ko". A non-zero size below one
// Ko still shows 1, and a negative size shows 0. Mo starts at 1000 x 1024 = 1024000 bytes, where
// 0.98 is lifted to "1 Mo", but Go only at 2^30, hence "1023.9 Mo". A zero decimal is dropped.
TEST(GFile, SizeTexts) {
    const struct {
        qint64 bytes;
        const char* text;
    } cases[] = {
        {0, "0 Ko"},
        {1023, "1 Ko"},
        {46914560, "44.7 Mo"},  // one decimal, no blank
        {2047, "1 Ko"},
        {2048, "2 Ko"},
        {1000 * 1024 - 1, "999 Ko"},
        {1024000, "1 Mo"},
        {1048576, "1 Mo"},
        {1153434, "1.1 Mo"},  // 1.1 x 2^20 rounded up
        {2411725, "2.3 Mo"},  // 2.3 x 2^20 rounded up
        {100LL * 1048576 - 1, "99.9 Mo"},
        {1000LL * 1048576, "1000 Mo"},
        {1073741823, "1023.9 Mo"},
        {1073741824, "1 Go"},
        {1288490189, "1.2 Go"},  // 1.2 x 2^30 rounded up
        {2147483648LL, "2 Go"},
        {1LL << 40, "1024 Go"},
        {-1, "0 Ko"},
        {-(1LL << 40), "0 Ko"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.text, yb_gFile::size2string(c.bytes).toStdString()) << c.bytes;
}

// Only the text after the last dot of the last component counts, so a dot in a folder name is
// ignored. Suffixes match in all lower or all upper case: "JPG" is 4 but "Jpg" falls back to 1.
// The file need not exist.
TEST(GFile, TypesBySuffix) {
    const struct {
        const char* path;
        int type;
    } cases[] = {
        {"C:\\photos\\IMG_01.JPG", 4},
        {"/p/a.jpeg", 4},
        {"a.Jpg", 1},
        {"b.PNG", 1},
        {"song.MP3", 2},
        {"song.Mp3", 1},
        {"/m/x.oga", 2},
        {"clip.MPG", 3},
        {"clip.qt", 3},
        {"backup.tar.gz", 1},
        {"noext", 1},
        {"C:\\my.jpg\\notes", 1},
        {"/my.jpg/notes", 1},
        {"trailing.", 1},
        {"/does/not/exist.gif", 4},
        {"", 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.type, yb_gFile::filetype(QString::fromUtf8(c.path))) << c.path;
        EXPECT_EQ(c.type, yb_gFile::filetype_utf8(c.path)) << c.path;
    }
    // A null pointer gives 0, which keeps it apart from an empty path, which gives 1 like any
    // unknown suffix.
    EXPECT_EQ(0, yb_gFile::filetype_utf8(nullptr));
    EXPECT_TRUE(yb_gFile::is_image(QStringLiteral("x.tiff")));
    EXPECT_FALSE(yb_gFile::is_video(QStringLiteral("x.tiff")));
    EXPECT_TRUE(yb_gFile::is_audio(QStringLiteral("d.x/x.ram")));
}

// The name must be a single component, neither "." nor "..". The directory must be absolute and
// free of ".." components, though "a..b" is fine. An empty directory passes the name through,
// which is how "/" itself is reached.
TEST(GFile, JoinCpnt) {
    const struct {
        const char* dir;
        const char* name;
        const char* out;  // nullptr: refused
    } cases[] = {
        {"/home/u", "a.jpg", "/home/u/a.jpg"},
        {"/", "etc", "/etc"},
        {"", "/", "/"},
        {"", "top", "top"},
        {"/a..b/c", "..x", "/a..b/c/..x"},
        {"/home/u", "", nullptr},
        {"/home/u", ".", nullptr},
        {"/home/u", "..", nullptr},
        {"/home/u", "a/b", nullptr},
        {"/home/u", "/", nullptr},
        {"/", "/etc", nullptr},
        {"rel/dir", "a", nullptr},
        {"/a/../etc", "passwd", nullptr},
        {"/a/..", "b", nullptr},
        {"/..", "b", nullptr},
    };
    // One buffer serves all cases, so a refused join after a successful one shows that refusal
    // empties it and leaves no earlier path behind.
    char out[YB_CPNT_PATH_MAX];
    for (const auto& c : cases) {
        EXPECT_EQ(c.out ? 1 : 0, yb_gFile::join_cpnt(c.dir, c.name, out)) << c.dir << " " << c.name;
        EXPECT_EQ(c.out ? c.out : "", std::string(out)) << c.dir << " " << c.name;
    }
    EXPECT_EQ(0, yb_gFile::join_cpnt(nullptr, "a", out));
    EXPECT_EQ(0, yb_gFile::join_cpnt("/", nullptr, out));
    // The joined path must fit the buffer with its terminator.
    const std::string dir = "/" + std::string(YB_CPNT_PATH_MAX - 4, 'd');
    // The directory has YB_CPNT_PATH_MAX - 3 characters. The slash and "n" bring it to
    // YB_CPNT_PATH_MAX - 1, leaving just the terminator's place; "nn" needs one byte more and is
    // refused.
    EXPECT_EQ(1, yb_gFile::join_cpnt(dir.c_str(), "n", out));
    EXPECT_EQ(0, yb_gFile::join_cpnt(dir.c_str(), "nn", out));
    EXPECT_EQ("", std::string(out));
}

}  // namespace
