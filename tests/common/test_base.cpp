// Memory, string, mutex and time helpers.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "yb_mem.h"
#include "yb_string.h"
#include "yb_thread.h"
#include "yb_time.h"

namespace {
std::vector<std::string> to_vector(char** arr) {
    std::vector<std::string> out;
    for (char** p = arr; p && *p; ++p) out.emplace_back(*p);
    return out;
}
}  // namespace

TEST(Mem, EdgeCases) {
    EXPECT_EQ(yb_malloc(0), nullptr);
    EXPECT_EQ(yb_free(nullptr), 0);
    EXPECT_EQ(yb_mem_copy(nullptr), nullptr);
    void* block = yb_malloc(8);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(yb_realloc(block, 0), nullptr);  // block still valid and ours
    memset(block, 1, 8);
    EXPECT_EQ(yb_free(block), 1);
}

TEST(String, Sub) {
    char* s = str_sub("abcdef", 2, 4);
    EXPECT_STREQ(s, "cde");
    yb_free(s);
    EXPECT_EQ(str_sub("abcdef", 3, 2), nullptr);
    s = str_sub("abcdef", 1, 1);
    EXPECT_STREQ(s, "b");
    yb_free(s);
    EXPECT_EQ(str_istr("abcdef", "cd"), 2);
    EXPECT_EQ(str_istr("abcdef", "CD"), -1);
    EXPECT_EQ(str_istr(nullptr, "a"), -1);
}

TEST(String, Split) {
    struct Case {
        const char* text;
        std::vector<std::string> tokens;
    } cases[] = {{"a;;b;", {"a", "b"}}, {"", {}}, {";x;", {"x"}}, {"one", {"one"}}};
    for (auto& c : cases) {
        char** arr = str_split(c.text, ";");
        ASSERT_NE(arr, nullptr);
        EXPECT_EQ(to_vector(arr), c.tokens) << c.text;
        yb_free(arr);  // releases the tokens too
    }
    char** empty = str_split(nullptr, ";");
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty[0], nullptr);
    yb_free(empty);
}

TEST(String, Cut) {
    char** words = str_cut(" ab\tc\r\n");
    EXPECT_EQ(to_vector(words), (std::vector<std::string>{"ab", "c", "\n"}));
    for (char** p = words; *p; ++p) yb_free(*p);
    yb_free(words);
    EXPECT_EQ(str_cut("  "), nullptr);
    EXPECT_EQ(str_cut(nullptr), nullptr);
}

TEST(String, Concat) {
    char a[] = "a", e[] = "", b[] = "b";
    char* items[] = {a, e, b, nullptr};
    char* s = str_concat(items, ";");
    EXPECT_STREQ(s, "a;b;");
    yb_free(s);
    char* none[] = {e, nullptr};
    EXPECT_EQ(str_concat(none, ";"), nullptr);
    std::vector<std::string> big(300, "abcdef");
    std::vector<char*> ptrs;
    for (auto& x : big) ptrs.push_back(x.data());
    ptrs.push_back(nullptr);
    s = str_concat(ptrs.data(), ",");
    EXPECT_EQ(strlen(s), 300u * 7);
    yb_free(s);
}

TEST(String, Case) {
    char t[] = "AZaz09";
    yb_str_tolower(t);
    EXPECT_STREQ(t, "azaz09");
    char u[] = "azAZ";
    yb_str_toupper(u);
    EXPECT_STREQ(u, "AZAZ");
}

TEST(Mutex, RecursiveAndExclusive) {
    YB_MUTEX m = nullptr;
    ASSERT_EQ(yb_mutex_init(&m, "MUTEX-TEST"), 1);
    EXPECT_EQ(yb_mutex_lock(nullptr), 0);
    ASSERT_EQ(yb_mutex_lock(m), 1);
    ASSERT_EQ(yb_mutex_lock(m), 1);  // recursive
    std::atomic<bool> got{false};
    std::thread other([&] {
        yb_mutex_unlock(m);  // not held by this thread: no effect
        yb_mutex_lock(m);
        got = true;
        yb_mutex_unlock(m);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(got);
    yb_mutex_unlock(m);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(got) << "still held once";
    yb_mutex_unlock(m);
    other.join();
    EXPECT_TRUE(got);
}

TEST(Time, TickcountIsMonotonic64Bit) {
    uint64_t a = yb_time_tickcount();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    uint64_t b = yb_time_tickcount();
    EXPECT_GE(b - a, 15u);
    char* s = yb_time_time2str(0);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(strlen(s), std::string(s).size());
    EXPECT_EQ(s[strlen(s) - 1], ' ');
    yb_free(s);
    int wday = yb_time_get_wday();
    EXPECT_GE(wday, 1);
    EXPECT_LE(wday, 7);
}
