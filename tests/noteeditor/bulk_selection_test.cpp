// Commands that add many notes to a selection one at a time (Invert Selection, the rubber band
// and Select Track in Add mode) on a piece made track by track with interleaved times, so the
// notes join far from the map's ends: the group must come out exactly as adding each note in
// turn with the map settled after every add leaves it, and the map's work must stay linear.

#include <gtest/gtest.h>

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "core/note_container.h"
#include "core/usable_cores.h"
#include "noteeditor/rubber_band.h"
#include "noteeditor/selection_commands.h"
#include "noteeditor/track_statistics.h"
#include "support/editor_harness.h"
#include "support/failing_parts.h"
#include "support/note_editor_door.h"

namespace {

constexpr uint32_t Step = 20;

struct Piece {
    Piece(int tracks, int perTrack, bool preselect = true, double seconds = 200.0) : H(seconds) {
        {
            TNotes::TBulkAdd bulk(H.Notes());
            for (int t = 0; t < tracks; ++t)
                for (int i = 0; i < perTrack; ++i) {
                    const uint32_t start = (static_cast<uint32_t>(i) * tracks + t) * Step;
                    const auto key = static_cast<uint8_t>(30 + (i * 7 + t * 3) % 40);
                    H.Notes().AddNote(start, start + 3 * Step + t, key, -600, 0,
                                      static_cast<uint8_t>(t + 1), 1);
                }
            bulk.Finish();
        }
        // The bulk add places the notes when it finishes: taken back in creation order.
        for (TNote* n : H.Notes().Notes())
            Made.push_back(n);
        std::sort(Made.begin(), Made.end(),
                  [](const TNote* a, const TNote* b) { return a->Serial() < b->Serial(); });
        for (std::size_t i = 0; i < Made.size(); ++i)
            Id[Made[i]] = static_cast<int>(i);
        Door(*H.Editor).CollectVisibleNotes();
        if (!preselect) return;
        // Every other track selected first, in creation order; one note of a selected track
        // hidden afterwards stays selected, one of another track hidden is never added.
        for (TNote* n : Made)
            if (n->Track % 2 == 0) H.Group().AddNote(n);
        Made[Made.size() / 3]->ClearFlags(TNoteFlags::Visible);
        Made[Made.size() / 2 + 1]->ClearFlags(TNoteFlags::Visible);
    }
    TNoteGroup& Group() { return H.Group(); }

    EditorHarness H;
    std::vector<TNote*> Made;
    std::unordered_map<const TNote*, int> Id;
};

// Everything a group's state consists of, with notes named by their creation index.
struct Picture {
    std::vector<std::pair<uint64_t, int>> Map; // key, note
    std::vector<int> Order;
    std::vector<uint32_t> Copies; // start and end of each copy in selection order
    int LeftNote = -2, RightNote = -2;
    int32_t Left = 0, Right = 0;
    std::vector<bool> Selected;
    std::size_t SelectedNotes = 0;
    std::vector<int32_t> ByTrack;
    bool operator==(const Picture&) const = default;
};

Picture Take(Piece& p) {
    Picture out;
    const TNoteGroup& g = p.Group();
    std::unordered_map<const TSimpleNote*, int> noteOf;
    const uint64_t base = p.Made.front()->Serial();
    for (const auto& e : g.Copies.Items()) {
        out.Map.emplace_back(e.first - base, e.second.Note ? p.Id.at(e.second.Note) : -1);
        noteOf[&e.second.Copy] = out.Map.back().second;
    }
    for (const TSimpleNote* c : g.Order.Items()) {
        out.Order.push_back(noteOf.at(c));
        out.Copies.push_back(c->Start);
        out.Copies.push_back(c->End);
    }
    const auto bound = [&](const TNoteGroup::GroupEdge& e) {
        return e.IsBound() ? noteOf.at(e.Note()) : -1;
    };
    out.LeftNote = bound(g.LeftEdge);
    out.RightNote = bound(g.RightEdge);
    out.Left = g.LeftEdge.Value();
    out.Right = g.RightEdge.Value();
    for (const TNote* n : p.Made)
        out.Selected.push_back(n->HasFlags(TNoteFlags::Selected));
    out.SelectedNotes = g.SelectedNotes();
    for (int t = 0; t < 20; ++t)
        out.ByTrack.push_back(g.SelectedInTrack(static_cast<uint8_t>(t)));
    return out;
}

// AddNote on each note in turn, the map put in order after every add: adding one by one as the
// group always defined it.
void AddOneByOne(TNoteGroup& g, const TNoteArray& notes) {
    for (TNote* n : notes) {
        g.AddNote(n);
        (void)g.Copies.Items().begin();
    }
}

TNoteArray BandNotes(TNoteEditor& e, int k1, int k2) {
    TNoteArray found;
    e.Notes().CollectNotesInKeyRange(found, static_cast<uint8_t>(k1), static_cast<uint8_t>(k2), 0,
                                     static_cast<uint32_t>(e.PieceLength()));
    std::erase_if(found, [&](const TNote* n) {
        return static_cast<int64_t>(n->EndTime()) > e.PieceLength() || n->Key < k1 || n->Key > k2;
    });
    return found;
}

struct Command {
    const char* Name;
    std::function<void(Piece&)> Run;
    std::function<void(Piece&)> Model;
};

// The keyboard band over keys 40..59 in Add mode, the whole piece long.
void Band(Piece& p) {
    TNoteEditor& e = *p.H.Editor;
    e.BeginRubberBand(TBandOrigin::Keyboard, e.XAtTime(0), EditorHarness::Row(59) - 3);
    e.DragRubberBand(e.XAtTime(e.PieceLength()), EditorHarness::Row(40) + 3, false, true);
    e.SetSelectionMode(TSelectionMode::Add);
    e.FinishRubberBand();
}

const std::vector<Command>& Commands() {
    static const std::vector<Command> all = {
        {"Invert", [](Piece& p) { InvertSelection(*p.H.Editor); },
         [](Piece& p) {
             TNoteArray notes;
             p.H.Editor->Processor().CollectNotes(notes, 0,
                                                  static_cast<uint32_t>(p.H.Editor->PieceLength()));
             TNoteGroup& g = p.Group();
             g.BeginBatch();
             for (TNote* n : notes) {
                 auto it = g.Find(n);
                 if (it != g.Copies.end())
                     g.EraseEntry(it);
                 else
                     AddOneByOne(g, {n});
             }
             g.EndBatch();
         }},
        {"Band", Band,
         [](Piece& p) {
             TNoteGroup& g = p.Group();
             AddOneByOne(g, BandNotes(*p.H.Editor, 40, 59));
             // The band's own edges, from a group that binds them the same way.
             TRubberBand::SetSelectionEdges(TBandOrigin::Keyboard, g, 0, p.H.Editor->PieceLength(),
                                            p.H.Editor->PieceLength());
         }},
        {"SelectTrack",
         [](Piece& p) {
             p.H.Editor->SetSelectionMode(TSelectionMode::Add);
             TTrackEditor(*p.H.Editor).SelectTrack(3);
         },
         [](Piece& p) {
             TNoteArray notes;
             for (TNote* n : p.H.Notes().Notes())
                 if (n->Track == 3) notes.push_back(n);
             AddOneByOne(p.Group(), notes);
         }},
    };
    return all;
}

TEST(BulkSelection, EachCommandGivesTheGroupOfAddingOneByOne) {
    for (const Command& c : Commands()) {
        SCOPED_TRACE(c.Name);
        Piece run(4, 60), model(4, 60);
        ASSERT_EQ(Take(run), Take(model));
        c.Run(run);
        c.Model(model);
        const Picture got = Take(run);
        EXPECT_EQ(got, Take(model));
        EXPECT_GT(got.SelectedNotes, 100u);
        // A second run on top (Invert back, the band and the track again: nothing new).
        c.Run(run);
        c.Model(model);
        EXPECT_EQ(Take(run), Take(model));
    }
}

// A large fill into an empty group, of notes each visible and of an identity of its own, is
// shared out between threads: it must leave the group that adding the notes one at a time
// leaves, rising (a piece made in time order, all selected) or falling (an undo walking a
// selection back), and the same group for the edits that follow.
TEST(BulkSelection, ALargeFillSharedOutGivesTheGroupOfAddingOneByOne) {
    constexpr int Tracks = 5, PerTrack = 60000; // well above the fill that is shared out
    for (const bool falling : {false, true}) {
        SCOPED_TRACE(falling ? "falling" : "rising");
        Piece run(Tracks, PerTrack, false), model(Tracks, PerTrack, false);
        for (Piece* p : {&run, &model}) {
            // The first note made ends with the last, in a run of its own: the earlier of the
            // two is the right edge. The last note made has a level of its own.
            p->Made.front()->SetEnd(p->Made.back()->EndTime());
            p->Made.back()->Level = -1200;
        }
        TNoteArray all, each;
        all.assign(run.Made.begin(), run.Made.end());
        each.assign(model.Made.begin(), model.Made.end());
        if (falling) {
            std::reverse(all.begin(), all.end());
            std::reverse(each.begin(), each.end());
        }
        run.Group().AddNotes(all);
        for (TNote* n : each)
            model.Group().AddNote(n);
        const Picture got = Take(run);
        EXPECT_EQ(got, Take(model));
        EXPECT_EQ(got.SelectedNotes, all.size());
        EXPECT_EQ(run.Group().SharedValues(), model.Group().SharedValues());
        run.H.Editor->MuteSelectedNotes();
        model.H.Editor->MuteSelectedNotes();
        EXPECT_EQ(Take(run), Take(model));
    }
}

// Inverse Selection over a piece long enough for its fill to be shared out between threads,
// from selections that take each way the edges can go (bound edges, fixed edges a
// joining note passes or not, a group that empties before any note joins, an empty group): the
// group must come out as RemoveNote, else AddNote, on each note in turn inside one batch leaves
// it, and so again when inverted back.
TEST(BulkSelection, ALargeInversionGivesTheGroupOfInvertingNoteByNote) {
    constexpr int Tracks = 5, PerTrack = 56000; // above the fill that is shared out
    // Long enough for every note: the walk takes the notes of the piece's length.
    const double seconds = 2.0 * Tracks * PerTrack * Step / 22050;
    Piece run(Tracks, PerTrack, false, seconds), model(Tracks, PerTrack, false, seconds);
    for (Piece* p : {&run, &model}) {
        // A hidden note in a selected track stays selected; one elsewhere never joins.
        p->Made[p->Made.size() / 3]->ClearFlags(TNoteFlags::Visible);
        p->Made[p->Made.size() / 2 + 1]->ClearFlags(TNoteFlags::Visible);
    }
    const auto invertNoteByNote = [](Piece& p) {
        TNoteArray notes;
        p.H.Editor->Processor().CollectNotes(notes, 0,
                                             static_cast<uint32_t>(p.H.Editor->PieceLength()));
        TNoteGroup& g = p.Group();
        g.BeginBatch();
        for (TNote* n : notes)
            if (!g.RemoveNote(n)) g.AddNote(n);
        g.EndBatch();
    };
    const auto headOfIndex = [](Piece& p, std::size_t count) {
        TNoteArray head;
        for (TNote* n : p.H.Notes().Notes())
            if (head.size() < count) head.push_back(n);
        return head;
    };
    struct Start {
        const char* Name;
        std::function<void(Piece&)> Select;
    };
    const Start starts[] = {
        {"every other track, bound edges",
         [](Piece& p) {
             p.Group().Reset();
             for (TNote* n : p.Made)
                 if (n->Track % 2 == 0) p.Group().AddNote(n);
         }},
        {"nothing, the edges fixed inside the piece",
         [](Piece& p) {
             p.Group().Reset();
             p.Group().LeftEdge.SetTime(p.H.Editor->PieceLength() / 2);
             p.Group().RightEdge.SetTime(p.H.Editor->PieceLength() / 3);
         }},
        {"the first third in time, bound edges",
         [&](Piece& p) {
             p.Group().Reset();
             p.Group().AddNotes(headOfIndex(p, p.Made.size() / 3));
         }},
        {"all, fixed edges", [](Piece& p) { p.H.Editor->SelectAll(); }},
        {"all but the middle third, fixed edges, the left one at the end",
         [&](Piece& p) {
             p.H.Editor->SelectAll();
             const TNoteArray head = headOfIndex(p, 2 * p.Made.size() / 3);
             for (std::size_t i = p.Made.size() / 3; i < head.size(); ++i)
                 p.Group().RemoveNote(head[i]);
             p.Group().LeftEdge.SetTime(p.H.Editor->PieceLength());
         }},
        // The walk finds fewer selected notes than the group holds and undoes what it did. Added
        // in time order, most entries wait beside the map, found only through their bits.
        {"every other track in time order, a third of them past the piece's end",
         [](Piece& p) {
             p.Group().Reset();
             for (TNote* n : p.H.Notes().Notes())
                 if (n->Track % 2 == 0) p.Group().AddNote(n);
             p.H.Doc->Length = 2 * p.Made.back()->Time() / 3;
         }},
    };
    for (const Start& start : starts) {
        SCOPED_TRACE(start.Name);
        start.Select(run);
        start.Select(model);
        // Taking the picture would merge the waiting entries: only the model's is taken.
        ASSERT_EQ(run.Group().SelectedNotes(), Take(model).SelectedNotes);
        for (const char* pass : {"inverted", "inverted back"}) {
            SCOPED_TRACE(pass);
            InvertSelection(*run.H.Editor);
            invertNoteByNote(model);
            const Picture got = Take(run);
            EXPECT_EQ(got, Take(model));
            EXPECT_EQ(run.Group().Copies.size(), run.Group().Order.size());
        }
    }
}

TEST(BulkSelection, OnALargeInterleavedPieceTheMapMovesEachEntryAFewTimesOnly) {
    constexpr int Tracks = 16, PerTrack = 20000;
    Piece p(Tracks, PerTrack);
    const std::size_t total = static_cast<std::size_t>(Tracks) * PerTrack;
    for (const Command& c : Commands()) {
        SCOPED_TRACE(c.Name);
        const std::size_t before = p.Group().Copies.Items().Moved();
        c.Run(p);
        (void)p.Group().Copies.Items().begin();
        // One settling merge and a reallocation or two: a few times the piece, where an insert
        // in the middle per note would move about a quarter of the piece squared.
        EXPECT_LE(p.Group().Copies.Items().Moved() - before, 8 * total);
        // The map is in key order and holds each note once.
        uint64_t previous = 0;
        for (const auto& e : p.Group().Copies.Items()) {
            EXPECT_LT(previous, e.first);
            previous = e.first;
        }
        EXPECT_EQ(p.Group().Copies.size(), p.Group().Order.size());
    }
}

// The threads of this process now, from the system's own count.
int ThreadsNow() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
    return -1;
}

// A large fill with the process allowed two cores (as under taskset -c 6,7): the threads that
// share the filling and those faulting its memory in are never more than those two cores.
// A large fill whose run fails, on a helper or on this thread, throws that failure: the group is
// left empty, no note keeps the bit the fill gave it, and the next fill selects every note.
TEST(BulkSelection, ALargeFillFailingOnEitherThreadLeavesTheGroupEmpty) {
    if (UsableCores() < 2) GTEST_SKIP() << "the fill is shared out on two cores";
    Piece p(5, 60000, false); // above the fill that is shared out
    TNoteArray all(p.Made.begin(), p.Made.end());
    const auto selectedNotes = [&] {
        return std::count_if(all.begin(), all.end(),
                             [](const TNote* n) { return n->HasFlags(TNoteFlags::Selected); });
    };
    for (const auto on : {TFailingParts::TOn::Helper, TFailingParts::TOn::Own}) {
        {
            const TFailingParts failing(on);
            try {
                p.Group().AddNotes(all);
                ADD_FAILURE() << TFailingParts::TextOf(on) << " unseen";
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(TFailingParts::TextOf(on), e.what());
            }
        }
        EXPECT_EQ(0u, p.Group().Size());
        EXPECT_EQ(0, selectedNotes());
        p.Group().AddNotes(all);
        EXPECT_EQ(all.size(), p.Group().Size());
        EXPECT_EQ(static_cast<long>(all.size()), selectedNotes());
        p.Group().Reset();
    }
}

TEST(BulkSelection, ALargeFillRunsNoMoreThreadsThanTheProcessHasCores) {
    cpu_set_t before;
    ASSERT_EQ(0, sched_getaffinity(0, sizeof before, &before));
    if (CPU_COUNT(&before) < 2) GTEST_SKIP() << "one core only";
    cpu_set_t two;
    CPU_ZERO(&two);
    for (int cpu = 0, kept = 0; cpu < CPU_SETSIZE && kept < 2; ++cpu)
        if (CPU_ISSET(cpu, &before)) CPU_SET(cpu, &two), ++kept;
    ASSERT_EQ(0, sched_setaffinity(0, sizeof two, &two));
    EXPECT_EQ(2u, UsableCores());

    Piece p(5, 60000, false); // above the fill that is shared out
    TNoteArray all(p.Made.begin(), p.Made.end());
    // Once first, so that the thread that gives kept blocks back runs already.
    p.Group().AddNotes(all);
    p.Group().Reset();
    std::atomic<bool> done{false};
    std::atomic<int> most{0};
    const int idle = ThreadsNow() + 1; // with the one counting
    std::thread counter([&] {
        while (!done.load())
            most.store(std::max(most.load(), ThreadsNow()));
    });
    p.Group().AddNotes(all);
    done.store(true);
    counter.join();
    EXPECT_EQ(p.Group().Size(), all.size());
    // This thread is one of the two cores' threads: one more at most.
    EXPECT_LE(most.load() - idle, 1);
    sched_setaffinity(0, sizeof before, &before);
}

} // namespace
