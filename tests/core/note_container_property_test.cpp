// Random edit sequences on a container, checked after every step against a
// brute-force model: a plain list of the live notes with every query answered
// by sorting and scanning that list.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <vector>

#include "core/note_container.h"

namespace {

constexpr uint32_t MaxTime = 0xFFFFFFFFu;

bool NoteLess(const TNote* a, const TNote* b) {
    if (a->Time() != b->Time()) return a->Time() < b->Time();
    return a->Serial() < b->Serial();
}

bool IdLess(const TNote* a, const TNote* b) {
    return a->Serial() < b->Serial();
}

// (time, kind, identity) of an event, the order the event index keeps.
struct EventKey {
    uint32_t time;
    int kind;
    uint64_t id;
    auto operator<=>(const EventKey&) const = default;
};

EventKey KeyOf(const TNoteEvent* e) {
    return {e->Time, e->Kind, e->Note()->Serial()};
}

class Model {
public:
    explicit Model(TNotes& notes) : FNotes(notes) {}

    std::vector<TNote*> live;

    std::vector<TNote*> NotesOf(int key) const { // key < 0: all
        std::vector<TNote*> v;
        for (TNote* n : live)
            if (key < 0 || n->Key == key) v.push_back(n);
        std::sort(v.begin(), v.end(), NoteLess);
        return v;
    }

    std::vector<const TNoteEvent*> EventsOf(int key) const {
        std::vector<const TNoteEvent*> v;
        for (TNote* n : live)
            if (key < 0 || n->Key == key) {
                v.push_back(&n->StartEvent);
                v.push_back(&n->EndEvent);
            }
        std::sort(v.begin(), v.end(), [](auto* a, auto* b) { return KeyOf(a) < KeyOf(b); });
        return v;
    }

    // notes: the map's notes in note order.
    static TNoteArray Collect(const std::vector<TNote*>& notes, uint32_t t1, uint32_t t2) {
        if (t1 > t2) std::swap(t1, t2);
        std::vector<TNote*> sounding, starting;
        for (TNote* n : notes) {
            if (n->Time() <= t1 && n->EndTime() > t1)
                sounding.push_back(n);
            else if (n->Time() > t1 && n->Time() <= t2)
                starting.push_back(n);
        }
        std::sort(sounding.begin(), sounding.end(), IdLess);
        TNoteArray out(sounding.begin(), sounding.end());
        out.insert(out.end(), starting.begin(), starting.end());
        return out;
    }

    // Checks every query of one map against the model.
    // sampled: check the sounding sets of that many random events (0: all).
    void CheckMap(const TNoteMap& map, int key, std::mt19937& rng, int sampled) const {
        const auto notes = NotesOf(key);
        ASSERT_EQ(map.Notes().Size(), static_cast<int>(notes.size()));
        int i = 0;
        for (TNote* n : map.Notes()) {
            ASSERT_EQ(n, notes[static_cast<size_t>(i)]) << "note order at " << i;
            ASSERT_EQ(n->Position(key < 0 ? 0 : 1), i);
            ASSERT_EQ(map.Notes()[i], n);
            ++i;
        }
        const auto events = EventsOf(key);
        ASSERT_EQ(map.Events().Size(), static_cast<int>(events.size()));
        for (size_t e = 0; e < events.size(); ++e)
            ASSERT_EQ(map.Events()[static_cast<int>(e)], events[e]) << "event order at " << e;
        const size_t checks = sampled > 0 ? static_cast<size_t>(sampled) : events.size();
        for (size_t c = 0; c < checks && !events.empty(); ++c) {
            const size_t e = sampled > 0 ? rng() % events.size() : c;
            // Sounding set: start event at or before e, end event after it.
            TNoteArray expected;
            for (TNote* n : notes)
                if (KeyOf(&n->StartEvent) <= KeyOf(events[e]) &&
                    KeyOf(events[e]) < KeyOf(&n->EndEvent))
                    expected.push_back(n);
            std::sort(expected.begin(), expected.end(), IdLess);
            ASSERT_EQ(map.Sounding(static_cast<int>(e)), expected) << "sounding set of event " << e;
        }
        if (!events.empty()) {
            ASSERT_TRUE(map.Sounding(static_cast<int>(events.size()) - 1).empty());
        }

        std::uniform_int_distribution<uint32_t> time(0, 2200);
        for (int q = 0; q < 6; ++q) {
            uint32_t t1 = time(rng), t2 = time(rng);
            if (q == 0 && !notes.empty()) t1 = notes.front()->EndTime(); // ends exactly at t1
            if (q == 1 && !notes.empty()) t2 = notes.back()->Time();     // starts exactly at t2
            TNoteArray got, swapped;
            map.CollectNotes(got, t1, t2);
            map.CollectNotes(swapped, t2, t1);
            ASSERT_EQ(got, Collect(notes, t1, t2)) << "CollectNotes(" << t1 << ", " << t2 << ")";
            ASSERT_EQ(swapped, got);

            int before = -1;
            for (size_t e = 0; e < events.size(); ++e)
                if (events[e]->Time <= t1) before = static_cast<int>(e);
            ASSERT_EQ(map.FindEventBefore(t1), before);
        }
    }

    void Check(std::mt19937& rng, int sampled = 0) const {
        ASSERT_NO_FATAL_FAILURE(CheckMap(FNotes, -1, rng, sampled));
        for (int k : {0, 1, 2, 3, 255})
            ASSERT_NO_FATAL_FAILURE(CheckMap(FNotes.KeyMap(k), k, rng, sampled));
        uint32_t end = 0;
        for (TNote* n : live)
            end = std::max(end, n->EndTime());
        ASSERT_EQ(FNotes.EndTime(), end);

        std::map<int, int> counts;
        for (TNote* n : live) {
            ++counts[n->Track];
            ASSERT_LT(n->Time(), n->EndTime());
            ASSERT_EQ(n->Owner, &FNotes);
        }
        for (size_t t = 0; t < FNotes.Tracks.size(); ++t)
            ASSERT_EQ(FNotes.Tracks[t].Count, counts[static_cast<int>(t)]) << "track " << t;
        for (auto [t, c] : counts)
            ASSERT_LT(static_cast<size_t>(t), FNotes.Tracks.size());
        if (FNotes.Tracks.size() > 1) {
            ASSERT_FALSE(FNotes.Tracks.back().Idle());
        }

        TNoteArray top;
        FNotes.CollectNotesInKeyRange(top, 255, 255, 0, MaxTime);
        for (TNote* n : top)
            ASSERT_EQ(n->Key, 255);
        ASSERT_EQ(top.size(), NotesOf(255).size());
    }

private:
    TNotes& FNotes;
};

uint32_t RandomTime(std::mt19937& rng) {
    // Mostly a small range, so equal times are common; now and then near the
    // end of time, where setters must saturate.
    if (rng() % 40 == 0) return MaxTime - static_cast<uint32_t>(rng() % 4);
    return static_cast<uint32_t>(rng() % 2000);
}

uint8_t RandomKey(std::mt19937& rng) {
    static const uint8_t keys[] = {0, 1, 2, 3, 255};
    return keys[rng() % 5];
}

TEST(NoteContainerProperty, RandomEditsMatchBruteForceModel) {
    for (uint32_t seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        TNotes notes;
        TNotes parking; // detached notes live here for a while
        Model model(notes);
        for (int step = 0; step < 500; ++step) {
            const int op = static_cast<int>(rng() % 10);
            TNote* n = model.live.empty() ? nullptr : model.live[rng() % model.live.size()];
            if (op <= 1 || !n) {
                if (model.live.size() < 70) {
                    const uint32_t s = RandomTime(rng);
                    const uint32_t len = static_cast<uint32_t>(rng() % 300);
                    model.live.push_back(notes.AddNote(s, s + len, RandomKey(rng), -100, 0,
                                                       static_cast<uint8_t>(rng() % 6), 1));
                }
            } else if (op == 2) {
                if (rng() % 2) {
                    notes.DetachNote(n);
                    delete n;
                } else {
                    n->MoveTo(parking);
                    n->MoveTo(notes); // back again, with the same values
                    continue;
                }
                model.live.erase(std::find(model.live.begin(), model.live.end(), n));
            } else if (op == 3) {
                n->SetTime(RandomTime(rng));
            } else if (op == 4) {
                n->SetStart(RandomTime(rng));
            } else if (op == 5) {
                n->SetEnd(RandomTime(rng));
            } else if (op == 6) {
                n->SetKey(RandomKey(rng));
            } else if (op == 7) {
                n->SetTrack(static_cast<uint8_t>(rng() % 6));
            } else if (op == 8) {
                TSimpleNote v;
                const uint32_t s = RandomTime(rng);
                v.Init(s, s + 1 + static_cast<uint32_t>(rng() % 500), RandomKey(rng), -5, 3,
                       static_cast<uint8_t>(rng() % 6), 2);
                n->SetValues(v);
            } else {
                // Move a note across its neighbours and back.
                const uint32_t old = n->Time();
                n->SetTime(old + static_cast<uint32_t>(rng() % 1500));
                n->SetTime(old);
            }
            ASSERT_NO_FATAL_FAILURE(model.Check(rng))
                << "after step " << step << " (op " << op << ")";
        }
        EXPECT_TRUE(parking.Notes().Empty());
    }
}

// Long notes spanning many chunks of the index, and many notes at one time.
TEST(NoteContainerProperty, LargeOverlapsMatchBruteForceModel) {
    std::mt19937 rng(7);
    TNotes notes;
    Model model(notes);
    for (int i = 0; i < 1500; ++i) {
        const uint32_t s = static_cast<uint32_t>(i % 3 == 0 ? 100 : rng() % 2000);
        const uint32_t len = rng() % 10 == 0 ? 1900 : static_cast<uint32_t>(rng() % 40);
        model.live.push_back(notes.AddNote(s, s + len, RandomKey(rng), 0, 0, 0, 1));
    }
    for (int step = 0; step < 100; ++step) {
        TNote* n = model.live[rng() % model.live.size()];
        switch (step % 4) {
        case 0:
            n->SetTime(RandomTime(rng));
            break;
        case 1:
            n->SetEnd(n->EndTime() + 1500);
            break;
        case 2:
            n->SetKey(RandomKey(rng));
            break;
        default:
            notes.DetachNote(n);
            delete n;
            model.live.erase(std::find(model.live.begin(), model.live.end(), n));
        }
        ASSERT_NO_FATAL_FAILURE(model.Check(rng, 8)) << "after step " << step;
    }
    // The full check (every event's set) is quadratic: once at the end.
    model.Check(rng);
}

// Runs of detaches and re-attaches the way an editor deletes a selection (in
// identity order) and its undo puts the notes back (in reverse), on enough
// notes that the main map and the key maps span several chunks; then moves
// across the refilled places.  Checked against the model after every run and
// now and then inside one.
TEST(NoteContainerProperty, DeleteAndUndoRunsMatchBruteForceModel) {
    std::mt19937 rng(5);
    TNotes notes;
    TNotes removed;
    Model model(notes);
    for (int i = 0; i < 2600; ++i) {
        const uint32_t s = static_cast<uint32_t>(i) * 3 + static_cast<uint32_t>(rng() % 4);
        const uint32_t len = rng() % 20 == 0 ? 1500 : 1 + static_cast<uint32_t>(rng() % 60);
        model.live.push_back(
            notes.AddNote(s, s + len, RandomKey(rng), 0, 0, static_cast<uint8_t>(rng() % 3), 1));
    }
    ASSERT_NO_FATAL_FAILURE(model.Check(rng, 8));
    // (first note, count) in identity order: front, middle, back, all.
    const std::pair<size_t, size_t> runs[] = {{0, 1200}, {700, 1300}, {1500, 1100}, {0, 2600}};
    for (auto [first, count] : runs) {
        SCOPED_TRACE(testing::Message() << "run " << first << " + " << count);
        std::vector<TNote*> run(model.live.begin() + static_cast<std::ptrdiff_t>(first),
                                model.live.begin() + static_cast<std::ptrdiff_t>(first + count));
        std::vector<TNote*> rest(model.live.begin(),
                                 model.live.begin() + static_cast<std::ptrdiff_t>(first));
        rest.insert(rest.end(), model.live.begin() + static_cast<std::ptrdiff_t>(first + count),
                    model.live.end());
        const std::vector<TNote*> all = model.live;
        for (size_t i = 0; i < run.size(); ++i) {
            run[i]->MoveTo(removed);
            if (i % 257 == 0) {
                model.live = rest;
                model.live.insert(model.live.end(),
                                  run.begin() + static_cast<std::ptrdiff_t>(i) + 1, run.end());
                ASSERT_NO_FATAL_FAILURE(model.Check(rng, 8)) << "after removing " << i + 1;
            }
        }
        model.live = rest;
        ASSERT_NO_FATAL_FAILURE(model.Check(rng, 8));
        ASSERT_EQ(removed.NoteCount(), static_cast<int>(count));
        for (size_t i = run.size(); i-- > 0;) {
            run[i]->MoveTo(notes);
            model.live.push_back(run[i]);
            if (i % 257 == 0) {
                ASSERT_NO_FATAL_FAILURE(model.Check(rng, 8)) << "after putting back " << i;
            }
        }
        ASSERT_TRUE(removed.Notes().Empty());
        ASSERT_TRUE(removed.Events().Empty());
        model.live = all;
        ASSERT_NO_FATAL_FAILURE(model.Check(rng, 8));
    }
    for (int step = 0; step < 300; ++step) {
        TNote* n = model.live[rng() % model.live.size()];
        n->SetTime(static_cast<uint32_t>(rng() % 8000));
        if (step % 50 == 0) {
            ASSERT_NO_FATAL_FAILURE(model.Check(rng, 8)) << "after move " << step;
        }
    }
    model.Check(rng, 8);
}

// Moving many notes at once (one pass over the indexes) and a few (one by
// one), there and back: both containers match their models, track counts
// included, as if MoveTo had been called on each note.
TEST(NoteContainerProperty, MoveNotesToMatchesBruteForceModel) {
    std::mt19937 rng(9);
    TNotes notes;
    TNotes removed;
    Model model(notes);
    Model removedModel(removed);
    for (int i = 0; i < 2600; ++i) {
        const uint32_t s = static_cast<uint32_t>(i) * 3 + static_cast<uint32_t>(rng() % 4);
        const uint32_t len = rng() % 20 == 0 ? 1500 : 1 + static_cast<uint32_t>(rng() % 60);
        model.live.push_back(
            notes.AddNote(s, s + len, RandomKey(rng), 0, 0, static_cast<uint8_t>(rng() % 7), 1));
    }
    // Every third note, a block from the front, a few notes, and then all.
    std::vector<std::vector<TNote*>> selections(4);
    for (size_t i = 0; i < model.live.size(); ++i) {
        if (i % 3 == 1) selections[0].push_back(model.live[i]);
        if (i < 1000) selections[1].push_back(model.live[i]);
        if (i % 400 == 7) selections[2].push_back(model.live[i]);
    }
    selections[3] = model.live;
    for (const auto& selection : selections) {
        SCOPED_TRACE(testing::Message() << selection.size() << " notes");
        const std::vector<TNote*> all = model.live;
        notes.MoveNotesTo(selection, removed);
        removedModel.live = selection;
        model.live.clear();
        for (TNote* n : all)
            if (std::find(selection.begin(), selection.end(), n) == selection.end())
                model.live.push_back(n);
        ASSERT_NO_FATAL_FAILURE(model.Check(rng, 8));
        ASSERT_NO_FATAL_FAILURE(removedModel.Check(rng, 8));
        // Back, last to first, as an undo does.
        const std::vector<TNote*> back(selection.rbegin(), selection.rend());
        removed.MoveNotesTo(back, notes);
        removedModel.live.clear();
        model.live = all;
        ASSERT_NO_FATAL_FAILURE(model.Check(rng, 8));
        ASSERT_NO_FATAL_FAILURE(removedModel.Check(rng, 8));
        ASSERT_EQ(removed.Tracks.size(), 1u);
    }
}

} // namespace
