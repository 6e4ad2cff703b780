// The file layer on real files: path text, stat and the POSIX emulations, directories and
// their totals, copies, volumes and permissions.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "testsupport.h"
#include "yb_file.h"
#include "yb_list.h"
#include "yb_mem.h"
#include "yb_process.h"
#include "yb_xerror.h"
#include "ybp_registry.h"
#include "ybp_volume.h"

namespace {

// The value is 3221225472, above the 2147483647 a signed 32-bit number can hold, so a size cut to
// 32 bits on its way shows up as a wrong result. The shift is done on an int64_t because 3 << 30
// overflows int.
constexpr int64_t kThreeGiB = int64_t{3} << 30;

// Runs a text helper on a copy of input and returns the result.
std::string in_place(void (*fn)(char*), const std::string& input) {
    // The helpers edit their text in place, so they need a writable copy with its own terminator;
    // a string literal must not be written to. The returned string is built from the text up to
    // the first null, before the buffer goes.
    std::vector<char> buf(input.begin(), input.end());
    buf.push_back('\0');
    fn(buf.data());
    return buf.data();
}

// Extends an empty file with ftruncate alone, so a 3 GiB file reports its full size while taking
// hardly any disk space on file systems that support holes. The function has to return void,
// because a failing ASSERT leaves by a plain return; it ends this helper only, and the calling
// test goes on.
void make_sparse(const std::string& path, int64_t size) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, size), 0);
    close(fd);
}

// Uses lstat, so for a link the bits are the link's own and not its target's. The mask drops the
// file type but keeps the set-id and sticky bits next to the nine permission bits. EXPECT is used
// because ASSERT cannot stand in a function that returns a value.
mode_t mode_of(const std::string& path) {
    struct stat st;
    EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

// An unopenable folder gives an empty vector, while even an empty real folder gives "." and "..",
// so callers can tell the two apart. Each name is copied before the next read.
std::vector<std::string> listing_names(const std::string& dir) {
    std::vector<std::string> names;
    sfdesc* d = yb_opendir(dir.c_str());
    if (!d) return names;
    for (char* n; (n = yb_readdir(d));) names.emplace_back(n);
    // Reading on after the end must keep giving null and not start over.
    EXPECT_EQ(yb_readdir(d), nullptr);
    yb_closedir(d);
    return names;
}

}  // namespace

// ---- Path text ------------------------------------------------------------------------------

TEST(FilePathText, SeparatorRunsCollapse) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"/a//b/", "/a/b/"},  // a trailing separator stays as one
        {"////", "/"},
        {"/usr/x", "/usr/x"},
        {"a///b", "a/b"},
        {"//a", "/a"},
        {"a\\\\b", "a\\\\b"},  // '\' is a file-name character here
        {"", ""},
    };
    // Both helpers are held to the same table: on this platform they do the same thing, and
    // neither turns '/' into '\' or back.
    for (auto& c : cases) {
        EXPECT_EQ(in_place(todosdir, c.in), c.out) << c.in;
        EXPECT_EQ(in_place(tounixdir, c.in), c.out) << c.in;
    }
    // There is no result to compare here; the calls pass if they return without touching the null
    // pointer.
    todosdir(nullptr);
    tounixdir(nullptr);
}

TEST(FilePathText, TodosprintFitsAnyLength) {
    char* s = todosprint("/a//b///c");
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s, "/a/b/c");
    yb_free(s);
    // 5000 characters is more than Linux's PATH_MAX of 4096, so a result built in a fixed
    // path-sized buffer would be cut or overrun. The length has to come from the input.
    std::string long_path(5000, 'x');
    long_path[0] = '/';
    s = todosprint(long_path.c_str());
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(std::string(s), long_path);
    yb_free(s);
    // Null in gives null out, so a caller has to check the result before using it as text.
    EXPECT_EQ(todosprint(nullptr), nullptr);
}

// The two halves do not agree on every path. Text without '/' still has a directory, which is its
// first character ("xyz" gives "x", "a\b" gives "a"), but it has no name. A trailing separator
// gives an empty name and still counts as success, and "/" is its own directory and its own name.
TEST(FilePathText, DirectoryAndName) {
    struct Case {
        const char* path;
        int dir_ok;
        const char* dir;
        int name_ok;
        const char* name;
    } cases[] = {
        {"/", 1, "", 1, "/"},        {"/x", 1, "/", 1, "x"}, {"/a/b", 1, "/a", 1, "b"},
        {"/a/b/", 1, "/a/b", 1, ""}, {"xyz", 1, "x", 0, ""}, {"a/b", 1, "a", 1, "b"},
        {"a\\b", 1, "a", 0, ""},     {"", 0, "", 0, ""},
    };
    for (auto& c : cases) {
        char out[64] = "untouched";
        EXPECT_EQ(yb_file_get_directory(c.path, out), c.dir_ok) << c.path;
        // The buffer is compared only after a success; what it holds after a refusal is left open
        // here.
        if (c.dir_ok) {
            EXPECT_STREQ(out, c.dir) << c.path;
        }
        // Filled again so that a name call that reports success without writing cannot pass on the
        // text the directory call left.
        strcpy(out, "untouched");
        EXPECT_EQ(yb_file_get_name(c.path, out), c.name_ok) << c.path;
        if (c.name_ok) {
            EXPECT_STREQ(out, c.name) << c.path;
        }
    }
    char out[8];
    EXPECT_EQ(yb_file_get_directory(nullptr, out), 0);
    EXPECT_EQ(yb_file_get_name(nullptr, out), 0);
}

TEST(FilePathText, Fullname) {
    struct Case {
        const char* dir;
        const char* name;
        const char* out;
    } cases[] = {
        {"/", "/home", "/home"}, {"/", "x", "/x"},    {"/a", "", "/a"},
        {"", "x", "x"},          {"/a", "b", "/a/b"}, {"/a/", "b", "/a//b"},
    };
    // The join puts one '/' between the parts without looking at a trailing one, hence "/a/" and
    // "b" give "/a//b". The exceptions are the root, where the name "/home" is already a full path
    // and is taken as it is, and an empty part, where the other part stands alone.
    for (auto& c : cases) {
        char buf[64];
        ASSERT_EQ(yb_file_get_fullname(c.dir, c.name, buf, sizeof buf), 1) << c.dir << c.name;
        EXPECT_STREQ(buf, c.out);
    }
    char buf[16];
    // length(directory) + length(name) + 1 must be smaller than the buffer.
    EXPECT_EQ(yb_file_get_fullname("/ab", "cd", buf, 6), 0);
    // 3 + 2 + 1 is 6, so a size of 6 is refused and 7 is the smallest that works: six characters
    // of "/ab/cd" and the terminator.
    EXPECT_EQ(yb_file_get_fullname("/ab", "cd", buf, 7), 1);
    EXPECT_STREQ(buf, "/ab/cd");
    EXPECT_EQ(yb_file_get_fullname(nullptr, "x", buf, sizeof buf), 0);
    EXPECT_EQ(yb_file_get_fullname("/a", nullptr, buf, sizeof buf), 0);
    EXPECT_EQ(yb_file_get_fullname("/a", "x", nullptr, 16), 0);
}

TEST(FilePathText, ExtensionAndPluginType) {
    // The extension is what follows the last dot, in lower case. The search does not stop at a
    // separator, so "/a.b/c" gives "b/c". The size counts the terminator: "abcd" is refused with 4
    // and fits with 5. A dot with nothing after it counts as no extension.
    struct Ext {
        const char* path;
        size_t size;
        int ok;
        const char* ext;
    } exts[] = {
        {"photo.JPG", 16, 1, "jpg"}, {"name.", 16, 0, ""}, {"/a.b/c", 16, 1, "b/c"},
        {"abc", 16, 0, ""},          {"x.abcd", 4, 0, ""}, {"x.abcd", 5, 1, "abcd"},
    };
    for (auto& c : exts) {
        char buf[16];
        // With no null anywhere in the buffer beforehand, an empty string after a failure can only
        // come from the call itself.
        memset(buf, 'z', sizeof buf);
        EXPECT_EQ(yb_file_get_ext(c.path, buf, c.size), c.ok) << c.path;
        EXPECT_STREQ(buf, c.ext) << c.path;  // cleared even on failure
    }
    char buf[8];
    EXPECT_EQ(yb_file_get_ext(nullptr, buf, sizeof buf), 0);

    // A prefix of 76 characters, far longer than the known ones, has to end as unknown; a parser
    // that copies the prefix into a small buffer first would be caught here.
    std::string long_prefix(76, 'A');
    struct Plugin {
        std::string path;
        int type;
    } plugins[] = {
        {"PICASA:album", YB_PLUGIN_PICASA},   {"FILE:x", YB_PLUGIN_FILE}, {"/x", YB_PLUGIN_FILE},
        {"picasa:album", YB_PLUGIN_NONE},     {"abc", YB_PLUGIN_NONE},    {"FILE", YB_PLUGIN_FILE},
        {long_prefix + ":x", YB_PLUGIN_NONE},
    };
    // The prefix is matched with its case, so "picasa" is unknown while "PICASA" is not. A leading
    // '/' counts as a file without any prefix, and so does "FILE" with no colon after it.
    for (auto& c : plugins) EXPECT_EQ(yb_file_get_plugintype(c.path.c_str()), c.type) << c.path;
    EXPECT_EQ(yb_file_get_plugintype(nullptr), YB_PLUGIN_NONE);
}

// ---- stat and the POSIX emulations ----------------------------------------------------------

TEST(FileStat, TypesSizesAndTheVirtualRoot) {
    kt::TempDir dir;
    kt::write_file(dir / "f", "hello");
    ASSERT_EQ(mkdir((dir / "d").c_str(), 0755), 0);
    ASSERT_EQ(symlink("f", (dir / "l").c_str()), 0);
    make_sparse(dir / "big", kThreeGiB);

    struct Case {
        std::string path;
        mode_t mode;
        int64_t size;  // -1: not checked
    } cases[] = {
        {dir / "f", YB_S_IFREG, 5},
        {dir / "d", YB_S_IFDIR, -1},
        {dir / "l", YB_S_IFLNK, -1},  // the link itself, not its target
        {dir / "big", YB_S_IFREG, kThreeGiB},
    };
    for (auto& c : cases) {
        // The third argument of NTstat is the flag that the path is UTF-8; the next test covers
        // both of its values.
        struct stat st {};
        ASSERT_EQ(NTstat(c.path.c_str(), &st, 1), 0) << c.path;
        EXPECT_EQ(st.st_mode, c.mode) << c.path;  // type only, no permission bits
        // Sizes of folders and links depend on the file system or the link's text, so those rows
        // carry -1 and only their type is compared.
        if (c.size >= 0) {
            EXPECT_EQ(static_cast<int64_t>(st.st_size), c.size) << c.path;
        }
    }

    struct stat st;
    // Fills the record with a non-zero pattern, so that a field the call forgets to set does not
    // pass as zero by luck. The owner check below relies on it.
    memset(&st, 0x5a, sizeof st);
    // The root's modification time is the moment of the call, so it is held between one clock
    // reading taken before and one taken after.
    time_t before = time(nullptr);
    ASSERT_EQ(NTstat("/", &st, 1), 0);
    EXPECT_EQ(st.st_mode, YB_S_IFDIR);
    EXPECT_EQ(st.st_size, 0);
    EXPECT_EQ(st.st_uid, 0u);  // the whole record was zeroed
    EXPECT_GE(st.st_mtime, before);
    EXPECT_LE(st.st_mtime, time(nullptr));

    EXPECT_EQ(NTstat((dir / "missing").c_str(), &st, 1), -1);
    EXPECT_EQ(NTstat(nullptr, &st, 1), -1);
    EXPECT_EQ(yb_stat((dir / "f").c_str(), &st), 0);
}

TEST(FileStat, Utf8FlagChecksThePath) {
    kt::TempDir dir;
    // In UTF-8 the byte 0xE9 announces a sequence of three bytes, and here the name ends right
    // after it. The valid spelling of the same letter is the pair C3 A9 used below.
    std::string bad = dir / "caf\xe9";  // Latin-1, not UTF-8
    kt::write_file(bad, "x");
    std::string good = dir / "caf\xc3\xa9";
    kt::write_file(good, "x");
    struct stat st {};
    EXPECT_EQ(NTstat(good.c_str(), &st, 1), 0);
    EXPECT_EQ(NTstat(bad.c_str(), &st, 1), -1);
    EXPECT_EQ(errno, EILSEQ);
    // The same path that was refused with EILSEQ is found with the flag off, so the refusal comes
    // from the text check and not from a missing file.
    EXPECT_EQ(NTstat(bad.c_str(), &st, 0), 0);  // narrow text goes through as it is
    // A single name of 2100 bytes, well over the 255 that common Linux file systems allow. The
    // caller has to see ENAMETOOLONG, and not "no such file" for some shortened path.
    std::string too_long = dir.path() + "/" + std::string(2100, 'a');
    EXPECT_EQ(NTstat(too_long.c_str(), &st, 1), -1);
    EXPECT_EQ(errno, ENAMETOOLONG);
}

TEST(FileStat, UtimeSetsAccessAndModificationOnly) {
    kt::TempDir dir;
    std::string f = dir / "f";
    kt::write_file(f, "x");
    struct stat before {};
    ASSERT_EQ(NTstat(f.c_str(), &before, 1), 0);
    // The access time comes first and the modification time second; the two values differ so that
    // a swap would show.
    struct utimbuf t {
        1000000000, 1100000000
    };
    ASSERT_EQ(NTutime(f.c_str(), &t), 0);
    struct stat after {};
    ASSERT_EQ(NTstat(f.c_str(), &after, 1), 0);
    EXPECT_EQ(after.st_atime, 1000000000);
    EXPECT_EQ(after.st_mtime, 1100000000);
    // st_ctime is the creation time: the birth time where the file system has one (unchanged
    // by NTutime), else the modification time.
    struct statx sx {};
    // statx can succeed without supplying a birth time, so the mask bit has to be checked as well
    // as the return value, and a zero time is not taken for a real one. Which of the two rules the
    // next check applies depends on the file system the temporary folder lies on.
    bool birth = statx(AT_FDCWD, f.c_str(), 0, STATX_BTIME, &sx) == 0 &&
                 (sx.stx_mask & STATX_BTIME) && sx.stx_btime.tv_sec != 0;
    EXPECT_EQ(after.st_ctime, birth ? before.st_ctime : after.st_mtime);

    ASSERT_EQ(mkdir((dir / "d").c_str(), 0755), 0);
    EXPECT_EQ(NTutime((dir / "d").c_str(), &t), 0);  // folders too
    EXPECT_EQ(NTutime((dir / "missing").c_str(), &t), -1);
}

TEST(FileUnlink, FilesFoldersLinksAndMissing) {
    kt::TempDir dir;
    std::string ro = dir / "readonly";
    kt::write_file(ro, "x");
    // Under POSIX, removing a name needs write permission on the folder and not on the file, so a
    // read-only file has to go without a chmod first.
    chmod(ro.c_str(), 0444);
    EXPECT_EQ(NTunlink(ro.c_str(), 1), 0);
    EXPECT_FALSE(kt::file_exists(ro));
    // A name that is already gone counts as success, so callers need not check for it before
    // removing.
    EXPECT_EQ(NTunlink(ro.c_str(), 1), 0);  // twice is harmless

    kt::write_file(dir / "target", "keep");
    ASSERT_EQ(symlink("target", (dir / "link").c_str()), 0);
    // Removing the link must leave its target; a version that resolved the path first would delete
    // "target" instead.
    EXPECT_EQ(NTunlink((dir / "link").c_str(), 1), 0);
    EXPECT_EQ(kt::read_file(dir / "target"), "keep");

    ASSERT_EQ(mkdir((dir / "full").c_str(), 0755), 0);
    kt::write_file(dir / "full/x", "x");
    // NTunlink also removes folders, but only empty ones: the folder goes on the second attempt,
    // after its one file is removed, and until then the error is ENOTEMPTY.
    EXPECT_EQ(NTunlink((dir / "full").c_str(), 1), -1);
    EXPECT_EQ(errno, ENOTEMPTY);
    EXPECT_EQ(NTunlink((dir / "full/x").c_str(), 1), 0);
    EXPECT_EQ(NTunlink((dir / "full").c_str(), 1), 0);
    EXPECT_FALSE(kt::file_exists(dir / "full"));
}

// NTlink makes neither a hard nor a symbolic link. It creates an ordinary file whose content is
// the source's path, so reading "lnk" gives the path and not "data". An existing destination is
// refused and keeps its content, and a missing source leaves no destination behind.
TEST(FileUnlink, LinkStandInWritesTheSourceText) {
    kt::TempDir dir;
    std::string src = dir / "src";
    kt::write_file(src, "data");
    EXPECT_EQ(NTlink(src.c_str(), (dir / "lnk").c_str()), 0);
    EXPECT_EQ(kt::read_file(dir / "lnk"), src);
    EXPECT_EQ(NTlink(src.c_str(), (dir / "lnk").c_str()), -1);  // destination exists
    EXPECT_EQ(kt::read_file(dir / "lnk"), src);
    EXPECT_EQ(NTlink((dir / "none").c_str(), (dir / "lnk2").c_str()), -1);
    EXPECT_FALSE(kt::file_exists(dir / "lnk2"));
    EXPECT_EQ(NTchown(src.c_str(), 0, 0), 0);
}

TEST(FileMkdir, MkdirAndCreatePath) {
    kt::TempDir dir;
    std::string d = dir / "one";
    EXPECT_EQ(yb_mkdir(d.c_str(), 0700), 0);
    // Only the group and other bits are compared. With 0700 they are zero under every umask,
    // because a umask can only take bits away.
    EXPECT_EQ(mode_of(d) & 0077, 0u);         // the caller's mode applies
    EXPECT_EQ(yb_mkdir(d.c_str(), 0700), 0);  // already there
    kt::write_file(dir / "file", "x");
    EXPECT_EQ(yb_mkdir((dir / "file").c_str(), 0700), -1);  // a file is in the way

    // The doubled separator must not make an empty component fail, and the three levels a, b and c
    // all have to be created in one call.
    std::string deep = dir.path() + "/a//b/c";
    EXPECT_EQ(yb_create_path(deep.c_str(), 0700), 1);
    EXPECT_TRUE(yb_file_is_dir((dir / "a").c_str()));
    EXPECT_TRUE(yb_file_is_dir((dir / "a/b").c_str()));
    EXPECT_TRUE(yb_file_is_dir((dir / "a/b/c").c_str()));
    EXPECT_EQ(mode_of(dir / "a/b/c") & 0077, 0u);
    EXPECT_EQ(yb_create_path(deep.c_str(), 0700), 1);  // second call: at once
    EXPECT_EQ(yb_create_path((dir / "a/b/c/").c_str(), 0755), 1);

    EXPECT_EQ(yb_create_path((dir / "file").c_str(), 0755), 0);      // exists, not a folder
    // The component in the way is in the middle of the path this time. The call has to fail there,
    // although what blocks it does exist.
    EXPECT_EQ(yb_create_path((dir / "file/sub").c_str(), 0755), 0);  // through a file
    EXPECT_EQ(yb_create_path(nullptr, 0755), 0);
    EXPECT_EQ(yb_create_path("", 0755), 0);
}

TEST(FileOpen, DispositionsOfNtFopen) {
    kt::TempDir dir;
    std::string f = dir / "f";
    // These two refusals have to come first, while the file does not exist. Further down the same
    // flags value 0 means two things: with read access it opens only what is there, with write
    // access it creates the file or empties it.
    EXPECT_EQ(nt_fopen(f.c_str(), YB_GENERIC_READ, YB_FILE_SHARE_READ, 0), -1);  // no create
    EXPECT_EQ(nt_fopen(f.c_str(), YB_GENERIC_WRITE, 0, YB_NTF_OPEN_EXISTING), -1);

    int fd = nt_fopen(f.c_str(), YB_GENERIC_WRITE, 0, 0);  // create always
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "abcdef", 6), 6);
    close(fd);
    fd = nt_fopen(f.c_str(), YB_GENERIC_WRITE, YB_FILE_SHARE_WRITE, YB_NTF_OPEN_ALWAYS);
    ASSERT_GE(fd, 0);  // opens, keeps the content
    close(fd);
    EXPECT_EQ(kt::read_file(f), "abcdef");
    fd = nt_fopen(f.c_str(), YB_GENERIC_WRITE, 0, 0);  // truncates
    ASSERT_GE(fd, 0);
    close(fd);
    EXPECT_EQ(kt::read_file(f), "");
    fd = nt_fopen(f.c_str(), YB_GENERIC_READ, 0, 0);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(fcntl(fd, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);  // not inherited by children
    close(fd);
}

// A FIFO, folder, socket or device where a file is expected gives an error at once (the alarm
// ends the test program should an open wait), and a link only when links are refused.
TEST(FileOpen, OnlyRegularFilesAndLinksOnlyWhenAllowed) {
    kt::TempDir dir;
    const std::string fifo = dir / "fifo", folder = dir / "folder", sock = dir / "sock",
                      file = dir / "file", link = dir / "link";
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
    ASSERT_EQ(0, mkdir(folder.c_str(), 0700));
    kt::write_file(file, "content");
    ASSERT_EQ(0, symlink(file.c_str(), link.c_str()));
    // Binding is enough to make the socket's entry in the file system; nothing has to listen on
    // it. The path must fit in sun_path together with its terminator, which is why the length is
    // compared with less-than.
    int s = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    ASSERT_LT(sock.size(), sizeof a.sun_path);
    memcpy(a.sun_path, sock.c_str(), sock.size() + 1);
    ASSERT_EQ(0, bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a));

    // An open that waits on a FIFO would hang the whole run. SIGALRM's default action ends the
    // process after 20 seconds, which turns a hang into a visible failure.
    alarm(20);
    struct Case {
        std::string path;
        unsigned access, flags;
        int err;
    } cases[] = {
        {fifo, YB_GENERIC_READ, 0, EINVAL},
        {fifo, YB_GENERIC_WRITE, YB_NTF_OPEN_ALWAYS, ENXIO},  // no reader: never waits for one
        {folder, YB_GENERIC_READ, 0, EISDIR},
        {sock, YB_GENERIC_READ, 0, ENXIO},
        {"/dev/null", YB_GENERIC_READ, 0, EINVAL},
        {link, YB_GENERIC_READ, YB_NTF_NOFOLLOW, ELOOP},
        {link, YB_GENERIC_WRITE, YB_NTF_OPEN_ALWAYS | YB_NTF_NOFOLLOW, ELOOP},
    };
    // The codes show where each refusal arises. On Linux a non-blocking open of a FIFO for reading
    // succeeds at once, so EINVAL has to come from a check of the type afterwards. ENXIO is what
    // the kernel itself gives for writing to a FIFO without a reader and for opening a socket.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path + " " + std::to_string(c.access) + " " + std::to_string(c.flags));
        // Cleared first, so that a code left by the previous row cannot match by accident.
        errno = 0;
        EXPECT_EQ(-1, nt_fopen(c.path.c_str(), c.access, 0, c.flags));
        EXPECT_EQ(c.err, errno);
    }
    // A FIFO with a reader waiting is still refused for writing.
    int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    // With a reader present the kernel no longer answers ENXIO and the open for writing can
    // succeed, so the expected code changes to EINVAL. The reader itself is opened non-blocking,
    // or it would wait here for a writer.
    ASSERT_GE(reader, 0);
    errno = 0;
    EXPECT_EQ(-1, nt_fopen(fifo.c_str(), YB_GENERIC_WRITE, 0, YB_NTF_OPEN_ALWAYS));
    EXPECT_EQ(EINVAL, errno);
    close(reader);

    // Without the flag a link to a regular file is followed; the descriptor blocks as usual.
    int fd = nt_fopen(link.c_str(), YB_GENERIC_READ, 0, 0);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(0, fcntl(fd, F_GETFL) & O_NONBLOCK);
    close(fd);

    // Readers built on it: a record list, a copy, the registry and a pid file.
    PLIST l = yb_list_newlist();
    EXPECT_EQ(0, yb_list_read(fifo.c_str(), l));
    // The same list file is refused through a link only because the flag is passed on; the target
    // is a regular file.
    EXPECT_EQ(0, yb_list_read(link.c_str(), l, YB_NTF_NOFOLLOW));
    yb_list_del(l);
    int code = 0;
    EXPECT_EQ(0, yb_file_copy_file(fifo.c_str(), (dir / "copy").c_str(), &code));
    EXPECT_EQ(YB_CODE_CANT_OPEN_FILE, code);
    // Points the registry at the FIFO through its environment variable. The variable belongs to
    // the whole process, so it is taken away again below, before later tests can read it.
    setenv("KELNO_REGISTRY", fifo.c_str(), 1);
    char buf[64];
    EXPECT_EQ(0, ybp_registry_readable());
    EXPECT_EQ(0, ybp_registry_get("k", "n", buf, sizeof buf));
    unsetenv("KELNO_REGISTRY");
    // The process and lock functions are given the name without its ending, while the FIFOs stand
    // at "prog.pid" and "lock.lck". Each of them reports failure with 0.
    ASSERT_EQ(0, mkfifo((dir / "prog.pid").c_str(), 0600));
    EXPECT_EQ(0, yb_locked_process((dir / "prog").c_str()));
    EXPECT_EQ(0, yb_locking_process((dir / "prog").c_str(), 42));
    ASSERT_EQ(0, mkfifo((dir / "lock.lck").c_str(), 0600));
    int h = 0;
    EXPECT_EQ(0, yb_lock_file((dir / "lock").c_str(), 1, &h));
    // Cancels the pending alarm, which would otherwise end the program in the middle of some later
    // test.
    alarm(0);
    close(s);
}

// ---- Queries --------------------------------------------------------------------------------

TEST(FileQuery, ExistFileDirParentMarker) {
    kt::TempDir dir;
    kt::write_file(dir / "f", "x");
    struct Case {
        std::string path;
        int exist, is_file, is_dir, parent;
    } cases[] = {
        {dir / "f", 1, 1, 0, 1},         {dir.path(), 1, 0, 1, 1}, {dir / "missing", 0, 0, 0, 1},
        {dir / "missing/x", 0, 0, 0, 0}, {"/", 1, 0, 1, 0},        {"", 0, 0, 0, 0},
    };
    // The parent column asks only about the folder above: "missing" has one, "missing/x" has none.
    // The root exists and is a folder but counts as having no parent, and an empty path is no to
    // everything.
    for (auto& c : cases) {
        EXPECT_EQ(yb_file_exist(c.path.c_str()), c.exist) << c.path;
        EXPECT_EQ(yb_file_is_file(c.path.c_str()), c.is_file) << c.path;
        EXPECT_EQ(yb_file_is_dir(c.path.c_str()), c.is_dir) << c.path;
        EXPECT_EQ(yb_file_parent_exist(c.path.c_str()), c.parent) << c.path;
    }
    EXPECT_EQ(yb_file_exist(nullptr), 0);
    EXPECT_EQ(yb_file_is_file(nullptr), 0);
    EXPECT_EQ(yb_file_is_dir(nullptr), 0);

    EXPECT_EQ(is_backup_dir(dir.path().c_str()), 1);
    // The mere presence of a KELNO.NO entry turns the answer from 1 to 0; the file is empty, so
    // its content plays no part.
    kt::write_file(dir / "KELNO.NO", "");
    EXPECT_EQ(is_backup_dir(dir.path().c_str()), 0);
}

TEST(FileQuery, TouchAndModificationTime) {
    kt::TempDir dir;
    std::string f = dir / "marker";
    // Zero stands for a file that does not exist.
    EXPECT_EQ(yb_file_getmtime(f.c_str()), 0);
    time_t before = time(nullptr);
    EXPECT_EQ(yb_file_touch(f.c_str()), 1);
    EXPECT_TRUE(kt::file_exists(f));

    // The later of creation and modification, in local-time seconds.
    struct utimbuf t {
        // Set 5000 seconds ahead so that the modification time is certainly later than the
        // creation time, whichever of the two the file system can give.
        before + 5000, before + 5000
    };
    ASSERT_EQ(NTutime(f.c_str(), &t), 0);
    time_t future = before + 5000;
    struct tm local;
    localtime_r(&future, &local);
    // The offset is taken for the future moment and not for now, since a change of summer time may
    // lie between them. One hour east of UTC, for example, the result is the time plus 3600.
    EXPECT_EQ(yb_file_getmtime(f.c_str()), future + local.tm_gmtoff);

    kt::write_file(f, "content kept");
    EXPECT_EQ(yb_file_touch(f.c_str()), 1);
    EXPECT_EQ(kt::read_file(f), "content kept");
    struct stat st {};
    ASSERT_EQ(NTstat(f.c_str(), &st, 1), 0);
    EXPECT_GE(st.st_mtime, before);
    EXPECT_LE(st.st_mtime, time(nullptr));
    // Touching creates the file but not the folders above it.
    EXPECT_EQ(yb_file_touch((dir / "no/such").c_str()), 0);
}

// ---- Directories ----------------------------------------------------------------------------

TEST(FileDir, ListingHoldsEveryNameWithDots) {
    kt::TempDir dir;
    kt::write_file(dir / "a", "");
    kt::write_file(dir / "caf\xc3\xa9", "");
    ASSERT_EQ(mkdir((dir / "sub").c_str(), 0755), 0);
    // The byte 0xFF occurs nowhere in valid UTF-8, so this name cannot be converted. The listing
    // must skip it and carry on, not stop there.
    kt::write_file(dir / "bad\xff", "");  // not UTF-8: left out, the rest stays listed
    auto names = listing_names(dir.path());
    // A multiset ignores the order, which a file system does not promise, but still notices a name
    // that is listed twice.
    std::multiset<std::string> got(names.begin(), names.end());
    EXPECT_EQ(got, (std::multiset<std::string>{".", "..", "a", "caf\xc3\xa9", "sub"}));

    EXPECT_EQ(yb_opendir((dir / "missing").c_str()), nullptr);
    EXPECT_EQ(yb_opendir(""), nullptr);
    EXPECT_EQ(yb_opendir(nullptr), nullptr);
    EXPECT_EQ(yb_readdir(nullptr), nullptr);
    yb_closedir(nullptr);
}

TEST(FileDir, VirtualRootListsTheVolumes) {
    // Opening "/" lists the mounted volumes and not the entries of the root folder. The names are
    // therefore full paths, there is no "." or "..", and "/" is itself one of them.
    auto names = listing_names("/");
    ASSERT_FALSE(names.empty());
    EXPECT_NE(std::find(names.begin(), names.end(), "/"), names.end());
    for (auto& n : names) {
        EXPECT_EQ(n[0], '/') << n;
        EXPECT_NE(n, "/proc");
        EXPECT_NE(n, "/sys");
        EXPECT_EQ(yb_file_is_dir(n.c_str()), 1) << n;
    }
    yb_list* volumes = yb_file_list_volume();
    ASSERT_NE(volumes, nullptr);
    std::vector<std::string> from_list;
    for (PELEM e = volumes->phead; e; e = e->pnext) {
        const char* name = yb_list_getprop(e, "NAME");
        ASSERT_NE(name, nullptr);
        // Copied into a string because the text belongs to the list, which is deleted before the
        // comparison.
        from_list.emplace_back(name);
    }
    yb_list_del(volumes);
    // Compared as vectors, so both ways of listing volumes have to agree on the order as well as
    // on the names.
    EXPECT_EQ(from_list, names);
}

TEST(FileDir, RemoveDirKeepsFoldersAndCountsTopFiles) {
    kt::TempDir dir;
    std::string root = dir / "root";
    ASSERT_EQ(mkdir(root.c_str(), 0755), 0);
    EXPECT_EQ(yb_file_remove_dir(root.c_str()), 1);  // empty

    kt::write_file(root + "/f1", "1");
    kt::write_file(root + "/f2", "2");
    ASSERT_EQ(mkdir((root + "/sub").c_str(), 0755), 0);
    // Three files deeper down, so that a count which included them would give a clearly different
    // number in the check below.
    for (auto n : {"s1", "s2", "s3"}) kt::write_file(root + "/sub/" + n, "s");
    // A link to a folder outside: its files are not ours to remove.
    ASSERT_EQ(mkdir((dir / "outside").c_str(), 0755), 0);
    kt::write_file(dir / "outside/keep", "k");
    ASSERT_EQ(symlink((dir / "outside").c_str(), (root + "/out").c_str()), 0);

    // The result is 1 plus the number of files removed at the top level: f1 and f2 make 1 + 2 = 3.
    // The three files in "sub" are removed but not counted, and the link "out" is neither removed
    // nor followed. An empty folder therefore gives 1, which keeps 0 free for failure.
    EXPECT_EQ(yb_file_remove_dir(root.c_str()), 3);
    auto left = listing_names(root);
    EXPECT_EQ(std::multiset<std::string>(left.begin(), left.end()),
              (std::multiset<std::string>{".", "..", "sub", "out"}));
    EXPECT_FALSE(kt::file_exists(root + "/f1"));
    EXPECT_FALSE(kt::file_exists(root + "/sub/s3"));
    EXPECT_TRUE(yb_file_is_dir((root + "/sub").c_str()));
    EXPECT_TRUE(kt::file_exists(dir / "outside/keep"));

    EXPECT_EQ(yb_file_remove_dir((dir / "missing").c_str()), 0);
    EXPECT_EQ(yb_file_remove_dir("/"), 0);  // never every volume's files
    EXPECT_EQ(yb_file_remove_dir(nullptr), 0);
}

TEST(FileDir, RemoveFileStaysAtTopLevel) {
    kt::TempDir dir;
    kt::write_file(dir / "f1", "1");
    kt::write_file(dir / "f2", "2");
    ASSERT_EQ(mkdir((dir / "sub").c_str(), 0755), 0);
    kt::write_file(dir / "sub/s", "s");
    // Here the result is the plain number of files removed, 2 for f1 and f2, without the extra 1
    // that yb_file_remove_dir adds. Nothing below the top level is touched.
    EXPECT_EQ(yb_file_remove_file(dir.path().c_str()), 2);
    EXPECT_FALSE(kt::file_exists(dir / "f1"));
    EXPECT_TRUE(kt::file_exists(dir / "sub/s"));
    EXPECT_EQ(yb_file_remove_file((dir / "missing").c_str()), 0);
    EXPECT_EQ(yb_file_remove_file("/"), 0);
}

TEST(FileDir, DirectorySizeIs64BitAndSafeFromLinkLoops) {
    kt::TempDir dir;
    kt::write_file(dir / "a", std::string(10, 'a'));
    kt::write_file(dir / "b", std::string(20, 'b'));
    make_sparse(dir / "big", kThreeGiB);
    ASSERT_EQ(mkdir((dir / "sub").c_str(), 0755), 0);
    kt::write_file(dir / "sub/c", std::string(30, 'c'));
    // Points from "sub" back to the folder being measured. Following it would count everything
    // again at each round.
    ASSERT_EQ(symlink("..", (dir / "sub/loop").c_str()), 0);

    int ok = -1;
    // At the top level the files add up to 10 + 20 bytes and 3 GiB; the recursive call below adds
    // the 30 bytes of "sub/c" and ends at 60. The link's own length of two bytes is not part of
    // the sum, or the total would end in 62.
    EXPECT_EQ(yb_file_get_directory_size(dir.path().c_str(), 0, &ok), uint64_t(kThreeGiB) + 30);
    EXPECT_EQ(ok, 1);
    ok = -1;
    EXPECT_EQ(yb_file_get_directory_size(dir.path().c_str(), 1, &ok), uint64_t(kThreeGiB) + 60);
    EXPECT_EQ(ok, 1);

    // The flag starts at -1 before each call, so both 0 and 1 show that the call has set it. It is
    // also the only way to tell a missing folder from an empty one, as both have size 0.
    ok = -1;
    EXPECT_EQ(yb_file_get_directory_size((dir / "missing").c_str(), 1, &ok), 0u);
    EXPECT_EQ(ok, 0);
    ok = -1;
    EXPECT_EQ(yb_file_get_directory_size("/", 0, &ok), 0u);  // volumes only, no files
    EXPECT_EQ(ok, 1);
    ok = 7;
    EXPECT_EQ(yb_file_get_directory_size(nullptr, 1, &ok), 0u);
    EXPECT_EQ(ok, 7);  // untouched
}

TEST(FileDir, UnlistableSubfolderClearsOkFlag) {
    kt::TempDir dir;
    ASSERT_EQ(mkdir((dir / "closed").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((dir / "open").c_str(), 0755), 0);
    kt::write_file(dir / "open/x", "12345");
    chmod((dir / "open/x").c_str(), 0644);
    // Mode 0 does not stop root from listing a folder, so the measurement has to run without
    // root's rights for the failure to happen at all.
    chmod((dir / "closed").c_str(), 0);
    std::string got = kt::run_unprivileged(dir.path(), [&] {
        int ok = -1;
        uint64_t size = yb_file_get_directory_size(dir.path().c_str(), 1, &ok);
        return std::to_string(size) + " ok=" + std::to_string(ok);
    });
    // A failure deep down survives the folders listed after it.
    EXPECT_EQ(got, "5 ok=0");
    // Gives the permissions back, so that a cleanup run by an ordinary user can list the folder
    // again.
    chmod((dir / "closed").c_str(), 0755);
}

// ---- Copies ---------------------------------------------------------------------------------

TEST(FileCopy, ContentModeAndChunkBoundaries) {
    kt::TempDir dir;
    // The lengths cover no data at all, exactly 66560 bytes, one byte more, and 200000, which is
    // three times 66560 plus 320. A copy loop that goes wrong on an empty, full or one-byte last
    // piece is caught by one of them.
    for (size_t size : {size_t{0}, size_t{66560}, size_t{66561}, size_t{200000}}) {
        std::string content(size, '\0');
        // i * 7 alone repeats every 256 bytes, and 66560 is 260 times 256, so pieces of that
        // length would all look alike. Adding i / 251 shifts the pattern: byte 0 is 0 while byte
        // 66560 is 9. A piece written twice or in the wrong place then shows.
        for (size_t i = 0; i < size; ++i) content[i] = static_cast<char>(i * 7 + i / 251);
        std::string src = dir / ("src" + std::to_string(size));
        std::string dst = dir / ("dst" + std::to_string(size));
        kt::write_file(src, content);
        chmod(src.c_str(), 0600);
        int code = -1;
        ASSERT_EQ(yb_file_copy_file(src.c_str(), dst.c_str(), &code), 1) << size;
        EXPECT_EQ(code, YB_CODE_OK);
        EXPECT_EQ(kt::read_file(dst), content) << size;
        EXPECT_EQ(mode_of(dst), 0600u);  // a private file stays private
    }
    // An existing destination is truncated.
    kt::write_file(dir / "long", std::string(1000, 'x'));
    kt::write_file(dir / "short", "abc");
    int code;
    // Without the truncation 997 of the old x characters would remain after "abc".
    ASSERT_EQ(yb_file_copy_file((dir / "short").c_str(), (dir / "long").c_str(), &code), 1);
    EXPECT_EQ(kt::read_file(dir / "long"), "abc");
}

TEST(FileCopy, FailuresAndTheirCodes) {
    kt::TempDir dir;
    kt::write_file(dir / "src", "precious");
    struct Case {
        std::string src, dst;
        int code;
    } cases[] = {
        {dir / "missing", dir / "out", YB_CODE_CANT_OPEN_FILE},
        {dir / "src", dir / "no/such/dir", YB_CODE_CANT_OPEN_FILE},
        {dir.path(), dir / "out2", YB_CODE_CANT_OPEN_FILE},  // a folder has no content
        {dir / "src", dir / "src", YB_CODE_KO},              // would truncate the source
        {dir / "src", dir.path() + "/./src", YB_CODE_KO},
        {dir / "src", "/dev/full", YB_CODE_FS_FULL},
    };
    // Two rows name the source as its own destination, once spelt with "/./", so comparing the two
    // path texts is not enough to notice it. Writes to /dev/full fail with ENOSPC on Linux, which
    // gives the disk-full code without filling a disk.
    for (auto& c : cases) {
        int code = -1;
        EXPECT_EQ(yb_file_copy_file(c.src.c_str(), c.dst.c_str(), &code), 0) << c.dst;
        EXPECT_EQ(code, c.code) << c.src << " -> " << c.dst;
    }
    // Checked after all the rows, because a self-copy that opened its destination first would have
    // emptied this file.
    EXPECT_EQ(kt::read_file(dir / "src"), "precious");
    EXPECT_FALSE(kt::file_exists(dir / "out2"));
}

TEST(FileCopy, CopyDirCopiesFilesOnly) {
    kt::TempDir dir;
    std::string src = dir / "src", dst = dir / "dst";
    ASSERT_EQ(mkdir(src.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(dst.c_str(), 0755), 0);
    kt::write_file(src + "/a", "A");
    kt::write_file(src + "/b", "B");
    ASSERT_EQ(mkdir((src + "/sub").c_str(), 0755), 0);
    // The subfolder is skipped without making the call fail: the result is still 1, and nothing
    // named "sub" appears in the destination.
    EXPECT_EQ(yb_file_copy_dir(src.c_str(), dst.c_str()), 1);
    EXPECT_EQ(kt::read_file(dst + "/a"), "A");
    EXPECT_EQ(kt::read_file(dst + "/b"), "B");
    EXPECT_FALSE(kt::file_exists(dst + "/sub"));
    EXPECT_EQ(yb_file_copy_dir((dir / "missing").c_str(), dst.c_str()), 0);
    EXPECT_EQ(yb_file_copy_dir(nullptr, dst.c_str()), 0);
}

// ---- Volumes --------------------------------------------------------------------------------

TEST(FileVolume, DriveTypeAndPresence) {
    kt::TempDir dir;
    // Which kind it is depends on the machine that runs the test, so the known kinds are accepted
    // here and the value serves as the reference for the next check.
    int type = yb_file_get_drive_type(dir.path().c_str());
    EXPECT_TRUE(type == YB_DRIVE_FIXED || type == YB_DRIVE_REMOVABLE || type == YB_DRIVE_REMOTE)
        << type;
    // A path that does not exist yet lies on the volume of its nearest existing folder.
    EXPECT_EQ(yb_file_get_drive_type((dir / "not/yet").c_str()), type);
    EXPECT_EQ(yb_file_get_drive_type("relative/path"), YB_DRIVE_UNKNOWN);
    EXPECT_EQ(yb_file_get_drive_type(nullptr), YB_DRIVE_UNKNOWN);
    EXPECT_EQ(yb_file_volume_exist(dir.path().c_str()), 1);
    EXPECT_EQ(yb_file_volume_exist("relative"), 0);
    EXPECT_EQ(yb_file_volume_exist(nullptr), 0);
}

// The mount table as the platform layer reads it, with a sysfs tree made by the test.
TEST(FileVolume, MountTableKindsAndLookup) {
    const char* text =
        "21 27 0:20 / /proc rw,relatime - proc proc rw\n"
        "27 1 254:0 / / rw,relatime - ext4 /dev/vda rw\n"
        "30 27 8:17 / /media/usb\\040stick rw,nosuid shared:5 - vfat /dev/sdb1 rw\n"
        "31 27 0:45 / /net/home rw - nfs4 server:/home rw\n"
        "32 27 0:46 / /tmp rw - tmpfs tmpfs rw\n"
        "garbage line\n"
        "33 27 8:1 / /data rw - ext4 /dev/sda1 rw\n"
        "34 27 8:2 / /data rw - ext4 /dev/sda2 rw\n";
    auto mounts = ybp_mount_parse(text);
    // Eight lines go in and seven entries come out, because the malformed one is dropped and does
    // not fail the whole table. The indexes used below count the kept entries: 5 and 6 are the two
    // mounts on /data.
    ASSERT_EQ(mounts.size(), 7u);
    EXPECT_EQ(mounts[2].point, "/media/usb stick");  // \040 is a blank
    // The device numbers come from the third field, 8:17. That line also carries the optional
    // field "shared:5", so the file system type has to be looked for after the lone dash and not
    // at a fixed position.
    EXPECT_EQ(mounts[2].major, 8u);
    EXPECT_EQ(mounts[2].minor, 17u);
    EXPECT_EQ(mounts[3].fstype, "nfs4");

    struct Find {
        const char* path;
        const char* point;
    } finds[] = {
        {"/", "/"},
        {"/etc/passwd", "/"},
        {"/media/usb stick/photos", "/media/usb stick"},
        {"/media/usb sticky", "/"},  // whole components only
        {"/data/x", "/data"},
    };
    // The deepest mount whose path is a prefix of the text wins, and the prefix must end at a
    // component. "/media/usb sticky" shares all the letters of "/media/usb stick" but falls back
    // to "/".
    for (auto& f : finds) {
        int i = ybp_mount_find(mounts, f.path);
        ASSERT_GE(i, 0) << f.path;
        EXPECT_EQ(mounts[static_cast<size_t>(i)].point, f.point) << f.path;
    }
    EXPECT_EQ(mounts[static_cast<size_t>(ybp_mount_find(mounts, "/data/x"))].source,
              "/dev/sda2");  // the later mount hides the earlier one

    // sysfs: sdb is removable and sdb1 a partition of it; sda is fixed.
    kt::TempDir sys;
    auto mk = [&](const std::string& rel) {
        ASSERT_EQ(yb_create_path((sys / rel).c_str(), 0755), 1);
    };
    mk("devices/sdb/sdb1");
    mk("devices/sda/sda1");
    mk("dev/block");
    kt::write_file(sys / "devices/sdb/removable", "1\n");
    kt::write_file(sys / "devices/sdb/sdb1/partition", "1\n");
    kt::write_file(sys / "devices/sda/removable", "0\n");
    kt::write_file(sys / "devices/sda/sda1/partition", "1\n");
    // Linux names a block device in sysfs by its numbers, and the link leads to the device's
    // folder. The "removable" file lies with the whole disk, so for a partition the lookup has to
    // go up one level: 8:17 leads to sdb1, and sdb holds the 1.
    ASSERT_EQ(symlink((sys / "devices/sdb/sdb1").c_str(), (sys / "dev/block/8:17").c_str()), 0);
    ASSERT_EQ(symlink((sys / "devices/sda/sda1").c_str(), (sys / "dev/block/8:1").c_str()), 0);
    const char* sysfs = sys.path().c_str();
    EXPECT_EQ(ybp_mount_type(mounts[2], sysfs), YBP_DRIVE_REMOVABLE);
    // Decided by the file system type, as 0:45 has no entry in the tree made above. The root's
    // 254:0 has none either and falls back to fixed.
    EXPECT_EQ(ybp_mount_type(mounts[3], sysfs), YBP_DRIVE_REMOTE);
    EXPECT_EQ(ybp_mount_type(mounts[4], sysfs), YBP_DRIVE_FIXED);  // no block device
    EXPECT_EQ(ybp_mount_type(mounts[5], sysfs), YBP_DRIVE_FIXED);
    EXPECT_EQ(ybp_mount_type(mounts[1], sysfs), YBP_DRIVE_FIXED);  // unknown to sysfs

    std::vector<int> volume;
    // The kinds are independent of this answer: /tmp is typed as fixed above, yet as a tmpfs it is
    // not a volume, and neither is /proc. The hidden mount on /data still counts here, because
    // each entry is judged by itself.
    for (auto& m : mounts) volume.push_back(ybp_mount_is_volume(m));
    EXPECT_EQ(volume, (std::vector<int>{0, 1, 1, 1, 0, 1, 1}));
}

TEST(FileVolume, ResolveNormalisesMissingTails) {
    kt::TempDir dir;
    ASSERT_EQ(mkdir((dir / "real").c_str(), 0755), 0);
    ASSERT_EQ(symlink((dir / "real").c_str(), (dir / "alias").c_str()), 0);
    char real[PATH_MAX];
    // The expected value goes through realpath too, since the temporary folder may itself be
    // reached through a link.
    ASSERT_NE(realpath((dir / "real").c_str(), real), nullptr);
    // The existing part is resolved through the link, so "alias" becomes "real". The rest does not
    // exist and can only be tidied as text: the doubled separator and "." go, and "yet/.." cancels
    // out, which leaves "/not/there". realpath alone would fail on such a path.
    EXPECT_EQ(ybp_volume_resolve((dir / "alias//not/./yet/../there").c_str()),
              std::string(real) + "/not/there");
    EXPECT_EQ(ybp_volume_resolve("relative"), "");
    EXPECT_EQ(ybp_volume_resolve("/"), "/");
}

// ---- Permissions ----------------------------------------------------------------------------

TEST(FilePermissions, OwnerGetsFullAccessNothingWorldWritable) {
    kt::TempDir dir;
    std::string d = dir / "restored";
    ASSERT_EQ(mkdir(d.c_str(), 0755), 0);
    // The owner lacks write permission while everyone else has it. chmod is used because the mode
    // given to mkdir is reduced by the umask.
    chmod(d.c_str(), 0577);
    std::string f = dir / "file";
    kt::write_file(f, "x");
    chmod(f.c_str(), 0444);
    char err[128] = "";
    EXPECT_NE(SetFilePermissions(d.c_str(), "EVERYONE", 0x10000000, 3, 0, err, sizeof err), 0);
    // From 0577 to 0775: the owner's 5 is raised to 7, the group's 7 stays, and the others' 7
    // loses its write bit and becomes 5.
    EXPECT_EQ(mode_of(d), 0775u);
    EXPECT_NE(SetFilePermissions(f.c_str(), "EVERYONE", 0x10000000, 3, 0, err, sizeof err), 0);
    // From 0444 to 0644: on a file the owner gains write permission but no execute bit, unlike on
    // the folder above.
    EXPECT_EQ(mode_of(f), 0644u);

    EXPECT_EQ(SetFilePermissions((dir / "missing").c_str(), "EVERYONE", 0x10000000, 3, 0, err,
                                 sizeof err),
              0);
    std::string bad = dir / "bad\xff";
    kt::write_file(bad, "x");
    EXPECT_EQ(SetFilePermissions(bad.c_str(), "EVERYONE", 0x10000000, 3, 0, err, sizeof err), 0);

    // Through a link the change would reach whatever it points at.
    std::string target = dir / "target";
    kt::write_file(target, "x");
    // A change that followed the link would make this file writable for its owner, so the mode
    // 0400 at the end shows that the link was refused before anything was changed.
    chmod(target.c_str(), 0400);
    ASSERT_EQ(symlink(target.c_str(), (dir / "link").c_str()), 0);
    err[0] = '\0';
    EXPECT_EQ(
        SetFilePermissions((dir / "link").c_str(), "EVERYONE", 0x10000000, 3, 0, err, sizeof err),
        0);
    EXPECT_NE(err[0], '\0');
    EXPECT_EQ(mode_of(target), 0400u);
}

// ---- Write beside, then rename into place, and the write-fault hook ----------------------------

namespace {

// Disarms the hook when a test ends, whatever it left armed.
struct FaultOff {
    // A failing ASSERT leaves the test by return, and a destructor runs on that way out too. Where
    // the object is declared inside a loop, it also keeps a fault that did not fire from reaching
    // the next case.
    ~FaultOff() { yb_file_fault_set(nullptr, 0, 0, nullptr); }
};

std::vector<std::string> names_in(const std::string& dir) {
    std::vector<std::string> names;
    for (const std::string& n : listing_names(dir))
        if (n != "." && n != "..") names.push_back(n);
    // Sorted because the order of a listing depends on the file system, while the callers compare
    // with a fixed vector.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

TEST(FileReplace, EachFailingStepKeepsTheOldFileAndLeavesNoTemporary) {
    // n is the number of the matching call that fails, counted from 1 since the fault was set, and
    // err is the errno it fails with.
    struct Case {
        const char* op;
        int n;
        int err;
    };
    const Case cases[] = {
        {"write", 1, ENOSPC}, {"write", 2, EIO}, {"fsync", 1, EIO},
        {"fsync", 1, EDQUOT}, {"rename", 1, EDQUOT}, {"rename", 1, ENOSPC},
    };
    kt::TempDir dir;
    const std::string path = dir / "list";
    const std::string big(200000, 'n');
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.op) + " #" + std::to_string(c.n));
        FaultOff off;
        kt::write_file(path, "old");
        ASSERT_EQ(yb_file_fault_set(c.op, c.n, c.err, dir.path().c_str()), 1);
        // The calls are counted: for #2, one replace first goes through with call #1.
        if (c.n == 2) {
            ASSERT_EQ(yb_file_replace((dir / "first").c_str(), "x", 1, 0600), 1);
            // Removed again so that the later listing holds nothing but "list"; this also keeps
            // the folder the same for each case.
            ASSERT_EQ(unlink((dir / "first").c_str()), 0);
        }
        errno = 0;
        EXPECT_EQ(yb_file_replace(path.c_str(), big.data(), big.size(), 0600), 0);
        EXPECT_EQ(errno, c.err);
        EXPECT_EQ(kt::read_file(path), "old");
        // With only "list" in the folder, the temporary file is gone whichever step failed.
        EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"list"});
        // The fault fires once: the next replace goes through, with the mode asked for.
        EXPECT_EQ(yb_file_replace(path.c_str(), big.data(), big.size(), 0600), 1);
        EXPECT_EQ(kt::read_file(path), big);
        EXPECT_EQ(mode_of(path), 0600u);
    }
}

TEST(FileReplace, ShortWriteIsResumedAndOtherFoldersAreNotCounted) {
    FaultOff off;
    kt::TempDir dir, other;
    const std::string path = dir / "f";
    const std::string text(1000, 'a');
    // A short write: the caller resumes and the file comes out whole.
    ASSERT_EQ(yb_file_fault_set("write", 1, 0, dir.path().c_str()), 1);
    EXPECT_EQ(yb_file_replace(path.c_str(), text.data(), text.size(), 0644), 1);
    EXPECT_EQ(kt::read_file(path), text);
    // Armed for the folder "dir": writes elsewhere neither fail nor count.
    ASSERT_EQ(yb_file_fault_set("write", 1, ENOSPC, dir.path().c_str()), 1);
    // The order matters: if this write in the other folder were counted, it would use up the
    // single fault and the next replace would succeed.
    EXPECT_EQ(yb_file_replace((other / "g").c_str(), "g", 1, 0644), 1);
    EXPECT_EQ(yb_file_replace(path.c_str(), "new", 3, 0644), 0);
    EXPECT_EQ(errno, ENOSPC);
    EXPECT_EQ(kt::read_file(path), text);
    // An operation the hook does not know is refused when it is armed, so a misspelt name cannot
    // pass for a fault that never fired.
    EXPECT_EQ(yb_file_fault_set("unlink", 1, EIO, nullptr), 0);
}

TEST(FileReplace, RecordListGoesThroughTheHook) {
    FaultOff off;
    kt::TempDir dir;
    const std::string path = dir / "records";
    yb_list* list = yb_list_newlist();
    ASSERT_NE(list, nullptr);
    PELEM e = yb_list_newelem();
    yb_list_addprop(e, "NAME", "one");
    yb_list_insertelem(list, e);
    ASSERT_EQ(yb_list_write_replace(path.c_str(), list, 0600), 1);
    const std::string before = kt::read_file(path);
    // The record is changed before the failing write, so that a replace which went through in
    // spite of the fault would show as different file content.
    yb_list_modprop(e, "NAME", "two");
    // A null folder puts no limit on the place, so the rename is caught without naming the
    // directory.
    ASSERT_EQ(yb_file_fault_set("rename", 1, EIO, nullptr), 1);
    EXPECT_EQ(yb_list_write_replace(path.c_str(), list, 0600), 0);
    EXPECT_EQ(kt::read_file(path), before);
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"records"});
    yb_list_del(list);
}

// A new target is renamed in place unsynced (deferred, for one file-system sync later); an
// existing one is synced first, and every failing step leaves it and no temporary behind.
TEST(FilePutInPlaceNew, NewTargetsDeferTheirSyncExistingOnesAreSyncedFirst) {
    struct Case {
        bool existing;
        const char* op;  // the failing step, or null
        int err;
        int result;
        int deferred;
    };
    const Case cases[] = {
        {false, nullptr, 0, 1, 1},  {true, nullptr, 0, 1, 0},   {true, "fsync", EIO, 0, 0},
        {false, "rename", EIO, 0, 0}, {true, "rename", ENOSPC, 0, 0},
        // A new target takes no fsync of its own: an armed fsync fault is not reached.
        {false, "fsync", EIO, 1, 1},
    };
    kt::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.existing ? "existing" : "new") + " " + (c.op ? c.op : "-"));
        FaultOff off;
        const std::string target = dir / "target";
        // The cases share one folder and the earlier ones leave a target behind, so each starts by
        // removing it.
        unlink(target.c_str());
        if (c.existing) kt::write_file(target, "old");
        if (c.op) {
            ASSERT_EQ(yb_file_fault_set(c.op, 1, c.err, dir.path().c_str()), 1);
        }
        int dirfd = open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(dirfd, 0);
        // O_EXCL also makes this open fail if an earlier case left its temporary file behind.
        int fd = openat(dirfd, ".tmp", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, "new", 3), 3);
        // Neither 0 nor 1, so the check below proves that the call sets the value on failure as
        // well as on success.
        int deferred = -1;
        errno = 0;
        EXPECT_EQ(yb_file_put_in_place_new(fd, dirfd, ".tmp", "target", &deferred), c.result);
        EXPECT_EQ(deferred, c.deferred);
        if (c.result) {
            EXPECT_EQ(kt::read_file(target), "new");
            // This is the later step a deferred target relies on: until it has run, the new
            // content has been renamed into place but not synced.
            EXPECT_EQ(yb_file_syncfs(dirfd), 1);
        } else {
            EXPECT_EQ(errno, c.err);
            if (c.existing) {
                EXPECT_EQ(kt::read_file(target), "old");
            }
        }
        // A failed call leaves the old target if there was one and otherwise an empty folder; in
        // neither case may ".tmp" remain.
        EXPECT_EQ(names_in(dir.path()),
                  c.result || c.existing ? std::vector<std::string>{"target"}
                                         : std::vector<std::string>{});
        close(dirfd);
    }
    // The file-system sync goes through the hook too.
    FaultOff off;
    ASSERT_EQ(yb_file_fault_set("syncfs", 1, EIO, dir.path().c_str()), 1);
    int dirfd = open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(dirfd, 0);
    errno = 0;
    EXPECT_EQ(yb_file_syncfs(dirfd), 0);
    EXPECT_EQ(errno, EIO);
    // The fault has been used up by the call before, so the same descriptor now syncs normally.
    EXPECT_EQ(yb_file_syncfs(dirfd), 1);
    close(dirfd);
}

// The disk writes of a large file are started behind its writer, 8 MiB at a time and never past
// what it has written; a small file starts no thread; the file is whole and still the caller's
// after the helper goes.
TEST(FileWriteBehind, StartsEveryEightMebibytesBehindTheWriter) {
    constexpr int64_t kMiB = 1 << 20;
    kt::TempDir dir;
    const std::string path = dir / "big";
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    std::vector<char> piece(kMiB);
    int64_t written = 0;
    {
        yb_file_write_behind small(fd);
        // Only announces 7 MiB, without writing anything. That is below the first 8 MiB mark, so
        // nothing may be started.
        small.wrote(7 * kMiB);
        EXPECT_EQ(small.started(), 0);
    }
    {
        yb_file_write_behind behind(fd);
        for (int i = 0; i < 20; ++i) {
            std::fill(piece.begin(), piece.end(), static_cast<char>('a' + i));
            // The data is written before it is announced. The helper takes the announced length as
            // present in the file, so the other way round it could start on a range that is not
            // there yet.
            ASSERT_EQ(yb_file_write_all(fd, piece.data(), piece.size()), 1);
            written += kMiB;
            behind.wrote(piece.size());
            // Checked after each piece, because the helper runs at its own pace and may be behind
            // by any amount. With 20 MiB written, the only values that pass at the end are 0, 8
            // and 16 MiB.
            EXPECT_LE(behind.started(), written);
            EXPECT_EQ(behind.started() % (8 * kMiB), 0);
            if (written == 8 * kMiB) {
                // The thread takes the first 8 MiB in its own time.
                const time_t give_up = time(nullptr) + 30;
                // The wait has a limit of 30 seconds, so a helper that never starts makes the next
                // check fail and does not hang the test.
                while (behind.started() < written && time(nullptr) < give_up)
                    std::this_thread::yield();
                EXPECT_EQ(behind.started(), 8 * kMiB);
            }
        }
    }
    // The helper has been destroyed by now, and the descriptor must still be open and usable; it
    // is closed by the test and not by the helper.
    EXPECT_EQ(yb_file_sync(fd), 1);
    EXPECT_EQ(close(fd), 0);
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, written);
    const std::string back = kt::read_file(path);
    ASSERT_EQ(static_cast<int64_t>(back.size()), written);
    // Each MiB was filled with its own letter from 'a' to 't', so the first byte of each is enough
    // to find a piece that is missing or out of place.
    for (int i = 0; i < 20; ++i) EXPECT_EQ(back[static_cast<size_t>(i) * kMiB], 'a' + i) << i;
}

// Every 64 MiB the helper flushes what was written through the disk's cache, on a description
// of its own that it closes when it goes; the writer's sync still answers for the file.
TEST(FileWriteBehind, FlushesEverySixtyFourMebibytesOnItsOwnDescription) {
    constexpr int64_t kMiB = 1 << 20;
    kt::TempDir dir;
    const std::string path = dir / "bigger";
    // Reading /proc/self/fd opens a descriptor that is itself counted. It is part of every count
    // in the same way, so it cancels out when two counts are compared.
    auto open_fds = [] {
        return std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                             std::filesystem::directory_iterator());
    };
    const int fds_before = open_fds();
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    std::vector<char> piece(4 * kMiB, 'x');
    {
        yb_file_write_behind behind(fd);
        // 18 pieces of 4 MiB make 72 MiB, which passes the 64 MiB mark once and stays well short
        // of a second one at 128 MiB.
        for (int64_t written = 0; written < 72 * kMiB;) {
            ASSERT_EQ(yb_file_write_all(fd, piece.data(), piece.size()), 1);
            written += static_cast<int64_t>(piece.size());
            behind.wrote(piece.size());
            // A flush may only cover ranges whose writing was started before, so this count must
            // not overtake the other.
            EXPECT_LE(behind.flushed(), behind.started());
        }
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // Waits inside the block, while the helper still lives. The steady clock is used because
        // it does not jump when the system time is changed.
        while (behind.flushed() < 64 * kMiB && std::chrono::steady_clock::now() < give_up)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // The flush covers what was written when the thread got to it: the 64 MiB mark, or more
        // where the thread ran late on a busy machine, never past the end.
        EXPECT_GE(behind.flushed(), 64 * kMiB);
        EXPECT_LE(behind.flushed(), 72 * kMiB);
        EXPECT_EQ(open_fds(), fds_before + 2);  // fd and the helper's own
    }
    // One descriptor fewer than inside the block: the helper's own is closed with it, and the
    // caller's fd is still open for the sync that follows.
    EXPECT_EQ(open_fds(), fds_before + 1);
    EXPECT_EQ(yb_file_sync(fd), 1);
    EXPECT_EQ(close(fd), 0);
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 72 * kMiB);
}
