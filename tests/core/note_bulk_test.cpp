// Notes added in bulk: the indexes built at the end hold exactly what adding the same notes one
// by one gives (note and event orders of the main map and of every key map, ties included), and
// an unfinished bulk leaves the container as it was.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <stdexcept>
#include <vector>

#include "core/note_container.h"
#include "core/usable_cores.h"
#include "support/failing_parts.h"

namespace {

struct TValues {
    uint32_t Start, End;
    uint8_t Key, Track;
};

// The notes' creation ranks stand in for the serials, which differ between two containers.
void ExpectSameMap(const TNoteMap& bulk, uint64_t bulkBase, const TNoteMap& single,
                   uint64_t singleBase) {
    ASSERT_EQ(bulk.Notes().Size(), single.Notes().Size());
    ASSERT_EQ(bulk.Events().Size(), single.Events().Size());
    auto a = bulk.Notes().begin();
    for (const TNote* b : single.Notes()) {
        ASSERT_EQ((*a)->Serial() - bulkBase, b->Serial() - singleBase);
        ASSERT_EQ((*a)->Time(), b->Time());
        ASSERT_EQ((*a)->EndTime(), b->EndTime());
        ++a;
    }
    auto e = bulk.Events().begin();
    for (const TNoteEvent* f : single.Events()) {
        ASSERT_EQ((*e)->Kind, f->Kind);
        ASSERT_EQ((*e)->Time, f->Time);
        ASSERT_EQ((*e)->Note()->Serial() - bulkBase, f->Note()->Serial() - singleBase);
        ++e;
    }
}

void ExpectSame(const TNotes& bulk, uint64_t bulkBase, const TNotes& single, uint64_t singleBase) {
    ExpectSameMap(bulk, bulkBase, single, singleBase);
    for (int k = 0; k < 256; ++k) {
        SCOPED_TRACE(k);
        ExpectSameMap(bulk.KeyMap(k), bulkBase, single.KeyMap(k), singleBase);
    }
    ASSERT_EQ(bulk.Tracks.size(), single.Tracks.size());
    for (size_t t = 0; t < single.Tracks.size(); ++t)
        EXPECT_EQ(bulk.Tracks[t].Count, single.Tracks[t].Count);
    EXPECT_EQ(bulk.EndTime(), single.EndTime());
}

// Notes as a file yields them (by their ends, most of them short), as a record does (by their
// starts), in random order, and piled on a few times.
std::vector<TValues> Piece(int layout, std::mt19937& random, int count) {
    std::vector<TValues> v;
    for (int i = 0; i < count; ++i) {
        const uint32_t start = layout == 3 ? random() % 4 * 100 : random() % 200000;
        const uint32_t length = random() % 8 == 0 ? random() % 50000 : random() % 3000;
        const uint32_t end = i % 97 == 0 ? start : start + length; // some made one sample long
        v.push_back({start, end, static_cast<uint8_t>(random() % (i % 5 == 0 ? 256 : 12)),
                     static_cast<uint8_t>(random() % 20)});
    }
    if (layout == 0)
        std::stable_sort(v.begin(), v.end(),
                         [](const TValues& a, const TValues& b) { return a.End < b.End; });
    if (layout == 1)
        std::stable_sort(v.begin(), v.end(),
                         [](const TValues& a, const TValues& b) { return a.Start < b.Start; });
    v.push_back({0xFFFFFFFFu, 0, 3, 0}); // at the very end of time
    return v;
}

// `single` keeps its key maps' events from the start; `bulk` and `lazy` build theirs on the
// first query: after the bulk, and only after every edit.
TEST(NoteBulk, IndexesEqualThoseOfSingleAdds) {
    for (int layout = 0; layout < 4; ++layout) {
        SCOPED_TRACE(layout);
        std::mt19937 random(100 + layout);
        const std::vector<TValues> piece = Piece(layout, random, 6000);
        TNotes single;
        TNotes bulk;
        TNotes lazy;
        uint64_t singleBase = 0;
        uint64_t bulkBase = 0;
        uint64_t lazyBase = 0;
        for (int k = 0; k < 256; ++k)
            EXPECT_TRUE(single.KeyMap(k).Events().Empty());
        for (const TValues& n : piece) {
            TNote* made = single.AddNote(n.Start, n.End, n.Key, -10, 3, n.Track, 1);
            if (!singleBase) singleBase = made->Serial();
        }
        for (const TValues& n : piece) {
            TNote* made = lazy.AddNote(n.Start, n.End, n.Key, -10, 3, n.Track, 1);
            if (!lazyBase) lazyBase = made->Serial();
        }
        {
            TNotes::TBulkAdd add(bulk);
            for (const TValues& n : piece) {
                TNote* made = bulk.AddNote(n.Start, n.End, n.Key, -10, 3, n.Track, 1);
                if (!bulkBase) bulkBase = made->Serial();
            }
            add.Finish();
        }
        ExpectSame(bulk, bulkBase, single, singleBase);
        // Both go on alike under edits.
        for (int i = 0; i < 300; ++i) {
            const int at = static_cast<int>(random() % static_cast<uint32_t>(single.NoteCount()));
            const uint32_t t = random() % 200000;
            const auto key = static_cast<uint8_t>(random() % 256);
            for (TNotes* c : {&single, &bulk, &lazy}) {
                TNote* n = c->Notes()[at];
                n->SetTime(t);
                if (i % 3 == 0) {
                    c->DetachNote(n);
                    delete n;
                } else if (i % 3 == 1) {
                    n->SetKey(key);
                }
            }
        }
        ExpectSame(bulk, bulkBase, single, singleBase);
        ExpectSame(lazy, lazyBase, single, singleBase);
    }
}

// Notes as a multi-track file yields them: each track's notes in its own order of starts (with
// many equal starts), the tracks interleaved at random, so that together they are in neither
// note order nor end order.  `endOrder` puts them in the order of their ends instead (the
// reader's merged stream), with notes of length 0 made one sample long and a few very long
// notes among them, so that a few ends come out of order.
std::vector<TValues> InterleavedTracks(bool endOrder, std::mt19937& random, int count) {
    constexpr int Tracks = 7;
    std::vector<std::vector<TValues>> tracks(Tracks);
    std::vector<uint32_t> clock(Tracks, 0);
    for (int i = 0; i < count; ++i) {
        const int t = static_cast<int>(random() % Tracks);
        clock[t] += random() % 3 == 0 ? 0 : random() % 400; // equal starts within a track
        const uint32_t start = t == 5 ? 1000 : clock[t];    // one track starts all at once
        const uint32_t length = random() % 40 == 0  ? 30000 + random() % 30000
                                : random() % 6 == 0 ? 0
                                                    : random() % 600;
        tracks[t].push_back({start, start + length, static_cast<uint8_t>(random() % 16),
                             static_cast<uint8_t>(t * 3)});
    }
    std::vector<TValues> v;
    std::vector<size_t> at(Tracks, 0);
    for (int left = count; left > 0; --left) {
        int t;
        do
            t = static_cast<int>(random() % Tracks);
        while (at[t] == tracks[t].size());
        v.push_back(tracks[t][at[t]++]);
    }
    if (endOrder)
        std::stable_sort(v.begin(), v.end(),
                         [](const TValues& a, const TValues& b) { return a.End < b.End; });
    return v;
}

TEST(NoteBulk, InterleavedTracksGiveTheIndexesOfSingleAdds) {
    // The last is large enough for the key maps to be built on a thread of their own.
    for (int layout = 0; layout < 4; ++layout) {
        SCOPED_TRACE(layout);
        std::mt19937 random(700 + layout);
        std::vector<TValues> piece =
            InterleavedTracks(layout % 2 == 1, random, layout == 3 ? 40000 : 5000);
        if (layout == 2) // ends in order, every start but the first later than all before it
            for (size_t i = 0; i < piece.size(); ++i)
                piece[i] = {uint32_t(i * 10), uint32_t(i * 10 + 5), 1, 2};
        TNotes single;
        TNotes bulk;
        uint64_t singleBase = 0;
        uint64_t bulkBase = 0;
        for (const TValues& n : piece) {
            TNote* made = single.AddNote(n.Start, n.End, n.Key, -10, 3, n.Track, 1);
            if (!singleBase) singleBase = made->Serial();
        }
        {
            TNotes::TBulkAdd add(bulk);
            for (const TValues& n : piece) {
                TNote* made = bulk.AddNote(n.Start, n.End, n.Key, -10, 3, n.Track, 1);
                if (!bulkBase) bulkBase = made->Serial();
            }
            add.Finish();
        }
        ExpectSame(bulk, bulkBase, single, singleBase);
        // The order of the built indexes is the full sort of the notes.
        std::vector<const TNote*> sorted(bulk.Notes().begin(), bulk.Notes().end());
        std::sort(sorted.begin(), sorted.end(),
                  [](const TNote* a, const TNote* b) { return TNoteOrder::Less(a, b); });
        EXPECT_TRUE(std::equal(sorted.begin(), sorted.end(), bulk.Notes().begin()));
        std::vector<const TNoteEvent*> events(bulk.Events().begin(), bulk.Events().end());
        EXPECT_TRUE(std::is_sorted(
            events.begin(), events.end(),
            [](const TNoteEvent* a, const TNoteEvent* b) { return TEventOrder::Less(a, b); }));
    }
}

TEST(NoteBulk, UnfinishedBulkDropsItsNotes) {
    TNotes notes;
    notes.Tracks.resize(3);
    notes.Tracks[2].Name = "Strings";
    {
        TNotes::TBulkAdd add(notes);
        for (uint32_t i = 0; i < 2000; ++i)
            notes.AddNote(i, i + 10, uint8_t(i % 7), 0, 0, uint8_t(i % 9), 1);
    }
    EXPECT_TRUE(notes.Empty());
    EXPECT_TRUE(notes.Events().Empty());
    ASSERT_EQ(notes.Tracks.size(), 3u);
    EXPECT_EQ(notes.Tracks[2].Count, 0);
    // Usable afterwards, in bulk or not.
    notes.AddNote(5, 6, 1, 0, 0, 1, 1);
    EXPECT_EQ(notes.KeyMap(1).Events().Size(), 2);
}

// A large bulk builds its key maps beside the main index: a failure on either side comes out of
// Finish once both are done, and the container is left empty and usable, as an unfinished bulk
// leaves it.
TEST(NoteBulk, AFailingIndexBuildOnEitherThreadIsThrownAndDropsTheNotes) {
    if (UsableCores() < 2) GTEST_SKIP() << "the key maps are built beside on two cores";
    for (const auto on : {TFailingParts::TOn::Helper, TFailingParts::TOn::Own}) {
        TNotes notes;
        notes.Tracks.resize(3);
        {
            TNotes::TBulkAdd add(notes);
            for (uint32_t i = 0; i < 40000; ++i) // 80,000 events: the key maps are built beside
                notes.AddNote(i * 3, i * 3 + 10, uint8_t(i % 7), 0, 0, uint8_t(i % 3), 1);
            const TFailingParts failing(on);
            try {
                add.Finish();
                ADD_FAILURE() << TFailingParts::TextOf(on) << " unseen";
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(TFailingParts::TextOf(on), e.what());
            }
        }
        EXPECT_TRUE(notes.Empty());
        EXPECT_TRUE(notes.Events().Empty());
        EXPECT_EQ(notes.Tracks[1].Count, 0);
        notes.AddNote(5, 6, 1, 0, 0, 1, 1);
        EXPECT_EQ(notes.KeyMap(1).Events().Size(), 2);
    }
}

} // namespace
