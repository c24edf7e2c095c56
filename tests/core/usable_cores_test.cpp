// The cores a process may use are those of its affinity mask, not the machine's.

#include "core/usable_cores.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <atomic>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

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

// The blocks are taken in order, each holding what its filler made, whoever made it; each thread
// claims its blocks in growing order; a helper's failure comes out on the taking thread; a take
// that throws leaves no helper running. Each for 0 to 3 helpers and a ring of 1 to 8 slots.
TEST(BlocksInOrder, AreTakenInOrderWithWhatTheirFillersMade) {
    constexpr size_t Count = 300;
    for (size_t helpers : {0, 1, 3})
        for (size_t slots : {1, 2, 8}) {
            std::vector<std::vector<size_t>> ring(slots);
            std::vector<size_t> takenBlocks;
            std::atomic<int> outOfOrder{0};
            RunBlocksInOrder(
                Count, helpers, slots,
                [&] {
                    return [&, last = std::optional<size_t>()](size_t block, size_t slot) mutable {
                        if (last && *last >= block) ++outOfOrder;
                        last = block;
                        ring[slot].assign(1 + block % 7, block);
                    };
                },
                [&](size_t slot) {
                    for (size_t b : ring[slot])
                        EXPECT_EQ(ring[slot].front(), b);
                    EXPECT_EQ(1 + ring[slot].front() % 7, ring[slot].size());
                    takenBlocks.push_back(ring[slot].front());
                });
            ASSERT_EQ(Count, takenBlocks.size()) << helpers << " helpers, " << slots << " slots";
            for (size_t b = 0; b < Count; ++b)
                EXPECT_EQ(b, takenBlocks[b]);
            EXPECT_EQ(0, outOfOrder.load());
        }
}

TEST(BlocksInOrder, AFailureComesOutOnTheTakingThreadAndStopsTheHelpers) {
    for (size_t helpers : {0, 1, 3}) {
        // A filler fails at block 40, on whichever thread made it.
        size_t takenBlocks = 0;
        EXPECT_THROW(RunBlocksInOrder(
                         200, helpers, 2 * (helpers + 1),
                         [] {
                             return [](size_t block, size_t) {
                                 if (block == 40) throw std::runtime_error("no room");
                             };
                         },
                         [&](size_t) { ++takenBlocks; }),
                     std::runtime_error);
        EXPECT_LE(takenBlocks, 40u);
        // The take fails at block 10: the helpers are stopped and joined, none fills afterwards.
        std::atomic<int> filling{0};
        EXPECT_THROW(RunBlocksInOrder(
                         200, helpers, 2 * (helpers + 1),
                         [&] {
                             return [&](size_t, size_t) {
                                 ++filling;
                                 std::this_thread::yield();
                                 --filling;
                             };
                         },
                         [&, n = 0](size_t) mutable {
                             if (++n == 10) throw std::logic_error("take");
                         }),
                     std::logic_error);
        EXPECT_EQ(0, filling.load());
    }
}

} // namespace
