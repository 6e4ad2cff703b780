// The group-daemon cache file of the host identity: values other than a host name, a port and
// a host id are refused and the previous cache stays as it was; accepted values read back.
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
        mkdir((app + "/security").c_str(), 0700);
        const char* level = getenv("YB_TEST_LEVEL");
        yb_log_init(app.c_str(), "test_dv_net_cache", level ? atoi(level) : 0, 1);
        init_xerror();
        return app;
    }();
    return recorded;
}

Elem grpd(const std::string& hostname, const std::string& port, const std::string& hostid) {
    Elem e(yb_list_newelem());
    yb_list_addprop(e.get(), "GRPDAEMON_HOSTNAME", hostname.c_str());
    yb_list_addprop(e.get(), "GRPDAEMON_PORT", port.c_str());
    yb_list_addprop(e.get(), "GRPDAEMON_HOSTID", hostid.c_str());
    return e;
}

// Every value that is stored reads back identical; every other value is refused and the
// previous cache stays as it was.
TEST(DvNetCache, WhatIsStoredReadsBackIdentical) {
    const std::string cache = app_dir() + "/security/groupid.7";
    struct Case {
        const char* what;
        std::string hostname, port, hostid;
        bool stored;
    };
    const Case cases[] = {
        {"host name", "gd7.example", "4007", "3007", true},
        {"address", "10.0.0.7", "1", "4294967295", true},
        {"IPv6 address", "fe80::7", "65535", "0", true},
        {"underscore and dash", "Group_7-daemon.example", "4007", "007", true},
        {"blank in the host name", "gd7 example", "4007", "3007", false},
        {"quote in the host name", "gd7\"x", "4007", "3007", false},
        {"backslash in the host name", "gd7\\x", "4007", "3007", false},
        {"comment sign in the host name", "gd7#x", "4007", "3007", false},
        {"equal sign in the host name", "gd7=x", "4007", "3007", false},
        {"line feed in the host name", "gd7\nGRPDAEMON_PORT=1", "4007", "3007", false},
        {"delete character in the host name", "gd\x7f", "4007", "3007", false},
        {"byte above ASCII in the host name", "gd\xc3\xa9", "4007", "3007", false},
        {"empty host name", "", "4007", "3007", false},
        {"host name over 253 bytes", std::string(254, 'h'), "4007", "3007", false},
        {"carriage return in the port", "gd7.example", "4007\r", "3007", false},
        {"blank before the port", "gd7.example", " 4007", "3007", false},
        {"port 0", "gd7.example", "0", "3007", false},
        {"port over 65535", "gd7.example", "65536", "3007", false},
        {"signed port", "gd7.example", "+4007", "3007", false},
        {"empty port", "gd7.example", "", "3007", false},
        {"tab in the host id", "gd7.example", "4007", "30\t07", false},
        {"negative host id", "gd7.example", "4007", "-1", false},
        {"host id over 32 bits", "gd7.example", "4007", "4294967296", false},
        {"letters in the host id", "gd7.example", "4007", "3007a", false},
    };
    const Case* last = nullptr;  // the last one stored, whatever was refused since
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.stored ? 1 : 0, dorv_set_grpd(7, grpd(c.hostname, c.port, c.hostid).get()));
        if (c.stored) last = &c;
        ASSERT_NE(last, nullptr);
        EXPECT_EQ("GRPDAEMON_HOSTNAME=" + last->hostname + "\nGRPDAEMON_PORT=" + last->port +
                      "\nGRPDAEMON_HOSTID=" + last->hostid + "\n",
                  kt::read_file(cache));
        Elem back(dorv_get_grpd(7));
        ASSERT_TRUE(back);
        EXPECT_EQ(last->hostname, yb_list_getprop(back.get(), "GRPDAEMON_HOSTNAME"));
        EXPECT_EQ(last->port, yb_list_getprop(back.get(), "GRPDAEMON_PORT"));
        EXPECT_EQ(last->hostid, yb_list_getprop(back.get(), "GRPDAEMON_HOSTID"));
    }
}

}  // namespace
