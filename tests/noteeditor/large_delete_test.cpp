// Deleting hundreds of notes in one step, mixed with changed and created notes, and taking it back
// and forth: the document, both note containers' indexes and their track lists must come out as if
// every note had moved on its own. The selections are large enough that the removals travel as
// one batch.

#include <gtest/gtest.h>

#include <map>

#include "noteeditor/support/editor_harness.h"

namespace {

struct Picture {
    std::vector<NoteValues> Doc;
    std::vector<TTrackInfo> DocTracks;
    std::vector<TTrackInfo> RemovedTracks;
    int RemovedCount = 0;
    bool operator==(const Picture&) const = default;
};

// Every index of the container in its order, each note owned and found where it sits, and the
// track counts equal to the notes on each track.
void CheckContainer(const TNotes& notes) {
    const auto& all = notes.Notes();
    std::map<int, int> perTrack;
    int inKeyMaps = 0;
    for (int k = 0; k < 256; ++k) {
        const auto& keyNotes = notes.KeyMap(k).Notes();
        inKeyMaps += keyNotes.Size();
        for (int i = 0; i < keyNotes.Size(); ++i) {
            ASSERT_EQ(keyNotes[i]->Key, k);
            ASSERT_EQ(keyNotes[i]->Position(1), i);
            if (i > 0) {
                const TNote* a = keyNotes[i - 1];
                const TNote* b = keyNotes[i];
                ASSERT_TRUE(a->Time() < b->Time() ||
                            (a->Time() == b->Time() && a->Serial() < b->Serial()));
            }
        }
    }
    ASSERT_EQ(inKeyMaps, all.Size());
    for (int i = 0; i < all.Size(); ++i) {
        const TNote* n = all[i];
        ASSERT_EQ(n->Owner, &notes);
        ASSERT_EQ(n->Position(0), i);
        ++perTrack[n->Track];
        if (i > 0) {
            const TNote* a = all[i - 1];
            ASSERT_TRUE(a->Time() < n->Time() ||
                        (a->Time() == n->Time() && a->Serial() < n->Serial()));
        }
    }
    for (std::size_t t = 0; t < notes.Tracks.size(); ++t) {
        auto it = perTrack.find(static_cast<int>(t));
        ASSERT_EQ(notes.Tracks[t].Count, it == perTrack.end() ? 0 : it->second) << "track " << t;
    }
    for (auto& [t, count] : perTrack)
        ASSERT_LT(static_cast<std::size_t>(t), notes.Tracks.size());
}

struct LargeDelete : ::testing::Test {
    EditorHarness H;
    TNoteEditor& E = *H.Editor;
    TNoteProcessor& P = E.Processor();
    TNoteGroup& G = E.SelectionGroup();

    Picture Take() {
        CheckContainer(H.Notes());
        CheckContainer(*P.RemovedNotes());
        Picture p;
        p.Doc = H.Snapshot();
        for (NoteValues& n : p.Doc)
            n.Flags &= ~TNoteFlags::Selected;
        std::sort(p.Doc.begin(), p.Doc.end());
        p.DocTracks.assign(H.Notes().Tracks.begin(), H.Notes().Tracks.end());
        p.RemovedTracks.assign(P.RemovedNotes()->Tracks.begin(), P.RemovedNotes()->Tracks.end());
        p.RemovedCount = P.RemovedNotes()->NoteCount();
        return p;
    }

    TSimpleNote& CopyOf(TNote* n) { return G.Find(n)->second.Copy; }

    // Undo and redo twice over, each landing exactly on its picture.
    void GoBackAndForth(const Picture& before, const Picture& after) {
        for (int round = 0; round < 2; ++round) {
            E.UndoStep();
            ASSERT_EQ(Take(), before) << "undo, round " << round;
            E.RedoStep();
            ASSERT_EQ(Take(), after) << "redo, round " << round;
        }
    }
};

TEST_F(LargeDelete, MixedStepOverManyKeysTracksAndEqualStarts) {
    // 900 notes on 12 keys and 3 tracks, many starting at the same time; the group deletes two of
    // every three, moves or re-keys some of the rest, and adds new notes.
    std::vector<TNote*> notes;
    for (int i = 0; i < 900; ++i) {
        TNote* n = H.Add(static_cast<uint32_t>((i % 50) * 1000),
                         static_cast<uint32_t>((i % 50) * 1000 + 500 + i), 36 + i % 12);
        n->SetTrack(static_cast<uint8_t>(1 + (i / 7) % 3));
        notes.push_back(n);
    }
    E.SelectAll();
    const Picture before = Take();

    int deleted = 0;
    for (std::size_t i = 0; i < notes.size(); ++i) {
        TSimpleNote& c = CopyOf(notes[i]);
        if (i % 3 != 1) {
            c.SetFlags(TNoteFlags::Deleted);
            ++deleted;
        } else if (i % 9 == 1) {
            c.SetTime(c.Time() + 7000);
            c.SetEnd(c.EndTime() + 7000);
        } else if (i % 9 == 4) {
            c.Key = static_cast<uint8_t>(c.Key + 20);
        }
    }
    for (int i = 0; i < 40; ++i) {
        TSimpleNote v;
        v.SetTime(static_cast<uint32_t>(i * 1000));
        v.SetEnd(static_cast<uint32_t>(i * 1000 + 300));
        v.Key = 60;
        v.Track = 2;
        G.AddNewCopy(v);
    }
    ASSERT_TRUE(P.ApplyGroupEdit(false));
    const Picture after = Take();
    EXPECT_EQ(after.Doc.size(), 900u - deleted + 40);
    EXPECT_EQ(after.RemovedCount, deleted);
    ASSERT_EQ(after.DocTracks.size(), 4u);
    EXPECT_EQ(after.DocTracks[1].Count + after.DocTracks[2].Count + after.DocTracks[3].Count, 340);

    // Undone, the created notes wait in the removed list; the document is as it was.
    E.UndoStep();
    const Picture undone = Take();
    EXPECT_EQ(undone.Doc, before.Doc);
    EXPECT_EQ(undone.DocTracks, before.DocTracks);
    EXPECT_EQ(undone.RemovedCount, 40);
    E.RedoStep();
    EXPECT_EQ(Take(), after);
    GoBackAndForth(undone, after);
}

TEST_F(LargeDelete, EmptiedTrackTrimsTheIdleTailBeforeAChangedNoteJoinsIt) {
    // Track 2 holds only the 300 notes being deleted, tracks 3 and 4 are idle (as a loaded file
    // leaves them). A note of track 1, made after them and so written after their removal, moves
    // to track 2 in the same step. Note by note, the removals empty track 2 first, which trims
    // the list to tracks 0-1, and the move grows it back to 0-2.
    std::vector<TNote*> doomed;
    for (int i = 0; i < 300; ++i) {
        TNote* n =
            H.Add(static_cast<uint32_t>(i * 100), static_cast<uint32_t>(i * 100 + 50), 40 + i % 5);
        n->SetTrack(2);
        doomed.push_back(n);
    }
    H.Add(500, 900, 50); // keeps track 1 in use
    TNote* mover = H.Add(1000, 2000, 50);
    H.Notes().Tracks.resize(5);
    ASSERT_EQ(H.Notes().Tracks[2].Count, 300);

    for (TNote* n : doomed)
        G.AddNote(n);
    G.AddNote(mover);
    for (TNote* n : doomed)
        CopyOf(n).SetFlags(TNoteFlags::Deleted);
    CopyOf(mover).Track = 2;
    const Picture before = Take();
    ASSERT_TRUE(P.ApplyGroupEdit(false));
    const Picture after = Take();
    ASSERT_EQ(after.DocTracks.size(), 3u);
    EXPECT_EQ(after.DocTracks[1].Count, 1);
    EXPECT_EQ(after.DocTracks[2].Count, 1);
    EXPECT_EQ(after.RemovedCount, 300);

    // Undo puts the mover back on track 1 first (trimming track 2 away), then the removed notes
    // bring track 2 back: the idle tail does not return.
    E.UndoStep();
    Picture undone = Take();
    EXPECT_EQ(undone.Doc, before.Doc);
    EXPECT_EQ(undone.DocTracks.size(), 3u);
    EXPECT_EQ(undone.DocTracks[2].Count, 300);
    E.RedoStep();
    EXPECT_EQ(Take(), after);
    GoBackAndForth(undone, after);
}

TEST_F(LargeDelete, SelectAllDeleteOfEveryNoteAndBack) {
    // The whole document goes (every index hands over all of its notes) and comes back.
    for (int i = 0; i < 600; ++i) {
        TNote* n = H.Add(static_cast<uint32_t>(i * 37 % 20000),
                         static_cast<uint32_t>(i * 37 % 20000 + 400), 30 + i % 40);
        n->SetTrack(static_cast<uint8_t>(i % 4));
    }
    E.SelectAll();
    const Picture before = Take();
    E.DeleteSelectedNotes();
    const Picture after = Take();
    EXPECT_TRUE(after.Doc.empty());
    EXPECT_EQ(after.RemovedCount, 600);
    GoBackAndForth(before, after);
}

// Deleting the whole piece takes a shorter road (the group emptied at once, every index handed
// over whole). The same step on the general road (the group looped over entry by entry, the
// notes moved into a removed list that holds one already) must leave the same everywhere: the
// notes with their identities in every index order, the selection with its order and edges, the
// track lists, the journal, and the history that follows.
struct WholePieceSide {
    explicit WholePieceSide(bool general) {
        for (int i = 0; i < 700; ++i) {
            const auto t = static_cast<uint32_t>(i * 53 % 25000);
            TNote* n = H.Add(t, t + 300 + static_cast<uint32_t>(i % 7) * 200, 30 + i % 45);
            n->SetTrack(static_cast<uint8_t>(1 + i % 3));
            if (i % 11 == 0) n->ClearFlags(TNoteFlags::Sound);
            Index[n] = static_cast<int>(Made.size());
            Made.push_back(n);
        }
        // A named track among them and an idle tail, as a loaded file leaves them.
        H.Notes().Tracks.resize(7);
        H.Notes().Tracks[5].Name = "Strings";
        H.Notes().KeyMap(40).Events(); // one key map keeps its events, the others defer them
        if (general) {
            Extra = H.Add(100, 200, 50);
            E().SelectionGroup().AddNote(Extra);
            E().DeleteSelectedNotes();
            Offset = E().Processor().GetJournal().size();
        }
    }
    TNoteEditor& E() { return *H.Editor; }
    int Of(const TSimpleNote* n) const {
        if (!n) return -2;
        const auto it = Index.find(static_cast<const TNote*>(n));
        return it == Index.end() ? -1 : it->second;
    }
    // The group's copy's note, as an index.
    int OfCopy(const TSimpleNote* copy) {
        if (!copy) return -2;
        for (auto& [key, e] : E().SelectionGroup().Copies.Items())
            if (&e.Copy == copy) return Of(e.Note);
        return -3;
    }

    std::vector<int> Picture() {
        std::vector<int> p;
        const auto notes = [&](const TNotes& c) {
            for (const TNote* n : c.Notes())
                if (n != Extra) p.push_back(Of(n));
            p.push_back(-10);
            for (int k = 0; k < 256; ++k) {
                for (const TNote* n : c.KeyMap(k).Notes())
                    if (n != Extra) p.push_back(Of(n));
                p.push_back(c.KeyMap(k).KeepsEvents() ? -11 : -12);
            }
            for (const TNoteEvent* e : c.Events())
                if (e->Note() != Extra) p.push_back(Of(e->Note()) * 2 + e->Kind);
            p.push_back(-13);
            // Without the extra note, whose track may keep entries that would be trimmed.
            std::vector<std::pair<int, bool>> tracks;
            for (const TTrackInfo& t : c.Tracks) {
                const bool extra = Extra && Extra->Owner == &c && &t == &c.Tracks[Extra->Track];
                tracks.emplace_back(t.Count - (extra ? 1 : 0), !t.Name.empty());
            }
            if (Extra && Extra->Owner == &c)
                while (tracks.size() > 1 && tracks.back().first <= 0 && !tracks.back().second)
                    tracks.pop_back();
            for (const auto& [count, named] : tracks) {
                p.push_back(count);
                p.push_back(named ? 1 : 0);
            }
            p.push_back(-14);
        };
        notes(H.Notes());
        notes(*E().Processor().RemovedNotes());
        for (const TNote* n : Made)
            p.push_back(static_cast<int>(n->FlagWord() & ~TNoteFlags::Sounding));
        const TNoteGroup& g = E().SelectionGroup();
        for (auto& [key, e] : g.Copies.Items()) {
            p.push_back(Of(e.Note));
            p.push_back(e.Note && TSimpleNote::SameValues(e.Copy, *e.Note) ? 1 : 0);
        }
        p.push_back(-15);
        for (const TSimpleNote* c : g.Order.Items())
            p.push_back(OfCopy(c));
        p.push_back(-16);
        for (const TNoteGroup::GroupEdge* edge :
             {static_cast<const TNoteGroup::GroupEdge*>(&g.LeftEdge),
              static_cast<const TNoteGroup::GroupEdge*>(&g.RightEdge)}) {
            p.push_back(edge->IsBound() ? OfCopy(edge->Note()) : -20);
            p.push_back(edge->FixedTime);
        }
        p.push_back(static_cast<int>(g.SelectedNotes()));
        for (int t = 0; t < 8; ++t)
            p.push_back(g.SelectedInTrack(static_cast<uint8_t>(t)));
        const TNoteProcessor& proc = E().Processor();
        const auto& journal = proc.GetJournal();
        for (std::size_t i = Offset; i < journal.size(); ++i) {
            p.push_back(static_cast<int>(journal[i].Kind));
            p.push_back(
                journal[i].Kind == TNoteProcessor::JournalKind::EdgeMark ? 0 : Of(journal[i].Note));
        }
        p.push_back(static_cast<int>(proc.GetCursor() - Offset));
        p.push_back(proc.CanRedo() ? 1 : 0);
        return p;
    }

    EditorHarness H;
    std::vector<TNote*> Made;
    std::map<const TNote*, int> Index;
    TNote* Extra = nullptr;
    std::size_t Offset = 0;
};

TEST(WholePieceDelete, EqualsTheGeneralRoadThroughUndoRedoAndTheHistoryAfter) {
    WholePieceSide fast(false);
    WholePieceSide general(true);
    ASSERT_EQ(general.H.Notes().NoteCount(), fast.H.Notes().NoteCount());
    ASSERT_EQ(general.E().Processor().RemovedNotes()->NoteCount(), 1);
    const auto same = [&](const char* what) {
        CheckContainer(fast.H.Notes());
        CheckContainer(*fast.E().Processor().RemovedNotes());
        const std::vector<int> a = fast.Picture();
        const std::vector<int> b = general.Picture();
        std::size_t i = 0;
        while (i < a.size() && i < b.size() && a[i] == b[i])
            ++i;
        ASSERT_EQ(a, b) << what << ": first difference at " << i << " of " << a.size() << " and "
                        << b.size();
    };
    for (WholePieceSide* side : {&fast, &general}) {
        side->E().SelectAll();
        side->E().SelectionGroup().LeftEdge.SetTime(5); // a fixed left edge, a bound right one
    }
    ASSERT_NO_FATAL_FAILURE(same("selected"));
    // A copy with no note, marked deleted by the Delete like the rest: dropped, never recorded,
    // it only keeps the general side's step from being all notes.
    TSimpleNote v;
    v.SetTime(12000);
    v.SetEnd(12100);
    v.Key = 40;
    general.E().SelectionGroup().AddNewCopy(v);

    for (WholePieceSide* side : {&fast, &general})
        side->E().DeleteSelectedNotes();
    EXPECT_EQ(fast.H.Notes().NoteCount(), 0);
    EXPECT_EQ(fast.E().Processor().RemovedNotes()->NoteCount(), 700);
    ASSERT_NO_FATAL_FAILURE(same("deleted"));
    for (int round = 0; round < 2; ++round) {
        for (WholePieceSide* side : {&fast, &general})
            side->E().UndoStep();
        EXPECT_EQ(fast.H.Notes().NoteCount(), 700);
        ASSERT_NO_FATAL_FAILURE(same("undone"));
        for (WholePieceSide* side : {&fast, &general})
            side->E().RedoStep();
        ASSERT_NO_FATAL_FAILURE(same("redone"));
    }
    // Undone, then a new edit drops the redo tail; the history goes on from there alike.
    for (WholePieceSide* side : {&fast, &general}) {
        side->E().UndoStep();
        side->E().SelectNone();
        side->E().SelectionGroup().AddNote(side->Made[123]);
        side->E().DeleteSelectedNotes();
    }
    ASSERT_NO_FATAL_FAILURE(same("a note deleted after the undo"));
    for (WholePieceSide* side : {&fast, &general})
        side->E().UndoStep();
    ASSERT_NO_FATAL_FAILURE(same("that undone"));
    for (WholePieceSide* side : {&fast, &general}) {
        side->E().SelectAll();
        side->E().DeleteSelectedNotes();
        side->E().UndoStep();
    }
    ASSERT_NO_FATAL_FAILURE(same("the whole piece again, undone"));
}

} // namespace
