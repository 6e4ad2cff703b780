// taskwright's library: the profile word of a profile list, the free slots sent to the
// rendezvous server, and task acceptance with real connectors (stubwright linked as linkwright
// and bridgewright in a temporary installation): elements that must start nothing, and fifty
// connectors that end at once, which must leave every slot free.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "clientcommon.h"
#include "taskwright.h"
#include "testsupport.h"
#include "yb_handles.h"
#include "yb_list.h"
#include "yb_mem.h"
#include "yb_sig.h"
#include "yb_xerror.h"

namespace {

using List = yb_list_ptr;

// The installation of the whole process: dorv_app_dir is recorded once.
const std::string& app() {
    // The installation is built on the first call only, and the TempDir is never deleted, so the
    // returned reference stays valid until the process ends.
    static kt::TempDir* dir = [] {
        auto* d = new kt::TempDir();
        kt::mkdirs(*d / "bin");
        kt::mkdirs(*d / "temp");
        for (const char* name : {"linkwright", "bridgewright"})
            EXPECT_EQ(0, symlink(kt::program("stubwright").c_str(), (*d / "bin/" + name).c_str()));
        setenv("KELNODIR", d->path().c_str(), 1);
        unsetenv("KELNO_STUB_DIR");
        return d;
    }();
    return dir->path();
}

std::string runs() {
    std::string path = app() + "/temp/linkwright.runs";
    return kt::file_exists(path) ? kt::read_file(path) : "";
}

// A task element with these properties (a null value leaves the property out).
void add_task(yb_list* l, std::initializer_list<std::pair<const char*, const char*>> props) {
    PELEM e = yb_list_newelem();
    ASSERT_TRUE(e && yb_list_insertelem(l, e));
    for (const auto& [name, value] : props)
        if (value) yb_list_addprop(e, name, value);
}

// True once no connector is left in the pid list and both counters are back to zero; an empty list
// alone is not enough.
bool children_gone() {
    // The lock spans the pull, the push back and the counter reads, so no other holder of this
    // mutex finds the list short of the entry that was only looked at.
    std::lock_guard<std::recursive_mutex> g(tw_task_mutex());
    if (pidunit* u = pidunit_pull_first()) {
        pidunit_push(u);
        return false;
    }
    return tw.nbtask == 0 && tw.relay_nbtask == 0;
}

class Taskwright : public ::testing::Test {
protected:
    void SetUp() override {
        // Comes first, so that KELNODIR names the temporary installation before the library is
        // used.
        app();
        init_xerror();
        // In place before the test body runs, because a connector may end as soon as it is
        // started.
        NTsignal(17, mywait);
        taskwright_state_reset();
        tw.groupid = 7;
        tw.localport = 5000;
        tw.ep.groupid = 7;
        tw.ep.hostid = 501;
        // The top byte holds the relay slots and the next one the server slots, one of each here;
        // the low bits are flags.
        tw.profile = 0x0101003E;
    }
    void TearDown() override { taskwright_state_reset(); }
};

// Server texts that become numbers: plain decimals within the limit, a limit below 9 included.
TEST(TaskwrightDecimal, PlainDecimalsWithinTheLimit) {
    struct Case {
        const char* text;
        uint64_t max;
        bool ok;
        uint64_t value;
    } cases[] = {
        {"0", 3, true, 0},
        {"3", 3, true, 3},
        {"7", 3, false, 0},
        {"4", 3, false, 0},
        {"12", 9, false, 0},
        {"4294967295", UINT32_MAX, true, 4294967295u},
        {"4294967296", UINT32_MAX, false, 0},
        {"-1", 100, false, 0},
        {"+1", 100, false, 0},
        {" 1", 100, false, 0},
        {"", 100, false, 0},
        {"18446744073709551615", UINT64_MAX, true, UINT64_MAX},
    };
    for (const Case& c : cases) {
        // A value none of the cases expects, so a call that reports success without storing a
        // number is caught.
        uint64_t v = 12345;
        EXPECT_EQ(taskwright_decimal(c.text, c.max, &v), c.ok) << c.text << " max " << c.max;
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
    EXPECT_FALSE(taskwright_decimal(nullptr, 10, nullptr));
}

// Properties of the list itself and of the element with the caller's GROUPID both act on the
// profile. PROVIDE_BKP 0 turns the low byte 3E into 3C, and SERVER_PARALLELISM 300, which is
// 0x12C, leaves 2C in its own byte with the relay byte still 01.
TEST(TaskwrightProfile, FilesChangeOnlyTheirKeys) {
    struct Case {
        const char* what;
        std::initializer_list<std::pair<const char*, const char*>> list_props;
        std::initializer_list<std::pair<const char*, const char*>> group_props;
        uint32_t want;
    };
    const Case cases[] = {
        {"nothing", {}, {}, 0x0101003E},
        {"PROVIDE_BKP 0, SERVER_PARALLELISM 3",
         {{"PROVIDE_BKP", "0"}, {"SERVER_PARALLELISM", "3"}},
         {},
         0x0103003C},
        {"group RELAY 0 does not clear, RELAY_PARALLELISM 4",
         {},
         {{"RELAY", "0"}, {"RELAY_PARALLELISM", "4"}},
         0x0401003E},
        {"group flag sets", {{"PROVIDE_CPY", "0"}}, {{"PROVIDE_CPY", "2"}}, 0x0101003E},
        {"SERVER_PARALLELISM -1 stays in its field",
         {{"SERVER_PARALLELISM", "-1"}},
         {},
         0x01FF003E},
        {"SERVER_PARALLELISM 300 keeps the low eight bits",
         {{"SERVER_PARALLELISM", "300"}},
         {},
         0x012C003E},
    };
    for (const Case& c : cases) {
        List l(yb_list_newlist());
        for (const auto& [k, v] : c.list_props) yb_list_addlprop(l.get(), k, v);
        // An element of group 8 stands ahead of the matching one in every case; were it applied,
        // the top byte would read 09 instead of the wanted value.
        PELEM other = yb_list_newelem();
        yb_list_insertelem(l.get(), other);
        yb_list_addprop(other, "GROUPID", "8");
        yb_list_addprop(other, "RELAY_PARALLELISM", "9");
        PELEM mine = yb_list_newelem();
        yb_list_insertelem(l.get(), mine);
        yb_list_addprop(mine, "GROUPID", "7");
        for (const auto& [k, v] : c.group_props) yb_list_addprop(mine, k, v);
        uint32_t profile = 0x0101003E;
        EXPECT_EQ(1, kelnopref_info(l.get(), 7, &profile));
        EXPECT_EQ(c.want, profile) << c.what;
    }
}

TEST_F(Taskwright, FreeSlotsNeverWrapBelowZero) {
    // Two server slots with one task running leave one, so the byte sent goes from 02 to 01 while
    // the relay byte stays.
    tw.profile = 0x0102003E;
    tw.nbtask = 1;
    EXPECT_EQ(1, free_server_slots());
    EXPECT_EQ(0x0101003Eu, taskwright_toexec_profile());
    // No slots and tasks still running: the count itself goes to -2, but the bytes sent stay 00,
    // where a plain cast would give FE and FF, a large offer of slots.
    tw.profile = 0x0000003E;
    tw.nbtask = 2;
    tw.relay_nbtask = 1;
    EXPECT_EQ(-2, free_server_slots());
    EXPECT_EQ(0x0000003Eu, taskwright_toexec_profile());
}

TEST_F(Taskwright, ElementsThatStartNothingKeepTheCounters) {
    // The result separates two outcomes: a bad TICKET or an unknown mode number still returns 1,
    // while a TASKID or MODE_SERVER that is not a plain decimal returns 0. The ticket 2147483648
    // is one above the largest INT4.
    struct Case {
        const char* what;
        const char* mode;
        const char* ticket;
        const char* taskid;
        int result;
    };
    const Case cases[] = {
        {"MODE_SERVER 7", "7", "55", "1", 1},
        {"no TICKET", "1", nullptr, "2", 1},
        {"TICKET not a number", "1", "5;rm", "3", 1},
        {"TICKET beyond INT4", "2", "2147483648", "4", 1},
        {"TASKID not a number", "1", "55", "-5", 0},
        {"MODE_SERVER not a number", "0x1", "55", "6", 0},
    };
    for (const Case& c : cases) {
        List l(yb_list_newlist());
        add_task(l.get(), {{"TASKID", c.taskid},
                           {"MODE_SERVER", c.mode},
                           {"TYPE", "1"},
                           {"GROUPID", "7"},
                           {"TICKET", c.ticket}});
        EXPECT_EQ(c.result, taskwright_exec_task(&tw.ep, l.get())) << c.what;
        // The counters are not reset between cases, so a slot lost in one case also fails the
        // later ones.
        EXPECT_EQ(0, tw.nbtask) << c.what;
        EXPECT_EQ(0, tw.relay_nbtask) << c.what;
    }
    EXPECT_EQ("", runs());
    EXPECT_EQ(nullptr, pidunit_pull_first());
}

TEST_F(Taskwright, ConnectorsThatEndAtOnceFreeEverySlot) {
    // Has to exist before the tasks are started; it is removed at the end because the installation
    // is shared by the whole process.
    kt::write_file(app() + "/temp/release.all", "");
    tw.profile = 0x3C3C003E;  // 60 server and 60 relay slots
    List l(yb_list_newlist());
    std::vector<std::string> ids;
    // All ids are stored before the first c_str() is taken, since a growing vector would move the
    // strings and leave earlier pointers dangling.
    for (int i = 0; i < 50; ++i) ids.push_back(std::to_string(100 + i));
    // Every fifth task has mode 2, which makes 10 of them against 40 of mode 1; both stay below
    // 60, so no task lacks a slot.
    for (int i = 0; i < 50; ++i)
        add_task(l.get(), {{"TASKID", ids[i].c_str()},
                           {"MODE_SERVER", i % 5 == 0 ? "2" : "1"},
                           {"TYPE", "1"},
                           {"GROUPID", "7"},
                           {"TICKET", "77"}});
    ASSERT_EQ(1, taskwright_exec_task(&tw.ep, l.get()));
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The mutex is free during each sleep, so other threads can update the list and counters
    // between two looks.
    while (!children_gone() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(children_gone()) << "server " << tw.nbtask << ", relay " << tw.relay_nbtask;
    unlink((app() + "/temp/release.all").c_str());
}

}  // namespace
