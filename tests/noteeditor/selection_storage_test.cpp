#include "noteeditor/selection_storage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

namespace {

namespace storage = selection_storage;

constexpr std::size_t MiB = std::size_t(1) << 20;

// Under AddressSanitizer every block comes from the heap and nothing is kept.
bool KeepsBlocks() {
    void* probe = storage::Allocate(4 * MiB);
    storage::Release(probe, 4 * MiB);
    const bool keeps = storage::KeptBytes() > 0;
    storage::ReleaseKept();
    return keeps;
}

TEST(KeptBlocks, ABlockGivenBackIsTheNextOfItsSizeAndZeroedWhereAsked) {
    if (!KeepsBlocks()) GTEST_SKIP() << "large blocks come from the heap in this build";
    const std::size_t bytes = 6 * MiB + 123;
    auto* first = static_cast<unsigned char*>(storage::Allocate(bytes));
    std::memset(first, 0xAB, bytes);
    storage::Release(first, bytes);
    EXPECT_EQ(8 * MiB, storage::KeptBytes()); // as mapped: whole huge pages

    // Another size does not take it.
    void* other = storage::Allocate(12 * MiB);
    EXPECT_NE(static_cast<void*>(first), other);
    EXPECT_EQ(8 * MiB, storage::KeptBytes());
    storage::Release(other, 12 * MiB);

    // The same size does, written over with zeros when zeros are asked for.
    auto* again = static_cast<unsigned char*>(storage::AllocateZeroed(bytes));
    ASSERT_EQ(first, again);
    std::vector<unsigned char> zeros(bytes, 0);
    EXPECT_EQ(0, std::memcmp(again, zeros.data(), bytes));
    EXPECT_EQ(12 * MiB, storage::KeptBytes());
    storage::Release(again, bytes);

    storage::ReleaseKept();
    EXPECT_EQ(0u, storage::KeptBytes());
    // Small blocks come from the heap and are never kept.
    void* small = storage::Allocate(4096);
    storage::Release(small, 4096);
    EXPECT_EQ(0u, storage::KeptBytes());
}

TEST(KeptBlocks, WhatIsKeptStaysBoundedAndGoesBackWithinSeconds) {
    if (!KeepsBlocks()) GTEST_SKIP() << "large blocks come from the heap in this build";
    // Mapped but never touched: no memory is spent on these.
    std::vector<void*> blocks;
    for (int i = 0; i < 8; ++i)
        blocks.push_back(storage::Allocate(40 * MiB));
    for (void* b : blocks)
        storage::Release(b, 40 * MiB);
    EXPECT_LE(storage::KeptBytes(), 96 * MiB);
    EXPECT_GT(storage::KeptBytes(), 0u);
    // The latest are kept, the oldest went at once.
    void* latest = storage::Allocate(40 * MiB);
    EXPECT_EQ(blocks.back(), latest);
    storage::Release(latest, 40 * MiB);

    for (int i = 0; i < 100 && storage::KeptBytes() > 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(0u, storage::KeptBytes());
}

TEST(KeptBlocks, BlocksTakenAndGivenBackOnSeveralThreadsAtOnce) {
    if (!KeepsBlocks()) GTEST_SKIP() << "large blocks come from the heap in this build";
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 50; ++i) {
                const std::size_t bytes = (2 + (t + i) % 3) * 2 * MiB;
                auto* block = static_cast<unsigned char*>(storage::AllocateZeroed(bytes));
                // Nobody else holds it: the first and last byte are this thread's.
                EXPECT_EQ(0, block[0]);
                EXPECT_EQ(0, block[bytes - 1]);
                block[0] = block[bytes - 1] = static_cast<unsigned char>(t + 1);
                storage::Release(block, bytes);
            }
        });
    for (std::thread& t : threads)
        t.join();
    storage::ReleaseKept();
    EXPECT_EQ(0u, storage::KeptBytes());
}

} // namespace
