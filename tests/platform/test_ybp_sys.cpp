// The processor count a pool of threads is sized by follows the process's affinity.
#include <gtest/gtest.h>
#include <sched.h>

#include "ybp_sys.h"

namespace {

TEST(YbpSys, UsableCoresFollowTheAffinity) {
    cpu_set_t all;
    CPU_ZERO(&all);
    ASSERT_EQ(0, sched_getaffinity(0, sizeof all, &all));
    EXPECT_EQ(static_cast<unsigned>(CPU_COUNT(&all)), ybp_usable_cores());
    int first = 0;
    while (!CPU_ISSET(first, &all)) ++first;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(0, sched_setaffinity(0, sizeof one, &one));
    EXPECT_EQ(1u, ybp_usable_cores());
    ASSERT_EQ(0, sched_setaffinity(0, sizeof all, &all));
}

}  // namespace
