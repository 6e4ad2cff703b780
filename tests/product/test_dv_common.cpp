// Product paths, application directory, version banner and host-policy editing.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "dv_common.h"
#include "testsupport.h"
#include "yb_env.h"
#include "yb_mem.h"

// This program's usage lines: printing stops at the first empty entry.
const char* usage[] = {"usage: test_dv_common FILE\n", "  FILE: a list\n", "", "hidden\n"};

namespace {

// Uses stat, not lstat, so a link to a folder counts as one. A missing path and a path that is not
// a folder both give false.
bool is_dir(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The process's application directory: a fresh folder given through KELNODIR with a
// trailing separator, recorded by the first dorv_app_dir of the process.
const std::string& app_dir() {
    // Static, so the folder object lasts until the process ends. The product keeps the path for
    // the whole process, and every test here that calls app_dir() compares against it.
    static kt::TempDir dir;
    // The initialiser runs once, on the first call, and sets the environment before asking for the
    // directory; the other order would record something else. A null answer becomes an empty
    // string, which the first test's check for an empty directory catches.
    static const std::string recorded = [] {
        setenv("KELNODIR", (dir.path() + "/").c_str(), 1);
        const char* d = dorv_app_dir();
        return std::string(d ? d : "");
    }();
    return recorded;
}

// Takes over a string the product allocated and frees it after copying. Null becomes "(null)", so
// a refused path can be compared as text like any other result.
std::string owned(char* text) {
    std::string s = text ? text : "(null)";
    if (text) yb_free(text);
    return s;
}

TEST(DvCommon, AppDirIsRecordedOnceWithoutTrailingSeparator) {
    const std::string& dir = app_dir();
    ASSERT_FALSE(dir.empty());
    EXPECT_NE(dir.back(), '/');
    EXPECT_TRUE(is_dir(dir));
    // Recorded for the process: a later change of the environment no longer matters.
    setenv("KELNODIR", "/elsewhere", 1);
    EXPECT_EQ(dir, dorv_app_dir());
    // Both getters must give the one recorded value, so code may use either after the first
    // dorv_app_dir.
    EXPECT_EQ(dir, get_app_dir());
}

// One path builder and what it should do. The builder is held as a std::function because some of
// them take a number and are wrapped in a lambda with it, while the others are plain functions.
struct BuilderCase {
    const char* label;
    std::function<char*()> build;
    const char* relative;  // expected path under the application directory
    bool makes_temp;
};

TEST(DvCommon, PathBuildersNameTheirFilesAndCreateTemp) {
    const std::string& dir = app_dir();
    const BuilderCase cases[] = {
        {"emergency_port_lockfile", dorv_emergency_port_lockfile, "temp/ep", true},
        {"emergency_port_file", dorv_emergency_port_file, "conf/ep", false},
        {"upnp_left_lockfile", dorv_upnp_left_lockfile, "temp/upnpleft", true},
        {"upnp_left_file", dorv_upnp_left_file, "conf/upnpleft", false},
        {"nat_recheck_file", dorv_nat_recheck_file, "temp/natrecheck", true},
        {"launchwright_lockfile", dorv_launchwright_lockfile, "temp/launchwright", true},
        {"launchwright_pidfile", dorv_launchwright_pidfile, "temp/launchwright.pid", true},
        {"upgrade_lockfile", dorv_upgrade_lockfile, "temp/upgrade", true},
        {"upgrade_pidfile", dorv_upgrade_pidfile, "temp/upgrade.pid", true},
        {"traymon_lockfile", dorv_traymon_lockfile, "temp/traymon", true},
        {"traymon_pidfile", dorv_traymon_pidfile, "temp/traymon.pid", true},
        {"storage_lockfile", dorv_storage_lockfile, "temp/storage", true},
        {"storage_listfile", dorv_storage_listfile, "conf/storage.inf", true},
        {"storage_groupfile 12", [] { return dorv_storage_groupfile(12); }, "temp/storage.12",
         true},
        {"storage_groupfile max", [] { return dorv_storage_groupfile(4294967295u); },
         "temp/storage.4294967295", true},
        {"album_lockfile", dorv_album_lockfile, "temp/album", true},
        {"album_listfile", dorv_album_listfile, "conf/album.inf", false},
        {"kelnopref_lockfile", dorv_kelnopref_lockfile, "temp/kelno", true},
        {"kelnopref_file", dorv_kelnopref_file, "conf/kelno.pref", false},
        {"kelnopref_locktempfile", dorv_kelnopref_locktempfile, "temp/kelno_temp", true},
        {"kelnopref_tempfile", dorv_kelnopref_tempfile, "temp/kelno.pref", true},
        {"groupid_lockfile", dorv_groupid_lockfile, "temp/groupid", true},
        {"groupid_file", dorv_groupid_file, "security/groupid", false},
        {"daemon_lockfile", dorv_daemon_lockfile, "temp/daemon", true},
        {"daemon_file", dorv_daemon_file, "security/daemon", false},
        {"hostid_lockfile", dorv_hostid_lockfile, "temp/hostid", true},
        {"hostid_file", dorv_hostid_file, "security/hostid", false},
        {"cryptkey_lockfile", dorv_cryptkey_lockfile, "temp/client_key.pem", true},
        {"cryptkey_file", dorv_cryptkey_file, "security/client_key.pem", false},
        {"dispenser_lockfile 3", [] { return dorv_dispenser_lockfile(3); }, "temp/dispenser.3",
         true},
        {"trysthub_lockfile", dorv_trysthub_lockfile, "temp/trysthub", true},
        {"headplanner_lockfile", dorv_headplanner_lockfile, "temp/headplanner", true},
        {"headplanner_pidfile", dorv_headplanner_pidfile, "temp/headplanner.pid", true},
        {"scheduler_lockfile 0", [] { return dorv_scheduler_lockfile(0); }, "temp/scheduler.0",
         true},
        {"scheduler_pidfile 41", [] { return dorv_scheduler_pidfile(41); }, "temp/scheduler.41.pid",
         true},
        {"gui_lockfile", dorv_gui_lockfile, "temp/gui", true},
        {"gui_listfile", dorv_gui_listfile, "conf/gui.inf", false},
    };
    const std::string temp = dir + "/temp";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Start every case without the temp folder, to see which builders make it.
        rmdir(temp.c_str());
        // rmdir removes only an empty folder, so if a builder left a file in temp the next case
        // would stop here rather than pass on a folder made earlier.
        ASSERT_FALSE(is_dir(temp));
        EXPECT_EQ(dir + "/" + c.relative, owned(c.build()));
        // Whether temp is made does not follow from the path alone: storage_listfile names
        // conf/storage.inf and still makes temp, while the other names under conf and security
        // leave it absent.
        EXPECT_EQ(c.makes_temp, is_dir(temp));
        // Only temp is ever created.
        EXPECT_FALSE(is_dir(dir + "/conf"));
        EXPECT_FALSE(is_dir(dir + "/security"));
    }
    // The pipe is a bare name, not a path under the application directory, so it has no place in
    // the table above.
    EXPECT_EQ("launchwright.pipe", owned(dorv_launchwright_namedpipe()));
}

// One rule for every program that computes a storage's block folder: a record's path must be
// absolute and must not climb; an empty one means the application folder's storage.
TEST(DvCommon, StorageBlockFolder) {
    const std::string& dir = app_dir();
    // Repeated and trailing slashes collapse, so //srv///store/ gives the same folder as
    // /srv/store, and the root gives /backup with a single slash. Only a component that is exactly
    // ".." climbs: "..x" and "y.." are ordinary names and stay.
    struct Case {
        const char* path;
        const char* want;  // nullptr: refused
    } const cases[] = {
        {"/srv/store", "/srv/store/backup/1a/ff"},
        {"//srv///store/", "/srv/store/backup/1a/ff"},
        {"/", "/backup/1a/ff"},
        {"/srv/..x/y..", "/srv/..x/y../backup/1a/ff"},
        {"srv/store", nullptr},
        {"./store", nullptr},
        {"/srv/../etc", nullptr},
        {"/srv/store/..", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // The two numbers appear in the path as lower-case hexadecimal without padding or prefix:
        // 0x1a and 0xff become 1a/ff. A refusal is a null pointer, which owned turns into
        // "(null)".
        EXPECT_EQ(owned(dorv_storage_block_dir(c.path, 0x1a, 0xff)), c.want ? c.want : "(null)");
    }
    EXPECT_EQ(owned(dorv_storage_block_dir("", 2, 3)), dir + "/storage/backup/2/3");
    EXPECT_EQ(owned(dorv_storage_block_dir(nullptr, 2, 3)), dir + "/storage/backup/2/3");
    // The root alone follows the same cleaning and the same refusal of relative paths as the block
    // folder built under it.
    EXPECT_EQ(owned(dorv_storage_root("/a//b")), "/a/b");
    EXPECT_EQ(owned(dorv_storage_root("a/b")), "(null)");
}

// With CLIENT_CRYPTKEY_FILE set the key file is the one it names, for the installation and the
// workers alike; a name that is not one file name gives no path.
TEST(DvCommon, CryptkeyFileFollowsThePreference) {
    const std::string& dir = app_dir();
    ASSERT_EQ(1, setpref("CLIENT_CRYPTKEY_FILE", "my.key"));
    EXPECT_EQ(owned(dorv_cryptkey_file()), dir + "/security/my.key");
    for (const char* bad : {"a/b", "..", "."}) {
        unsetpref("CLIENT_CRYPTKEY_FILE");
        ASSERT_EQ(1, setpref("CLIENT_CRYPTKEY_FILE", bad));
        EXPECT_EQ(owned(dorv_cryptkey_file()), "(null)") << bad;
    }
    // The preference outlives this test in the process, and the path builders' table expects the
    // default client_key.pem, so it must be cleared even though the next line also needs it gone.
    unsetpref("CLIENT_CRYPTKEY_FILE");
    EXPECT_EQ(owned(dorv_cryptkey_file()), dir + "/security/client_key.pem");
}

TEST(DvCommon, CreateTempdirMakesTheFolder) {
    const std::string temp = app_dir() + "/temp";
    // An earlier test may have left temp behind; removing it makes sure the first call below is
    // the one that creates it. The second call must also return 1, since a folder already there is
    // a success.
    rmdir(temp.c_str());
    EXPECT_EQ(1, create_dorv_tempdir());
    EXPECT_TRUE(is_dir(temp));
    EXPECT_EQ(1, create_dorv_tempdir());
}

TEST(DvCommon, VersionBannerAndUsage) {
    testing::internal::CaptureStdout();
    dorv_print_version();
    EXPECT_EQ("Dorv version: 1.2-4\n", testing::internal::GetCapturedStdout());

    testing::internal::CaptureStdout();
    app_print_version();
    EXPECT_EQ(
        "--------------------------------------------------\n"
        "Thank you for using dorv\n"
        "Dorv version: 1.2-4\n",
        testing::internal::GetCapturedStdout());

    testing::internal::CaptureStdout();
    // The function takes no argument: it reads the global usage array defined at the top, which
    // therefore has to stay outside the anonymous namespace.
    app_print_usage();
    EXPECT_EQ("usage: test_dv_common FILE\n  FILE: a list\n",
              testing::internal::GetCapturedStdout());
}

TEST(DvCommon, BinDirFollowsKelnoDebug) {
    // A null directory is refused with 0, where a real name returns 1 below.
    EXPECT_EQ(0, set_bin_dir(nullptr));
    ASSERT_EQ(1, setpref("KELNO_DEBUG", "0"));  // any value counts
    ASSERT_NE(nullptr, dorv_bin_dir());
    EXPECT_STREQ("bin_debug", get_bin_dir());
    unsetpref("KELNO_DEBUG");
    // Unlike the application directory, the program directory is worked out again on each
    // dorv_bin_dir call, so clearing the preference moves the recorded value from bin_debug back
    // to bin. get_bin_dir only reports what was last set.
    ASSERT_NE(nullptr, dorv_bin_dir());
    EXPECT_STREQ("bin", get_bin_dir());
    EXPECT_EQ(1, set_bin_dir("elsewhere"));
    EXPECT_STREQ("elsewhere", get_bin_dir());
}

TEST(DvCommon, RegistryValue) {
    kt::TempDir dir;
    const std::string reg = dir / "registry";
    kt::write_file(reg,
                   "# installation\n"
                   "[SOFTWARE\\Other]\n"
                   "PATH=/wrong\n"
                   "[SOFTWARE\\Dorv Software\\Kelno]\n"
                   "PATH = /srv/kelno\n");
    setenv("KELNO_REGISTRY", reg.c_str(), 1);
    char buf[64];
    // Success returns the caller's own buffer and failure returns null. The PATH under the other
    // section must not be picked although it comes first in the file, and the spaces around the
    // equals sign are not part of the value.
    EXPECT_EQ(buf, dorv_GetRegistryValue("PATH", buf, sizeof buf));
    EXPECT_STREQ("/srv/kelno", buf);
    EXPECT_EQ(nullptr, dorv_GetRegistryValue("OTHER", buf, sizeof buf));
    // A value that does not fit is refused, never cut.
    char small[5];
    // /srv/kelno needs 11 bytes with its terminator and the buffer has 5.
    EXPECT_EQ(nullptr, dorv_GetRegistryValue("PATH", small, sizeof small));
    setenv("KELNO_REGISTRY", (dir / "missing").c_str(), 1);
    EXPECT_EQ(nullptr, dorv_GetRegistryValue("PATH", buf, sizeof buf));
    unsetenv("KELNO_REGISTRY");
}

// dorv_app_dir in fresh processes, where nothing is recorded yet.
struct AppDirCase {
    const char* label;
    const char* kelnodir;  // nullptr: unset
    const char* registry;  // registry file text; nullptr: no file
    // The whole standard output, so a case that falls back to /opt/kelno also expects the warning
    // line before it.
    const char* expected_out;
};

TEST(DvCommon, AppDirPrecedenceInFreshProcesses) {
    kt::TempDir dir;
    const AppDirCase cases[] = {
        {"KELNODIR with trailing separator", "/data/kelno/", nullptr, "/data/kelno\n"},
        {"KELNODIR before the registry", "/data/env",
         "[SOFTWARE\\Dorv Software\\Kelno]\nPATH=/data/reg\n", "/data/env\n"},
        {"empty KELNODIR counts as unset", "", "[SOFTWARE\\Dorv Software\\Kelno]\nPATH=/data/reg\n",
         "/data/reg\n"},
        {"registry value, trailing separator removed", nullptr,
         "[SOFTWARE\\Dorv Software\\Kelno]\nPATH=/data/reg/\n", "/data/reg\n"},
        {"no registry file", nullptr, nullptr, "You should install correctly Kelno\n/opt/kelno\n"},
        {"registry without the value", nullptr, "[SOFTWARE\\Dorv Software\\Kelno]\nOTHER=1\n",
         "You should install correctly Kelno\n/opt/kelno\n"},
        {"root directory kept", "/", nullptr, "/\n"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        std::string reg = dir / ("registry" + std::to_string(n++));
        // A case without registry text still gets a file name of its own, one that is never
        // written, so it meets a missing file and not the text of the case before.
        if (c.registry) kt::write_file(reg, c.registry);
        // This process may have KELNODIR set by an earlier test, and a child could inherit it. env
        // first removes it and then applies any assignment that follows, which keeps "unset" and
        // "set to an empty string" as two distinct cases.
        std::vector<std::string> argv = {"/usr/bin/env", "-u", "KELNODIR"};
        if (c.kelnodir) argv.push_back(std::string("KELNODIR=") + c.kelnodir);
        argv.insert(argv.end(), {kt::program("yb_probe"), "apppath", "app_dir"});
        auto r = kt::run(argv, {"KELNO_REGISTRY=" + reg});
        EXPECT_EQ(0, r.status) << r.err;
        // In the root case the trailing separator is the whole path, so removing it would leave an
        // empty directory.
        EXPECT_EQ(c.expected_out, r.out);
    }
}

TEST(DvCommon, ProbeBuildsUnderKelnodirAndCreatesTemp) {
    kt::TempDir dir;
    auto r = kt::run({kt::program("yb_probe"), "apppath", "storage_groupfile", "12"},
                     {"KELNODIR=" + dir.path() + "/"});
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ(dir.path() + "/temp/storage.12\n", r.out);
    EXPECT_TRUE(is_dir(dir / "temp"));

    r = kt::run({kt::program("yb_probe"), "apppath", "bin_dir"}, {"KELNODIR=" + dir.path()});
    EXPECT_EQ("bin\n", r.out) << r.err;
    r = kt::run({kt::program("yb_probe"), "apppath", "bin_dir"},
                {"KELNODIR=" + dir.path(), "KELNO_DEBUG=1"});
    EXPECT_EQ("bin_debug\n", r.out) << r.err;
}

// ---- host policies ----

struct EditCase {
    const char* before;  // nullptr: no policy text yet
    unsigned int hostid;
    const char* after;
};

// Runs one policy edit on a heap copy and returns the resulting text, with the edit's return value
// in result.
std::string edit(int (*fn)(char**, unsigned int), const char* before, unsigned int id,
                 int* result) {
    // The edit gets the address of the pointer, so it can put another string in its place; the
    // pointer is read again afterwards and freed by owned. A null start checks that the edit can
    // allocate the first text itself.
    char* policy = before ? yb_mem_copy(before) : nullptr;
    *result = fn(&policy, id);
    return owned(policy);
}

TEST(DvCommon, HostPolicyAddHostid) {
    const EditCase cases[] = {
        {"5;-7;", 7, "5;7;"}, {"5;", 7, "5;7;"},        {"0;", 7, "0;"},       {"5;7;", 7, "5;7;"},
        {"", 7, "7;"},        {nullptr, 7, "7;"},       {"u;- 7;", 7, "u;7;"}, {"0;-7;", 7, "0;7;"},
        {"5", 7, "5;7;"},     {"5;x;-7;", 7, "5;x;7;"},  // an item not understood is kept
    };
    // An exclusion of the host is turned into an inclusion where it stands, so "0;-7;" becomes
    // "0;7;". "0;" already includes every host and is left alone, and "5" gains its missing
    // separator before 7 is added. A policy that needs no change still returns 1.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.before ? c.before : "(null)"));
        int result = 0;
        EXPECT_EQ(c.after, edit(hostpolicy_add_hostid, c.before, c.hostid, &result));
        EXPECT_EQ(1, result);
    }
    // A null address is an error, unlike the address of a null policy, which gives "7;" above.
    EXPECT_EQ(0, hostpolicy_add_hostid(nullptr, 7));
}

TEST(DvCommon, HostPolicyDelHostid) {
    const EditCase cases[] = {
        {"5;7;", 7, "5;"},
        {"0;", 7, "0;-7;"},
        {"5;-7;", 7, "5;-7;"},
        {"5;", 7, "5;"},
        {"7;", 7, ""},
        // With every host included, dropping the host's own item would leave it included.
        {"0;7;", 7, "0;-7;"},
        {"7;0;", 7, "-7;0;"},
        {"0;u;", 0, "u;"},
    };
    // An explicit exclusion is written only when "0" would otherwise keep the host in: "5;7;" just
    // loses its 7, while "7;0;" becomes "-7;0;" with the item in its old place. Deleting host 0
    // removes the "0" item itself.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.before);
        int result = 0;
        EXPECT_EQ(c.after, edit(hostpolicy_del_hostid, c.before, c.hostid, &result));
        EXPECT_EQ(1, result);
    }
}

TEST(DvCommon, HostPolicyUser) {
    const struct {
        const char* before;
        const char* after;
        int had_user;
    } cases[] = {
        {"5;", "5;u;", 0}, {"5;-u;", "5;u;", 0}, {"0;", "0;", 0},       {"u;", "u;", 1},
        {"", "u;", 0},     {"-u;0;", "u;0;", 0}, {"0;-u;", "0;-u;", 1}, {"5; u ;", "5; u ;", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.before);
        EXPECT_EQ(c.had_user, hostpolicy_has_user(c.before));
        char* policy = yb_mem_copy(c.before);
        EXPECT_EQ(1, hostpolicy_add_user(&policy));
        std::string after = owned(policy);
        EXPECT_EQ(c.after, after);
        // Adding can return 1 without the text naming the user: "0;" comes back unchanged and
        // hostpolicy_has_user still gives 0 for it. In the other rows the result holds a u and the
        // answer is 1.
        EXPECT_EQ(after.find('u') != std::string::npos ? 1 : 0, hostpolicy_has_user(after.c_str()));
    }
    EXPECT_EQ(0, hostpolicy_has_user(nullptr));
    EXPECT_EQ(0, hostpolicy_add_user(nullptr));
}

TEST(DvCommon, HostPolicyItems) {
    const struct {
        const char* item;
        int ok;
        unsigned int hostid;  // 99 when left unchanged
        int include;
    } cases[] = {
        {" - 12", 1, 12, 0},       {"12", 1, 12, 1},
        {"--3", 1, 3, 0},          {"0", 1, 0, 1},
        {"u", 1, 99, 1},           {"-u", 1, 99, 0},
        {"", 0, 99, -1},           {"-", 0, 99, -1},
        {"  ", 0, 99, -1},         {"abc", 0, 99, -1},
        {"12x", 0, 99, -1},        {"4294967295", 1, 4294967295u, 1},
        {"4294967296", 0, 99, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("'") + c.item + "'");
        // Both outputs start with values that show whether they were written. A refused item must
        // leave 99 and -1 alone, and "u" or "-u" sets include but no host number.
        unsigned int id = 99;
        int include = -1;
        // Two minus signs do not cancel out: "--3" still excludes host 3. The largest 32-bit
        // number is accepted, and one more is refused instead of wrapping round to 0, which would
        // mean every host.
        EXPECT_EQ(c.ok, hostpolicy_hostid(c.item, &id, &include));
        EXPECT_EQ(c.hostid, id);
        EXPECT_EQ(c.include, include);
    }
    unsigned int id = 0;
    EXPECT_EQ(0, hostpolicy_hostid(nullptr, &id, nullptr));
    // The host number's address is required, even for a valid item, while the include address may
    // be null, as the next call shows.
    EXPECT_EQ(0, hostpolicy_hostid("12", nullptr, nullptr));
    EXPECT_EQ(1, hostpolicy_hostid("12", &id, nullptr));
    EXPECT_EQ(12u, id);

    int include = -1;
    // Only the first item is reported: 5 with include 0 for its minus sign, and the 7 after it is
    // not looked at. Separators with nothing between them hold no item, so ";;" fails like a null
    // policy.
    EXPECT_EQ(1, hostpolicy_first_hostid("-5;7;", &id, &include));
    EXPECT_EQ(5u, id);
    EXPECT_EQ(0, include);
    EXPECT_EQ(0, hostpolicy_first_hostid(";;", &id, &include));
    EXPECT_EQ(0, hostpolicy_first_hostid(nullptr, &id, &include));
}

}  // namespace
