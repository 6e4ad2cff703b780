// Opening a file of a folder that another user may write: whatever was planted at the name (a
// link, a hard link, a FIFO, a folder, a file of another owner) is never written through,
// never waited on, and the program's own file is made anew in its place.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "ybp_file.h"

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
