// Notes in their containers' pools: a note outlives the container that made it when it moved
// elsewhere or was detached, freed slots are reused, and every block is freed in the end (the
// sanitizer build checks for leaks and for use of a deleted note).

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <vector>

#include "core/note_container.h"

namespace {

TEST(NotePool, NotesOutliveTheContainerThatMadeThem) {
    TNotes keeper;
    TNote* detached = nullptr;
    std::vector<TNote*> moved;
    {
        auto maker = std::make_unique<TNotes>();
        for (uint32_t i = 0; i < 5000; ++i)
            maker->AddNote(i * 10, i * 10 + 30, uint8_t(i % 84), 0, 0, 1, 1);
        // Spread over several blocks: every fifth note moves, one is detached, the rest die with
        // the maker.
        for (int i = 0; i < maker->NoteCount(); i += 5)
            moved.push_back(maker->Notes()[i]);
        maker->MoveNotesTo(moved, keeper);
        detached = maker->Notes()[1];
        maker->DetachNote(detached);
    }
    ASSERT_EQ(keeper.NoteCount(), 1000);
    // The moved notes are whole and editable in their new container.
    for (TNote* n : moved) {
        EXPECT_EQ(n->Owner, &keeper);
        n->SetEnd(n->EndTime() + 5);
    }
    EXPECT_EQ(keeper.Notes()[0]->EndTime(), 35u);
    EXPECT_EQ(detached->Owner, nullptr);
    EXPECT_EQ(detached->Time(), moved[0]->Time() + 20);
    delete detached;
    // Deleting the moved notes one by one frees the maker's blocks as they empty.
    while (keeper.NoteCount() > 0) {
        TNote* n = keeper.Notes()[keeper.NoteCount() - 1];
        keeper.DetachNote(n);
        delete n;
    }
}

TEST(NotePool, FreedSlotsAreReusedAndSerialsStayNew) {
    TNotes notes;
    std::set<TNote*> first;
    std::vector<uint64_t> serials;
    for (int i = 0; i < 100; ++i)
        first.insert(notes.AddNote(uint32_t(i), uint32_t(i + 1), 0, 0, 0, 0, 1));
    const size_t bytes = notes.AllocatedBytes();
    for (int round = 0; round < 20; ++round) {
        std::vector<TNote*> all(notes.Notes().begin(), notes.Notes().end());
        for (TNote* n : all) {
            serials.push_back(n->Serial());
            notes.DetachNote(n);
            delete n;
        }
        for (int i = 0; i < 100; ++i) {
            TNote* n = notes.AddNote(uint32_t(i), uint32_t(i + 1), 0, 0, 0, 0, 1);
            EXPECT_TRUE(first.count(n)) << "a fresh slot while freed ones were left";
            EXPECT_GT(n->Serial(), serials.back());
        }
    }
    EXPECT_EQ(notes.AllocatedBytes(), bytes);
}

} // namespace
