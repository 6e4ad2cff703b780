// Opening a file of a folder that another user may write: whatever was planted at the name (a
// link, a hard link, a FIFO, a folder, a file of another owner) is never written through,
// never waited on, and the program's own file is made anew in its place.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <dirent.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "ybp_file.h"
#include "ybp_lockfile.h"
#include "ybp_process.h"

#include "testsupport.h"

namespace {

constexpr unsigned kAny = static_cast<unsigned>(-1);

class Folder {
public:
    Folder() {
        char tmpl[] = "/tmp/ybp_file_XXXXXX";
        path_ = mkdtemp(tmpl);
        fd_ = open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }
    ~Folder() {
        close(fd_);
        std::string cmd = "rm -rf '" + path_ + "'";
        (void)!system(cmd.c_str());
    }
    int fd() const { return fd_; }
    std::string at(const char* name) const { return path_ + "/" + name; }

private:
    std::string path_;
    int fd_ = -1;
};

std::string content(const std::string& path) {
    std::string out;
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK);
    if (fd < 0) return "(none)";
    char buf[256];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
    close(fd);
    return out;
}

enum Plant { NOTHING, LINK, HARD_LINK, FIFO, FOLDER, OTHERS };

// Puts the plant at dir/name, pointing at (or linked to) secret.
void plant(const Folder& dir, const char* name, Plant p, const std::string& secret) {
    const std::string at = dir.at(name);
    switch (p) {
        case NOTHING:
            break;
        case LINK:
            ASSERT_EQ(0, symlink(secret.c_str(), at.c_str()));
            break;
        case HARD_LINK:
            ASSERT_EQ(0, link(secret.c_str(), at.c_str()));
            break;
        case FIFO:
            ASSERT_EQ(0, mkfifo(at.c_str(), 0666));
            break;
        case FOLDER:
            ASSERT_EQ(0, mkdir(at.c_str(), 0755));
            break;
        case OTHERS: {
            const int fd = open(at.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(4, write(fd, "hers", 4));
            // Root plays the other user; elsewhere the file is this user's and not planted.
            if (geteuid() == 0) {
                ASSERT_EQ(0, fchown(fd, 65534, 65534));
            }
            close(fd);
            break;
        }
    }
}

TEST(YbpFileChecked, WhatIsPlantedIsNeverWrittenThroughAndTheFileIsMadeAnew) {
    const struct {
        Plant plant;
        const char* what;
    } cases[] = {{NOTHING, "nothing"}, {LINK, "a link"},     {HARD_LINK, "a hard link"},
                 {FIFO, "a FIFO"},     {FOLDER, "a folder"}, {OTHERS, "another's file"}};
    const int opens[] = {O_WRONLY | O_CREAT | O_APPEND, O_WRONLY | O_CREAT | O_TRUNC,
                         O_RDWR | O_CREAT | O_EXCL};
    for (const auto& c : cases) {
        for (int oflags : opens) {
            SCOPED_TRACE(std::string(c.what) + " flags " + std::to_string(oflags));
            Folder dir;
            const std::string secret = dir.at("secret");
            {
                const int s = open(secret.c_str(), O_WRONLY | O_CREAT, 0600);
                ASSERT_GE(s, 0);
                ASSERT_EQ(6, write(s, "secret", 6));
                close(s);
            }
            plant(dir, "own.log", c.plant, secret);
            if (c.plant == OTHERS && geteuid() != 0) continue;
            const int fd = ybp_file_open_checked(dir.fd(), "own.log", oflags, 0600, geteuid(),
                                                 kAny, YBP_CHECKED_REMAKE);
            ASSERT_GE(fd, 0) << strerror(errno);
            ASSERT_EQ(4, write(fd, "line", 4));
            struct stat st {};
            ASSERT_EQ(0, fstat(fd, &st));
            close(fd);
            EXPECT_TRUE(S_ISREG(st.st_mode));
            EXPECT_EQ(1u, st.st_nlink);
            EXPECT_EQ(geteuid(), st.st_uid);
            EXPECT_EQ("secret", content(secret));
            EXPECT_EQ("line", content(dir.at("own.log")));
            struct stat sst {};
            ASSERT_EQ(0, stat(secret.c_str(), &sst));
            EXPECT_EQ(0600u, sst.st_mode & 07777);
        }
    }
}

TEST(YbpFileChecked, WithoutRemakeAPlantIsRefusedAndLeftAsItIs) {
    const struct {
        Plant plant;
        int err;
    } cases[] = {{LINK, ELOOP}, {HARD_LINK, EMLINK}, {FIFO, EINVAL}, {FOLDER, EISDIR}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.err);
        Folder dir;
        const std::string secret = dir.at("secret");
        const int s = open(secret.c_str(), O_WRONLY | O_CREAT, 0600);
        ASSERT_GE(s, 0);
        close(s);
        plant(dir, "theirs", c.plant, secret);
        struct stat before {}, after {};
        ASSERT_EQ(0, lstat(dir.at("theirs").c_str(), &before));
        for (int oflags : {O_RDONLY, O_WRONLY | O_CREAT}) {
            errno = 0;
            EXPECT_EQ(-1, ybp_file_open_checked(dir.fd(), "theirs", oflags, 0600, kAny, kAny, 0));
            EXPECT_EQ(c.err, errno);
        }
        ASSERT_EQ(0, lstat(dir.at("theirs").c_str(), &after));
        EXPECT_EQ(before.st_ino, after.st_ino);
    }
}

TEST(YbpFileChecked, AFileMadeForAnotherUserIsTheirsFromItsCreation) {
    if (geteuid() != 0) GTEST_SKIP() << "only root gives files away";
    Folder dir;
    const int fd = ybp_file_open_checked(dir.fd(), "theirs", O_WRONLY | O_CREAT | O_EXCL, 0600,
                                         65534, 65534, YBP_CHECKED_REMAKE);
    ASSERT_GE(fd, 0);
    struct stat st {};
    ASSERT_EQ(0, fstat(fd, &st));
    close(fd);
    EXPECT_EQ(65534u, st.st_uid);
    EXPECT_EQ(65534u, st.st_gid);
    EXPECT_EQ(0u, st.st_size);
    // Opened again for that owner it passes; for another it does not.
    const int again = ybp_file_open_checked(dir.fd(), "theirs", O_RDONLY, 0, 65534, kAny, 0);
    EXPECT_GE(again, 0);
    if (again >= 0) close(again);
    EXPECT_EQ(-1, ybp_file_open_checked(dir.fd(), "theirs", O_RDONLY, 0, 0, kAny, 0));
    EXPECT_EQ(EPERM, errno);
}

}  // namespace

namespace {

// What a user (65534) gets from ybp_dir_open_nofollow and ybp_file_open_beneath in a child
// process: "ok" with a folder it can list and a file it can read, else the errno's name. The
// root of the tree (top) keeps the mode the test gave it.
std::string as_other_user(const std::string& top, const std::string& folder,
                          const std::string& file_in_it) {
    return kt::run_unprivileged(
        top,
        [&] {
            const int dir = ybp_dir_open_nofollow(folder.c_str(), -1);
            const int root = open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            const int file = ybp_file_open_beneath(root, file_in_it.c_str() + 1, O_RDONLY, 0);
            char byte = 0;
            if (dir < 0) return std::string("dir ") + strerrorname_np(errno);
            if (file < 0) return std::string("file ") + strerrorname_np(errno);
            if (read(file, &byte, 1) != 1 || fdopendir(dup(dir)) == nullptr)
                return std::string("unreadable");
            return std::string("ok");
        },
        kt::TreeRoot::kAsIs);
}

}  // namespace

// A folder on the way that the user may pass but not list (0711, another's) is passed: the
// files and folders beneath it that the user may read are reached; a link in its place is
// still never followed, and the folder answered must itself be readable.
TEST(YbpDirOpen, AFolderOnTheWayThatMayBePassedButNotListed) {
    if (geteuid() != 0) GTEST_SKIP() << "only root plays another user";
    Folder top;
    const std::string pass = top.at("pass"), inside = pass + "/photos";
    ASSERT_EQ(0, mkdir(pass.c_str(), 0711));
    ASSERT_EQ(0, mkdir(inside.c_str(), 0755));
    const int fd = open((inside + "/a.jpg").c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(1, write(fd, "x", 1));
    close(fd);
    ASSERT_EQ(0, chmod(top.at("").c_str(), 0711));
    EXPECT_EQ(as_other_user(top.at(""), inside, inside + "/a.jpg"), "ok");
    // The unlistable folder itself is not answered.
    EXPECT_EQ(as_other_user(top.at(""), pass, inside + "/a.jpg"), "dir EACCES");
    // A link where the passed folder was: refused, not followed.
    const std::string moved = top.at("moved");
    ASSERT_EQ(0, rename(pass.c_str(), moved.c_str()));
    ASSERT_EQ(0, symlink(moved.c_str(), pass.c_str()));
    const std::string got = as_other_user(top.at(""), inside, inside + "/a.jpg");
    EXPECT_TRUE(got == "dir ELOOP" || got == "dir ENOTDIR") << got;
}

// A lock file made under the strictest mask in a set-group-id folder (the group's, where the
// service and each member's windows lock the same files) is the group's to read, all that
// another member needs to take the lock; elsewhere it keeps the mask's mode. Both ways of
// making one: the file layer's lock and the machine lock.
TEST(YbpLockfile, InASetGroupIdFolderTheGroupMayReadIt) {
    Folder top;
    const std::string shared = top.at("shared"), plain = top.at("plain");
    ASSERT_EQ(0, mkdir(shared.c_str(), 0770));
    ASSERT_EQ(0, chmod(shared.c_str(), 02770));
    ASSERT_EQ(0, mkdir(plain.c_str(), 0700));
    const mode_t mask = umask(077);
    struct Case {
        std::string folder;
        bool machine;
        mode_t mode;
    };
    for (const Case& c : {Case{shared, false, 0640}, Case{shared, true, 0640},
                          Case{plain, false, 0600}, Case{plain, true, 0600}}) {
        SCOPED_TRACE(c.folder + (c.machine ? " machine lock" : " lock file"));
        const int fd = c.machine ? ybp_machine_lock(c.folder.c_str(), "t")
                                 : ybp_lockfile_open((c.folder + "/t.lck").c_str());
        ASSERT_GE(fd, 0);
        struct stat st {};
        ASSERT_EQ(0, fstat(fd, &st));
        EXPECT_EQ(c.mode, st.st_mode & 07777);
        close(fd);
    }
    umask(mask);
}
