// Message digests by name: standard vectors, incremental contexts, files with a maximum.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "testsupport.h"
#include "yb_convert.h"
#include "yb_digest.h"
#include "yb_mem.h"

namespace {

std::string hex(const unsigned char* d, unsigned n) {
    char* t = yb_convert_block2string(d, static_cast<int>(n));
    std::string s = t;
    yb_free(t);
    return s;
}

std::string block_hex(const std::string& data, const char* alg) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned n = 0;
    if (!digest_block(data.data(), static_cast<int>(data.size()), out, &n, alg)) return "fail";
    return hex(out, n);
}

std::string file_hex(const std::string& path, uint64_t max, const char* alg) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned n = 0;
    if (!digest_filename(path.c_str(), out, &n, max, alg)) return "fail";
    return hex(out, n);
}

std::string pattern(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + i / 251) & 0xff);
    return s;
}

}  // namespace

TEST(Digest, StandardVectors) {
    struct {
        const char* alg;
        std::string data;
        const char* hex;
    } cases[] = {
        {"md5", "", "d41d8cd98f00b204e9800998ecf8427e"},
        {"md5", "abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"md5", "message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"sha1", "", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"sha1", "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"sha1", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {"sha1", std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
    };
    for (auto& c : cases)
        EXPECT_EQ(block_hex(c.data, c.alg), c.hex) << c.alg << " " << c.data.size();

    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned n = 0;
    ASSERT_EQ(digest_block("abc", 3, out, &n, "md5"), 1);
    EXPECT_EQ(n, 16u);
    ASSERT_EQ(digest_block("abc", 3, out, &n, "sha1"), 1);
    EXPECT_EQ(n, 20u);
    EXPECT_EQ(digest_block("abc", 3, out, &n, "md4x"), 0);
    EXPECT_EQ(digest_block(nullptr, 3, out, &n, "md5"), 0);
    EXPECT_EQ(digest_block("abc", 3, nullptr, &n, "md5"), 0);
    EXPECT_EQ(digest_block("abc", 3, out, nullptr, "md5"), 0);
    EXPECT_EQ(digest_block("abc", 3, out, &n, nullptr), 0);
}

TEST(Digest, IncrementalContextMatchesOneShot) {
    std::string data = pattern(10000);
    yb_digest* d = digest_init("sha1");
    ASSERT_NE(d, nullptr);
    for (size_t off = 0; off < data.size(); off += 777) {
        int len = static_cast<int>(std::min<size_t>(777, data.size() - off));
        ASSERT_EQ(digest_add_block(d, data.data() + off, len), 1);
    }
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned n = 0;
    ASSERT_EQ(digest_final(d, out, &n), 1);
    EXPECT_EQ(hex(out, n), block_hex(data, "sha1"));
    // A second final on a finished context is OpenSSL's business; it must not crash, and the
    // context is still released by digest_free.
    (void)digest_final(d, out, &n);
    EXPECT_EQ(digest_free(d), 1);

    EXPECT_EQ(digest_init("md4x"), nullptr);
    EXPECT_EQ(digest_init(nullptr), nullptr);
    EXPECT_EQ(digest_add_block(nullptr, "a", 1), 0);
    EXPECT_EQ(digest_free(nullptr), 0);
}

TEST(Digest, FilesWithMaximum) {
    kt::TempDir dir;
    std::string data = pattern(10000);
    kt::write_file(dir / "f", data);
    kt::write_file(dir / "empty", "");
    std::string page = pattern(3 * 4096);
    kt::write_file(dir / "pages", page);
    // Longer than the reader's 64 KiB blocks: maxima and lengths on and around their edges.
    std::string big = pattern(3 * 65536 + 123);
    kt::write_file(dir / "big", big);
    kt::write_file(dir / "blocks", big.substr(0, 2 * 65536));

    for (const char* alg : {"md5", "sha1"}) {
        EXPECT_EQ(file_hex(dir / "f", 0, alg), block_hex(data, alg));
        EXPECT_EQ(file_hex(dir / "f", 5000, alg), block_hex(data.substr(0, 5000), alg));
        EXPECT_EQ(file_hex(dir / "f", 4096, alg), block_hex(data.substr(0, 4096), alg));
        EXPECT_EQ(file_hex(dir / "f", 4097, alg), block_hex(data.substr(0, 4097), alg));
        EXPECT_EQ(file_hex(dir / "f", 1, alg), block_hex(data.substr(0, 1), alg));
        EXPECT_EQ(file_hex(dir / "f", 1u << 20, alg), block_hex(data, alg));
        // A maximum beyond 32 bits must not wrap to a short read.
        EXPECT_EQ(file_hex(dir / "f", (1ull << 32) + 10, alg), block_hex(data, alg));
        EXPECT_EQ(file_hex(dir / "empty", 0, alg), block_hex("", alg));
        EXPECT_EQ(file_hex(dir / "pages", 0, alg), block_hex(page, alg));
        EXPECT_EQ(file_hex(dir / "blocks", 0, alg), block_hex(big.substr(0, 2 * 65536), alg));
        for (size_t max : {size_t{0}, size_t{65535}, size_t{65536}, size_t{65537},
                           size_t{2 * 65536 + 7}}) {
            const std::string want = max ? big.substr(0, max) : big;
            EXPECT_EQ(file_hex(dir / "big", max, alg), block_hex(want, alg)) << max;
        }
    }
    EXPECT_EQ(file_hex(dir / "missing", 0, "md5"), "fail");
    EXPECT_EQ(file_hex(dir / "f", 0, "md4x"), "fail");
}

TEST(Digest, StreamLeavesDescriptorAfterLastByteRead) {
    kt::TempDir dir;
    std::string data = pattern(9000);
    kt::write_file(dir / "f", data);
    int fd = open((dir / "f").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(lseek(fd, 100, SEEK_SET), 100);
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned n = 0;
    ASSERT_EQ(digest_stream(fd, out, &n, 5000, "md5"), 1);
    EXPECT_EQ(hex(out, n), block_hex(data.substr(100, 5000), "md5"));
    EXPECT_EQ(lseek(fd, 0, SEEK_CUR), 5100);
    ASSERT_EQ(digest_stream(fd, out, &n, 0, "md5"), 1);
    EXPECT_EQ(hex(out, n), block_hex(data.substr(5100), "md5"));
    close(fd);
    EXPECT_EQ(digest_stream(-1, out, &n, 0, "md5"), 0);
}

// A read that fails is not the end of the data: the digest fails with the read's reason (here
// a folder's descriptor, whose reads fail with EISDIR; a write-only file's, with EBADF).
TEST(Digest, StreamFailsOnReadError) {
    kt::TempDir dir;
    kt::write_file(dir / "f", pattern(70000));
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned n = 0;
    struct Case {
        std::string path;
        int flags;
        int err;
    };
    for (const Case& c : {Case{dir.path(), O_RDONLY | O_DIRECTORY, EISDIR},
                          Case{dir / "f", O_WRONLY, EBADF}}) {
        int fd = open(c.path.c_str(), c.flags | O_CLOEXEC);
        ASSERT_GE(fd, 0) << c.path;
        errno = 0;
        EXPECT_EQ(digest_stream(fd, out, &n, 0, "md5"), 0) << c.path;
        EXPECT_EQ(errno, c.err) << c.path;
        close(fd);
    }
    errno = 0;
    EXPECT_EQ(digest_filename(dir.path().c_str(), out, &n, 0, "md5"), 0);
    EXPECT_EQ(errno, EISDIR);
}
