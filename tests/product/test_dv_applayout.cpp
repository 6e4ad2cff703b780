// The application folder's layout for the administering group: the folders made and given the
// group and their modes, what the windows read shared with the group, nothing done through a
// link or to a file with other hard links, root's alone without the group.
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "dv_applayout.h"
#include "dv_common.h"
#include "yb_log.h"
#include "yb_mem.h"
#include "testsupport.h"
#include "yb_env.h"

namespace {

struct stat stat_of(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(0, lstat(path.c_str(), &st)) << path;
    return st;
}

// A group every Debian system has, standing in for the administering group.
constexpr const char* kGroup = "nogroup";

class AppLayout : public ::testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "the layout gives folders to root and a group";
        const group* g = getgrnam(kGroup);
        if (!g) GTEST_SKIP() << "no group " << kGroup;
        gid_ = g->gr_gid;
        ASSERT_EQ(1, setpref("KELNO_GROUP", kGroup));
        app_ = dir_ / "app";
        kt::mkdirs(app_ + "/security");
        kt::mkdirs(dir_ / "outside");
    }
    void TearDown() override { unsetpref("KELNO_GROUP"); }
    kt::TempDir dir_;
    std::string app_;
    gid_t gid_ = 0;
};

TEST_F(AppLayout, FoldersAndSharedFilesGetTheGroup) {
    kt::write_file(app_ + "/security/hostid", "CLIENT_HOSTID=1\n");
    kt::write_file(app_ + "/security/groupid.7", "x");
    kt::write_file(app_ + "/security/client_key.pem", "key");
    for (const char* f : {"/security/hostid", "/security/groupid.7", "/security/client_key.pem"})
        ASSERT_EQ(0, chmod((app_ + f).c_str(), 0600));
    // The session cache folder a member made (an older window's): the service's again.
    kt::mkdirs(app_ + "/" DORV_DIR_SESSIONS);
    ASSERT_EQ(0, chown((app_ + "/" DORV_DIR_SESSIONS).c_str(), 65534, gid_));
    ASSERT_EQ(0, chmod((app_ + "/" DORV_DIR_SESSIONS).c_str(), 02700));
    ASSERT_EQ(1, dorv_app_layout(app_.c_str()));
    for (const dorv_layout_entry* e = dorv_app_layout_table; e->name; ++e) {
        const struct stat st = stat_of(*e->name ? app_ + "/" + e->name : app_);
        EXPECT_TRUE(S_ISDIR(st.st_mode)) << e->name;
        EXPECT_EQ(0u, st.st_uid) << e->name;
        EXPECT_EQ(gid_, st.st_gid) << e->name;
        EXPECT_EQ(e->mode, st.st_mode & 07777) << e->name;
        EXPECT_EQ(0u, st.st_mode & 07) << e->name << ": nothing for others";
    }
    EXPECT_EQ(0700u, stat_of(app_ + "/" DORV_DIR_SESSIONS).st_mode & 07777)
        << "the session cache: root's alone";
    EXPECT_EQ(0640u, stat_of(app_ + "/security/hostid").st_mode & 07777);
    EXPECT_EQ(gid_, stat_of(app_ + "/security/groupid.7").st_gid);
    EXPECT_EQ(0640u, stat_of(app_ + "/security/groupid.7").st_mode & 07777);
    // A key no window reads stays root's alone.
    EXPECT_EQ(0600u, stat_of(app_ + "/security/client_key.pem").st_mode & 07777);
    EXPECT_EQ(0640u, dorv_app_shared_mode((app_ + "/security/new").c_str()));
    EXPECT_EQ(0600u, dorv_app_shared_mode((dir_ / "outside/new").c_str()));
}

// The files the windows read, made where their path builders put them (and a window's log where
// the log layer writes it), are the ones the layout shares: the names come from one place.
TEST_F(AppLayout, TheBuildersFilesAreTheSharedOnes) {
    ASSERT_EQ(1, set_app_dir(app_.c_str()));
    std::vector<std::string> paths;
    for (char* (*builder)(void) : {dorv_hostid_file, dorv_daemon_file, dorv_groupid_file}) {
        char* path = builder();
        ASSERT_TRUE(path);
        paths.push_back(path);
        yb_free(path);
    }
    kt::mkdirs(app_ + "/" YB_LOG_DIR);
    paths.push_back(app_ + "/" YB_LOG_DIR "/kelnotraymon" YB_LOG_EXT "1");
    for (const std::string& path : paths) {
        kt::write_file(path, "x");
        ASSERT_EQ(0, chmod(path.c_str(), 0600));
    }
    ASSERT_EQ(1, dorv_app_layout(app_.c_str()));
    for (const std::string& path : paths) {
        EXPECT_EQ(gid_, stat_of(path).st_gid) << path;
        EXPECT_NE(0u, stat_of(path).st_mode & 0040) << path << ": the group reads it";
    }
}

TEST_F(AppLayout, NothingThroughALinkOrToAFileOfOtherLinks) {
    // log/ is a link to a folder outside; security/hostid a link to a file outside;
    // security/daemon a second name of a file outside.
    ASSERT_EQ(0, chmod((dir_ / "outside").c_str(), 0700));
    ASSERT_EQ(0, symlink((dir_ / "outside").c_str(), (app_ + "/log").c_str()));
    kt::write_file(dir_ / "outside/secret", "s");
    ASSERT_EQ(0, chmod((dir_ / "outside/secret").c_str(), 0600));
    ASSERT_EQ(0, symlink((dir_ / "outside/secret").c_str(), (app_ + "/security/hostid").c_str()));
    kt::write_file(dir_ / "outside/other", "o");
    ASSERT_EQ(0, chmod((dir_ / "outside/other").c_str(), 0600));
    ASSERT_EQ(0, link((dir_ / "outside/other").c_str(), (app_ + "/security/daemon").c_str()));
    EXPECT_EQ(0, dorv_app_layout(app_.c_str()));
    for (const char* f : {"outside", "outside/secret", "outside/other"}) {
        const struct stat st = stat_of(dir_ / f);
        EXPECT_EQ(0u, st.st_gid) << f;
        EXPECT_EQ(0u, st.st_mode & 077) << f;
    }
    EXPECT_TRUE(S_ISLNK(stat_of(app_ + "/log").st_mode));
    // The rest is laid out all the same.
    EXPECT_EQ(02770u, stat_of(app_ + "/conf").st_mode & 07777);
}

TEST_F(AppLayout, WithoutTheGroupRootAlone) {
    unsetpref("KELNO_GROUP");
    ASSERT_EQ(1, setpref("KELNO_GROUP", "no-such-group-of-kelno"));
    ASSERT_EQ(1, dorv_app_layout(app_.c_str()));
    for (const dorv_layout_entry* e = dorv_app_layout_table; e->name; ++e) {
        EXPECT_EQ(e->alone, stat_of(*e->name ? app_ + "/" + e->name : app_).st_mode & 07777)
            << e->name;
    }
}

}  // namespace
