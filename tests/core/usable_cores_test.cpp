// The cores a process may use are those of its affinity mask, not the machine's.

#include "core/usable_cores.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/failing_parts.h"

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

// No more helpers start than the cores the process may use less the caller's: on one core none
// (every part is the caller's), on two one.
TEST(HelperThreads, StartNoMoreThanTheUsableCoresLessTheCallers) {
    cpu_set_t before;
    ASSERT_EQ(0, sched_getaffinity(0, sizeof before, &before));
    for (int wanted = 1; wanted <= std::min(CPU_COUNT(&before), 3); ++wanted) {
        cpu_set_t some;
        CPU_ZERO(&some);
        for (int cpu = 0, kept = 0; cpu < CPU_SETSIZE && kept < wanted; ++cpu)
            if (CPU_ISSET(cpu, &before)) CPU_SET(cpu, &some), ++kept;
        ASSERT_EQ(0, sched_setaffinity(0, sizeof some, &some));
        std::atomic<int> ran{0};
        {
            THelperThreads helpers;
            while (helpers.Start([&] { ++ran; }))
                ASSERT_LT(helpers.Started(), 64u);
            EXPECT_EQ(static_cast<std::size_t>(wanted - 1), helpers.Started());
            helpers.Join();
        }
        EXPECT_EQ(wanted - 1, ran.load());
    }
    ASSERT_EQ(0, sched_setaffinity(0, sizeof before, &before));
}

// A run's failure, this thread's or a helper's, comes out of ShareOut once every run that began
// has ended: none is left running (a helper still joinable as the exception passed would end the
// program). Every run count, every run failing in turn.
TEST(ShareOut, AnyRunsFailureComesOutAfterEveryRunEnded) {
    for (std::size_t runs : {1, 2, 3, 5})
        for (std::size_t failing = 0; failing < runs; ++failing) {
            std::atomic<int> inside{0};
            try {
                ShareOut(runs, [&](std::size_t i) {
                    ++inside;
                    // The others are still at work when the failing run throws.
                    if (i == failing) {
                        --inside;
                        throw std::runtime_error(std::to_string(i));
                    }
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                    --inside;
                });
                ADD_FAILURE() << "run " << failing << " of " << runs << " failed unseen";
            } catch (const std::runtime_error& e) {
                EXPECT_EQ(std::to_string(failing), e.what());
            }
            EXPECT_EQ(0, inside.load()) << runs << " runs, run " << failing << " failing";
        }
}

// The same through the failure every walk's parts may be made to take where they begin.
TEST(ShareOut, APartFailingAsItBeginsComesOutOnEitherSide) {
    if (UsableCores() < 2) GTEST_SKIP() << "no helper on one core";
    for (const auto on : {TFailingParts::TOn::Helper, TFailingParts::TOn::Own}) {
        std::atomic<int> done{0};
        const TFailingParts failing(on);
        try {
            ShareOut(2, [&](std::size_t) { ++done; });
            ADD_FAILURE() << TFailingParts::TextOf(on) << " unseen";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(TFailingParts::TextOf(on), e.what());
        }
        EXPECT_LE(done.load(), 1);
    }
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

// A thread waiting for a block watches for it a moment, then sleeps: blocks made or taken far
// slower than that (3 ms, on either side) still wake the thread waiting for them, in order.
TEST(BlocksInOrder, AThreadThatSleptForABlockWakesWhenItIsReady) {
    constexpr size_t Count = 40;
    for (size_t helpers : {1, 3}) {
        std::vector<size_t> ring(2);
        std::vector<size_t> takenBlocks;
        const auto pause = [](size_t block, size_t every) {
            if (block % every == every - 1)
                std::this_thread::sleep_for(std::chrono::milliseconds(3));
        };
        RunBlocksInOrder(
            Count, helpers, ring.size(),
            [&] {
                return [&](size_t block, size_t slot) {
                    pause(block, 5);
                    ring[slot] = block;
                };
            },
            [&](size_t slot) {
                pause(ring[slot], 7);
                takenBlocks.push_back(ring[slot]);
            });
        ASSERT_EQ(Count, takenBlocks.size()) << helpers << " helpers";
        for (size_t b = 0; b < Count; ++b)
            EXPECT_EQ(b, takenBlocks[b]) << helpers << " helpers";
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

// A helper's failure reaches the taking thread for certain: the filler fails only off the taking
// thread, and the taking thread makes no block until a helper has failed, so the failing block
// is never one it made itself. A walk that lost the helper's failure would end normally.
TEST(BlocksInOrder, AHelpersFailureIsThrownOnTheTakingThread) {
    if (UsableCores() < 2) GTEST_SKIP() << "no helper on one core";
    const std::thread::id taker = std::this_thread::get_id();
    for (size_t helpers : {1, 3}) {
        std::atomic<bool> helperFailed{false};
        size_t takenBlocks = 0;
        try {
            RunBlocksInOrder(
                200, helpers, 2 * (helpers + 1),
                [&] {
                    return [&](size_t, size_t) {
                        if (std::this_thread::get_id() != taker) {
                            helperFailed = true;
                            throw std::runtime_error("helper");
                        }
                        const auto until =
                            std::chrono::steady_clock::now() + std::chrono::seconds(20);
                        while (!helperFailed && std::chrono::steady_clock::now() < until)
                            std::this_thread::sleep_for(std::chrono::microseconds(100));
                    };
                },
                [&](size_t) { ++takenBlocks; });
            ADD_FAILURE() << "the helper's failure was lost; " << takenBlocks << " blocks taken";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ("helper", e.what());
        }
        EXPECT_TRUE(helperFailed.load()) << "no helper made a block";
        EXPECT_LT(takenBlocks, 200u);
    }
}

// The block walk's own part (the taking) and its helpers' parts failing as they begin.
TEST(BlocksInOrder, APartFailingAsItBeginsComesOutOnEitherSide) {
    if (UsableCores() < 2) GTEST_SKIP() << "no helper on one core";
    for (const auto on : {TFailingParts::TOn::Helper, TFailingParts::TOn::Own}) {
        const TFailingParts failing(on);
        try {
            RunBlocksInOrder(
                50, 1, 4, [] { return [](size_t, size_t) {}; }, [](size_t) {});
            ADD_FAILURE() << TFailingParts::TextOf(on) << " unseen";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(TFailingParts::TextOf(on), e.what());
        }
    }
}

} // namespace
