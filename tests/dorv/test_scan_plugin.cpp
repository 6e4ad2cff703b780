// Scan plug-ins: whole walks into one list, the error codes, the Picasa walk, and the same
// walks answered over a transaction by a scan server on loopback (yb_probe scan-serve).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "dv_scan.h"
#include "listsupport.h"
#include "testsupport.h"
#include "yb_list.h"
#include "yb_mem.h"

namespace {

using kt::elements;
using kt::mkdirs;
using kt::Props;

// "enter NAME", "exit NAME" or "file NAME", with CPNT_INODE<PARENT_INODE.
std::string describe(const Props& p) {
    // A property the element lacks reads as "?", so it shows up in the compared text instead of
    // making at() throw.
    auto get = [&](const char* k) { return p.count(k) ? p.at(k) : std::string("?"); };
    std::string type = get("CPNT_TYPE");
    // Type 3 is a file and 0 an entering element; whatever else comes, even a missing type, reads
    // as "exit". An element with type 3, name g, inode 0 and parent 1 gives "file g 0<1".
    std::string kind = type == "3" ? "file" : type == "0" ? "enter" : "exit";
    return kind + " " + get("FILENAME") + " " + get("CPNT_INODE") + "<" + get("PARENT_INODE");
}

// root/f, root/a/g, root/a/b/h: three folders, one file each; "a" is found alone, so the
// numbers are fixed: root 0, a 1, b 2.
std::string make_tree(const kt::TempDir& t) {
    std::string root = t / "root";
    mkdirs(root + "/a/b");
    kt::write_file(root + "/f", "hello");
    kt::write_file(root + "/a/g", "g");
    kt::write_file(root + "/a/b/h", "");
    return root;
}

// A folder's entering element is listed by its parent, so "enter a" stands before "exit root"
// while a's own content follows after it. Files carry inode 0 and the number of their folder as
// parent; the root is its own parent, 0<0.
const std::vector<std::string> kTreeWalk = {"enter root 0<0", "file f 0<0", "enter a 1<0",
                                            "exit root 0<0",  "file g 0<1", "enter b 2<1",
                                            "exit a 1<0",     "file h 0<2", "exit b 2<1"};

// A Picasa database with two albums, each with photos below pics (settings text returned).
struct Picasa {
    std::string param, pics;
    // The folders are made before the files in them, and param is put together last because it
    // names both db and pics.
    explicit Picasa(const kt::TempDir& t) : pics(t / "pics") {
        std::string db = t / "db";
        mkdirs(db + "/2008");
        mkdirs(pics + "/sea");
        kt::write_file(pics + "/sea/p1.jpg", "one");
        kt::write_file(pics + "/sea/p2.jpg", "two!");
        kt::write_file(pics + "/snow.jpg", "cold");
        // Writes one album file: a name property, then a filename line per photo. The "$My
        // Pictures" prefix stands for the "My Pictures" setting in param, so "sea\p1.jpg" is found
        // as p1.jpg in pics/sea.
        auto album = [&](const std::string& file, const std::string& name,
                         const std::vector<std::string>& photos) {
            std::string s = "<property name=\"name\" type=\"string\" value=\"" + name + "\"/>\n";
            for (const auto& p : photos) s += "<filename>$My Pictures\\" + p + "</filename>\n";
            kt::write_file(db + "/2008/" + file, s);
        };
        // gone.jpg is never written to disk, which gives the walks an album entry whose photo is
        // missing.
        album("sea.pal", "Sea", {"sea\\p1.jpg", "sea\\p2.jpg", "sea\\gone.jpg"});
        album("snow.pal", "Snow", {"snow.jpg"});
        param = "PICASA_HOME=" + db + ";PICASA_USER=anna;PICASA_HOME_USER=" + t.path() +
                ";My Pictures=" + pics;
    }
};

}  // namespace

// ---- Without a transaction -------------------------------------------------------------------

TEST(ScanPluginFile, WholeWalkInOneList) {
    kt::TempDir t;
    std::string root = make_tree(t);
    // Both start at values the call would not leave by chance, so a cleared stop and an untouched
    // code can be told apart from variables that merely began at 0.
    int stop = 5, code = -7;
    char message[YB_SCAN_MSG_SIZE] = "";
    // A trailing separator walks the same folder.
    PLIST list = scan_plugin_file(nullptr, (root + "/").c_str(), nullptr, &stop, &code, message);
    ASSERT_TRUE(list);
    EXPECT_EQ(0, stop);   // cleared on entry
    EXPECT_EQ(-7, code);  // untouched on success
    // The list's folder name is compared with root as it was before the separator was added, so
    // the walk must have dropped it.
    EXPECT_STREQ(root.c_str(), yb_list_getlprop(list, "DIRNAME"));
    std::vector<std::string> got;
    for (auto& p : elements(list)) got.push_back(describe(p));
    EXPECT_EQ(kTreeWalk, got);
    // The message is that of the last folder walked, here b, not of the root.
    EXPECT_STREQ("You have successfully scan directory 'b'", message);
    // The returned list belongs to the caller, on success, and has to be deleted here.
    yb_list_del(list);
}

TEST(ScanPluginFile, SingleFile) {
    kt::TempDir t;
    std::string root = make_tree(t);
    int code = 0;
    char message[YB_SCAN_MSG_SIZE] = "";
    PLIST list = scan_plugin_file(nullptr, (root + "/f").c_str(), nullptr, nullptr, &code, message);
    ASSERT_TRUE(list);
    // For a single file the list's own FILENAME is the full path, while the folder is found in the
    // element's DIRNAME.
    EXPECT_EQ(root + "/f", yb_list_getlprop(list, "FILENAME"));
    auto el = elements(list);
    ASSERT_EQ(1u, el.size());
    EXPECT_EQ("0", el[0]["PARENT_INODE"]);
    // Depends on the exact text make_tree writes to root/f; changing "hello" there changes this
    // value.
    EXPECT_EQ("5d41402abc4b2a76b9719d911017c592", el[0]["CHECKSUM"]);
    EXPECT_EQ(root, el[0]["DIRNAME"]);
    EXPECT_EQ("You have successfully scan file '" + root + "/f'", message);
    yb_list_del(list);
}

TEST(ScanPluginFile, ErrorCodesAndMessages) {
    kt::TempDir t;
    std::string root = make_tree(t);
    ASSERT_EQ(0, mkfifo((t / "fifo").c_str(), 0600));
    // The target is relative to the link's own folder, so the link does lead to the existing root
    // folder. It is still refused, with the same code as the fifo.
    ASSERT_EQ(0, symlink("root", (t / "link").c_str()));
    struct Case {
        std::string path;
        int code;
        std::string message;
    } cases[] = {
        {root + "/missing", 4, "'" + root + "/missing' doesn't exist"},
        {root + "/no/such/x", 33, "The parent of '" + root + "/no/such/x' doesn't exist"},
        {"nowhere/x", 36, "The volume of 'nowhere/x' is not fixed"},
        {t / "fifo", 20, "You DONT have successfully scan directory '" + t / "fifo" + "'"},
        {t / "link", 20, "You DONT have successfully scan directory '" + t / "link" + "'"},
    };
    for (const auto& c : cases) {
        // Set afresh for each case, so a code left by the previous case cannot satisfy the check.
        int code = -1;
        char message[YB_SCAN_MSG_SIZE] = "";
        EXPECT_EQ(nullptr,
                  scan_plugin_file(nullptr, c.path.c_str(), nullptr, nullptr, &code, message));
        EXPECT_EQ(c.code, code) << c.path;
        EXPECT_EQ(c.message, message);
    }
    // A message longer than the buffer is cut, terminated.
    std::string long_path = root + "/" + std::string(1500, 'x');
    int code = 0;
    // Eight bytes more than the size the callee works with, all filled with '#': a write past
    // YB_SCAN_MSG_SIZE would change the first of them, which is checked below.
    char message[YB_SCAN_MSG_SIZE + 8];
    memset(message, '#', sizeof message);
    EXPECT_EQ(nullptr,
              scan_plugin_file(nullptr, long_path.c_str(), nullptr, nullptr, &code, message));
    // Without a terminator strlen would run on into the '#' filling and give another count.
    EXPECT_EQ(1022u, strlen(message));
    EXPECT_EQ('#', message[YB_SCAN_MSG_SIZE]);
}

TEST(ScanPluginFile, StopEndsTheListingButNotTheWalk) {
    kt::TempDir t;
    std::string root = make_tree(t);
    // The flag is raised before the call and handed straight to scan_directory, which honours it;
    // scan_plugin_file, by contrast, clears it on entry.
    int stop = 1;
    uint16_t counter = 0;
    // The root node is built by hand, with the same counter that the scan then gets for numbering
    // the folders it finds.
    PTREE node = yb_tree_add_dir(nullptr, t.path().c_str(), "root", &counter);
    PLIST list = yb_list_newlist();
    EXPECT_EQ(1, scan_directory(node, node->dirname, node->filename, list, 0, &counter, nullptr, 1,
                                &stop));
    // Nothing was listed and no son was hung below the node, yet the call returned 1 as its
    // result.
    EXPECT_EQ(0, yb_list_count(list));
    EXPECT_EQ(nullptr, node->son);
    yb_list_del(list);
    EXPECT_EQ(nullptr, yb_tree_get_next(node));
    // The node was made here, so it is released here: its two strings first, as they are reached
    // through it, and only after yb_tree_get_next has used it.
    yb_free(node->dirname);
    yb_free(node->filename);
    yb_free(node);
}

TEST(ScanPluginPicasa, AlbumSetThenEachAlbum) {
    kt::TempDir t;
    Picasa db(t);
    PLIST options = yb_list_newlist();
    yb_list_addlprop(options, "PARAM", db.param.c_str());
    int code = 0;
    char message[YB_SCAN_MSG_SIZE] = "";
    PLIST list = scan_plugin_picasa(nullptr, "PICASA:/", options, nullptr, &code, message);
    ASSERT_TRUE(list);
    auto el = elements(list);
    std::vector<std::string> got;
    for (auto& p : el) got.push_back(describe(p));
    // Albums are numbered in listing order and walked last found first.
    ASSERT_GE(got.size(), 4u);
    // The album set has an empty name, hence the two spaces. Its batch is four elements: entering,
    // one per album, exiting. The two in the middle are not compared, because their order follows
    // the directory listing.
    EXPECT_EQ("enter  0<0", got[0]);
    EXPECT_EQ("exit  0<0", got[3]);
    // Then one batch per album: its photos (the missing one passed over), its exiting element.
    std::map<std::string, std::vector<std::string>> batches;
    std::vector<std::string> photos;
    for (size_t i = 4; i < el.size(); ++i) {
        // An exiting element closes a batch: the photos gathered since the last one are filed
        // under its album name. With p1.jpg, p2.jpg, then exit Sea, the map gets Sea with two
        // photos, whichever album was walked first.
        if (el[i]["CPNT_TYPE"] == "1") {
            batches[el[i]["FILENAME"]] = photos;
            photos.clear();
        } else {
            EXPECT_EQ("0", el[i]["PARENT_INODE"]);  // photos hang from no folder
            photos.push_back(el[i]["FILENAME"]);
        }
    }
    // A photo left over would belong to a batch that never got its exiting element.
    EXPECT_TRUE(photos.empty());
    EXPECT_EQ((std::vector<std::string>{"p1.jpg", "p2.jpg"}), batches["Sea"]);
    EXPECT_EQ((std::vector<std::string>{"snow.jpg"}), batches["Snow"]);
    // Checked after the lookups, which add a name that is absent; two entries therefore mean there
    // was no third album.
    EXPECT_EQ(2u, batches.size());
    for (auto& p : el) {
        if (p["FILENAME"] == "p1.jpg") {
            EXPECT_EQ(db.pics + "/sea", p["DIRNAME"]);
        }
    }
    // The caller's options come back unchanged, which the next call relies on as it passes the
    // same list.
    EXPECT_STREQ(db.param.c_str(), yb_list_getlprop(options, "PARAM"));
    yb_list_del(list);

    // One album by name: its photos, then its own exiting element.
    list = scan_plugin_picasa(nullptr, "PICASA:/Snow", options, nullptr, &code, message);
    ASSERT_TRUE(list);
    got.clear();
    for (auto& p : elements(list)) got.push_back(describe(p));
    // Walked alone, the album takes number 0 and brings its own entering element, which in the
    // whole walk sits in the album set's batch.
    EXPECT_EQ((std::vector<std::string>{"enter Snow 0<0", "file snow.jpg 0<0", "exit Snow 0<0"}),
              got);
    yb_list_del(list);
    yb_list_del(options);

    // An unknown album fails the node's step.
    EXPECT_EQ(nullptr,
              scan_plugin_picasa(nullptr, "PICASA:/Rain", nullptr, nullptr, &code, message));
    EXPECT_STREQ("You DONT have successfully scan album 'Rain'", message);
}

// ---- Over a transaction ----------------------------------------------------------------------

namespace {

// One result row of a call: its flag for the final row, its plain values still with their type
// prefix, and the properties and elements of the list it carries.
struct Row {
    bool last = false;
    std::vector<std::string> values;
    Props lprops;
    std::vector<Props> elems;
};

// Output of yb_probe scan-call, row by row.
std::vector<Row> parse_rows(const std::string& out) {
    std::vector<Row> rows;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("ROW ", 0) == 0) {
            Row r;
            std::istringstream words(line.substr(4));
            std::string w;
            words >> w;
            r.last = w == "1";
            std::string rest;
            std::getline(words, rest);
            // Values: i4:N, list, or s:TEXT (the text runs to the end of the line).
            while (!rest.empty()) {
                if (rest[0] == ' ') rest.erase(0, 1);
                // Tested before splitting at spaces, or "s:Intermediate list" would break into two
                // values.
                if (rest.rfind("s:", 0) == 0) {
                    r.values.push_back(rest);
                    break;
                }
                size_t sp = rest.find(' ');
                r.values.push_back(rest.substr(0, sp));
                // The rest keeps its leading space, which the next pass removes; with no space
                // left it becomes empty and ends the loop.
                rest = sp == std::string::npos ? "" : rest.substr(sp);
            }
            rows.push_back(r);
        } else if (!rows.empty() && line.rfind("LPROP ", 0) == 0) {
            // Splits at the first '=', so the value may contain more of them; 6 is the length of
            // "LPROP ".
            size_t eq = line.find('=');
            rows.back().lprops[line.substr(6, eq - 6)] = line.substr(eq + 1);
        } else if (!rows.empty() && line.rfind("ELEM ", 0) == 0) {
            Props p;
            std::istringstream parts(line.substr(5));
            std::string kv;
            while (std::getline(parts, kv, '|')) {
                size_t eq = kv.find('=');
                p[kv.substr(0, eq)] = kv.substr(eq + 1);
            }
            rows.back().elems.push_back(p);
        }
    }
    return rows;
}

// A scan server on a loopback port it picks and reports, killed by its pid when the test ends.
class ScanServer : public ::testing::Test {
protected:
    // Reading the port from the server's output comes before any call, since call() needs it. A
    // failed assertion here keeps the test body from running.
    void SetUp() override {
        server_ = std::make_unique<kt::Child>(
            std::vector<std::string>{kt::program("yb_probe"), "scan-serve", "0"}, env_);
        port_ = kt::ready_port(server_->read_line());
        ASSERT_GT(port_, 0);
    }
    // Runs one client process per call against the same server. The status check is an EXPECT
    // because ASSERT macros cannot be used in a function that returns a value.
    std::vector<Row> call(const std::vector<std::string>& args) {
        std::vector<std::string> argv = {kt::program("yb_probe"), "scan-call",
                                         std::to_string(port_)};
        argv.insert(argv.end(), args.begin(), args.end());
        auto r = kt::run(argv);
        EXPECT_EQ(0, r.status) << r.err;
        return parse_rows(r.out);
    }
    int port_ = 0;
    std::vector<std::string> env_;
    std::unique_ptr<kt::Child> server_;
};

}  // namespace

TEST_F(ScanServer, OneIntermediateRowPerFolderThenTheFinalRow) {
    kt::TempDir t;
    std::string root = make_tree(t);
    auto rows = call({"s:" + root});
    ASSERT_EQ(4u, rows.size());
    std::vector<std::string> walked;
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_FALSE(rows[i].last);
        EXPECT_EQ((std::vector<std::string>{"i4:0", "list", "s:Intermediate list"}),
                  rows[i].values);
        for (auto& p : rows[i].elems) walked.push_back(describe(p));
        // Marks the end of a batch, so the comparison covers where the rows divide as well as the
        // order of elements.
        walked.push_back("|");
    }
    // Each folder is one batch: its files, its sons' entering elements, its exiting element.
    EXPECT_EQ((std::vector<std::string>{"enter root 0<0", "file f 0<0", "enter a 1<0",
                                        "exit root 0<0", "|", "file g 0<1", "enter b 2<1",
                                        "exit a 1<0", "|", "file h 0<2", "exit b 2<1", "|"}),
              walked);
    EXPECT_EQ(root, rows[0].lprops["DIRNAME"]);  // only the first batch has it
    EXPECT_TRUE(rows[1].lprops.empty());
    EXPECT_TRUE(rows[3].last);
    EXPECT_EQ("i4:0", rows[3].values[0]);
    EXPECT_EQ("list", rows[3].values[1]);
    // All elements went out in the intermediate rows, so the final list is there but empty.
    EXPECT_TRUE(rows[3].elems.empty());

    // Options travel with the request: the filter leaves g and h out.
    rows = call({"s:" + root, "REGEXP=jpg"});
    // Still three folders and a final row: the filter applies to files, not to the folders walked.
    // No file name in the tree matches jpg, so no element of type 3 may remain.
    ASSERT_EQ(4u, rows.size());
    for (auto& r : rows)
        for (auto& p : r.elems) EXPECT_NE("3", p["CPNT_TYPE"]) << describe(p);
}

TEST_F(ScanServer, MissingFolderAndBadArguments) {
    kt::TempDir t;
    make_tree(t);
    // In final_row the first value tells the kind of failure and the second the detail: 4 and 33
    // are the codes scan_plugin_file gives for a missing path and a missing parent. A relative
    // path gets 27 here, not the 36 of the direct call.
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> final_row;
    } cases[] = {
        {{"s:" + t / "root/missing"}, {"i4:5", "i4:4", "s:Error scanning file"}},
        {{"s:" + t / "no/parent/x"}, {"i4:5", "i4:33", "s:Error scanning file"}},
        {{"i4:12"}, {"i4:2", "i4:3", "s:Bad type of arguments"}},
        {{"s:relative/path"}, {"i4:5", "i4:27", "s:Unknown plugin type"}},
        {{"s:PICASA:/NoSuchAlbum", "PARAM=PICASA_HOME=" + t / "none"},
         {"i4:5", "i4:0", "s:Error scanning picasa album"}},
    };
    for (const auto& c : cases) {
        auto rows = call(c.args);
        // A failed request sends no intermediate row, only the final one.
        ASSERT_EQ(1u, rows.size()) << c.args[0];
        EXPECT_TRUE(rows[0].last);
        EXPECT_EQ(c.final_row, rows[0].values) << c.args[0];
    }
    // The server is still serving after the failures.
    auto rows = call({"s:" + t / "root/f"});
    // A single file has no folder batches; its one element travels in the final row itself.
    ASSERT_EQ(1u, rows.size());
    EXPECT_EQ("i4:0", rows[0].values[0]);
    EXPECT_EQ(1u, rows[0].elems.size());
}

TEST_F(ScanServer, PicasaAlbumsOneBatchEach) {
    kt::TempDir t;
    Picasa db(t);
    auto rows = call({"s:PICASA:/", "PARAM=" + db.param});
    // The album set, then each album, then the final row.
    ASSERT_EQ(4u, rows.size());
    std::vector<std::string> first;
    for (auto& p : rows[0].elems) first.push_back(describe(p));
    ASSERT_EQ(4u, first.size());
    EXPECT_EQ("enter  0<0", first[0]);
    EXPECT_EQ("exit  0<0", first[3]);
    size_t photos = 0;
    for (size_t i = 1; i < 3; ++i) {
        // Guards the back() call on the next line.
        ASSERT_FALSE(rows[i].elems.empty());
        EXPECT_EQ("1", rows[i].elems.back()["CPNT_TYPE"]);  // the album's exiting element
        // Leaves out the exiting element. The sum over both albums does not depend on which came
        // first: two photos in Sea, without the missing one, and one in Snow make 3.
        photos += rows[i].elems.size() - 1;
    }
    EXPECT_EQ(3u, photos);
    EXPECT_TRUE(rows[3].last);
}
