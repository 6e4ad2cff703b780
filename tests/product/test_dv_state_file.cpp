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
}

}  // namespace
