// The album list and the album folders: the sub-path rule, the lookup order, the album folder,
// and album.inf replaced whole (a failed write keeps every stored record; writers in parallel
// processes lose none of each other's records).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "dv_album.h"
#include "dv_common.h"
#include "listsupport.h"
#include "testsupport.h"
#include "yb_file.h"
#include "yb_list.h"
#include "yb_log.h"
#include "yb_xerror.h"

namespace {

using kt::Elem;
using kt::List;

// Checks the album functions of dv_album.h in a temporary application directory that app_dir sets
// up at its first call. Tests about the stored list begin by writing album.inf with store or by
// unlinking it, because the file is shared by the whole process and keeps what an earlier test
// left. They then call dv_album_replace and read the result back through stored or dv_album_read.
// The sub-path, lookup and folder tests run on tables of cases and never write the file. Two tests
// fork, so that a limit or a race happens in child processes.
const std::string& app_dir() {
    static kt::TempDir dir;
    // The lambda runs once, at the first call. KELNODIR has to be set before dorv_app_dir is
    // asked, or the answer would not be the temporary directory.
    static const std::string recorded = [] {
        setenv("KELNODIR", dir.path().c_str(), 1);
        const char* d = dorv_app_dir();
        std::string app = d ? d : "";
        kt::mkdirs(app + "/conf");
        const char* level = getenv("YB_TEST_LEVEL");
        yb_log_init(app.c_str(), "test_dv_album", level ? atoi(level) : 0, 1);
        init_xerror();
        return app;
    }();
    return recorded;
}

std::string album_inf() {
    return app_dir() + "/conf/album.inf";
}

// The map adds the properties in key order, whatever their order in the braces, and holds a key at
// most once.
Elem record(const std::map<std::string, std::string>& props) {
    Elem e(yb_list_newelem());
    for (const auto& [k, v] : props) yb_list_addprop(e.get(), k.c_str(), v.c_str());
    return e;
}

// album.inf holding exactly these records, in this order.
void store(const std::vector<std::map<std::string, std::string>>& records) {
    List l = kt::new_list();
    for (const auto& r : records) {
        Elem e = record(r);
        yb_list_copy_elem(l.get(), e.get());
    }
    // A fatal failure here returns from store alone; the calling test goes on with whatever file
    // is there.
    ASSERT_EQ(1, yb_list_write(album_inf().c_str(), l.get()));
}

// Reads through the library rather than parsing the file, and keeps the order of the records,
// which the replace test compares. EXPECT is used because ASSERT cannot stand in a function that
// returns a value.
std::vector<kt::Props> stored() {
    List l = kt::new_list();
    EXPECT_EQ(DV_ALBUM_OK, dv_album_read(l.get()));
    return kt::elements(l.get());
}

// The rows found fit one rule: the file's folder, cut at the last slash of the root. For
// "/photos/Holiday" that slash is at index 7, so "/photos/Holiday/Day1/a.jpg" gives
// "/Holiday/Day1". A root with a trailing slash, "/photos/", also cuts at 7 and so leaves its own
// name out: "/Day1".
TEST(DvAlbum, SubPath) {
    struct Case {
        const char* root;
        const char* file;
        dv_subpath_status status;
        const char* sub;
    };
    // The last two roots are textual prefixes of their files, yet a ".." component makes the
    // answer REFUSED and not FOUND. NONE means that this root is not the file's, or is no absolute
    // path.
    const Case cases[] = {
        {"/photos/Holiday", "/photos/Holiday/Day1/a.jpg", DV_SUBPATH_FOUND, "/Holiday/Day1"},
        {"/photos/Holiday", "/photos/Holiday/a.jpg", DV_SUBPATH_FOUND, "/Holiday"},
        {"/photos", "/photos/a.jpg", DV_SUBPATH_FOUND, "/photos"},
        {"/", "/photos/Day1/a.jpg", DV_SUBPATH_FOUND, "/photos/Day1"},
        {"/", "/a.jpg", DV_SUBPATH_FOUND, "/"},
        {"/photos/", "/photos/Day1/a.jpg", DV_SUBPATH_FOUND, "/Day1"},
        // Only a prefix that ends at a component boundary is the root of the file.
        {"/photos/Hol", "/photos/Holiday/a.jpg", DV_SUBPATH_NONE, nullptr},
        {"/photos/Holiday", "/other/photos/Holiday/a.jpg", DV_SUBPATH_NONE, nullptr},
        {"/photos/Holiday/Day1", "/photos/Holiday/a.jpg", DV_SUBPATH_NONE, nullptr},
        {"PICASA:Holiday", "/photos/Holiday/a.jpg", DV_SUBPATH_NONE, nullptr},
        {"photos", "photos/a.jpg", DV_SUBPATH_NONE, nullptr},
        {"", "/photos/a.jpg", DV_SUBPATH_NONE, nullptr},
        {"/photos", "/photos/../etc/a.jpg", DV_SUBPATH_REFUSED, nullptr},
        {"/photos/..", "/photos/../a.jpg", DV_SUBPATH_REFUSED, nullptr},
    };
    // Called for its effects: the environment and the log are set up even when this test runs
    // alone.
    app_dir();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.root) + " " + c.file);
        std::string sub = "untouched";
        EXPECT_EQ(c.status, dv_album_subpath(c.root, c.file, &sub));
        // A null sub in the table means that the output string must keep its old value, for NONE
        // as for REFUSED.
        EXPECT_EQ(c.sub ? c.sub : "untouched", sub);
    }
}

TEST(DvAlbum, LookupPrefersTheGroupThenNoGroup) {
    List l = kt::new_list();
    // N is a label for the test: it tells which record came back when several share an album id.
    const std::vector<std::map<std::string, std::string>> records = {
        {{"ALBUMMGT_ALBUMID", "12"}, {"ALBUM_GROUPID", "26"}, {"N", "12 of 26"}},
        {{"ALBUMMGT_ALBUMID", "12"}, {"N", "12 without group"}},
        {{"ALBUMMGT_ALBUMID", "12"}, {"ALBUM_GROUPID", "27"}, {"N", "12 of 27"}},
        {{"ALBUMMGT_ALBUMID", "7"}, {"N", "7 without group"}},
        {{"ALBUMMGT_ALBUMID", "7"}, {"N", "second 7 without group"}},
        {{"ALBUMMGT_ALBUMID", "9"}, {"ALBUM_GROUPID", "26"}, {"N", "9 of 26"}},
        {{"ALBUM_GROUPID", "26"}, {"N", "no album id"}},
    };
    for (const auto& r : records) {
        Elem e = record(r);
        yb_list_copy_elem(l.get(), e.get());
    }
    struct Case {
        const char* albumid;
        uint32_t group;
        const char* found;
    };
    // The empty id in the last row meets a record that has no ALBUMMGT_ALBUMID at all: a missing
    // id must not match an empty one.
    const Case cases[] = {
        {"12", 27, "12 of 27"},  // the group's record, though a group-less one comes first
        {"12", 26, "12 of 26"},
        {"12", 28, "12 without group"},  // no record of the group: the one without a group
        {"7", 26, "7 without group"},    // the first of two
        {"07", 26, nullptr},             // exact text: "07" is not "7"
        {"9", 27, nullptr},              // another group's record is never the answer
        {"", 26, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.albumid) + " in group " + std::to_string(c.group));
        yb_elem* e = dv_album_lookup(l.get(), c.albumid, c.group);
        if (!c.found) {
            EXPECT_EQ(nullptr, e);
            continue;
        }
        ASSERT_NE(nullptr, e);
        EXPECT_STREQ(c.found, yb_list_getprop(e, "N"));
    }
}

TEST(DvAlbum, Folder) {
    const std::string rf = app_dir() + "/received_files";
    struct Case {
        const char* what;
        std::map<std::string, std::string> props;
        // An empty string stands for the default place, received_files plus the album name; other
        // text is the exact path expected.
        const char* folder;  // null: refused
    };
    // The names "..", "." and "../x" are refused even without a chosen folder, so an album cannot
    // land on or above received_files. The 5000-letter folder is longer than Linux's PATH_MAX of
    // 4096.
    const Case cases[] = {
        {"chosen folder",
         {{"ALBUMMGT_PATHNAME", "/home/u/Albums"}, {"ALBUM_NAME", "Holiday"}},
         "/home/u/Albums/Holiday"},
        {"separators merged",
         {{"ALBUMMGT_PATHNAME", "/home//u/"}, {"ALBUM_NAME", "Holiday"}},
         "/home/u/Holiday"},
        {"empty folder", {{"ALBUMMGT_PATHNAME", ""}, {"ALBUM_NAME", "Holiday"}}, ""},
        {"no folder", {{"ALBUM_NAME", "Holiday"}}, ""},
        {"no name", {{"ALBUMMGT_PATHNAME", "/home/u"}}, nullptr},
        {"empty name", {{"ALBUMMGT_PATHNAME", "/home/u"}, {"ALBUM_NAME", ""}}, nullptr},
        {"name climbing", {{"ALBUM_NAME", "../x"}}, nullptr},
        {"name ..", {{"ALBUM_NAME", ".."}}, nullptr},
        {"name .", {{"ALBUM_NAME", "."}}, nullptr},
        {"relative folder", {{"ALBUMMGT_PATHNAME", "Albums"}, {"ALBUM_NAME", "Holiday"}}, nullptr},
        {"folder too long",
         {{"ALBUMMGT_PATHNAME", "/" + std::string(5000, 'a')}, {"ALBUM_NAME", "Holiday"}},
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Elem e = record(c.props);
        std::string folder = "untouched";
        int ok = dv_album_folder(e.get(), &folder);
        if (!c.folder) {
            EXPECT_EQ(0, ok);
            EXPECT_EQ("untouched", folder);
        } else {
            EXPECT_EQ(1, ok);
            EXPECT_EQ(*c.folder ? std::string(c.folder) : rf + "/Holiday", folder);
        }
    }
}

// The album id and the group together select the record to replace. The old one is taken out and
// the new one goes to the end, so "old 26", "old 27", "other album" becomes "old 26", "other
// album", "new 27".
TEST(DvAlbum, ReplaceTakesTheGroupsRecordOnly) {
    store({{{"ALBUMMGT_ALBUMID", "12"}, {"ALBUM_GROUPID", "26"}, {"N", "old 26"}},
           {{"ALBUMMGT_ALBUMID", "12"}, {"ALBUM_GROUPID", "27"}, {"N", "old 27"}},
           {{"ALBUMMGT_ALBUMID", "5"}, {"N", "other album"}}});
    Elem upd = record(
        {{"ALBUM_ID", "12"}, {"ALBUMMGT_ALBUMID", "12"}, {"ALBUM_GROUPID", "27"}, {"N", "new 27"}});
    ASSERT_EQ(DV_ALBUM_OK, dv_album_replace(upd.get(), 27));
    std::vector<std::string> names;
    for (auto& p : stored()) names.push_back(p["N"]);
    EXPECT_EQ((std::vector<std::string>{"old 26", "other album", "new 27"}), names);

    // A record without ALBUM_ID is refused; the file stays as it was.
    const std::string before = kt::read_file(album_inf());
    // Its ALBUMMGT_ALBUMID matches a stored album, so the missing ALBUM_ID is the reason for the
    // refusal.
    Elem no_id = record({{"ALBUMMGT_ALBUMID", "12"}, {"N", "no id"}});
    EXPECT_EQ(DV_ALBUM_NO_ID, dv_album_replace(no_id.get(), 27));
    EXPECT_EQ(before, kt::read_file(album_inf()));

    // A missing album.inf starts an empty list.
    ASSERT_EQ(0, unlink(album_inf().c_str()));
    ASSERT_EQ(DV_ALBUM_OK, dv_album_replace(upd.get(), 27));
    auto now = stored();
    ASSERT_EQ(1u, now.size());
    EXPECT_EQ("new 27", now[0]["N"]);
}

// A folder is one album's: an album whose folder another record holds (another group's album of
// the same name, another album of the group) gets "NAME (2)" ... at its first receipt and keeps
// it at every update; a record stored before keeps its folder; the sender's folder name counts
// for nothing.
TEST(DvAlbum, ReplaceGivesEachAlbumItsOwnFolder) {
    const std::string rf = app_dir() + "/received_files/";
    // This record has no ALBUM_FOLDER_NAME, so its folder follows from its name and counts as
    // taken: received_files/Trip.
    store({{{"ALBUMMGT_ALBUMID", "12"}, {"ALBUM_GROUPID", "26"}, {"ALBUM_NAME", "Trip"}}});
    struct Step {
        const char* what;
        const char* id;
        uint32_t group;
        std::map<std::string, std::string> extra;
        std::string folder;
    };
    // The order matters, as each step works on the file the steps before it left. "Trip (3)" comes
    // out because album 12 of group 26 holds "Trip" and album 12 of group 99 holds "Trip (2)".
    const Step steps[] = {
        {"the record stored before keeps its folder", "12", 26, {}, rf + "Trip"},
        {"another group's album of that name", "12", 99, {}, rf + "Trip (2)"},
        {"a third album of that name, the sender naming a folder", "13", 26,
         {{"ALBUM_FOLDER_NAME", "Trip"}}, rf + "Trip (3)"},
        {"an update keeps the album's folder", "12", 99, {{"ALBUM_FOLDER_NAME", "../x"}},
         rf + "Trip (2)"},
        {"a chosen folder of its own", "14", 99, {{"ALBUMMGT_PATHNAME", "/home/u"}}, "/home/u/Trip"},
        {"the first album's update", "12", 26, {}, rf + "Trip"},
    };
    for (const Step& st : steps) {
        SCOPED_TRACE(st.what);
        std::map<std::string, std::string> props = {{"ALBUM_ID", st.id},
                                                    {"ALBUMMGT_ALBUMID", st.id},
                                                    {"ALBUM_GROUPID", std::to_string(st.group)},
                                                    {"ALBUM_NAME", "Trip"},
                                                    {"ALBUMMGT_PATHNAME", ""}};
        // Assignment lets a step override a default, as the step with the chosen folder does with
        // the empty ALBUMMGT_PATHNAME.
        for (const auto& [k, v] : st.extra) props[k] = v;
        Elem e = record(props);
        ASSERT_EQ(DV_ALBUM_OK, dv_album_replace(e.get(), st.group));
        std::string folder;
        // The folder is asked of the caller's own element first, then of the stored record below:
        // dv_album_replace must leave the same folder in both.
        ASSERT_EQ(1, dv_album_folder(e.get(), &folder));
        EXPECT_EQ(st.folder, folder);
        List back = kt::new_list();
        ASSERT_EQ(DV_ALBUM_OK, dv_album_read(back.get()));
        yb_elem* stored = dv_album_lookup(back.get(), st.id, st.group);
        ASSERT_NE(nullptr, stored);
        folder.clear();
        ASSERT_EQ(1, dv_album_folder(stored, &folder));
        EXPECT_EQ(st.folder, folder);
    }
}

// A write that fails (the file-size limit of the writing process stands in for a full disk)
// leaves album.inf as it was, and no temporary file behind.
TEST(DvAlbum, FailedWriteKeepsEveryRecord) {
    store({{{"ALBUMMGT_ALBUMID", "1"}, {"N", "first"}},
           {{"ALBUMMGT_ALBUMID", "2"}, {"N", "second"}}});
    const std::string before = kt::read_file(album_inf());
    // The limit is set in a child, since a lowered hard limit would stay on the test process and
    // hinder later tests.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // By default SIGXFSZ ends the process; when it is ignored, the write returns an error that
        // the code can handle.
        signal(SIGXFSZ, SIG_IGN);
        // Leaves room for the old content and 16 bytes more, which the record with 4096 letters is
        // sure to exceed.
        struct rlimit lim = {before.size() + 16, before.size() + 16};
        setrlimit(RLIMIT_FSIZE, &lim);
        Elem big =
            record({{"ALBUM_ID", "3"}, {"ALBUMMGT_ALBUMID", "3"}, {"N", std::string(4096, 'x')}});
        // _exit skips the static destructors, among them that of the shared TempDir, which the
        // parent still uses. The exit status carries the verdict to the parent.
        _exit(dv_album_replace(big.get(), 26) == DV_ALBUM_WRITE ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(pid, waitpid(pid, &status, 0));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(before, kt::read_file(album_inf()));
    int files = 0;
    sfdesc* d = yb_opendir((app_dir() + "/conf").c_str());
    ASSERT_NE(nullptr, d);
    while (char* n = yb_readdir(d))
        if (std::string(n).starts_with("album.inf")) ++files;
    yb_closedir(d);
    // The one match is album.inf itself; a leftover whose name begins the same way would make it
    // two.
    EXPECT_EQ(1, files);
}

// Writers in parallel processes each add their own album: the lock keeps every record.
TEST(DvAlbum, ParallelWritersLoseNothing) {
    // The result is not checked: the file may not exist when this test runs alone.
    unlink(album_inf().c_str());
    const int kWriters = 6;
    std::vector<pid_t> pids;
    // Six writers with five rounds each make 30 replacements. Without a lock around reading and
    // writing, two processes could start from the same list and the later write would drop the
    // other's record.
    for (int i = 0; i < kWriters; ++i) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            int ok = 1;
            for (int round = 0; round < 5 && ok; ++round) {
                Elem r = record({{"ALBUM_ID", std::to_string(i)},
                                 {"ALBUMMGT_ALBUMID", std::to_string(i)},
                                 {"ALBUM_GROUPID", "26"},
                                 {"N", std::to_string(round)}});
                ok = dv_album_replace(r.get(), 26) == DV_ALBUM_OK;
            }
            _exit(ok ? 0 : 1);
        }
        pids.push_back(pid);
    }
    for (pid_t pid : pids) {
        int status = 0;
        ASSERT_EQ(pid, waitpid(pid, &status, 0));
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    std::map<std::string, std::string> last;
    for (auto& p : stored()) {
        // Counted before the assignment below, which would hide a duplicate by overwriting it.
        EXPECT_EQ(0u, last.count(p["ALBUMMGT_ALBUMID"])) << "two records of one album";
        last[p["ALBUMMGT_ALBUMID"]] = p["N"];
    }
    EXPECT_EQ(static_cast<size_t>(kWriters), last.size());
    // Rounds run from 0 to 4, so a smaller number would mean that an older list overwrote a
    // writer's last update.
    for (auto& [id, n] : last) EXPECT_EQ("4", n) << "album " << id;
}

}  // namespace
