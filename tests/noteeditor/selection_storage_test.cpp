#include "noteeditor/selection_storage.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <thread>
#include <vector>

#include "core/note_container.h"
#include "noteeditor/note_group.h"

namespace {

namespace storage = selection_storage;

constexpr std::size_t MiB = std::size_t(1) << 20;

// Where large blocks come from the heap (off Linux), nothing is kept.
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

// A selection emptied gives its large blocks back, and the next selection of as many notes takes
// them again: it must hold its own notes and nothing left from the one before, whichever way it
// is filled (a run of rising identities into slots, a whole piece in time order).
TEST(KeptBlocks, ASelectionFilledAgainInKeptBlocksHoldsItsNotesOnly) {
    if (!KeepsBlocks()) GTEST_SKIP() << "large blocks come from the heap in this build";
    constexpr int Count = 300000; // slabs and slot arrays of whole huge pages
    TNotes notes;
    {
        TNotes::TBulkAdd bulk(notes);
        for (int i = 0; i < Count; ++i) {
            // Made track by track: identities and times interleave.
            const int track = i % 4;
            const auto start = static_cast<uint32_t>((i / 4) * 40 + track * 10);
            notes.AddNote(start, start + 25, static_cast<uint8_t>(30 + i % 40), -600, 0,
                          static_cast<uint8_t>(track + 1), 1);
        }
        bulk.Finish();
    }
    TNoteArray inTime;
    for (TNote* n : notes.Notes())
        inTime.push_back(n);
    TNoteArray byIdentity = inTime;
    std::sort(byIdentity.begin(), byIdentity.end(),
              [](const TNote* a, const TNote* b) { return a->Serial() < b->Serial(); });
    // The second fill: every other note, the first and the last among them, so the identities
    // span as many slots as the first fill's.
    TNoteArray everyOther;
    for (std::size_t i = 0; i < byIdentity.size(); i += 2)
        everyOther.push_back(byIdentity[i]);
    everyOther.push_back(byIdentity.back());
    for (const bool inTimeOrder : {false, true}) {
        SCOPED_TRACE(inTimeOrder ? "in time order" : "by identity");
        TNoteArray second = everyOther;
        if (inTimeOrder) std::sort(second.begin(), second.end(), TNoteOrder::Less);
        TNoteGroup group;
        group.AddNotes(inTimeOrder ? inTime : byIdentity);
        ASSERT_EQ(group.Size(), std::size_t{Count});
        group.Reset();
        EXPECT_GT(storage::KeptBytes(), 0u);
        group.AddNotes(second);
        ASSERT_EQ(group.Size(), second.size());
        std::size_t flagged = 0;
        for (const TNote* n : notes.Notes())
            flagged += n->HasFlags(TNoteFlags::Selected) ? 1 : 0;
        EXPECT_EQ(flagged, second.size());
        std::size_t i = 0;
        uint64_t previous = 0;
        for (const auto& [key, entry] : group.Copies.Items()) {
            ASSERT_NE(entry.Note, nullptr);
            EXPECT_TRUE(entry.Note->HasFlags(TNoteFlags::Selected));
            EXPECT_EQ(key, entry.Note->Serial());
            EXPECT_GT(key, previous);
            EXPECT_EQ(entry.Copy.Start, entry.Note->Time());
            previous = key;
            ++i;
        }
        EXPECT_EQ(i, second.size());
        std::size_t at = 0;
        for (const TSimpleNote* copy : group.Order.Items())
            EXPECT_EQ(copy->Start, second[at++]->Time());
        group.Reset();
    }
    storage::ReleaseKept();
}

// Every page of the block in memory.
bool Resident(void* block, std::size_t bytes) {
    std::vector<unsigned char> pages(bytes / 4096);
    return mincore(block, bytes, pages.data()) == 0 &&
           std::all_of(pages.begin(), pages.end(), [](unsigned char p) { return (p & 1) != 0; });
}

// Room prepared ahead is what the next large blocks it fits are made of, already in memory and
// zero, cut to the size asked for; a block asked for that is less than half a prepared one, or
// larger, is made fresh.
TEST(PreparedRoom, TheNextLargeBlocksItFitsAreTheRoomMadeReady) {
    if (!KeepsBlocks()) GTEST_SKIP() << "large blocks come from the heap in this build";
    const int owner = 0;
    storage::PrepareRoom(&owner, {20 * MiB, 6 * MiB + 1, MiB}); // the last too small to prepare
    storage::WaitForRoom();
    EXPECT_EQ(28 * MiB, storage::PreparedBytes());

    void* small = storage::Allocate(2 * MiB); // under half of the 8 MiB block
    EXPECT_EQ(28 * MiB, storage::PreparedBytes());
    void* large = storage::Allocate(24 * MiB); // larger than any
    EXPECT_EQ(28 * MiB, storage::PreparedBytes());
    storage::Release(small, 2 * MiB);
    storage::Release(large, 24 * MiB);
    storage::ReleaseKept();

    // The smallest that fits: the 8 MiB block for 5 MiB (cut to 6), then the 20 MiB one cut to 12.
    auto* first = static_cast<unsigned char*>(storage::AllocateZeroed(5 * MiB));
    EXPECT_EQ(20 * MiB, storage::PreparedBytes());
    auto* second = static_cast<unsigned char*>(storage::Allocate(11 * MiB + 5));
    EXPECT_EQ(0u, storage::PreparedBytes());
    EXPECT_TRUE(Resident(second, 12 * MiB));
    std::vector<unsigned char> zeros(11 * MiB, 0);
    EXPECT_EQ(0, std::memcmp(first, zeros.data(), 5 * MiB));
    EXPECT_EQ(0, std::memcmp(second, zeros.data(), 11 * MiB));
    std::memset(first, 1, 5 * MiB);
    std::memset(second, 2, 11 * MiB + 5);
    storage::Release(first, 5 * MiB);
    storage::Release(second, 11 * MiB + 5);
    EXPECT_EQ(18 * MiB, storage::KeptBytes()); // as any other block given back, as cut
    storage::ReleaseKept();
}

// The room is bounded for all owners together, a new preparation of an owner replaces its last,
// and dropping an owner's room gives back what it has, ready or still being made.
TEST(PreparedRoom, StaysBoundedAndGoesWithItsOwner) {
    if (!KeepsBlocks()) GTEST_SKIP() << "large blocks come from the heap in this build";
    const int a = 0;
    const int b = 0;
    storage::PrepareRoom(&a, {120 * MiB, 80 * MiB, 40 * MiB}); // the 80 MiB would pass the bound
    storage::WaitForRoom();
    EXPECT_EQ(160 * MiB, storage::PreparedBytes());
    EXPECT_LE(storage::PreparedBytes(), storage::PreparedAtMost);
    storage::PrepareRoom(&a, {16 * MiB});
    storage::PrepareRoom(&b, {32 * MiB});
    storage::WaitForRoom();
    EXPECT_EQ(48 * MiB, storage::PreparedBytes());
    storage::DropRoom(&a);
    EXPECT_EQ(32 * MiB, storage::PreparedBytes());
    storage::DropRoom(&b);
    EXPECT_EQ(0u, storage::PreparedBytes());

    // Dropped while still being made, from another thread than the one that asked.
    for (int i = 0; i < 5; ++i) {
        storage::PrepareRoom(&a, {32 * MiB, 32 * MiB, 32 * MiB});
        std::thread([&] { storage::DropRoom(&a); }).join();
        storage::WaitForRoom();
        EXPECT_EQ(0u, storage::PreparedBytes());
    }
}

// A whole selection made in prepared room holds its notes, and the room is used for it.
TEST(PreparedRoom, ASelectionFilledInPreparedRoomHoldsItsNotes) {
    if (!KeepsBlocks()) GTEST_SKIP() << "large blocks come from the heap in this build";
    constexpr int Count = 300000;
    TNotes notes;
    {
        TNotes::TBulkAdd bulk(notes);
        for (int i = 0; i < Count; ++i)
            notes.AddNote(static_cast<uint32_t>(i * 10), static_cast<uint32_t>(i * 10 + 25),
                          static_cast<uint8_t>(30 + i % 40), -600, 0, 1, 1);
        bulk.Finish();
    }
    TNoteArray all;
    for (TNote* n : notes.Notes())
        all.push_back(n);
    const int owner = 0;
    const std::size_t pointers = (Count + Count / 16) * sizeof(void*);
    storage::PrepareRoom(&owner, {Count * sizeof(TNoteGroup::Element), pointers, pointers});
    storage::WaitForRoom();
    const std::size_t prepared = storage::PreparedBytes();
    ASSERT_GT(prepared, 0u);
    TNoteGroup group;
    group.AddNotes(all);
    EXPECT_EQ(0u, storage::PreparedBytes());
    ASSERT_EQ(group.Size(), std::size_t{Count});
    std::size_t i = 0;
    for (const auto& [key, entry] : group.Copies.Items()) {
        ASSERT_EQ(entry.Note, all[i]);
        EXPECT_EQ(key, entry.Note->Serial());
        EXPECT_EQ(entry.Copy.Start, entry.Note->Time());
        EXPECT_TRUE(entry.Note->HasFlags(TNoteFlags::Selected));
        ++i;
    }
    EXPECT_EQ(i, std::size_t{Count});
    i = 0;
    for (const TSimpleNote* copy : group.Order.Items())
        EXPECT_EQ(copy->Start, all[i++]->Time());
    group.Reset();
    storage::ReleaseKept();
    storage::DropRoom(&owner);
}

} // namespace
