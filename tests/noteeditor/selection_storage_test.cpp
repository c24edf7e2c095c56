#include "noteeditor/selection_storage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <thread>
#include <vector>

#include "core/note_container.h"
#include "noteeditor/note_group.h"
#include "support/failing_parts.h"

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

// The threads faulting fresh memory in ahead only spare the filling work: when they fail, Finish
// joins them and the filling goes on unharmed.
TEST(FaultAhead, ThreadsThatFailLeaveTheFillingToGoOn) {
    constexpr std::size_t Bytes = 64 * MiB;
    auto* block = static_cast<unsigned char*>(storage::Allocate(Bytes));
    {
        const TFailingParts failing(TFailingParts::TOn::Helper);
        storage::TFaultAhead fresh;
        fresh.Add(block, Bytes);
        fresh.Start();
        std::memset(block, 7, Bytes);
        fresh.Finish();
    }
    EXPECT_EQ(7, block[0]);
    EXPECT_EQ(7, block[Bytes - 1]);
    storage::Release(block, Bytes);
    storage::ReleaseKept();
}

} // namespace
