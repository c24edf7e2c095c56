// The cores a process may use are those of its affinity mask, not the machine's.

#include "core/usable_cores.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <thread>

namespace {

TEST(UsableCores, FollowTheAffinityMask) {
    cpu_set_t before;
    ASSERT_EQ(0, sched_getaffinity(0, sizeof before, &before));
    EXPECT_EQ(static_cast<unsigned>(CPU_COUNT(&before)), UsableCores());
    EXPECT_LE(UsableCores(), std::max(std::thread::hardware_concurrency(), 1u));
    // Each count up to the cores there are, the last of them first (as taskset -c 6,7 names two).
    for (int wanted = 1; wanted <= CPU_COUNT(&before); ++wanted) {
        cpu_set_t some;
        CPU_ZERO(&some);
        int kept = 0;
        for (int cpu = CPU_SETSIZE - 1; cpu >= 0 && kept < wanted; --cpu)
            if (CPU_ISSET(cpu, &before)) CPU_SET(cpu, &some), ++kept;
        ASSERT_EQ(0, sched_setaffinity(0, sizeof some, &some));
        EXPECT_EQ(static_cast<unsigned>(wanted), UsableCores());
        // A thread started now has the same mask.
        unsigned there = 0;
        std::thread([&] { there = UsableCores(); }).join();
        EXPECT_EQ(static_cast<unsigned>(wanted), there);
    }
    ASSERT_EQ(0, sched_setaffinity(0, sizeof before, &before));
}

} // namespace
