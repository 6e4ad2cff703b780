// The file watch: a write of the watched file by rename wakes a poll on the watch, other files
// of the folder do not count, and a folder made after the watch opened is followed.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "testsupport.h"
#include "ybp_watch.h"

namespace {

int readable(int fd, int ms) {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, ms);
}

void replace(const std::string& path, const char* text) {
    const std::string temp = path + ".new";
    FILE* f = fopen(temp.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fputs(text, f);
    fclose(f);
    ASSERT_EQ(rename(temp.c_str(), path.c_str()), 0);
}

}  // namespace

TEST(PlatformWatch, ReplacedOrRemovedFileWakesOtherFilesDoNot) {
    kt::TempDir dir;
    const std::string path = dir.path() + "/state";
    ybp_watch w;
    ASSERT_EQ(ybp_watch_open(&w, path.c_str()), 1);
    const int fd = ybp_watch_fd(&w);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(readable(fd, 0), 0);

    // Another file of the folder wakes the poll but is no change of the watched one.
    replace(dir.path() + "/other", "x");
    EXPECT_EQ(readable(fd, 10000), 1);
    EXPECT_EQ(ybp_watch_changed(&w), 0);
    EXPECT_EQ(readable(fd, 0), 0) << "what was seen is taken";

    replace(path, "1");
    EXPECT_EQ(readable(fd, 10000), 1);
    EXPECT_EQ(ybp_watch_changed(&w), 1);
    ASSERT_EQ(remove(path.c_str()), 0);
    EXPECT_EQ(readable(fd, 10000), 1);
    EXPECT_EQ(ybp_watch_changed(&w), 1);
    ybp_watch_close(&w);
    EXPECT_EQ(ybp_watch_fd(&w), -1);
    ybp_watch_close(&w);
}

TEST(PlatformWatch, FolderMadeAfterTheWatchIsFollowed) {
    kt::TempDir dir;
    const std::string folder = dir.path() + "/temp";
    ybp_watch w;
    ASSERT_EQ(ybp_watch_open(&w, (folder + "/state").c_str()), 1);
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    ASSERT_EQ(readable(ybp_watch_fd(&w), 10000), 1);
    EXPECT_EQ(ybp_watch_changed(&w), 1) << "the folder's making may have brought the file";
    replace(folder + "/state", "1");
    ASSERT_EQ(readable(ybp_watch_fd(&w), 10000), 1);
    EXPECT_EQ(ybp_watch_changed(&w), 1);
    ybp_watch_close(&w);

    // A watch whose folder's parent is missing too cannot be had.
    EXPECT_EQ(ybp_watch_open(&w, (dir.path() + "/a/b/state").c_str()), 0);
    EXPECT_EQ(ybp_watch_fd(&w), -1);
}
