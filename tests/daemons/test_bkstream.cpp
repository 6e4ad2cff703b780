// The backup stream library: the data key's rules, streams of every size read back in any cut,
// and the writer's and reader's failures.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bk_datakey.h"
#include "bk_stream.h"
#include "dv_common.h"
#include "dv_cryptkey.h"
#include "testsupport.h"
#include "yb_env.h"
#include "yb_handles.h"

namespace {

struct Value {
    std::string bytes;
    bool last;
};

int collect(void* ctx, const unsigned char* bytes, size_t len, int last) {
    static_cast<std::vector<Value>*>(ctx)->push_back(
        {std::string(reinterpret_cast<const char*>(bytes), len), last != 0});
    return 1;
}

int refuse(void*, const unsigned char*, size_t, int) {
    return 0;
}

int append(void* ctx, const unsigned char* bytes, size_t len) {
    static_cast<std::string*>(ctx)->append(reinterpret_cast<const char*>(bytes), len);
    return 1;
}

std::string joined(const std::vector<Value>& values) {
    std::string all;
    for (const auto& v : values) all += v.bytes;
    return all;
}

// Reads a stream in values of piece bytes into content; the reader's error, 0 on success.
int read_stream(const std::string& stream, const BkKey* key, size_t piece, std::string* content,
                BkStat* st = nullptr, int threads = 0) {
    BkStreamReader r(key, append, content);
    r.decrypt_in_parallel(threads);
    for (size_t at = 0; at < stream.size(); at += piece) {
        std::string v = stream.substr(at, piece);
        if (!r.feed(reinterpret_cast<const unsigned char*>(v.data()), v.size())) return r.error();
    }
    if (!r.finish()) return r.error();
    if (st) *st = r.stat();
    return 0;
}

class KeyFile : public ::testing::Test {
protected:
    void SetUp() override {
        set_app_dir(dir.path().c_str());
        unsetpref("CLIENT_NOCRYPT");
        unsetpref("CLIENT_CRYPTKEY_FILE");
    }
    void TearDown() override {
        unsetpref("CLIENT_NOCRYPT");
        unsetpref("CLIENT_CRYPTKEY_FILE");
    }
    std::string key_path(const char* name = "client_key.pem") {
        return dir / "security" + "/" + name;
    }
    kt::TempDir dir;
};

}  // namespace

TEST_F(KeyFile, NoCryptTakesOnlyItsThreeExactValues) {
    const struct {
        const char* value;
        int state;
    } cases[] = {{"1", BK_KEY_CLEAR},  {"YES", BK_KEY_CLEAR},  {"OUI", BK_KEY_CLEAR},
                 {"yes", BK_KEY_READY}, {"true", BK_KEY_READY}, {"0", BK_KEY_READY},
                 {"YES ", BK_KEY_READY}, {"oui", BK_KEY_READY}};
    for (const auto& c : cases) {
        unsetpref("CLIENT_NOCRYPT");
        ASSERT_EQ(1, setpref("CLIENT_NOCRYPT", c.value));
        BkKey key;
        EXPECT_EQ(c.state, bk_key_load(&key)) << c.value;
    }
}

TEST_F(KeyFile, MissingOrEmptyKeyIsReplacedAndKept) {
    BkKey first, again;
    ASSERT_EQ(BK_KEY_READY, bk_key_load(&first));
    std::string raw = kt::read_file(key_path());
    ASSERT_EQ(128u, raw.size());
    EXPECT_EQ(0, memcmp(first.bytes, raw.data(), 16));
    struct stat sb;
    ASSERT_EQ(0, stat(key_path().c_str(), &sb));
    EXPECT_EQ(0600u, sb.st_mode & 0777);
    ASSERT_EQ(0, stat((dir / "security").c_str(), &sb));
    EXPECT_EQ(0700u, sb.st_mode & 0777);

    ASSERT_EQ(BK_KEY_READY, bk_key_load(&again));  // a second start reads the same key
    EXPECT_EQ(0, memcmp(first.bytes, again.bytes, 16));
    EXPECT_EQ(raw, kt::read_file(key_path()));

    kt::write_file(key_path(), "");
    ASSERT_EQ(BK_KEY_READY, bk_key_load(&again));
    EXPECT_EQ(128u, kt::read_file(key_path()).size());
    EXPECT_NE(raw, kt::read_file(key_path()));
}

TEST_F(KeyFile, ShortKeyIsPaddedAndTheNamedFileIsUsed) {
    ASSERT_EQ(1, setpref("CLIENT_CRYPTKEY_FILE", "my.key"));
    kt::mkdirs(dir / "security");
    kt::write_file(key_path("my.key"), "abc");
    BkKey key;
    ASSERT_EQ(BK_KEY_READY, bk_key_load(&key));
    unsigned char want[16] = {'a', 'b', 'c'};
    EXPECT_EQ(0, memcmp(want, key.bytes, 16));
    EXPECT_FALSE(kt::file_exists(key_path()));
}

// The installation names the key file with dorv_cryptkey_file() and writes it with
// dorv_cryptkey_write; the workers load it: with CLIENT_CRYPTKEY_FILE set both meet at the
// named file.
TEST_F(KeyFile, InstallationAndWorkersMeetAtTheNamedFile) {
    ASSERT_EQ(1, setpref("CLIENT_CRYPTKEY_FILE", "my.key"));
    kt::mkdirs(dir / "security");
    yb_text_ptr named(dorv_cryptkey_file());
    ASSERT_TRUE(named);
    EXPECT_EQ(std::string(named.get()), key_path("my.key"));
    const unsigned char typed[16] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 6};
    ASSERT_EQ(1, dorv_cryptkey_write(named.get(), typed, sizeof typed));
    BkKey key;
    ASSERT_EQ(BK_KEY_READY, bk_key_load(&key));
    EXPECT_EQ(0, memcmp(typed, key.bytes, 16));
    EXPECT_FALSE(kt::file_exists(key_path()));
    unsetpref("CLIENT_CRYPTKEY_FILE");
    ASSERT_EQ(1, setpref("CLIENT_CRYPTKEY_FILE", "a/b"));
    EXPECT_EQ(nullptr, yb_text_ptr(dorv_cryptkey_file()).get());
}

// A key that cannot be had never means a clear stream, and an unreadable key is never replaced.
TEST_F(KeyFile, UnusableKeysAreRefused) {
    for (const char* name : {"../escape", "a/b", "..", "."}) {
        unsetpref("CLIENT_CRYPTKEY_FILE");
        ASSERT_EQ(1, setpref("CLIENT_CRYPTKEY_FILE", name));
        BkKey key;
        EXPECT_EQ(BK_KEY_UNUSABLE, bk_key_load(&key)) << name;
    }
    EXPECT_FALSE(kt::file_exists(dir / "escape"));
    unsetpref("CLIENT_CRYPTKEY_FILE");
    ASSERT_EQ(1, setpref("CLIENT_CRYPTKEY_FILE", "folder"));
    kt::mkdirs(key_path("folder"));
    BkKey key;
    EXPECT_EQ(BK_KEY_UNUSABLE, bk_key_load(&key));
    unsetpref("CLIENT_CRYPTKEY_FILE");
    ASSERT_EQ(1, setpref("CLIENT_CRYPTKEY_FILE", "link"));
    ASSERT_EQ(0, symlink((dir / "elsewhere").c_str(), key_path("link").c_str()));
    EXPECT_EQ(BK_KEY_UNUSABLE, bk_key_load(&key));
    EXPECT_FALSE(kt::file_exists(dir / "elsewhere"));
}

// Files around the chunk size and the cipher block, in clear and encrypted, read back the same
// whatever the cut of the values; the writer's cut follows the chunks.
TEST(BkStream, EverySizeReadsBackInAnyCut) {
    kt::TempDir dir;
    BkKey key;
    for (int i = 0; i < 16; ++i) key.bytes[i] = static_cast<unsigned char>(0xA0 + i);
    for (size_t size : {0, 1, 7, 8, 9, 65407, 65408, 65409, 2 * 65408, 150001}) {
        std::string data(size, '\0');
        for (size_t i = 0; i < size; ++i) data[i] = static_cast<char>((i * 31 + size) & 0xFF);
        std::string path = dir / "f";
        kt::write_file(path, data);
        for (const BkKey* k : std::initializer_list<const BkKey*>{nullptr, &key}) {
            for (int flag : {2, 3}) {
                BkStat st;
                ASSERT_TRUE(bk_stat(path.c_str(), &st, nullptr));
                int fd = open(path.c_str(), O_RDONLY);
                std::vector<Value> values;
                BkWriteResult r;
                ASSERT_TRUE(bk_stream_write(k, flag, st, fd, collect, &values, &r));
                close(fd);
                std::string stream = joined(values);
                EXPECT_EQ(stream.size(), r.datasize);
                EXPECT_EQ(32u, r.checksum.size());
                for (size_t i = 0; i < values.size(); ++i) {
                    EXPECT_EQ(i + 1 == values.size(), values[i].last);
                    // Only a clear stream's closing value is empty; no chunk value is.
                    if (i + 1 < values.size()) {
                        EXPECT_FALSE(values[i].bytes.empty()) << size;
                    }
                }
                if (k) {
                    EXPECT_EQ(0u, (stream.size() - 14) % 8) << size;
                }
                for (size_t piece : {size_t{7}, size_t{20}, size_t{BK_NODE_VALUE}}) {
                    if (piece == 7 && size > 70000) continue;
                    std::string content;
                    BkStat back;
                    ASSERT_EQ(0, read_stream(stream, k, piece, &content, &back))
                        << size << " flag " << flag << " piece " << piece;
                    EXPECT_EQ(data, content) << size << " flag " << flag << " piece " << piece;
                    if (flag == 3) {
                        EXPECT_EQ(static_cast<int32_t>(size), back.size);
                    }
                }
            }
        }
    }
}

namespace {

// Two different data keys.
void two_keys(BkKey* k1, BkKey* k2) {
    for (int i = 0; i < 16; ++i) {
        k1->bytes[i] = static_cast<unsigned char>(i);
        k2->bytes[i] = static_cast<unsigned char>(0x55 ^ i);
    }
}

// The stream of the file at path (content and stat, flag 3) under key; empty when the writer
// fails.
std::string stream_of(const BkKey& key, const BkStat& st, const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY);
    std::vector<Value> values;
    BkWriteResult r;
    bool ok = bk_stream_write(&key, 3, st, fd, collect, &values, &r);
    close(fd);
    return ok ? joined(values) : std::string();
}

}  // namespace

// The writer keeps its buffers and its key schedule from one stream to the next: a stream after
// one of another key, after one cut short by a read error and on a fresh thread is the same.
TEST(BkStream, StreamsInARowAreEachAsIfAlone) {
    kt::TempDir dir;
    BkKey k1, k2;
    two_keys(&k1, &k2);
    const std::string path = dir / "f";
    kt::write_file(path, std::string(70000, 'x') + "tail");
    // One stat for every stream: reading the file may move its access time to the next second.
    BkStat st;
    ASSERT_TRUE(bk_stat(path.c_str(), &st, nullptr));
    auto write = [&](const BkKey& key, const std::string& from) {
        return stream_of(key, st, from);
    };
    const std::string first = write(k1, path);
    ASSERT_FALSE(first.empty());
    EXPECT_TRUE(write(k1, dir.path()).empty());  // a folder read as the file: cut short
    const std::string other = write(k2, path);
    EXPECT_NE(first, other);
    std::string content;
    EXPECT_EQ(0, read_stream(other, &k2, BK_NODE_VALUE, &content));
    EXPECT_EQ(std::string(70000, 'x') + "tail", content);
    EXPECT_EQ(first, write(k1, path));
    std::string alone;
    std::thread([&] { alone = write(k1, path); }).join();
    EXPECT_EQ(first, alone);
}

// The reader keeps its thread's key schedule between streams: streams of alternating keys,
// a wrong key between two right ones, and two readers alive at once (fed in turns) each read
// as if alone.
TEST(BkStream, ReadersInARowAndAtOnceEachDecryptAsIfAlone) {
    kt::TempDir dir;
    BkKey k1, k2;
    two_keys(&k1, &k2);
    const std::string text = std::string(70000, 'x') + "tail";
    const std::string path = dir / "f";
    kt::write_file(path, text);
    BkStat st;
    ASSERT_TRUE(bk_stat(path.c_str(), &st, nullptr));
    auto write = [&](const BkKey& key) { return stream_of(key, st, path); };
    const std::string s1 = write(k1), s2 = write(k2);
    ASSERT_FALSE(s1.empty());
    ASSERT_FALSE(s2.empty());
    const struct {
        const std::string* stream;
        const BkKey* key;
        bool ok;
    } row[] = {{&s1, &k1, true}, {&s2, &k2, true}, {&s1, &k2, false},
               {&s1, &k1, true}, {&s1, &k1, true}, {&s2, &k2, true}};
    for (const auto& r : row) {
        std::string content;
        const int err = read_stream(*r.stream, r.key, 1000, &content);
        EXPECT_EQ(r.ok, err == 0) << err;
        if (r.ok) {
            EXPECT_EQ(text, content);
        }
    }
    std::string a, b;
    BkStreamReader ra(&k1, append, &a), rb(&k2, append, &b);
    for (size_t at = 0; at < std::max(s1.size(), s2.size()); at += 777) {
        if (at < s1.size()) {
            std::string v = s1.substr(at, 777);
            ASSERT_TRUE(ra.feed(reinterpret_cast<const unsigned char*>(v.data()), v.size()));
        }
        if (at < s2.size()) {
            std::string v = s2.substr(at, 777);
            ASSERT_TRUE(rb.feed(reinterpret_cast<const unsigned char*>(v.data()), v.size()));
        }
    }
    EXPECT_TRUE(ra.finish());
    EXPECT_TRUE(rb.finish());
    EXPECT_EQ(text, a);
    EXPECT_EQ(text, b);
}

TEST(BkStream, WriterFailures) {
    kt::TempDir dir;
    BkStat st;
    st.mode = BK_MODE_FILE;
    // A read error of the source: no closing value, so the caller can end with a failure row.
    int folder = open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
    std::vector<Value> values;
    BkWriteResult r;
    EXPECT_FALSE(bk_stream_write(nullptr, 3, st, folder, collect, &values, &r));
    close(folder);
    EXPECT_EQ(BK_ERR_SOURCE, r.error);
    ASSERT_EQ(1u, values.size());
    EXPECT_FALSE(values[0].last);
    // A value that cannot be handed on.
    EXPECT_FALSE(bk_stream_write(nullptr, 1, st, -1, refuse, nullptr, &r));
    EXPECT_EQ(BK_ERR_SEND, r.error);

    // A chunk's value refused (handed on beside the cipher): the stream stops there, clear or
    // encrypted, and no value follows the refused one.
    const std::string path = dir / "f";
    kt::write_file(path, std::string(6 * BK_CHUNK + 5, 'c'));
    BkKey key;
    for (const BkKey* k : std::initializer_list<const BkKey*>{nullptr, &key}) {
        struct Refusing {
            int left = 3;
            int after = 0;
        } sink;
        ASSERT_TRUE(bk_stat(path.c_str(), &st, nullptr));
        int fd = open(path.c_str(), O_RDONLY);
        EXPECT_FALSE(bk_stream_write(k, 2, st, fd, [](void* ctx, const unsigned char*, size_t,
                                                      int) {
            auto* s = static_cast<Refusing*>(ctx);
            if (s->left <= 0) ++s->after;
            return --s->left >= 0 ? 1 : 0;
        }, &sink, &r));
        close(fd);
        EXPECT_EQ(BK_ERR_SEND, r.error);
        EXPECT_EQ(1, sink.after) << (k ? "encrypted" : "clear");
    }
}

// A read that fails after some chunks were read ahead (a pipe that runs dry without ending):
// the stream stops with the source's error and never hands on its closing value.
TEST(BkStream, ReadFailureAfterSomeChunks) {
    BkKey key;
    for (const BkKey* k : std::initializer_list<const BkKey*>{nullptr, &key}) {
        int p[2];
        ASSERT_EQ(0, pipe2(p, O_CLOEXEC));
        ASSERT_GE(fcntl(p[0], F_SETPIPE_SZ, 1 << 20), static_cast<int>(4 * BK_CHUNK));
        const std::string data(3 * BK_CHUNK + 5, 'p');
        ASSERT_EQ(static_cast<ssize_t>(data.size()), write(p[1], data.data(), data.size()));
        ASSERT_EQ(0, fcntl(p[0], F_SETFL, O_NONBLOCK));
        BkStat st;
        st.mode = BK_MODE_FILE;
        st.size = static_cast<int32_t>(data.size() + 100);
        std::vector<Value> values;
        BkWriteResult r;
        EXPECT_FALSE(bk_stream_write(k, 2, st, p[0], collect, &values, &r));
        EXPECT_EQ(BK_ERR_SOURCE, r.error);
        EXPECT_EQ(EAGAIN, r.read_errno);
        for (const Value& v : values) EXPECT_FALSE(v.last);
        EXPECT_LE(joined(values).size(), data.size() + 64) << (k ? "encrypted" : "clear");
        close(p[0]);
        close(p[1]);
    }
}

TEST(BkStream, ReaderFailuresAndUnknownKeys) {
    std::string content;
    // Unknown pairs are skipped wherever they stand.
    std::string s = "\"t_blockt\" 2 \"x_new\" abc \"t_vmaj\" 1 \"t_fend\" 1 data";
    EXPECT_EQ(0, read_stream(s, nullptr, 5, &content));
    EXPECT_EQ("data", content);

    const struct {
        const char* name;
        std::string stream;
        int error;
    } cases[] = {
        {"not a pair", "t_blockt 1 ", BK_ERR_DECRYPT},
        {"no blank after the key", "\"t_blockt\"1 ", BK_ERR_DECRYPT},
        {"unfinished pair", "\"t_blockt\" 1 \"t_vmaj\" 1", BK_ERR_DECRYPT},
        {"number that is none", "\"st_size\" 12a ", BK_ERR_DECRYPT},
        {"key over 1024 bytes", "\"" + std::string(1100, 'k') + "\" 1 ", BK_ERR_DECRYPT},
        {"header over 61440 bytes", std::string(), BK_ERR_DECRYPT},
        {"encrypted without a key", "\"t_blockt\" 9 12345678", BK_ERR_DECRYPT},
    };
    for (const auto& c : cases) {
        std::string stream = c.stream;
        if (stream.empty())
            for (int i = 0; stream.size() <= BK_HEADER_MAX + 100; ++i)
                stream += "\"k" + std::to_string(i) + "\" 1 ";
        EXPECT_EQ(c.error, read_stream(stream, nullptr, 1000, &content)) << c.name;
    }

    // Content without an output file.
    BkStreamReader none(nullptr, nullptr, nullptr);
    std::string flag2 = "\"t_blockt\" 2 \"t_fend\" 1 ";
    EXPECT_FALSE(none.feed(reinterpret_cast<const unsigned char*>(flag2.data()), flag2.size()));
    EXPECT_EQ(BK_ERR_NO_OUTPUT, none.error());

    // A full disk and any other write error of the output.
    for (int err : {ENOSPC, EDQUOT, EIO}) {
        BkStreamReader r(nullptr, [](void* e, const unsigned char*, size_t) {
            errno = *static_cast<int*>(e);
            return 0;
        }, &err);
        std::string st = flag2 + "xyz";
        r.feed(reinterpret_cast<const unsigned char*>(st.data()), st.size());
        EXPECT_FALSE(r.finish());
        EXPECT_EQ(err == EIO ? BK_ERR_WRITE : BK_ERR_DISK_FULL, r.error());
    }
}

namespace {

// A sink that takes limit bytes, then fails with ENOSPC; it counts the calls after it failed.
struct Filling {
    size_t limit;
    size_t taken = 0;
    std::atomic<int> after_failure{0};
    std::atomic<bool> failed{false};
};

int fill(void* ctx, const unsigned char*, size_t len) {
    auto* f = static_cast<Filling*>(ctx);
    if (f->failed) ++f->after_failure;
    if (f->taken + len > f->limit) {
        f->failed = true;
        errno = ENOSPC;
        return 0;
    }
    f->taken += len;
    return 1;
}

}  // namespace

// A large file's content is decrypted on other threads, piece by piece: any size (a last
// partial block, a whole block of padding, content within one piece) and any cut of the values
// reads back the same; a wrong key, a broken final block, a stream cut short and a full disk
// fail as on the caller's thread, and the sink is never called once the reader has returned.
TEST(BkStream, ContentDecryptedOnSeveralThreadsReadsBackTheSame) {
    kt::TempDir dir;
    BkKey key, other;
    two_keys(&key, &other);
    const size_t piece = 256 * 1024;
    const std::string path = dir / "f";
    std::string big;
    for (size_t size : {size_t{200000}, 4 * piece, 4 * piece + 8, 5 * piece + 13}) {
        std::string data(size, '\0');
        for (size_t i = 0; i < size; ++i) data[i] = static_cast<char>((i * 131 + i / 7) & 0xFF);
        kt::write_file(path, data);
        BkStat st;
        ASSERT_TRUE(bk_stat(path.c_str(), &st, nullptr));
        const std::string stream = stream_of(key, st, path);
        ASSERT_FALSE(stream.empty());
        for (int threads : {1, 3}) {
            for (size_t cut : {size_t{1000}, size_t{BK_NODE_VALUE}, piece + 3}) {
                std::string content;
                ASSERT_EQ(0, read_stream(stream, &key, cut, &content, nullptr, threads))
                    << size << " threads " << threads << " cut " << cut;
                EXPECT_TRUE(data == content) << size << " threads " << threads << " cut " << cut;
            }
        }
        big = stream;
    }
    // CBC: the final clear block is its cipher block deciphered, XORed with the block before
    // (8 bytes for Blowfish). Flipping the top bit of that block's last byte flips the top bit of
    // the padding count (1-8), which no padding then has. A byte of the final block itself
    // changed gives a random clear block, whose last byte is a valid count 1 time in 256.
    std::string broken_pad = big;
    broken_pad[broken_pad.size() - 1 - 8] ^= static_cast<char>(0x80);
    const struct {
        const char* name;
        std::string stream;
        const BkKey* key;
    } refused[] = {
        {"another key", big, &other},
        {"the final block's padding broken", broken_pad, &key},
        {"cut within a block", big.substr(0, big.size() - 3), &key},
    };
    for (const auto& c : refused) {
        std::string content;
        EXPECT_EQ(BK_ERR_DECRYPT, read_stream(c.stream, c.key, BK_NODE_VALUE, &content, nullptr, 3))
            << c.name;
    }
    // A full disk after two pieces' worth; and a reader stopped in the middle of the content.
    for (bool stop : {false, true}) {
        Filling f{stop ? size_t{1} << 40 : 2 * piece + 100};
        {
            BkStreamReader r(&key, fill, &f);
            r.decrypt_in_parallel(3);
            bool fed = true;
            const size_t end = stop ? big.size() / 2 : big.size();
            for (size_t at = 0; fed && at < end; at += BK_NODE_VALUE) {
                const std::string v = big.substr(at, std::min<size_t>(BK_NODE_VALUE, end - at));
                fed = r.feed(reinterpret_cast<const unsigned char*>(v.data()), v.size());
            }
            if (stop) {
                EXPECT_TRUE(fed);
                r.stop();
            } else {
                EXPECT_FALSE(fed && r.finish());
                EXPECT_EQ(BK_ERR_DISK_FULL, r.error());
            }
            const size_t taken = f.taken;
            const int calls = f.after_failure;
            std::this_thread::yield();
            EXPECT_EQ(taken, f.taken);
            EXPECT_EQ(calls, f.after_failure.load());
        }
        EXPECT_EQ(0, f.after_failure.load());
        EXPECT_GT(f.taken, 0u);
    }
}
