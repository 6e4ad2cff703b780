// The application object's session state: what it loads from the machine, its accessors,
// strings read by a worker thread while the GUI thread replaces them, and the comparators.
#include <gtest/gtest.h>

#include <QMetaType>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>

#include "install_scene.h"
#include "testsupport.h"
#include "yb_gDorv.h"
#include "yb_list.h"

// Checks yb_gDorv through its static calls, so the tests share one set of values and none of them
// puts the old ones back. The first test expects values as loaded, such as user id 0 and host id
// 501, and later tests overwrite them, so within one process it has to run first. The install
// scene supplies the folder and log that the load and host id tests inspect. The comparator tests
// stand apart: they build their own lists, sort them and compare the resulting order as one
// string.
TEST(Dorv, LoadsTheMachineAndTheDefaultGroupsDaemon) {
    EXPECT_EQ(yb_gDorv::get_hostid(), 501u);
    EXPECT_EQ(yb_gDorv::get_groupid(), 9u);
    EXPECT_EQ(yb_gDorv::get_grpd_hostid(), 3007u);
    ASSERT_NE(yb_gDorv::get_grpd_hostname(), nullptr);
    EXPECT_STREQ(yb_gDorv::get_grpd_hostname(), "127.0.0.1");
    EXPECT_EQ(yb_gDorv::get_grpd_port(), 4439u);
    EXPECT_EQ(yb_gDorv::get_daemon_hostid(), 900u);
    EXPECT_STREQ(yb_gDorv::get_daemon_hostname(), "127.0.0.1");
    EXPECT_EQ(yb_gDorv::get_daemon_port(), 4438u);
    EXPECT_EQ(yb_gDorv::get_userid(), 0u);
    EXPECT_EQ(yb_gDorv::get_navport(), 0u);
    EXPECT_EQ(yb_gDorv::get_nbusers(), -1);
    const std::string log = install_scene_log();
    // A value that cannot be loaded leaves a log line as well as its default, here user id 0 and
    // port 0. The host id was found, so its message must be absent.
    EXPECT_NE(log.find("could not load USER_USERID"), std::string::npos);
    EXPECT_NE(log.find("could not load USER_LOGIN"), std::string::npos);
    EXPECT_NE(log.find("could not load CLIENT_NAVPORT"), std::string::npos);
    EXPECT_EQ(log.find("could not get HOSTID"), std::string::npos);
    EXPECT_TRUE(QMetaType::fromName("ybgobj").isValid());
    // UINT4 has to resolve to quint32's own meta type, as an alias and not as a separate type.
    EXPECT_EQ(QMetaType::fromName("UINT4"), QMetaType::fromType<quint32>());
}

TEST(Dorv, StringAccessors) {
    // Never null before a login, and the empty text is kept.
    char* login = yb_gDorv::get_login();
    ASSERT_NE(login, nullptr);
    EXPECT_STREQ(login, "");
    // With no set in between, a second call returns the same pointer, not a fresh copy.
    EXPECT_EQ(yb_gDorv::get_login(), login);
    ASSERT_NE(yb_gDorv::get_password(), nullptr);
    EXPECT_STREQ(yb_gDorv::get_password(), "");

    EXPECT_EQ(yb_gDorv::set_login("ann@example.org"), 1);
    // For login and password, null is refused with 0 and the stored text stays.
    EXPECT_EQ(yb_gDorv::set_login(nullptr), 0);
    EXPECT_STREQ(yb_gDorv::get_login(), "ann@example.org");
    EXPECT_EQ(yb_gDorv::set_password("s3cret"), 1);
    EXPECT_EQ(yb_gDorv::set_password(nullptr), 0);
    EXPECT_STREQ(yb_gDorv::get_password(), "s3cret");

    EXPECT_EQ(yb_gDorv::set_grpd_hostname("gd.example"), 1);
    EXPECT_STREQ(yb_gDorv::get_grpd_hostname(), "gd.example");
    // Host names differ from login and password: null is accepted with 1 and clears the value, so
    // readers must expect a null pointer.
    EXPECT_EQ(yb_gDorv::set_grpd_hostname(nullptr), 1);
    EXPECT_EQ(yb_gDorv::get_grpd_hostname(), nullptr);
    EXPECT_EQ(yb_gDorv::set_daemon_hostname(nullptr), 1);
    EXPECT_EQ(yb_gDorv::get_daemon_hostname(), nullptr);

    EXPECT_EQ(yb_gDorv::set_userid(42), 1);
    EXPECT_EQ(yb_gDorv::get_userid(), 42u);
    EXPECT_EQ(yb_gDorv::set_nbusers(3), 1);
    EXPECT_EQ(yb_gDorv::get_nbusers(), 3);
}

TEST(Dorv, SetHostidKeepsTheIdWhenTheFileCannotBeWritten) {
    const std::string sec = install_scene_dir() + "/security";
    const std::string moved = install_scene_dir() + "/security.moved";
    ASSERT_EQ(rename(sec.c_str(), moved.c_str()), 0);
    // With a plain file in the folder's place, no path below it can be opened. The write fails,
    // yet 777 still becomes the id in memory.
    kt::write_file(sec, "a file where the folder was\n");
    EXPECT_EQ(yb_gDorv::set_hostid(777, true), 0);
    EXPECT_EQ(yb_gDorv::get_hostid(), 777u);
    EXPECT_NE(install_scene_log().find("Failed to update hostid file"), std::string::npos);
    // The plain file must go first, since a directory cannot be renamed onto a file.
    unlink(sec.c_str());
    ASSERT_EQ(rename(moved.c_str(), sec.c_str()), 0);

    EXPECT_EQ(yb_gDorv::set_hostid(778, true), 1);
    EXPECT_EQ(kt::read_file(sec + "/hostid"), "CLIENT_HOSTID=778\n");
    // With false only the value in memory changes: the file still says 778 while the getter
    // returns 779.
    EXPECT_EQ(yb_gDorv::set_hostid(779, false), 1);
    EXPECT_EQ(kt::read_file(sec + "/hostid"), "CLIENT_HOSTID=778\n");
    EXPECT_EQ(yb_gDorv::get_hostid(), 779u);
}

// A worker reads the strings while the GUI thread replaces them: every pointer it got stays
// readable (the sanitizer build catches a freed one).
TEST(Dorv, WorkerReadsWhileTheGuiThreadReplaces) {
    std::atomic<bool> stop{false};
    std::atomic<size_t> seen{0};
    std::thread worker([&] {
        while (!stop) {
            const char* p = yb_gDorv::get_password();
            const char* h = yb_gDorv::get_daemon_hostname();
            // Both pointers are read only after both getters have returned, so either string may
            // have been replaced by then. The host name can be null, the password cannot.
            seen += strlen(p) + (h ? strlen(h) : 0);
        }
    });
    for (int i = 0; i < 2000; ++i) {
        const std::string v = "value-" + std::to_string(i);
        yb_gDorv::set_password(v.c_str());
        // Every third pass clears the host name. The last one, 1999, leaves remainder 1 and so
        // stores a text; ending on 1998 would leave null and break the final check.
        yb_gDorv::set_daemon_hostname(i % 3 ? v.c_str() : nullptr);
    }
    stop = true;
    worker.join();
    EXPECT_STREQ(yb_gDorv::get_password(), "value-1999");
    EXPECT_STREQ(yb_gDorv::get_daemon_hostname(), "value-1999");
}

namespace {

// A null entry becomes an element without LOGIN, tagged "none". The caller frees the list with
// yb_list_del.
PLIST list_of(std::initializer_list<const char*> logins) {
    PLIST list = yb_list_newlist();
    for (const char* l : logins) {
        PELEM e = yb_list_addelem(list, nullptr);
        yb_list_addprop(e, "TAG", l ? l : "none");
        if (l) yb_list_addprop(e, "LOGIN", l);
    }
    return list;
}

// Each tag is followed by a space, the last one too, so expected strings end in a space. Every
// element needs a TAG.
std::string order(PLIST list) {
    std::string out;
    for (PELEM e = list->phead; e; e = e->pnext) out += std::string(yb_list_getprop(e, "TAG")) + " ";
    return out;
}

}  // namespace

TEST(Dorv, ComparatorsSortAscendingWithElementsWithoutThePropertyLast) {
    PLIST list = list_of({"c", "a", "b"});
    ASSERT_EQ(yb_list_sort(list, compare_login), 1);
    EXPECT_EQ(order(list), "a b c ");
    yb_list_del(list);

    // Two elements without LOGIN make the comparator meet a pair that both lack it, besides pairs
    // where one does.
    list = list_of({nullptr, "c", "a", nullptr, "b"});
    yb_list_sort(list, compare_login);
    EXPECT_EQ(order(list), "a b c none none ");
    yb_list_del(list);

    // Each comparator reads its own property.
    const struct {
        yb_list_cmp_func cmp;
        const char* prop;
    } kCases[] = {{compare_cpntname, "CPNTNAME"}, {compare_cpnt_name, "CPNT_NAME"},
                  {compare_pseudo, "PSEUDO"}};
    for (const auto& c : kCases) {
        PLIST l = yb_list_newlist();
        for (const char* v : {"z", "m", "b"}) {
            PELEM e = yb_list_addelem(l, nullptr);
            yb_list_addprop(e, "TAG", v);
            yb_list_addprop(e, c.prop, v);
            // LOGIN runs against the expected order: "b" gets "zz", the others "aa". A comparator
            // reading LOGIN by mistake would put b last instead of first.
            yb_list_addprop(e, "LOGIN", v[0] == 'b' ? "zz" : "aa");
        }
        yb_list_sort(l, c.cmp);
        EXPECT_EQ(order(l), "b m z ") << c.prop;
        yb_list_del(l);
    }
}
