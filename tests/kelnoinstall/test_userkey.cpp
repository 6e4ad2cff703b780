// The content key: derivation vectors, the reference text and its proof, the cipher's edges,
// the key file, and gui_probe key as outside checks drive it.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "testsupport.h"
#include "userkey.h"
#include "yb_convert.h"
#include "yb_digest.h"
#include "yb_mem.h"

using namespace kt;

namespace {

// Copies the converter's text into a string and frees it here with yb_free, so callers own
// nothing. A null result becomes an empty string, which then fails the comparison instead of
// crashing the test. Two digits stand for one byte.
std::string hex(const unsigned char* p, int len) {
    char* text = yb_convert_block2string(p, len);
    std::string s = text ? text : "";
    yb_free(text);
    return s;
}

// An owned buffer from the module, with its length.
struct Bytes {
    // Set from a module call's result and released once, by the destructor through yb_free.
    // Storing a second result in the same object would leak the first, so the tests declare a new
    // Bytes for each buffer.
    unsigned char* p = nullptr;
    int len = 0;
    Bytes() = default;
    // A copy would hold the same pointer, and the two destructors would free it twice.
    Bytes(const Bytes&) = delete;
    ~Bytes() { yb_free(p); }
    // The leading :: is needed: inside the struct a plain hex finds this member, which takes no
    // arguments, and hides the function above.
    std::string hex() const { return ::hex(p, len); }
};

// Returns void and fills the key through a pointer because ASSERT_NE can only be used in a void
// function. A failed assertion leaves derive alone, not the test that called it, which then goes
// on with a null key.p.
void derive(const char* passphrase, Bytes* key) {
    key->p = key_generate(passphrase, &key->len);
    ASSERT_NE(key->p, nullptr);
}

// 128 zero bytes and their MD5: the fixed key string of the vectors.
std::vector<unsigned char> zero_string() {
    // The zeros at 0 to 127 are the digested text and stay as they are; only the last 16 bytes,
    // 128 to 143, are overwritten with the digest.
    std::vector<unsigned char> s(KEY_STRING_LEN, 0);
    unsigned int mdlen = 0;
    unsigned char md[64];
    EXPECT_TRUE(digest_block(s.data(), 128, md, &mdlen, "md5"));
    memcpy(s.data() + 128, md, 16);
    return s;
}

}  // namespace

TEST(UserKey, DerivationVectors) {
    for (auto [phrase, want] : {std::pair{"secret", "020d8234c3c733b6a7fcc207f0285eb4"},
                                std::pair{"", "361444f09a716f536226e5fdab92fc96"}}) {
        Bytes key;
        derive(phrase, &key);
        EXPECT_EQ(key.len, 16);
        EXPECT_EQ(key.hex(), want) << phrase;
        // Zero-filled behind the key.
        for (int i = 16; i < 24; ++i) EXPECT_EQ(key.p[i], 0);
    }
}

TEST(UserKey, CipherVectorsAndRoundTrip) {
    Bytes key, ct, pt;
    derive("secret", &key);
    // Eight bytes fill a block exactly, so a whole block of padding follows: 16 bytes of cipher
    // text, the 32 digits compared below.
    ct.p = key_crypt_string(reinterpret_cast<const unsigned char*>("ABCDEFGH"), 8, key.p, &ct.len);
    ASSERT_NE(ct.p, nullptr);
    EXPECT_EQ(ct.hex(), "cae84ac6d72483688561b620f7214d16");
    pt.p = key_decrypt_string(ct.p, ct.len, key.p, &pt.len);
    ASSERT_NE(pt.p, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(pt.p), pt.len), "ABCDEFGH");
    EXPECT_EQ(pt.p[pt.len], 0);

    const auto zs = zero_string();
    Bytes ref;
    ref.p = key_crypt_string(zs.data(), KEY_STRING_LEN, key.p, &ref.len);
    ASSERT_NE(ref.p, nullptr);
    // 144 bytes are 18 full blocks, plus one of padding: 19 * 8 = 152. In hex that is 304 digits,
    // so substr(300) below is the last two bytes.
    EXPECT_EQ(ref.len, 152);
    EXPECT_EQ(ref.hex().substr(0, 8), "b642d1e9");
    EXPECT_EQ(ref.hex().substr(300), "9983");
}

TEST(UserKey, ShortInputsHoldTheirPadding) {
    // 1 to 8 bytes: twice the input is too small for the padded text and its zero byte.
    Bytes key;
    derive("k", &key);
    const unsigned char data[9] = "12345678";
    for (int n = 1; n <= 8; ++n) {
        Bytes ct, pt;
        ct.p = key_crypt_string(data, n, key.p, &ct.len);
        ASSERT_NE(ct.p, nullptr);
        // Padding adds 1 to 8 bytes: n = 7 gives 8 * (0 + 1) = 8, while n = 8 gives 8 * (1 + 1) =
        // 16.
        EXPECT_EQ(ct.len, 8 * (n / 8 + 1));
        EXPECT_EQ(ct.p[ct.len], 0);
        pt.p = key_decrypt_string(ct.p, ct.len, key.p, &pt.len);
        ASSERT_NE(pt.p, nullptr);
        EXPECT_EQ(pt.len, n);
        EXPECT_EQ(memcmp(pt.p, data, n), 0);
    }
    int len = -1;
    // An empty input gives null in both directions, not an empty buffer.
    EXPECT_EQ(key_crypt_string(data, 0, key.p, &len), nullptr);
    EXPECT_EQ(key_decrypt_string(data, 0, key.p, &len), nullptr);
}

TEST(UserKey, ReferenceProvesOnlyItsKey) {
    Bytes str, key, other, ref;
    str.p = key_generate_string(&str.len);
    ASSERT_NE(str.p, nullptr);
    EXPECT_EQ(str.len, KEY_STRING_LEN);
    EXPECT_TRUE(key_validate_string(str.p, str.len));
    Bytes str2;
    str2.p = key_generate_string(&str2.len);
    ASSERT_NE(str2.p, nullptr);
    EXPECT_NE(memcmp(str.p, str2.p, KEY_STRING_LEN), 0);

    derive("right", &key);
    derive("wrong", &other);
    ref.p = key_crypt_string(str.p, str.len, key.p, &ref.len);
    ASSERT_NE(ref.p, nullptr);
    Bytes back;
    back.p = key_decrypt_string(ref.p, ref.len, key.p, &back.len);
    ASSERT_NE(back.p, nullptr);
    EXPECT_TRUE(key_validate_string(back.p, back.len));
    Bytes bad;
    bad.p = key_decrypt_string(ref.p, ref.len, other.p, &bad.len);
    // A wrong key may fail in two ways: decryption returns null, or it returns bytes whose digest
    // does not match. Both count as refused, and the && keeps a null from reaching the validation.
    EXPECT_FALSE(bad.p && key_validate_string(bad.p, bad.len));
}

TEST(UserKey, ValidationChecksEveryByte) {
    auto zs = zero_string();
    EXPECT_TRUE(key_validate_string(zs.data(), KEY_STRING_LEN));
    // First, middle and last positions of the digested part (0, 64, 127) and of the digest (128,
    // 135, 143).
    for (int i : {0, 64, 127, 128, 135, 143}) {
        auto s = zs;
        s[i] ^= 1;
        EXPECT_FALSE(key_validate_string(s.data(), KEY_STRING_LEN)) << i;
    }
    // Too short to hold a digest and something digested.
    for (int n : {0, 1, 15, 16}) EXPECT_FALSE(key_validate_string(zs.data(), n)) << n;
}

TEST(UserKey, KeyFile) {
    TempDir dir;
    const std::string path = dir / "client_key.pem";
    unsigned char key[16];
    for (int i = 0; i < 16; ++i) key[i] = static_cast<unsigned char>(i * 3);
    // Line feed, carriage return and 26 are the bytes that text-mode file handling may translate
    // or take for the end; the key has to come back unchanged.
    key[1] = 10, key[2] = 13, key[3] = 26;
    ASSERT_TRUE(key_save(path.c_str(), key, 16));
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 16);
    // Readable and writable by the owner alone; the mask drops the file type bits.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    unsigned char buf[1024];
    EXPECT_EQ(key_read(path.c_str(), buf, sizeof buf), 16);
    EXPECT_EQ(memcmp(buf, key, 16), 0);

    // A longer file: the readers use its first 16 bytes.
    std::string longer(reinterpret_cast<char*>(key), 16);
    longer.append(112, 'x');
    write_file(path, longer);
    EXPECT_EQ(key_read(path.c_str(), buf, sizeof buf), 128);
    EXPECT_EQ(memcmp(buf, key, 16), 0);

    write_file(path, "");
    // An empty file, a missing one and a null path give the same 0, so a caller cannot tell them
    // apart by the result.
    EXPECT_EQ(key_read(path.c_str(), buf, sizeof buf), 0);
    EXPECT_EQ(key_read((dir / "missing").c_str(), buf, sizeof buf), 0);
    EXPECT_EQ(key_read(nullptr, buf, sizeof buf), 0);

    // A missing folder fails and leaves nothing; the old key survives a failed save.
    EXPECT_FALSE(key_save((dir / "no/such/key").c_str(), key, 16));
    ASSERT_TRUE(key_save(path.c_str(), key, 16));
    EXPECT_FALSE(key_save(nullptr, key, 16));
    EXPECT_EQ(key_read(path.c_str(), buf, sizeof buf), 16);
    EXPECT_EQ(memcmp(buf, key, 16), 0);
}

// The installation reads the key file by the workers' rule: a link, folder or FIFO in its
// place is refused, never followed or waited on.
TEST(UserKey, KeyFileIsOnlyARegularFile) {
    TempDir dir;
    const std::string target = dir / "elsewhere";
    write_file(target, "0123456789abcdef");
    ASSERT_EQ(symlink(target.c_str(), (dir / "link").c_str()), 0);
    // No one writes to this FIFO, so a plain blocking open for reading would hang the test here
    // instead of returning 0.
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    unsigned char buf[64];
    // The empty name makes the path of the folder itself.
    for (const char* name : {"link", "fifo", ""}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(key_read((dir / name).c_str(), buf, sizeof buf), 0);
    }
    // Saving over the link replaces the link, not the file it points at.
    unsigned char key[16] = {1, 2, 3};
    ASSERT_TRUE(key_save((dir / "link").c_str(), key, 16));
    EXPECT_EQ(read_file(target), "0123456789abcdef");
    EXPECT_EQ(key_read((dir / "link").c_str(), buf, sizeof buf), 16);
}

TEST(UserKey, ProbeDerivesRefersAndProves) {
    const std::string probe = program("gui_probe");
    auto r = run({probe, "key", "derive", "secret"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "KEY\t020d8234c3c733b6a7fcc207f0285eb4\n");
    r = run({probe, "key", "ref", "020d8234c3c733b6a7fcc207f0285eb4"});
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(r.out.substr(0, 4), "REF\t");
    // The 5 is the four characters of "REF\t" and the final newline: 309 characters of output
    // leave the 304 digits.
    const std::string ref = r.out.substr(4, r.out.size() - 5);
    EXPECT_EQ(ref.size(), 304u);

    TempDir dir;
    Bytes key;
    derive("secret", &key);
    ASSERT_TRUE(key_save((dir / "k").c_str(), key.p, 16));
    r = run({probe, "key", "prove", dir / "k", ref});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "PROVEN\n");
    Bytes other;
    derive("other", &other);
    // Written over the first key under the same name, so between the two proofs only the key
    // differs, not the reference.
    ASSERT_TRUE(key_save((dir / "k").c_str(), other.p, 16));
    r = run({probe, "key", "prove", dir / "k", ref});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "NOT PROVEN\n");
    // Status 2 is for a call the probe cannot carry out, a malformed key or an unknown verb; 1
    // above is a proof that was tried and failed.
    EXPECT_EQ(run({probe, "key", "ref", "abc"}).status, 2);
    EXPECT_EQ(run({probe, "key", "nothing"}).status, 2);
}
