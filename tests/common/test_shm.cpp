// Shared-memory blocks: created by one process, read by another, gone afterwards.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "testsupport.h"
#include "yb_shm.h"

namespace {

void* const kFailed = reinterpret_cast<void*>(-1);

// A key of this test process (the hand-over uses its own pid plus 0..11).
int test_key(int n) {
    return getpid() * 16 + n;
}

std::string shm_file(int key) {
    return "/dev/shm/kelno.MP" + std::to_string(key);
}

}  // namespace

TEST(Shm, WrittenByOneProcessReadByAnotherThenGone) {
    int key = test_key(1);
    int id = yb_shmget(key, 532841, 01666);
    ASSERT_GE(id, 0);
    struct stat st;
    ASSERT_EQ(stat(shm_file(key).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    void* p = yb_shmat(id, nullptr, 0);
    ASSERT_NE(p, kFailed);
    const char text[] = "session block for the child";
    memcpy(p, text, sizeof text);
    static_cast<char*>(p)[532840] = 'Z';  // the whole size is usable
    ASSERT_EQ(yb_shmdt(p), 0);

    // The creator keeps its id while the child reads, as the hand-over does.
    auto r = kt::run({kt::program("yb_probe"), "shm-read", std::to_string(key)});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, std::string(text) + "\n");
    EXPECT_FALSE(kt::file_exists(shm_file(key)));
    EXPECT_EQ(yb_shmctl(id, YB_IPC_RMID, nullptr), 0);
    EXPECT_FALSE(kt::file_exists(shm_file(key)));
}

TEST(Shm, KeyTakenWhileHeldAndOpenOfMissingKey) {
    int key = test_key(2);
    EXPECT_EQ(yb_shmget(key, 0, 0666), -1);
    int id = yb_shmget(key, 100, 01666);
    ASSERT_GE(id, 0);
    EXPECT_EQ(yb_shmget(key, 100, 01666), -1);
    void* p = yb_shmat(id);
    ASSERT_NE(p, kFailed);
    strcpy(static_cast<char*>(p), "creator's bytes");

    int id2 = yb_shmget(key, 0, 0666);
    ASSERT_GE(id2, 0);
    void* q = yb_shmat(id2);
    ASSERT_NE(q, kFailed);
    EXPECT_STREQ(static_cast<char*>(q), "creator's bytes");
    // Commands other than removal leave the block alone.
    EXPECT_EQ(yb_shmctl(id2, YB_IPC_STAT, nullptr), -1);
    EXPECT_EQ(yb_shmctl(id2, 2, nullptr), -1);
    EXPECT_STREQ(static_cast<char*>(q), "creator's bytes");
    EXPECT_EQ(yb_shmdt(q), 0);
    EXPECT_EQ(yb_shmdt(q), -1);
    EXPECT_EQ(yb_shmctl(id2, YB_IPC_RMID, nullptr), 0);
    EXPECT_EQ(yb_shmdt(p), 0);
    EXPECT_EQ(yb_shmctl(id, YB_IPC_RMID, nullptr), 0);
    EXPECT_FALSE(kt::file_exists(shm_file(key)));

    // Removing an id twice, attaching a bad id, detaching a non-view.
    EXPECT_EQ(yb_shmctl(id, YB_IPC_RMID, nullptr), -1);
    errno = 0;
    EXPECT_EQ(yb_shmat(-1), kFailed);
    EXPECT_NE(errno, 0);
    int local = 0;
    EXPECT_EQ(yb_shmdt(&local), -1);
}

TEST(Shm, RemovalByTheCreatorSparesANewerBlockOfTheKey) {
    int key = test_key(3);
    int id = yb_shmget(key, 10, 01666);
    ASSERT_GE(id, 0);
    int consumer = yb_shmget(key, 0, 0666);  // takes the name
    ASSERT_GE(consumer, 0);
    int newer = yb_shmget(key, 20, 01666);
    ASSERT_GE(newer, 0);
    EXPECT_EQ(yb_shmctl(id, YB_IPC_RMID, nullptr), 0);
    EXPECT_TRUE(kt::file_exists(shm_file(key)));
    EXPECT_EQ(yb_shmctl(consumer, YB_IPC_RMID, nullptr), 0);
    EXPECT_EQ(yb_shmctl(newer, YB_IPC_RMID, nullptr), 0);
    EXPECT_FALSE(kt::file_exists(shm_file(key)));
}

TEST(Shm, BlockOfADeadCreatorIsSwept) {
    int left = test_key(4);
    int mine = test_key(5);
    auto leave = [](int key) {
        return kt::run({kt::program("yb_probe"), "shm-leave", std::to_string(key), "x"}).status;
    };
    // Creating any block sweeps the blocks left by dead creators.
    ASSERT_EQ(leave(left), 0);
    EXPECT_TRUE(kt::file_exists(shm_file(left)));
    int id = yb_shmget(mine, 10, 01666);
    ASSERT_GE(id, 0);
    EXPECT_FALSE(kt::file_exists(shm_file(left)));
    EXPECT_EQ(yb_shmctl(id, YB_IPC_RMID, nullptr), 0);
    // A dead creator's block does not hold its key.
    ASSERT_EQ(leave(left), 0);
    EXPECT_TRUE(kt::file_exists(shm_file(left)));
    id = yb_shmget(left, 10, 01666);
    ASSERT_GE(id, 0);
    EXPECT_EQ(yb_shmctl(id, YB_IPC_RMID, nullptr), 0);
    EXPECT_FALSE(kt::file_exists(shm_file(left)));
}
