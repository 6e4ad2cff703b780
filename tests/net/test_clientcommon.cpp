// Storage list file, child records and emergency port, on real files in a temporary
// application directory (one per test program: the directory is recorded once per process).
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <string>

#include "clientcommon.h"
#include "dv_common.h"
#include "listsupport.h"
#include "testsupport.h"
#include "yb_list.h"
#include "yb_mem.h"

namespace {

const std::string& app_dir() {
    static kt::TempDir dir;
    static const std::string recorded = [] {
        setenv("KELNODIR", dir.path().c_str(), 1);
        mkdir((dir.path() + "/conf").c_str(), 0700);
        mkdir((dir.path() + "/temp").c_str(), 0700);
        const char* d = dorv_app_dir();
        return std::string(d ? d : "");
    }();
    return recorded;
}

std::string storage_file() {
    return app_dir() + "/conf/storage.inf";
}

using kt::Elem;
using kt::List;

struct Storage {
    std::string storageid = "1", groupid = "7", total = "5000000000", used = "123", available = "1",
                status = "2", full = "0", fs_full = "1", path = "/srv/store";
};

// An item with the given values; an empty text leaves the property out.
Elem make_item(const Storage& s) {
    Elem e(yb_list_newelem());
    auto add = [&](const char* name, const std::string& v) {
        if (!v.empty()) yb_list_addprop(e.get(), name, v.c_str());
    };
    add("STORAGEID", s.storageid);
    add("GROUPID", s.groupid);
    add("TOTALSPACE", s.total);
    add("USEDSPACE", s.used);
    add("AVAILABLE", s.available);
    add("STATUS", s.status);
    add("FULL", s.full);
    add("FS_FULL", s.fs_full);
    add("PATH", s.path);
    return e;
}

uint64_t le(const std::string& bytes, size_t off, int width) {
    uint64_t v = 0;
    for (int i = width - 1; i >= 0; --i)
        v = (v << 8) | static_cast<unsigned char>(bytes[off + static_cast<size_t>(i)]);
    return v;
}

class StorageList : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(app_dir().empty());
        unlink(storage_file().c_str());
    }
    void TearDown() override { unlink(storage_file().c_str()); }
};

TEST_F(StorageList, RecordBytesAndMarker) {
    std::string marker = app_dir() + "/temp/storage.7";
    unlink(marker.c_str());
    Storage s;
    s.storageid = "4294967295";
    s.total = "18446744073709551615";
    ASSERT_EQ(1, client_save_storage_elem(make_item(s).get(), 1));

    std::string bytes = kt::read_file(storage_file());
    ASSERT_EQ(2088u, bytes.size());
    EXPECT_EQ(2u, le(bytes, 0, 2));
    EXPECT_EQ(0u, le(bytes, 2, 2));
    EXPECT_EQ(4294967295u, le(bytes, 4, 4));
    EXPECT_EQ(7u, le(bytes, 8, 4));
    EXPECT_EQ(0u, le(bytes, 12, 4));
    EXPECT_EQ(18446744073709551615ull, le(bytes, 16, 8));
    EXPECT_EQ(123u, le(bytes, 24, 8));
    EXPECT_EQ(1u, le(bytes, 32, 2));  // available
    EXPECT_EQ(2u, le(bytes, 34, 2));  // status
    EXPECT_EQ(0u, le(bytes, 36, 2));  // full
    EXPECT_EQ(1u, le(bytes, 38, 2));  // fs_full
    EXPECT_EQ("/srv/store", bytes.substr(40, 10));
    EXPECT_EQ(std::string(2048 - 10, '\0'), bytes.substr(50));

    struct stat st;
    ASSERT_EQ(0, stat(marker.c_str(), &st));
    EXPECT_LE(std::abs(static_cast<long>(time(nullptr) - st.st_mtime)), 5);
}

// The marker tells the task daemon to look again: it is touched also when the save failed.
TEST_F(StorageList, MarkerTouchedWhenTheSaveFails) {
    std::string marker = app_dir() + "/temp/storage.8";
    unlink(marker.c_str());
    ASSERT_EQ(0, mkdir(storage_file().c_str(), 0700));  // the list file cannot be opened
    Storage s;
    s.groupid = "8";
    EXPECT_EQ(0, client_save_storage_elem(make_item(s).get(), 1));
    EXPECT_TRUE(kt::file_exists(marker));
    rmdir(storage_file().c_str());
}

TEST_F(StorageList, OneRecordPerIdAfterRepeatedSaves) {
    Storage a, b;
    b.storageid = "2";
    b.path = "/srv/b";
    ASSERT_EQ(1, client_save_storage_elem(make_item(a).get(), 0));
    ASSERT_EQ(1, client_save_storage_elem(make_item(b).get(), 0));
    a.used = "999";
    a.status = "3";
    ASSERT_EQ(1, client_save_storage_elem(make_item(a).get(), 0));

    std::string bytes = kt::read_file(storage_file());
    ASSERT_EQ(2u * 2088, bytes.size());
    EXPECT_EQ(1u, le(bytes, 4, 4));  // replaced in place, first position kept
    EXPECT_EQ(999u, le(bytes, 24, 8));
    EXPECT_EQ(2u, le(bytes, 2088 + 4, 4));

    std::unique_ptr<CLIENT_STORAGE_INFO, int (*)(void*)> info(client_load_storage_info(2), yb_free);
    ASSERT_TRUE(info);
    EXPECT_STREQ("/srv/b", info->path);
    EXPECT_EQ(5000000000ull, info->totalspace);
    EXPECT_EQ(nullptr, client_load_storage_info(3));

    // Storage 1 is now removed: the group's list holds storage 2 only.
    List list(yb_list_newlist());
    ASSERT_EQ(1, client_load_storage_list(7, list.get()));
    ASSERT_EQ(1, yb_list_count(list.get()));
    PELEM e = list->phead;
    EXPECT_STREQ("2", yb_list_getprop(e, "STORAGEID"));
    EXPECT_STREQ("7", yb_list_getprop(e, "GROUPID"));
    EXPECT_STREQ("5000000000", yb_list_getprop(e, "TOTALSPACE"));
    EXPECT_STREQ("123", yb_list_getprop(e, "USEDSPACE"));
    EXPECT_STREQ("1", yb_list_getprop(e, "AVAILABLE"));
    EXPECT_STREQ("2", yb_list_getprop(e, "STATUS"));
    EXPECT_STREQ("0", yb_list_getprop(e, "FULL"));
    EXPECT_STREQ("1", yb_list_getprop(e, "FS_FULL"));
    EXPECT_STREQ("/srv/b", yb_list_getprop(e, "PATH"));
}

TEST_F(StorageList, ItemChecks) {
    struct Case {
        const char* label;
        void (*edit)(Storage&);
        bool saved;
    };
    const Case cases[] = {
        {"FS_FULL absent is 0", [](Storage& s) { s.fs_full = ""; }, true},
        {"STATUS absent", [](Storage& s) { s.status = ""; }, false},
        {"PATH absent", [](Storage& s) { s.path = ""; }, false},
        {"path of 2047 bytes", [](Storage& s) { s.path = std::string(2047, 'p'); }, true},
        {"path of 2048 bytes", [](Storage& s) { s.path = std::string(2048, 'p'); }, false},
        {"STORAGEID not a number", [](Storage& s) { s.storageid = "x1"; }, false},
        {"AVAILABLE too wide", [](Storage& s) { s.available = "65536"; }, false},
        {"USEDSPACE negative", [](Storage& s) { s.used = "-5"; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        unlink(storage_file().c_str());
        Storage s;
        c.edit(s);
        EXPECT_EQ(c.saved ? 1 : 0, client_save_storage_elem(make_item(s).get(), 0));
        if (!c.saved) {
            EXPECT_FALSE(kt::file_exists(storage_file()));
            continue;
        }
        std::string bytes = kt::read_file(storage_file());
        ASSERT_EQ(2088u, bytes.size());
        EXPECT_EQ(s.fs_full.empty() ? 0u : 1u, le(bytes, 38, 2));
        EXPECT_EQ(s.path, std::string(bytes.c_str() + 40));
    }
}

TEST_F(StorageList, BadVersionRecordIsOverwrittenAndEndsTheList) {
    Storage a, b, c;
    b.storageid = "2";
    c.storageid = "3";
    ASSERT_EQ(1, client_save_storage_elem(make_item(a).get(), 0));
    ASSERT_EQ(1, client_save_storage_elem(make_item(b).get(), 0));
    ASSERT_EQ(1, client_save_storage_elem(make_item(c).get(), 0));
    std::string bytes = kt::read_file(storage_file());
    bytes[2088] = 9;  // record of storage 2 gets version 9
    kt::write_file(storage_file(), bytes);

    List list(yb_list_newlist());
    ASSERT_EQ(1, client_load_storage_list(7, list.get()));
    EXPECT_EQ(1, yb_list_count(list.get()));  // stops at the other version

    // The next save, for storage 3, lands on the other version's record.
    c.used = "77";
    ASSERT_EQ(1, client_save_storage_elem(make_item(c).get(), 0));
    bytes = kt::read_file(storage_file());
    ASSERT_EQ(3u * 2088, bytes.size());
    EXPECT_EQ(3u, le(bytes, 2088 + 4, 4));
    EXPECT_EQ(77u, le(bytes, 2088 + 24, 8));
    EXPECT_EQ(3u, le(bytes, 2 * 2088 + 4, 4));
}

TEST_F(StorageList, LoadWithoutFileOrLiveRecords) {
    List list(yb_list_newlist());
    EXPECT_EQ(1, client_load_storage_list(7, list.get()));
    EXPECT_EQ(0, yb_list_count(list.get()));
    EXPECT_EQ(nullptr, client_load_storage_info(1));
    Storage s;
    s.status = "3";
    ASSERT_EQ(1, client_save_storage_elem(make_item(s).get(), 0));
    EXPECT_EQ(1, client_load_storage_list(7, list.get()));
    EXPECT_EQ(0, yb_list_count(list.get()));
    EXPECT_EQ(0, client_load_storage_list(7, nullptr));
}

// A FIFO in place of the storage list or the emergency port file is refused at once (the alarm
// ends the program should a reader wait on it).
TEST_F(StorageList, AFifoInPlaceOfAStateFileIsNotWaitedOn) {
    std::string ep = app_dir() + "/conf/ep";
    unlink(ep.c_str());
    ASSERT_EQ(0, mkfifo(storage_file().c_str(), 0600));
    ASSERT_EQ(0, mkfifo(ep.c_str(), 0600));
    alarm(20);
    List list(yb_list_newlist());
    EXPECT_EQ(0, client_load_storage_list(7, list.get()));
    EXPECT_EQ(nullptr, client_load_storage_info(1));
    EXPECT_EQ(0, client_save_storage_elem(make_item(Storage{}).get(), 0));
    EXPECT_EQ(0, client_load_emergency_port());
    alarm(0);
    // The port is written as a new file renamed onto the name: the FIFO goes.
    EXPECT_EQ(40000, client_save_emergency_port(40000));
    EXPECT_EQ("40000", kt::read_file(ep));
    unlink(ep.c_str());
}

TEST_F(StorageList, SaveListRewritesOrKeepsThePreviousFile) {
    Storage a, b;
    b.storageid = "2";
    List list(yb_list_newlist());
    yb_list_insertelem(list.get(), make_item(b).release());
    yb_list_insertelem(list.get(), make_item(a).release());
    ASSERT_EQ(1, client_save_storage_list(list.get()));
    std::string bytes = kt::read_file(storage_file());
    ASSERT_EQ(2u * 2088, bytes.size());
    EXPECT_EQ(2u, le(bytes, 4, 4));
    EXPECT_EQ(1u, le(bytes, 2088 + 4, 4));

    // An item without STATUS: refused, and the file on disk stays as it was.
    Storage bad;
    bad.storageid = "3";
    bad.status = "";
    yb_list_insertelem(list.get(), make_item(bad).release());
    EXPECT_EQ(0, client_save_storage_list(list.get()));
    EXPECT_EQ(bytes, kt::read_file(storage_file()));
}

// Two processes saving different records at the same time: both records survive.
TEST_F(StorageList, ConcurrentSavesFromTwoProcessesLoseNothing) {
    pid_t pids[2];
    for (int p = 0; p < 2; ++p) {
        pids[p] = fork();
        ASSERT_GE(pids[p], 0);
        if (pids[p] == 0) {
            int ok = 1;
            for (int round = 0; round < 2; ++round) {
                Storage s;
                s.storageid = std::to_string(10 + p);
                s.used = std::to_string(round);
                ok &= client_save_storage_elem(make_item(s).get(), 1);
            }
            _exit(ok ? 0 : 1);
        }
    }
    for (pid_t pid : pids) {
        int status = 0;
        ASSERT_EQ(pid, waitpid(pid, &status, 0));
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    List list(yb_list_newlist());
    ASSERT_EQ(1, client_load_storage_list(7, list.get()));
    ASSERT_EQ(2, yb_list_count(list.get()));
    for (PELEM e = list->phead; e; e = e->pnext) EXPECT_STREQ("1", yb_list_getprop(e, "USEDSPACE"));
    EXPECT_EQ(2u * 2088, kt::read_file(storage_file()).size());
}

// Saves follow each other without a pause, yet a reader that takes no lock only ever sees
// whole records of the list, and every save changes the marker's stamp even within one second.
TEST_F(StorageList, QuickSavesStayWholeForReadersAndEachMovesTheMarker) {
    Storage other;
    other.storageid = "2";
    ASSERT_EQ(1, client_save_storage_elem(make_item(other).get(), 0));
    int ready[2];
    ASSERT_EQ(0, pipe(ready));
    pid_t reader = fork();
    ASSERT_GE(reader, 0);
    if (reader == 0) {
        close(ready[0]);
        // Reads until the parent kills it; exits 1 at the first list that is not whole.
        bool told = false;
        for (;;) {
            std::string bytes = kt::read_file(storage_file());
            if (bytes.size() % 2088 != 0 || bytes.empty()) _exit(1);
            for (size_t at = 0; at < bytes.size(); at += 2088) {
                uint64_t id = le(bytes, at + 4, 4), used = le(bytes, at + 24, 8);
                if (id == 1 && used != le(bytes, at + 16, 8) - 1000) _exit(1);
            }
            if (!told) told = write(ready[1], "r", 1) == 1;
        }
    }
    close(ready[1]);
    char c;
    Storage s;
    s.used = "0";
    s.total = "1000";
    ASSERT_EQ(1, client_save_storage_elem(make_item(s).get(), 1));
    ASSERT_EQ(1, read(ready[0], &c, 1));
    client_marker_stamp before{}, after{};
    ASSERT_EQ(1, client_storage_marker_stamp(7, &before));
    const time_t start = time(nullptr);
    for (int i = 1; i <= 200; ++i) {
        s.used = std::to_string(i);
        s.total = std::to_string(1000 + i);  // total - 1000 == used in every whole record
        ASSERT_EQ(1, client_save_storage_elem(make_item(s).get(), 1));
        ASSERT_EQ(1, client_storage_marker_stamp(7, &after));
        EXPECT_FALSE(client_marker_stamp_equal(&before, &after)) << "save " << i;
        before = after;
    }
    EXPECT_LE(time(nullptr) - start, 5);  // 200 saves, no pause of a second each
    int status = 0;
    EXPECT_EQ(0, waitpid(reader, &status, WNOHANG)) << "the reader met a broken list";
    kill(reader, SIGKILL);
    ASSERT_EQ(reader, waitpid(reader, &status, 0));
    EXPECT_TRUE(WIFSIGNALED(status));
    close(ready[0]);
    std::unique_ptr<CLIENT_STORAGE_INFO, decltype(&yb_free)> info(client_load_storage_info(1),
                                                                  &yb_free);
    ASSERT_TRUE(info);
    EXPECT_EQ(200u, info->usedspace);
    EXPECT_EQ(2u * 2088, kt::read_file(storage_file()).size());
}

TEST(ChildRecords, OrderPullAndLookups) {
    pidunit* u[3];
    for (int i = 0; i < 3; ++i) {
        u[i] = pidunit_new();
        ASSERT_NE(nullptr, u[i]);
        EXPECT_EQ(0, u[i]->pid);
        EXPECT_EQ(nullptr, u[i]->next);
        u[i]->pid = 100 + i;
        u[i]->type = i == 2 ? 5 : 4;
        ASSERT_EQ(1, pidunit_push(u[i]));
    }
    EXPECT_EQ(0, pidunit_push(nullptr));
    EXPECT_EQ(u[0], pidunit_get_bytype(4));  // the first pushed of its type
    EXPECT_EQ(u[2], pidunit_get_bytype(5));
    EXPECT_EQ(nullptr, pidunit_get_bytype(6));
    EXPECT_EQ(u[1], pidunit_get_bypid(101));

    ASSERT_EQ(1, pidunit_pull(u[1]));
    EXPECT_EQ(0, pidunit_pull(u[1]));
    EXPECT_EQ(nullptr, pidunit_get_bypid(101));
    EXPECT_EQ(u[2], u[0]->next);
    yb_free(u[1]);

    EXPECT_EQ(u[0], pidunit_pull_first());
    EXPECT_EQ(u[2], pidunit_pull_first());
    EXPECT_EQ(nullptr, pidunit_pull_first());
    yb_free(u[0]);
    yb_free(u[2]);
}

TEST(EmergencyPort, SaveAndLoad) {
    ASSERT_FALSE(app_dir().empty());
    std::string file = app_dir() + "/conf/ep";
    unlink(file.c_str());
    EXPECT_EQ(0, client_load_emergency_port());
    EXPECT_EQ(40000, client_save_emergency_port(40000));
    EXPECT_EQ("40000", kt::read_file(file));
    EXPECT_EQ(40000, client_load_emergency_port());
    EXPECT_EQ(7, client_save_emergency_port(7));
    EXPECT_EQ("7", kt::read_file(file));
    kt::write_file(file, "port");
    EXPECT_EQ(-1, client_load_emergency_port());
    unlink(file.c_str());
}

// What another user may put at the names of the emergency port file and the record of the
// mappings left (a symbolic link or a second name of a file of root's, a FIFO): the writers
// never follow, truncate nor wait on it, they put a file of their own at the name, and the
// readers read nothing through it.
TEST(StateFilePlants, WritersReplaceAndReadersRefuse) {
    ASSERT_FALSE(app_dir().empty());
    kt::TempDir other;
    const std::string secret = other.path() + "/secret";
    struct Name {
        const char* file;
        std::function<bool()> write;   // the writer; true when it says it wrote
        std::function<bool()> read;    // the reader; true when it read the secret's content
        const char* written;           // what the written file holds
    };
    const Name names[] = {
        {"conf/ep", [] { return client_save_emergency_port(47000) == 47000; },
         [] { return client_load_emergency_port() == 12345; }, "47000"},
        {"conf/upnpleft",
         [] { return client_note_upnp_left("10.9.8.1", "", 47000, "TCP", "10.9.8.2", 47000); },
         [] { return false; }, "47000"},
    };
    const char* plants[] = {"link", "hard link", "FIFO"};
    for (const Name& n : names) {
        const std::string path = app_dir() + "/" + n.file;
        for (const char* plant : plants) {
            const std::string what = std::string(n.file) + ", " + plant;
            kt::write_file(secret, "12345");
            chmod(secret.c_str(), 0600);
            unlink(path.c_str());
            if (!strcmp(plant, "link"))
                ASSERT_EQ(0, symlink(secret.c_str(), path.c_str())) << what;
            else if (!strcmp(plant, "hard link"))
                ASSERT_EQ(0, link(secret.c_str(), path.c_str())) << what;
            else
                ASSERT_EQ(0, mkfifo(path.c_str(), 0600)) << what;
            alarm(20);
            EXPECT_FALSE(n.read()) << what;
            EXPECT_TRUE(n.write()) << what;
            alarm(0);
            EXPECT_EQ("12345", kt::read_file(secret)) << what;
            struct stat st {};
            ASSERT_EQ(0, lstat(path.c_str(), &st)) << what;
            EXPECT_TRUE(S_ISREG(st.st_mode) && st.st_nlink == 1) << what;
            const std::string got = kt::read_file(path);
            EXPECT_NE(got.find(n.written), std::string::npos) << what << ": " << got;
            EXPECT_EQ(got.find("12345"), std::string::npos) << what << ": " << got;
            unlink(path.c_str());
        }
    }
}

}  // namespace
