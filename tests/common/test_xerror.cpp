// The per-thread error stack and the message table.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "yb_xerror.h"

TEST(XError, StackKeepsAtMost99AndDropsTheOldest) {
    // Pushes one more than the stack holds: codes 1 to 100 go in, code 1 is dropped, and 2 to 100
    // remain, which makes 99.
    for (int i = 1; i <= 100; ++i) ASSERT_EQ(xerror_set_error(i, i, 1000 + i), 1);
    gv_xerror* gv = yb_xerror_gv();
    EXPECT_EQ(gv->yb_xerror_nb, 99);
    int code = 0;
    ASSERT_EQ(xerror_get_code(gv->yb_first_xerror, &code), 1);
    EXPECT_EQ(code, 2) << "the first pushed is gone, the second is the oldest";
    EXPECT_EQ(gv->yb_first_xerror->previous, nullptr);
    ASSERT_EQ(xerror_get_code_default(&code), 1);
    EXPECT_EQ(code, 100);
    int n = 0;
    // Walks from the newest entry back to the oldest, so the links themselves must agree with the
    // stored count.
    for (xerror* e = gv->yb_last_xerror; e; e = e->previous) ++n;
    EXPECT_EQ(n, 99);
    // The stack belongs to the thread, not to the test, so it is emptied here to keep these errors
    // from later tests on this thread.
    yb_xerror_thread_close();
}

TEST(XError, EmptyStackLeavesCodeUntouched) {
    int code = 77;
    EXPECT_EQ(xerror_get_code_default(&code), 0);
    EXPECT_EQ(code, 77);
    EXPECT_EQ(xerror_get_code(nullptr, &code), 0);
    yb_xerror_thread_close();
}

TEST(XError, StacksArePerThread) {
    xerror_set_error(YB_CODE_BAD_LOGIN, YB_CODE_BAD_LOGIN, 1);
    // Stays -1 if the thread never stores a result; -2 means it ran and found its own stack empty.
    int other = -1;
    std::thread([&] {
        int code = 55;
        other = xerror_get_code_default(&code) ? code : -2;
    }).join();
    EXPECT_EQ(other, -2);
    int code = 0;
    ASSERT_EQ(xerror_get_code_default(&code), 1);
    EXPECT_EQ(code, YB_CODE_BAD_LOGIN);
    yb_xerror_thread_close();
}

TEST(XError, MessageTable) {
    ASSERT_EQ(init_xerror(), 1);
    xerrortab* tab = yb_xerrortab();
    ASSERT_NE(tab, nullptr);
    // Slots end at 1023, so 1024 is refused, and a refused entry is still the caller's to release.
    uerror* bad = new_uerror(1024, "out of range");
    EXPECT_EQ(xerrortab_add_error(tab, bad), 0);
    free_uerror(bad);
    free(bad);
    EXPECT_EQ(xerrortab_add_error(tab, new_uerror(1023, "last slot")), 1);
    char buf[64];
    int len = sizeof buf;
    ASSERT_EQ(xerrortab_get_msg(tab, 1023, buf, &len), 1);
    EXPECT_STREQ(buf, "last slot");
    // "last slot" needs 10 bytes with its terminator.
    int small = 5;
    EXPECT_EQ(xerrortab_get_msg(tab, 1023, buf, &small), 0) << "text too long for the buffer";
    EXPECT_EQ(xerrortab_get_msg(tab, 5, buf, &len), 0) << "empty slot";
    xerror_set_error(1023, 1023, 9);
    EXPECT_EQ(xerror_get_msg_default(buf, &len), 1);
    EXPECT_STREQ(buf, "last slot");
    EXPECT_EQ(xerror_display_default(), 1);
    EXPECT_EQ(free_xerror(), 1);
    EXPECT_EQ(yb_xerrortab(), nullptr);
}

TEST(XError, LastErrorText) {
    // The text for 2 is longer than 10 bytes, and the result is then empty rather than cut.
    char small[10];
    EXPECT_STREQ(yb_GetLastErrorText(2, small, sizeof small), "");
    char buf[256];
    std::string text = yb_GetLastErrorText(2, buf, sizeof buf);
    EXPECT_EQ(text, std::string(strerror(2)) + " (0x2)");
}
