// The published folders: "/" and a folder that holds the application folder are never recorded
// (they would share the host's keys and settings), and a reader of a group is given only that
// group's folders, never one a hand-edited record names that recording would have refused.
#include <gtest/gtest.h>
#include <limits.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "dv_common.h"
#include "dv_published.h"
#include "testsupport.h"
#include "yb_log.h"

namespace {

struct App {
    kt::TempDir top;
    std::string app, real_top;
    App() {
        app = top / "opt/kelno";
        kt::mkdirs(app + "/conf");
        kt::mkdirs(app + "/temp");
        kt::mkdirs(app + "/security");
        kt::mkdirs(top / "photos");
        setenv("KELNODIR", app.c_str(), 1);
        char resolved[PATH_MAX];
        real_top = realpath(top.path().c_str(), resolved) ? resolved : "";
        yb_log_init(app.c_str(), "test_dv_published", 0, 1);
    }
};

App& app() {
    static App a;
    return a;
}

TEST(DvPublished, RootAndFoldersHoldingTheApplicationAreRefused) {
    App& a = app();
    ASSERT_STREQ(dorv_app_dir(), a.app.c_str());
    struct Case {
        std::string folder;
        bool refused;
    };
    const std::vector<Case> cases = {
        {"/", true},
        {a.app, true},
        {a.top / "opt", true},
        {a.top.path(), true},
        {a.app + "/security/..", true},  // the application folder by another name
        {a.top / "photos", false},
        {a.app + "/security", false},  // below it: its files are refused one by one when sent
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        EXPECT_EQ(dv_published_holds_app(c.folder), c.refused);
        std::vector<std::string> refused;
        ASSERT_TRUE(dv_published_set(26, 5, {c.folder}, &refused));
        EXPECT_EQ(refused,
                  c.refused ? std::vector<std::string>{c.folder} : std::vector<std::string>{});
        EXPECT_EQ(dv_published_folders(26).size(), c.refused ? 0u : 1u);
    }
}

TEST(DvPublished, AReaderOfAGroupGetsItsOwnRecordsOnly) {
    App& a = app();
    ASSERT_TRUE(dv_published_set(26, 5, {a.top / "photos"}));
    ASSERT_TRUE(dv_published_set(99, 6, {a.app + "/security"}));
    EXPECT_EQ(dv_published_folders(26), std::vector<std::string>{a.real_top + "/photos"});
    EXPECT_EQ(dv_published_folders(99),
              std::vector<std::string>{a.real_top + "/opt/kelno/security"});
    EXPECT_TRUE(dv_published_folders(27).empty());
}

}  // namespace
