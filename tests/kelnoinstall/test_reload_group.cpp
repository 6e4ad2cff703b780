// reload_group over the real group list file of the test machine: the local file is kept
// (same inode, same modification time) when the remote list holds the same groups, and
// replaced by the remote list otherwise.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "InstGroup.h"
#include "dv_common.h"
#include "yb_mem.h"
#include "dv_net.h"
#include "install_scene.h"
#include "yb_list.h"

namespace {

struct Group {
    const char* id;
    // Null leaves GROUP_NAME out of the element.
    const char* name;
    const char* def;  // DEFAULT's value, null: no DEFAULT
};

// The caller owns the returned list and frees it with yb_list_del.
yb_list* make_list(const std::vector<Group>& groups) {
    yb_list* list = yb_list_newlist();
    for (const Group& g : groups) {
        yb_elem* e = yb_list_addelem(list, nullptr);
        yb_list_addprop(e, "GROUPID", g.id);
        if (g.name) yb_list_addprop(e, "GROUP_NAME", g.name);
        if (g.def) yb_list_addprop(e, "DEFAULT", g.def);
    }
    return list;
}

std::string groupid_file() {
    char* p = dorv_groupid_file();
    std::string s = p;
    // The path is allocated for the caller, so it is copied into the string before being freed.
    yb_free(p);
    return s;
}

// The groups of the file as "id:name[:*]" in file order.
std::vector<std::string> file_groups() {
    std::vector<std::string> out;
    yb_list* list = dorv_get_groupid_list();
    // Cannot be mistaken for a group, since every group entry contains a colon.
    if (!list) return {"unreadable"};
    for (yb_elem* e = list->phead; e; e = e->pnext) {
        // A missing name and an empty one give the same entry, and DEFAULT counts by its presence,
        // not its value.
        const char* name = yb_list_getprop(e, "GROUP_NAME");
        out.push_back(std::string(yb_list_getprop(e, "GROUPID")) + ":" + (name ? name : "") +
                      (yb_list_getprop(e, "DEFAULT") ? ":*" : ""));
    }
    yb_list_del(list);
    return out;
}

struct Case {
    // Becomes the end of the test's name, so it must be unique in the table and made of letters,
    // digits or underscores.
    const char* tag;
    const char* what;
    std::vector<Group> local;
    std::vector<Group> remote;
    bool rewritten;
};

// Must stay above kCases, which copies it: objects in one source file are initialized in the order
// they are defined.
const std::vector<Group> kTwo = {{"7", "Family", nullptr}, {"9", "Work", "1"}};

// The id comparison is not symmetric: a local "007" matches a remote "7", but not the reverse.
// Names are compared with their case ("Work" against "work"), and DEFAULT only by presence, so "1"
// against "yes" keeps the file.
const Case kCases[] = {
    {"Reordered",
     "same groups in another order",
     kTwo,
     {{"9", "Work", "1"}, {"7", "Family", nullptr}},
     false},
    {"Local007",
     "local 007 matches remote 7",
     {{"007", "Family", nullptr}, {"9", "Work", "1"}},
     kTwo,
     false},
    {"Remote007",
     "remote 007 never matches local 7",
     kTwo,
     {{"007", "Family", nullptr}, {"9", "Work", "1"}},
     true},
    {"DefaultMoved", "DEFAULT moved", kTwo, {{"7", "Family", "1"}, {"9", "Work", nullptr}}, true},
    {"DefaultValueDiffers",
     "DEFAULT values differ, present on both",
     kTwo,
     {{"7", "Family", nullptr}, {"9", "Work", "yes"}},
     false},
    {"NameDiffers", "a name differs", kTwo, {{"7", "Family", nullptr}, {"9", "work", "1"}}, true},
    {"NameMissing",
     "a name missing on one side",
     kTwo,
     {{"7", nullptr, nullptr}, {"9", "Work", "1"}},
     true},
    {"OneMore",
     "one group more",
     kTwo,
     {{"7", "Family", nullptr}, {"9", "Work", "1"}, {"11", "Club", nullptr}},
     true},
    {"Replaced", "a group replaced", kTwo, {{"7", "Family", nullptr}, {"10", "Work", "1"}}, true},
    {"EmptyRemote", "an empty remote list", kTwo, {}, true},
};

class ReloadGroup : public ::testing::TestWithParam<Case> {};

TEST_P(ReloadGroup, KeepsOrRewritesTheLocalFile) {
    const Case& c = GetParam();
    yb_list* local = make_list(c.local);
    ASSERT_EQ(dorv_set_groupid(local), 1);
    yb_list_del(local);
    struct stat before {};
    ASSERT_EQ(stat(groupid_file().c_str(), &before), 0);
    // Read before the reload, as the expected content when the file is kept. For Local007 that
    // means "007:Family" stays as written and is not turned into "7:Family".
    const std::vector<std::string> old = file_groups();

    yb_list* remote = make_list(c.remote);
    // The result is 1 whether the file is kept or replaced, so only the file itself can tell the
    // two apart.
    EXPECT_EQ(reload_group(remote), 1) << c.what;
    yb_list_del(remote);

    struct stat after {};
    ASSERT_EQ(stat(groupid_file().c_str(), &after), 0);
    // A new file renamed into place changes the inode and a write into the same file changes the
    // modification time, so both are compared, the time down to the nanosecond.
    const bool same_file = before.st_ino == after.st_ino &&
                           before.st_mtim.tv_sec == after.st_mtim.tv_sec &&
                           before.st_mtim.tv_nsec == after.st_mtim.tv_nsec;
    EXPECT_EQ(!same_file, c.rewritten) << c.what;
    // Built in the format of file_groups: {"9", "Work", "1"} gives "9:Work:*". An empty remote
    // list gives an empty vector, so the rewritten file must still be readable, with no groups in
    // it.
    std::vector<std::string> want;
    for (const Group& g : c.remote)
        want.push_back(std::string(g.id) + ":" + (g.name ? g.name : "") + (g.def ? ":*" : ""));
    EXPECT_EQ(file_groups(), c.rewritten ? want : old) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Table, ReloadGroup, ::testing::ValuesIn(kCases),
                         [](const auto& param_info) { return std::string(param_info.param.tag); });

// A local file that cannot be read (a symbolic link, which the reader refuses) is replaced by
// a regular file holding the remote list; a null list changes nothing.
TEST(ReloadGroupFile, UnreadableLocalFileIsRewritten) {
    const std::string path = groupid_file();
    yb_list* local = make_list(kTwo);
    ASSERT_EQ(dorv_set_groupid(local), 1);
    yb_list_del(local);
    // The valid file is only moved and the link points to it, so the reading fails because of the
    // link and not because of the content.
    const std::string elsewhere = install_scene_dir() + "/groupid.elsewhere";
    ASSERT_EQ(rename(path.c_str(), elsewhere.c_str()), 0);
    ASSERT_EQ(symlink(elsewhere.c_str(), path.c_str()), 0);
    ASSERT_EQ(file_groups(), std::vector<std::string>{"unreadable"});

    EXPECT_EQ(reload_group(nullptr), 0);
    struct stat st {};
    // lstat looks at the link itself, where stat would follow it and report the regular file
    // behind it.
    ASSERT_EQ(lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));

    // These are the same groups as in the moved file, so a difference between the lists cannot be
    // what causes the rewrite.
    yb_list* remote = make_list(kTwo);
    EXPECT_EQ(reload_group(remote), 1);
    yb_list_del(remote);
    ASSERT_EQ(lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(file_groups(), (std::vector<std::string>{"7:Family", "9:Work:*"}));
}

}  // namespace
