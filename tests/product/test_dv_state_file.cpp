// A shared state file with its lock: the names it builds, the lock held for its life.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "dv_common.h"
#include "dv_state_file.h"
#include "testsupport.h"
#include "yb_mem.h"

namespace {

std::string owned(char* text) {
    std::string s = text ? text : "(null)";
    if (text) yb_free(text);
    return s;
}

TEST(DvStateFile, HoldsTheLockForItsLifeAndNamesTheFile) {
    kt::TempDir app;
    setenv("KELNODIR", app.path().c_str(), 1);
    ASSERT_NE(nullptr, dorv_app_dir());
    {
        dorv_locked_file held(dorv_hostid_file, dorv_hostid_lockfile);
        ASSERT_TRUE(held.held());
        EXPECT_EQ(owned(dorv_hostid_file()), held.path());
        // Another holder of the same lock, even in this process, has to wait for it.
        dorv_locked_file other(dorv_hostid_file, dorv_hostid_lockfile, false);
        EXPECT_TRUE(other.named());
        EXPECT_FALSE(other.held());
    }
    dorv_locked_file after(dorv_hostid_file, dorv_hostid_lockfile, false);
    EXPECT_TRUE(after.held()) << "the lock outlived its holder";

    // A name that could not be built (out of memory): no path and no lock taken.
    dorv_locked_file unnamed([]() -> char* { return nullptr; }, dorv_groupid_lockfile, false);
    EXPECT_FALSE(unnamed.named());
    EXPECT_FALSE(unnamed.held());
    EXPECT_EQ(nullptr, unnamed.path());
    EXPECT_FALSE(unnamed.take(false));
}

TEST(DvStateFile, LockTakenLaterAndReleasedEarly) {
    kt::TempDir app;
    setenv("KELNODIR", app.path().c_str(), 1);
    ASSERT_NE(nullptr, dorv_app_dir());
    dorv_locked_file file(dorv_gui_listfile, dorv_gui_lockfile, dorv_locked_file::later);
    ASSERT_TRUE(file.named());
    EXPECT_EQ(owned(dorv_gui_lockfile()), file.lock_name());
    EXPECT_FALSE(file.held()) << "named only";
    {
        dorv_locked_file other(dorv_gui_listfile, dorv_gui_lockfile, false);
        ASSERT_TRUE(other.held());
        EXPECT_FALSE(file.take(false)) << "taken while another holds it";
    }
    ASSERT_TRUE(file.take(false));
    EXPECT_TRUE(file.take(false)) << "a second take keeps the lock";
    EXPECT_TRUE(file.release());
    EXPECT_FALSE(file.release());
    dorv_locked_file after(dorv_gui_listfile, dorv_gui_lockfile, false);
    EXPECT_TRUE(after.held()) << "released before the object's end";
}

}  // namespace
