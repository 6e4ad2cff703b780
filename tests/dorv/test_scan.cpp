// File-tree scanner: extension filter, folder listing, main-directory statistics and the scan
// walk's elements, on fixture trees made here.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "dv_scan.h"
#include "listsupport.h"
#include "testsupport.h"
#include "yb_env.h"
#include "yb_list.h"
#include "yb_mem.h"

namespace {

using kt::elements;
using kt::List;
using kt::mkdirs;
using kt::Props;

// A file of that size; its content is the text, then holes.
void make_file(const std::string& path, off_t size, const std::string& text = "") {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0) << path;
    if (!text.empty()) {
        ASSERT_EQ(static_cast<ssize_t>(text.size()), write(fd, text.data(), text.size()));
    }
    ASSERT_EQ(0, ftruncate(fd, size));
    close(fd);
}

void set_mtime(const std::string& path, time_t t) {
    struct timeval tv[2] = {{t, 0}, {t, 0}};
    ASSERT_EQ(0, utimes(path.c_str(), tv));
}

// The folder's tree is made readable by nobody in the unprivileged run.
void open_up(const std::string& root) {
    ASSERT_EQ(0, system(("chmod -R a+rX '" + root + "'").c_str()));
}

// Main-directory records as "N|V DIRNAME NBFILES SIZE", DIRNAME relative to base.
std::vector<std::string> main_dirs(PLIST list, const std::string& base) {
    std::vector<std::string> out;
    for (auto& p : elements(list)) {
        std::string mark = p.count("NUMEROUS") ? "N" : p.count("VOLUMOUS") ? "V" : "?";
        std::string name = p["DIRNAME"];
        if (name.compare(0, base.size(), base) == 0) name = name.substr(base.size());
        out.push_back(mark + " " + name + " " + p["NBFILES"] + " " + p["SIZE"]);
    }
    return out;
}

}  // namespace

// ---- Extension filter ------------------------------------------------------------------------

TEST(ScanMatchExtension, CaseAndItemRules) {
    struct Case {
        const char* filter;
        const char* name;
        int expected;
    } cases[] = {
        {"jpg|png", "a.JPG", 1},  // the name is lower-cased
        {"JPG", "a.JPG", 0},      // the filter is not
        {"jpg|png", "a.png", 1},
        {"jpg|png", "a.pn", 0},           // whole items only
        {"tar.gz", "archive.tar.gz", 0},  // the extension is after the last dot
        {"gz", "archive.tar.gz", 1},
        {"jpg", "noext", 0},
        {"jpg", "dot.", 0},
        {"|jpg||", "x.jpg", 1},       // empty items match nothing, the others still do
        {"jpg", "/dir.jpg/file", 0},  // the text after the last dot holds a separator
        {"", "x.jpg", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.expected, scan_match_extension(c.filter, c.name)) << c.filter << " " << c.name;
    std::string long_ext(47, 'a'), too_long(48, 'a');
    EXPECT_EQ(1, scan_match_extension(long_ext.c_str(), ("x." + long_ext).c_str()));
    EXPECT_EQ(0, scan_match_extension(too_long.c_str(), ("x." + too_long).c_str()));
    EXPECT_EQ(0, scan_match_extension(nullptr, "x.jpg"));
}

// ---- Folder listing --------------------------------------------------------------------------

TEST(GetDirContent, FoldersFirstThenFilesInByteOrder) {
    kt::TempDir t;
    mkdirs(t / "z");
    mkdirs(t / "y");
    make_file(t / "b", 3, "abc");
    make_file(t / "A", 0);
    set_mtime(t / "b", 2000000000);
    ASSERT_EQ(0, symlink("z", (t / "link").c_str()));  // neither file nor folder: left out
    List list(get_dir_content(t.path().c_str(), nullptr, 0, 0));
    ASSERT_TRUE(list);
    EXPECT_EQ(t.path(), yb_list_getlprop(list.get(), "CPNT_NAME"));
    auto el = elements(list.get());
    ASSERT_EQ(4u, el.size());
    const char* names[] = {"y", "z", "A", "b"};
    const char* types[] = {"D", "D", "F", "F"};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(names[i], el[i]["CPNT_NAME"]);
        EXPECT_EQ(names[i], el[i]["CPNT_DISP"]);
        EXPECT_EQ(types[i], el[i]["CPNT_TYPE"]);
        EXPECT_EQ(t.path(), el[i]["CPNT_DIR"]);
    }
    EXPECT_EQ("3", el[3]["CPNT_SIZE"]);
    EXPECT_EQ("2000000000", el[3]["CPNT_MTIME"]);
}

TEST(GetDirContent, FilterAndSizeLimitsApplyToFilesOnly) {
    kt::TempDir t;
    mkdirs(t / "pics.txt");
    make_file(t / "a.jpg", 10);
    make_file(t / "b.JPG", 100);
    make_file(t / "c.txt", 10);
    make_file(t / "d.jpg", 1000);
    List list(get_dir_content(t.path().c_str(), "jpg", 10, 100));
    ASSERT_TRUE(list);
    std::vector<std::string> got;
    for (auto& p : elements(list.get())) got.push_back(p["CPNT_NAME"]);
    EXPECT_EQ((std::vector<std::string>{"pics.txt", "a.jpg", "b.JPG"}), got);
}

TEST(GetDirContent, RefusesWhatIsNotAListableFolder) {
    kt::TempDir t;
    make_file(t / "f", 1);
    EXPECT_EQ(nullptr, get_dir_content((t / "f").c_str(), nullptr, 0, 0));
    EXPECT_EQ(nullptr, get_dir_content((t / "missing").c_str(), nullptr, 0, 0));
    EXPECT_EQ(nullptr, get_dir_content(nullptr, nullptr, 0, 0));
    mkdirs(t / "locked");
    chmod((t / "locked").c_str(), 0);
    open_up(t.path());
    chmod((t / "locked").c_str(), 0);
    std::string locked = t / "locked";
    EXPECT_EQ("null", kt::run_unprivileged(t.path(), [&] {
                  PLIST l = get_dir_content(locked.c_str(), nullptr, 0, 0);
                  std::string r = l ? "list" : "null";
                  if (l) yb_list_del(l);
                  return r;
              }));
}

// A regular file of 3 GiB (sparse) keeps its full size everywhere a size is reported.
TEST(GetDirContent, SizesAreSixtyFourBit) {
    kt::TempDir t;
    const off_t big = 3LL << 30;
    make_file(t / "big.bin", big);
    List list(get_dir_content(t.path().c_str(), nullptr, 0, 0));
    ASSERT_TRUE(list);
    auto el = elements(list.get());
    ASSERT_EQ(1u, el.size());
    EXPECT_EQ("3221225472", el[0]["CPNT_SIZE"]);
    // A maximum just below the size refuses the file; a minimum above 4 GiB too.
    List below(get_dir_content(t.path().c_str(), nullptr, 0, big - 1));
    EXPECT_EQ(0, yb_list_count(below.get()));
    List min(get_dir_content(t.path().c_str(), nullptr, 5LL << 30, 0));
    EXPECT_EQ(0, yb_list_count(min.get()));

    // Folder totals too: a folder whose subtree holds two such files has 6 GiB.
    kt::TempDir u;
    mkdirs(u / "A/x1");
    mkdirs(u / "A/x2");
    mkdirs(u / "B");
    make_file(u / "A/x1/big", big);
    make_file(u / "A/x2/big", big);
    make_file(u / "B/small", 1);
    List main(get_main_dir(u.path().c_str(), nullptr, 0, 0, 80, nullptr));
    ASSERT_TRUE(main);
    EXPECT_EQ((std::vector<std::string>{"N /A 2 6442450944", "N /B 1 1"}),
              main_dirs(main.get(), u.path()));
}

// ---- Main directories ------------------------------------------------------------------------

namespace {

// count files whose sizes add up to bytes.
void make_files(const std::string& dir, int count, uint64_t bytes, const char* ext = "jpg") {
    mkdirs(dir);
    uint64_t each = bytes / count;
    for (int i = 0; i < count; ++i) {
        uint64_t size = i == 0 ? bytes - each * (count - 1) : each;
        make_file(dir + "/f" + std::to_string(i) + "." + ext, static_cast<off_t>(size));
    }
}

}  // namespace

TEST(GetMainDir, NumerousAndVoluminousPasses) {
    kt::TempDir t;
    make_files(t / "A", 600, 1000000);
    make_files(t / "B", 300, 2000000);
    make_files(t / "C", 100, 50000000);
    List list(get_main_dir(t.path().c_str(), nullptr, 0, 0, 80, nullptr));
    ASSERT_TRUE(list);
    EXPECT_EQ(
        (std::vector<std::string>{"N /A 600 1000000", "N /B 300 2000000", "V /C 100 50000000"}),
        main_dirs(list.get(), t.path()));
}

TEST(GetMainDir, ChainsAreSkippedAndFiltersApply) {
    kt::TempDir t;
    // A chain of single folders without files of their own, then two folders.
    std::string chain = t / "one/two";
    make_files(chain + "/many", 50, 50000);
    make_files(chain + "/big", 5, 5000000);
    make_files(chain + "/many", 40, 40, "txt");  // refused by the filter
    mkdirs(t / "empty/deeper");                  // holds nothing accepted: no record, no node
    List list(get_main_dir(t.path().c_str(), "jpg", 0, 0, 50, nullptr));
    ASSERT_TRUE(list);
    EXPECT_EQ((std::vector<std::string>{"N /one/two/many 50 50000", "V /one/two/big 5 5000000"}),
              main_dirs(list.get(), t.path()));

    // A root whose single sub-folder holds enough files of its own starts there.
    kt::TempDir s;
    make_files(s / "only", 10, 100);
    make_files(s / "only/sub", 2, 20);
    List one(get_main_dir(s.path().c_str(), nullptr, 0, 0, 80, nullptr));
    ASSERT_TRUE(one);
    auto got = main_dirs(one.get(), s.path());
    ASSERT_FALSE(got.empty());
    EXPECT_EQ("N /only 12 120", got[0]);

    // Size limits: only the 1,000,000-byte files of "big" are kept.
    List sized(get_main_dir(t.path().c_str(), nullptr, 2000, 1000000, 50, nullptr));
    ASSERT_TRUE(sized);
    EXPECT_EQ((std::vector<std::string>{"N /one/two/big 5 5000000"}),
              main_dirs(sized.get(), t.path()));
}

TEST(GetMainDir, EmptyTreesStopsAndUnreadableFolders) {
    kt::TempDir t;
    mkdirs(t / "a/b");
    make_files(t / "c", 3, 30, "txt");
    List empty(get_main_dir(t.path().c_str(), "jpg", 0, 0, 80, nullptr));
    ASSERT_TRUE(empty);
    EXPECT_EQ(0, yb_list_count(empty.get()));
    EXPECT_EQ(nullptr, get_main_dir((t / "missing").c_str(), nullptr, 0, 0, 80, nullptr));

    // A stop already set before a folder is entered fails the walk.
    int stop = 1;
    uint32_t files = 0;
    uint64_t bytes = 0;
    EXPECT_EQ(0, treat_dir(t.path().c_str(), nullptr, 0, 0, &files, &bytes, nullptr, &stop));

    // An unreadable folder counts as empty and the walk goes on beside it.
    make_files(t / "locked", 4, 40, "jpg");
    make_files(t / "open", 2, 20000, "jpg");
    open_up(t.path());
    chmod((t / "locked").c_str(), 0);
    std::string root = t.path();
    std::string got = kt::run_unprivileged(root, [&] {
        PLIST l = get_main_dir(root.c_str(), "jpg", 0, 0, 80, nullptr);
        std::string r;
        for (auto& s : main_dirs(l, root)) r += s + ";";
        if (l) yb_list_del(l);
        return l ? r : std::string("null");
    });
    EXPECT_EQ("N /open 2 20000;", got);
}

// ---- Scan walk -------------------------------------------------------------------------------

namespace {

// A whole walk as the plug-ins run it, without sending: every node listed, then exited.
void walk(const std::string& dir, const std::string& name, PLIST list, PLIST options) {
    uint16_t counter = 0;
    PTREE root = yb_tree_add_dir(nullptr, dir.c_str(), name.c_str(), &counter);
    ASSERT_TRUE(root);
    add_dir_in_list(list, dir.c_str(), name.c_str(), 0, root->inode, 1);
    for (PTREE n = root; n; n = yb_tree_get_next(n)) {
        scan_directory(n, n->dirname, n->filename, list, n->inode, &counter, options, 1, nullptr);
        add_dir_in_list(list, n->dirname, n->filename, n->father ? n->father->inode : 0, n->inode,
                        0);
    }
    EXPECT_EQ(nullptr, root->son);  // the walk released every son on its way up
    yb_free(root->dirname);
    yb_free(root->filename);
    yb_free(root);
}

std::string describe(const Props& p) {
    std::string kind = p.at("CPNT_TYPE") == "3" ? "file" : p.count("ENTERRING") ? "enter" : "exit";
    return kind + " " + p.at("FILENAME") + " " + p.at("CPNT_INODE") + "<" + p.at("PARENT_INODE");
}

}  // namespace

TEST(ScanWalk, ElementsOrderNumbersAndProperties) {
    kt::TempDir t;
    std::string root = t / "root";
    mkdirs(root + "/d1/sub");
    mkdirs(root + "/d2");
    make_file(root + "/f", 5, "hello");
    make_file(root + "/d1/g", 2, "ab");
    make_file(root + "/d2/h", 0);
    make_file(root + "/d1/sub/x", 1, "x");
    set_mtime(root + "/f", 2000000000);
    List list(yb_list_newlist());
    walk(t.path(), "root", list.get(), nullptr);
    auto el = elements(list.get());
    std::vector<std::string> got;
    for (auto& p : el) got.push_back(describe(p));
    // Sons are numbered in the order the listing finds them and walked last found first;
    // the file system's listing order decides which of d1 and d2 comes first.
    const std::vector<std::string> d1_found_first = {
        "enter root 0<0", "file f 0<0",  "enter d2 2<0", "enter d1 1<0",
        "exit root 0<0",  "file h 0<2",  "exit d2 2<0",  "file g 0<1",
        "enter sub 3<1",  "exit d1 1<0", "file x 0<3",   "exit sub 3<1"};
    const std::vector<std::string> d2_found_first = {
        "enter root 0<0", "file f 0<0",   "enter d1 2<0",  "enter d2 1<0",
        "exit root 0<0",  "file g 0<2",   "enter sub 3<2", "exit d1 2<0",
        "file x 0<3",     "exit sub 3<2", "file h 0<1",    "exit d2 1<0"};
    EXPECT_TRUE(got == d1_found_first || got == d2_found_first) << ::testing::PrintToString(got);

    for (auto& p : el) {
        if (p["FILENAME"] == "f") {
            EXPECT_EQ("5d41402abc4b2a76b9719d911017c592", p["CHECKSUM"]);
            EXPECT_EQ("5", p["SIZE"]);
            EXPECT_EQ("2000000000", p["MTIME"]);
            EXPECT_EQ(root, p["DIRNAME"]);
            EXPECT_EQ("0", p["DEVID"]);
        }
        if (p["FILENAME"] == "h") {
            EXPECT_EQ(0u, p.count("CHECKSUM"));  // empty: never
        }
        if (p["FILENAME"] == "sub") {
            EXPECT_EQ(root + "/d1", p["DIRNAME"]);
            EXPECT_EQ(root + "/d1/sub", p["CPNTNAME"]);
            EXPECT_EQ("0", p["DEVID"]);
            EXPECT_NE("0", p["MTIME"]);
        }
    }
}

TEST(ScanWalk, MarkerLinksAndUnreadableFolders) {
    kt::TempDir t;
    std::string root = t / "root";
    mkdirs(root + "/skip/inner");
    make_file(root + "/skip/KELNO.NO", 0);
    make_file(root + "/skip/kept.txt", 3, "abc");
    mkdirs(root + "/locked");
    make_file(root + "/locked/secret", 1, "s");
    make_file(root + "/z", 1, "z");
    // Links are neither files nor folders: a loop back to the root is never entered.
    ASSERT_EQ(0, symlink(".", (root + "/loop").c_str()));
    ASSERT_EQ(0, symlink("z", (root + "/zlink").c_str()));
    open_up(t.path());
    chmod((root + "/locked").c_str(), 0);
    std::string dir = t.path();
    std::string got = kt::run_unprivileged(dir, [&] {
        PLIST list = yb_list_newlist();
        walk(dir, "root", list, nullptr);
        std::string r;
        for (auto& p : elements(list)) r += describe(p) + ";";
        yb_list_del(list);
        return r;
    });
    // skip keeps its entering element and gets its exiting one, with nothing between; locked
    // likewise; z is the only file.
    for (const char* part : {"exit skip", "exit locked", "file z 0<0", "exit root 0<0"})
        EXPECT_NE(std::string::npos, got.find(part)) << got;
    for (const char* part : {"kept.txt", "inner", "secret", "loop", "zlink"})
        EXPECT_EQ(std::string::npos, got.find(part)) << got;
}

TEST(ScanFile, ChecksumLimitCases) {
    kt::TempDir t;
    make_file(t / "one", 1, "1");
    make_file(t / "two", 2, "22");
    make_file(t / "empty", 0);
    auto has_checksum = [&](const char* name, PLIST options) {
        List list(yb_list_newlist());
        EXPECT_EQ(1, scan_file(t.path().c_str(), name, list.get(), 7, options));
        auto el = elements(list.get());
        EXPECT_EQ(1u, el.size());
        EXPECT_EQ("7", el[0]["PARENT_INODE"]);
        EXPECT_EQ("3", el[0]["CPNT_TYPE"]);
        return el[0].count("CHECKSUM") == 1;
    };
    unsetpref("CHECKSUM_LIMIT");
    EXPECT_TRUE(has_checksum("one", nullptr));  // no limit: every non-empty file
    EXPECT_FALSE(has_checksum("empty", nullptr));
    ASSERT_EQ(1, setpref("CHECKSUM_LIMIT", "1"));
    EXPECT_FALSE(has_checksum("one", nullptr));
    EXPECT_TRUE(has_checksum("two", nullptr));
    List off(yb_list_newlist());
    yb_list_addlprop(off.get(), "USE_CHECKSUM_LIMIT", "0");
    EXPECT_TRUE(has_checksum("one", off.get()));
    EXPECT_TRUE(has_checksum("two", off.get()));
    EXPECT_FALSE(has_checksum("empty", off.get()));
    unsetpref("CHECKSUM_LIMIT");
    // A folder reached through a link (one a local user put on the path): its file's content
    // is never read for a checksum, and nothing of it enters the index.
    ASSERT_EQ(0, symlink(t.path().c_str(), (t / "via").c_str()));
    List through(yb_list_newlist());
    EXPECT_EQ(0, scan_file((t / "via").c_str(), "two", through.get(), 7, nullptr));
    EXPECT_EQ(0, yb_list_count(through.get()));
}

TEST(ScanFile, SizeLimitsFailuresAndLargeFiles) {
    kt::TempDir t;
    const off_t big = 3LL << 30;
    make_file(t / "big", big);
    // No digest of 3 GiB here: the limit keeps the checksum out, the size must stay whole.
    ASSERT_EQ(1, setpref("CHECKSUM_LIMIT", "4294967296"));
    List options(yb_list_newlist());
    yb_list_addlprop(options.get(), "MAXSIZE", "3221225471");
    List list(yb_list_newlist());
    EXPECT_EQ(1, scan_file(t.path().c_str(), "big", list.get(), 0, options.get()));
    EXPECT_EQ(0, yb_list_count(list.get()));  // above MAXSIZE: success, no element
    yb_list_modlprop(options.get(), "MAXSIZE", "3221225472");
    yb_list_addlprop(options.get(), "MINSIZE", "3221225472");
    EXPECT_EQ(1, scan_file(t.path().c_str(), "big", list.get(), 0, options.get()));
    auto el = elements(list.get());
    ASSERT_EQ(1u, el.size());
    EXPECT_EQ("3221225472", el[0]["SIZE"]);
    EXPECT_EQ(0u, el[0].count("CHECKSUM"));
    unsetpref("CHECKSUM_LIMIT");

    EXPECT_EQ(0, scan_file(t.path().c_str(), "missing", list.get(), 0, nullptr));
    EXPECT_EQ(0, scan_file(t.path().c_str(), "big", nullptr, 0, nullptr));
    ASSERT_EQ(0, mkfifo((t / "fifo").c_str(), 0600));
    EXPECT_EQ(0, scan_file(t.path().c_str(), "fifo", list.get(), 0, nullptr));  // never opened
    EXPECT_EQ(1, yb_list_count(list.get()));
}

TEST(ScanWalk, TreeNumbersWrapAndSonsAreReleased) {
    uint16_t counter = 65535;
    PTREE root = yb_tree_add_dir(nullptr, "/d", "r", &counter);
    ASSERT_TRUE(root);
    EXPECT_EQ(65535, root->inode);
    PTREE a = yb_tree_add_dir(root, "/d/r", "a", &counter);
    PTREE b = yb_tree_add_dir(root, "/d/r", "b", &counter);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(0, a->inode);
    EXPECT_EQ(1, b->inode);
    EXPECT_EQ(b, root->son);
    EXPECT_EQ(b, a->brother_prev);
    EXPECT_EQ(a, b->brother_next);
    PTREE c = yb_tree_add_dir(a, "/d/r/a", "c", &counter);
    ASSERT_TRUE(c);
    // Depth first, sons before brothers: r, b, a, c, end.
    EXPECT_EQ(b, yb_tree_get_next(root));
    EXPECT_EQ(a, yb_tree_get_next(b));
    EXPECT_EQ(c, yb_tree_get_next(a));
    EXPECT_EQ(nullptr, yb_tree_get_next(c));
    EXPECT_EQ(nullptr, root->son);
    yb_free(root->dirname);
    yb_free(root->filename);
    yb_free(root);
}
