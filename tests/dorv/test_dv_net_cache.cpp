// The group-daemon cache file of the host identity: values that would change its lines are
// refused and the previous cache stays as it was; accepted values read back.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "dv_common.h"
#include "dv_net.h"
#include "listsupport.h"
#include "testsupport.h"
#include "yb_list.h"
#include "yb_log.h"
#include "yb_xerror.h"

namespace {

using kt::Elem;

// The process's application directory with its security folder, recorded once.
const std::string& app_dir() {
    static kt::TempDir dir;
    static const std::string recorded = [] {
        setenv("KELNODIR", dir.path().c_str(), 1);
        const char* d = dorv_app_dir();
        std::string app = d ? d : "";
        // The cache files checked below lie in this folder, so it is made before any test stores
        // one.
        mkdir((app + "/security").c_str(), 0700);
        const char* level = getenv("YB_TEST_LEVEL");
        yb_log_init(app.c_str(), "test_dv_net_cache", level ? atoi(level) : 0, 1);
        init_xerror();
        return app;
    }();
    return recorded;
}

// Passes the values on unchecked, so that a bad one reaches dorv_set_grpd as it is.
Elem grpd(const std::string& hostname, const std::string& port, const std::string& hostid) {
    Elem e(yb_list_newelem());
    yb_list_addprop(e.get(), "GRPDAEMON_HOSTNAME", hostname.c_str());
    yb_list_addprop(e.get(), "GRPDAEMON_PORT", port.c_str());
    yb_list_addprop(e.get(), "GRPDAEMON_HOSTID", hostid.c_str());
    return e;
}

TEST(DvNetCache, RefusesValuesThatWouldChangeItsLines) {
    // The file name ends in the group number, here 7.
    const std::string cache = app_dir() + "/security/groupid.7";
    // A good cache has to exist first; otherwise the refusals below could not show that the old
    // content survives. The temporary element lives until the end of the whole statement, so the
    // pointer stays valid during the call.
    ASSERT_EQ(1, dorv_set_grpd(7, grpd("gd7.example", "4007", "3007").get()));
    const std::string good = kt::read_file(cache);
    EXPECT_EQ("GRPDAEMON_HOSTNAME=gd7.example\nGRPDAEMON_PORT=4007\nGRPDAEMON_HOSTID=3007\n", good);

    struct Case {
        const char* what;
        std::string hostname, port, hostid;
    };
    // Each row spoils one field and keeps the other two good, so a refusal can be traced to that
    // field.
    const Case cases[] = {
        {"comment sign in the host name", "gd7#x", "4007", "3007"},
        {"carriage return in the port", "gd7.example", "4007\r", "3007"},
        {"tab in the host id", "gd7.example", "4007", "30\t07"},
        {"delete character in the host name", "gd\x7f", "4007", "3007"},
        // Values that the line reader would not read back as written.
        {"blank in the host name", "gd7 .example", "4007", "3007"},
        {"backslash in the host name", "gd7\\.example", "4007", "3007"},
        {"quote in the port", "gd7.example", "\"4007\"", "3007"},
        {"leading equals sign in the host id", "gd7.example", "4007", "=x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(0, dorv_set_grpd(7, grpd(c.hostname, c.port, c.hostid).get()));
        // Compared after each refusal, byte for byte, so a partly written or emptied file shows up
        // at the row that caused it.
        EXPECT_EQ(good, kt::read_file(cache));
    }
    // Read after all the refusals: the getter must still return the three values stored at the
    // start.
    Elem back(dorv_get_grpd(7));
    ASSERT_TRUE(back);
    EXPECT_STREQ("gd7.example", yb_list_getprop(back.get(), "GRPDAEMON_HOSTNAME"));
    EXPECT_STREQ("4007", yb_list_getprop(back.get(), "GRPDAEMON_PORT"));
    EXPECT_STREQ("3007", yb_list_getprop(back.get(), "GRPDAEMON_HOSTID"));
}

}  // namespace
