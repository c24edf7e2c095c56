#include "noteeditor/note_group.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <random>
#include <vector>

#include "core/note_container.h"

namespace {

struct GroupTest : ::testing::Test {
    TNotes notes;
    TNoteGroup g;
    TNote* Add(uint32_t start, uint32_t end, int key = 40) {
        return notes.AddNote(start, end, static_cast<uint8_t>(key), -600, 0, 1, 1);
    }
    TSimpleNote Value(uint32_t start, uint32_t end) {
        TSimpleNote v;
        v.Init(start, end, 40, -600, 0, 1, 1);
        return v;
    }
};

TEST_F(GroupTest, AddingRespectsVisibilityAndKeepsOneEntryPerNote) {
    TNote* hidden = Add(100, 200);
    hidden->ClearFlags(TNoteFlags::Visible);
    EXPECT_EQ(g.AddNote(hidden), nullptr);
    EXPECT_TRUE(g.Empty());
    EXPECT_FALSE(hidden->HasFlags(TNoteFlags::Selected));
    EXPECT_NE(g.InsertNote(hidden), nullptr); // the whole-track operations add it anyway
    EXPECT_TRUE(hidden->HasFlags(TNoteFlags::Selected));

    TNote* a = Add(1000, 2000);
    TSimpleNote* first = g.AddNote(a);
    g.LeftEdge.SetTime(5);
    EXPECT_EQ(g.AddNote(a), first);
    EXPECT_EQ(g.Size(), 2u);
    EXPECT_EQ(g.Order.size(), 2u);
    EXPECT_EQ(g.LeftEdge.Value(), 5); // the second add moved no edge
    EXPECT_EQ(g.AddNoteAndReturn(a), a);
    // The copy carries the note's values and its Selected bit.
    EXPECT_TRUE(TSimpleNote::SameValues(*first, *a));
}

TEST_F(GroupTest, EdgesBindOnInsertAndRebindOnErase) {
    TNote* a = Add(1000, 2000);
    TNote* b = Add(500, 3000);
    TNote* c = Add(500, 2500);
    TNote* d = Add(800, 3000);

    TSimpleNote* ca = g.AddNote(a);
    // A group just emptied binds both edges to its first copy, even though 1000 > 0.
    EXPECT_EQ(g.LeftEdge.Note(), ca);
    EXPECT_EQ(g.RightEdge.Note(), ca);
    EXPECT_EQ(g.LeftEdge.Value(), 1000);
    TSimpleNote* cb = g.AddNote(b); // earlier start, later end: both rebind
    EXPECT_EQ(g.LeftEdge.Note(), cb);
    EXPECT_EQ(g.RightEdge.Note(), cb);
    TSimpleNote* cc = g.AddNote(c); // same start as b: b (added first) keeps the left edge
    TSimpleNote* cd = g.AddNote(d); // same end as b: no rebind
    EXPECT_EQ(g.LeftEdge.Note(), cb);
    EXPECT_EQ(g.RightEdge.Note(), cb);

    g.RemoveNote(b);
    EXPECT_FALSE(b->HasFlags(TNoteFlags::Selected));
    EXPECT_EQ(g.LeftEdge.Note(), cc);  // earliest start remaining
    EXPECT_EQ(g.RightEdge.Note(), cd); // latest end remaining
    EXPECT_EQ(g.FirstNote(), cc);
    g.RemoveNote(c);
    g.RemoveNote(d);
    EXPECT_EQ(g.LeftEdge.Note(), ca);
    g.RemoveNote(a);
    EXPECT_FALSE(g.LeftEdge.IsBound());
    EXPECT_EQ(g.LeftEdge.Value(), 0);
    EXPECT_EQ(g.RightEdge.Value(), 0);
}

TEST_F(GroupTest, FixedRightEdgeBeyondAllNotesStaysFixed) {
    g.RightEdge.SetTime(100000);
    g.AddNote(Add(1000, 2000));
    g.AddNote(Add(3000, 4000));
    EXPECT_FALSE(g.RightEdge.IsBound());
    EXPECT_EQ(g.RightEdge.Value(), 100000);
    EXPECT_TRUE(g.LeftEdge.IsBound()); // the one-copy rule
}

TEST_F(GroupTest, NotesToCreateSortFirstAndLastNoteIgnoresThem) {
    g.AddNewCopy(Value(10, 20));
    g.AddNewCopy(Value(30, 40));
    EXPECT_EQ(g.LastNote(), nullptr);
    TNote* a = Add(1000, 2000);
    g.AddNote(a);
    g.AddNewCopy(Value(50, 60));
    EXPECT_EQ(g.LastNote(), a);
    TNoteArray arr = g.FillNoteArray();
    EXPECT_EQ(arr, (TNoteArray{nullptr, nullptr, nullptr, a}));
    std::vector<TSimpleNote> values;
    g.CopyValues(values); // selection order
    ASSERT_EQ(values.size(), 4u);
    EXPECT_EQ(values[2].Time(), 1000u);
    EXPECT_EQ(values[3].Time(), 50u);
    g.LoadCopies(values);
    EXPECT_EQ(g.Size(), 4u);
    EXPECT_EQ(g.LastNote(), nullptr);
    EXPECT_FALSE(a->HasFlags(TNoteFlags::Selected));
}

TEST_F(GroupTest, ReloadTakesFreshValuesDropsHiddenAndKeepsFixedEdges) {
    TNote* a = Add(1000, 2000);
    TNote* b = Add(3000, 4000);
    g.AddNote(a);
    g.AddNote(b);
    g.AddNewCopy(Value(10, 20));
    g.LeftEdge.SetTime(700); // a band's fixed edge
    a->SetEnd(2500);
    b->ClearFlags(TNoteFlags::Visible);
    g.Reload();
    ASSERT_EQ(g.Size(), 1u);
    EXPECT_EQ(g.Order.front()->EndTime(), 2500u);
    EXPECT_FALSE(b->HasFlags(TNoteFlags::Selected));
    EXPECT_TRUE(a->HasFlags(TNoteFlags::Selected));
    EXPECT_EQ(g.LeftEdge.Value(), 700);
    EXPECT_EQ(g.RightEdge.Note(), g.Order.front());
}

TEST_F(GroupTest, ResetClearsSelectedBitsAndEdges) {
    TNote* a = Add(1000, 2000);
    g.AddNote(a);
    g.RightEdge.SetTime(9000);
    g.Reset();
    EXPECT_TRUE(g.Empty());
    EXPECT_TRUE(g.Order.empty());
    EXPECT_FALSE(a->HasFlags(TNoteFlags::Selected));
    EXPECT_EQ(g.RightEdge.Value(), 0);
}

// Erasing in a batch rebinds the edges once at the end, to the same copies as eager rebinding.
TEST_F(GroupTest, BatchEraseRebindsLikeEagerErase) {
    TNoteGroup eager;
    std::vector<TNote*> ns;
    for (uint32_t i = 0; i < 20; ++i)
        ns.push_back(Add(1000 * (i % 7), 1000 * (i % 7) + 500 + 37 * i));
    for (TNote* n : ns)
        eager.AddNote(n);
    std::vector<TSimpleNote> values;
    eager.CopyValues(values);
    for (TNote* n : ns)
        n->ClearFlags(TNoteFlags::Selected);
    for (TNote* n : ns)
        g.AddNote(n);
    g.BeginBatch();
    for (int i : {0, 7, 14, 3, 1}) {
        g.RemoveNote(ns[i]);
        eager.RemoveNote(ns[i]);
    }
    g.EndBatch();
    EXPECT_EQ(g.LeftEdge.Value(), eager.LeftEdge.Value());
    EXPECT_EQ(g.RightEdge.Value(), eager.RightEdge.Value());
    // The same copy wins a tie: the one added first.
    auto pos = [](TNoteGroup& gr, TSimpleNote* c) {
        return std::distance(gr.Order.begin(), std::find(gr.Order.begin(), gr.Order.end(), c));
    };
    EXPECT_EQ(pos(g, g.LeftEdge.Note()), pos(eager, eager.LeftEdge.Note()));
    EXPECT_EQ(pos(g, g.RightEdge.Note()), pos(eager, eager.RightEdge.Note()));
}

// What a group holds, as plain values: its entries in map order, its selection order and edges
// as entry indexes (an edge not bound: -1 and its time), and the notes' Selected bits.
struct GroupState {
    std::vector<std::pair<uint64_t, const TNote*>> Entries;
    std::vector<TSimpleNote> Copies;
    std::vector<long> Order;
    long Left = -1, Right = -1;
    int32_t LeftTime = 0, RightTime = 0;
    std::vector<bool> Selected;

    GroupState(TNoteGroup& g, const std::vector<TNote*>& all) {
        auto index = [&](const TSimpleNote* copy) -> long {
            long i = 0;
            for (auto& [key, e] : g.Copies) {
                if (&e.Copy == copy) return i;
                ++i;
            }
            return -1;
        };
        for (auto& [key, e] : g.Copies) {
            Entries.emplace_back(key, e.Note);
            Copies.push_back(e.Copy);
            EXPECT_EQ(*e.OrderPos, &e.Copy);
        }
        for (TSimpleNote* c : g.Order)
            Order.push_back(index(c));
        Left = index(g.LeftEdge.Note());
        Right = index(g.RightEdge.Note());
        LeftTime = g.LeftEdge.Value();
        RightTime = g.RightEdge.Value();
        for (TNote* n : all)
            Selected.push_back(n->HasFlags(TNoteFlags::Selected));
    }
    void ExpectEqual(const GroupState& o) const {
        EXPECT_EQ(Entries, o.Entries);
        ASSERT_EQ(Copies.size(), o.Copies.size());
        for (std::size_t i = 0; i < Copies.size(); ++i) {
            EXPECT_TRUE(TSimpleNote::SameValues(Copies[i], o.Copies[i])) << i;
            EXPECT_EQ(Copies[i].Tag, o.Copies[i].Tag) << i;
        }
        EXPECT_EQ(Order, o.Order);
        EXPECT_EQ(Left, o.Left);
        EXPECT_EQ(Right, o.Right);
        EXPECT_EQ(LeftTime, o.LeftTime);
        EXPECT_EQ(RightTime, o.RightTime);
        EXPECT_EQ(Selected, o.Selected);
    }
};

// The bulk add equals AddNote on each note in turn, whatever the identity order, with repeats,
// hidden notes and a group that already holds entries (a copy to create, a pending edge).
TEST_F(GroupTest, AddNotesEqualsAddingEachNote) {
    // Starts out of creation order, so the note index's order is not identity order either; the
    // earliest start and the latest end are each shared by two notes (the first added wins).
    const std::pair<uint32_t, uint32_t> spans[] = {
        {5000, 5600}, {1000, 1300}, {3000, 9300}, {1000, 1800}, {9000, 9900}, {200, 700},
        {7000, 7550}, {4000, 4800}, {4000, 4300}, {8000, 9300}, {200, 900},   {2000, 2400},
    };
    std::vector<TNote*> ns;
    for (auto [start, end] : spans)
        ns.push_back(Add(start, end));
    ns[4]->ClearFlags(TNoteFlags::Visible);
    struct Case {
        const char* Name;
        std::vector<int> Before; // added one by one first; -1 adds a copy to create
        bool PendingEdge;        // then the note bound to the left edge is erased in a batch
        std::vector<int> Added;  // -1 is a null pointer
    };
    const Case cases[] = {
        {"rising", {}, false, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
        {"falling", {}, false, {11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0}},
        {"mixed with repeats",
         {},
         false,
         {3, 1, 4, 1, 5, 9, 2, 6, 5, 3, 5, -1, 8, 9, 7, 9, 11, 11}},
        {"appends after an insertion that moved both edges", {}, false, {6, 2, 7, 9}},
        {"after entries", {7, -1, 2}, false, {1, 8, 9, 2, 10, 11, 0, 7}},
        {"after a pending edge", {5, 10, 3}, true, {6, 11, 0, 10, 1}},
    };
    auto setUp = [&](TNoteGroup& group, const Case& c) {
        group.RightEdge.SetTime(6000);
        for (int i : c.Before)
            i < 0 ? (void)group.AddNewCopy(Value(2500, 2600)) : (void)group.AddNote(ns[i]);
        if (c.PendingEdge) {
            group.BeginBatch();
            for (auto& [key, e] : group.Copies)
                if (&e.Copy == group.LeftEdge.Note()) {
                    group.RemoveNote(e.Note);
                    break;
                }
        }
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TNoteArray added;
        for (int i : c.Added)
            added.push_back(i < 0 ? nullptr : ns[i]);
        TNoteGroup each;
        setUp(each, c);
        for (TNote* n : added)
            each.AddNote(n);
        each.EndBatch();
        const GroupState expected(each, ns);
        each.Reset();
        setUp(g, c);
        g.AddNotes(added);
        g.EndBatch();
        GroupState(g, ns).ExpectEqual(expected);
        g.Reset();
    }
    // The whole piece, in the note index's order (by start).
    TNoteGroup each;
    for (TNote* n : notes.Notes())
        each.AddNote(n);
    const GroupState expected(each, ns);
    each.Reset();
    g.AddNotes(notes.Notes());
    GroupState(g, ns).ExpectEqual(expected);
}

// Large batches into an empty group (the map built in key order apart from the order list),
// against adding each note in turn: random starts, so the note index's order is not identity
// order; repeats, hidden notes and nulls; identities close together (one slot per identity) and
// far apart (sorted instead).
TEST_F(GroupTest, FillingAnEmptyGroupEqualsAddingEachNote) {
    std::mt19937 random(28);
    std::vector<TNote*> ns;
    TNotes spacer;
    for (int i = 0; i < 600; ++i) {
        const uint32_t start = random() % 50000;
        ns.push_back(Add(start, start + 1 + random() % 3000));
        if (i % 7 == 0) ns.back()->ClearFlags(TNoteFlags::Visible);
        // Half way, a gap in the identities wider than the slots would cover.
        if (i == 300)
            for (int j = 0; j < 5000; ++j)
                spacer.AddNote(0, 10, 40, -600, 0, 1, 1);
    }
    const std::vector<TNote*> nearHalf(ns.begin(), ns.begin() + 300);
    struct Case {
        const char* Name;
        const std::vector<TNote*>* Pool;
        bool Repeats;
    };
    const Case cases[] = {{"close identities", &nearHalf, false},
                          {"close identities with repeats and nulls", &nearHalf, true},
                          {"far identities", &ns, false},
                          {"far identities with repeats and nulls", &ns, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TNoteArray added(c.Pool->begin(), c.Pool->end());
        std::shuffle(added.begin(), added.end(), random);
        if (c.Repeats)
            for (int i = 0; i < 100; ++i)
                added.insert(added.begin() + static_cast<long>(random() % added.size()),
                             i % 10 == 0 ? nullptr : added[random() % added.size()]);
        TNoteGroup each;
        for (TNote* n : added)
            each.AddNote(n);
        const GroupState expected(each, ns);
        each.Reset();
        g.AddNotes(added);
        GroupState(g, ns).ExpectEqual(expected);
        g.Reset();
    }
}

// What the group vouches for: its copies as their notes' values in an order the notes can be
// sorted by, until a way to a copy is handed out; emptying the group starts over.
TEST_F(GroupTest, CopiesAsNotesUntilACopyIsHandedOut) {
    using O = TNoteGroup::NoteOrder;
    TNote* a = Add(1000, 2000);
    TNote* b = Add(500, 3000);
    TNote* c = Add(800, 900);
    struct Case {
        const char* Name;
        std::function<void(TNoteGroup&)> Run;
        O Expected;
    };
    const Case cases[] = {
        {"empty", [](TNoteGroup&) {}, O::ByStart},
        {"the note index's order", [&](TNoteGroup& gr) { gr.AddNotes(notes.Notes()); }, O::ByStart},
        {"identity order",
         [&](TNoteGroup& gr) {
             gr.AddNotes(TNoteArray{a, b, c});
         },
         O::ByIdentity},
        {"falling identity, one by one as an undo adds them",
         [&](TNoteGroup& gr) {
             for (TNote* n : {c, b, a})
                 gr.AddNote(n);
         },
         O::ByFallingIdentity},
        {"one by one, neither order",
         [&](TNoteGroup& gr) {
             for (TNote* n : {b, a, c})
                 gr.AddNote(n);
         },
         O::None},
        {"a note erased keeps the order",
         [&](TNoteGroup& gr) {
             gr.AddNotes(notes.Notes());
             gr.RemoveNote(c);
         },
         O::ByStart},
        {"emptied, then filled again",
         [&](TNoteGroup& gr) {
             gr.AddNewCopy(Value(10, 20));
             gr.Reset();
             gr.AddNotes(notes.Notes());
         },
         O::ByStart},
        {"reloaded after a change",
         [&](TNoteGroup& gr) {
             gr.AddNotes(notes.Notes());
             (*gr.Order.begin())->SetTime(5);
             gr.Reload();
         },
         O::ByIdentity},
        {"a copy to create", [&](TNoteGroup& gr) { gr.AddNewCopy(Value(10, 20)); }, O::None},
        {"InsertNote's copy", [&](TNoteGroup& gr) { gr.InsertNote(a); }, O::None},
        {"Find",
         [&](TNoteGroup& gr) {
             gr.AddNotes(notes.Notes());
             gr.Find(a);
         },
         O::None},
        {"the order list",
         [&](TNoteGroup& gr) {
             gr.AddNotes(notes.Notes());
             (void)gr.Order.front();
         },
         O::None},
        {"the map, even read",
         [&](TNoteGroup& gr) {
             gr.AddNotes(notes.Notes());
             const TNoteGroup& read = gr;
             for (const auto& entry : read.Copies)
                 (void)entry;
         },
         O::None},
        {"read only through Items",
         [&](TNoteGroup& gr) {
             gr.AddNotes(notes.Notes());
             for (const TSimpleNote* copy : gr.Order.Items())
                 (void)copy;
             (void)gr.Copies.Items().size();
             (void)gr.FirstNote();
             (void)gr.Contains(a);
         },
         O::ByStart},
        {"swapped out",
         [&](TNoteGroup& gr) {
             gr.AddNotes(notes.Notes());
             TNoteGroup::OrderList aside;
             aside.swap(gr.Order);
             aside.swap(gr.Order);
         },
         O::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TNoteGroup group;
        c.Run(group);
        EXPECT_EQ(group.CopiesAsNotes(), c.Expected);
        group.Reset();
    }
}

// The flat map and order list behave as node containers would over a long random history: the
// entries in identity order (copies to create first, in the order added), the order list in the
// order added, every entry's place in it, and the edges as eager adds and erases leave them,
// through the compactions that many erasures cause and the bulk merges of AddNotes.
TEST_F(GroupTest, ALongRandomHistoryKeepsTheMapTheOrderAndTheEdges) {
    std::vector<TNote*> ns;
    for (uint32_t i = 0; i < 3000; ++i)
        ns.push_back(Add((i * 7919) % 30000 * 10, (i * 7919) % 30000 * 10 + 5 + i % 50));
    std::mt19937 rng(5);
    auto pick = [&](std::size_t n) {
        return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng);
    };
    // The live entries in the order added: a note, or for a copy to create the copy itself.
    struct Ref {
        const TNote* Note;
        const TSimpleNote* Copy;
    };
    std::vector<Ref> live;
    auto contains = [&](const TNote* n) {
        return std::any_of(live.begin(), live.end(), [&](const Ref& r) { return r.Note == n; });
    };
    auto check = [&] {
        std::vector<Ref> byKey = live;
        std::stable_sort(byKey.begin(), byKey.end(), [](const Ref& a, const Ref& b) {
            return TNoteGroup::KeyOf(a.Note) < TNoteGroup::KeyOf(b.Note);
        });
        ASSERT_EQ(g.Size(), live.size());
        ASSERT_EQ(g.Order.Items().size(), live.size());
        std::size_t i = 0;
        for (const auto& [key, e] : g.Copies.Items()) {
            ASSERT_LT(i, byKey.size());
            ASSERT_EQ(key, TNoteGroup::KeyOf(e.Note));
            if (byKey[i].Note)
                ASSERT_EQ(e.Note, byKey[i].Note) << i;
            else
                ASSERT_EQ(&e.Copy, byKey[i].Copy) << i;
            ASSERT_EQ(*e.OrderPos, &e.Copy);
            ++i;
        }
        i = 0;
        for (const TSimpleNote* c : g.Order.Items()) {
            if (live[i].Copy)
                ASSERT_EQ(c, live[i].Copy);
            else
                ASSERT_EQ(TNoteGroup::KeyOf(live[i].Note), g.Find(live[i].Note)->first);
            ++i;
        }
        // The edges as a search over the copies finds them.
        if (!live.empty()) {
            EXPECT_EQ(g.LeftEdge.Value(), static_cast<int32_t>(g.FirstNote()->Time()));
            EXPECT_EQ(g.RightEdge.Value(), static_cast<int32_t>(g.LastEndingNote()->EndTime()));
        }
        std::size_t selected = 0;
        for (const TNote* n : ns)
            selected += n->HasFlags(TNoteFlags::Selected);
        ASSERT_EQ(selected, g.SelectedNotes());
    };
    for (int step = 0; step < 4000; ++step) {
        const std::size_t what = pick(20);
        if (what < 8) {
            TNote* n = ns[pick(ns.size())];
            if (!contains(n)) live.push_back({n, nullptr});
            g.AddNote(n);
        } else if (what < 14 && !live.empty()) {
            const std::size_t at = pick(live.size());
            if (live[at].Note) {
                g.RemoveNote(const_cast<TNote*>(live[at].Note));
            } else {
                for (auto it = g.Copies.begin(); it != g.Copies.end(); ++it)
                    if (&it->second.Copy == live[at].Copy) {
                        g.EraseEntry(it);
                        break;
                    }
            }
            live.erase(live.begin() + static_cast<std::ptrdiff_t>(at));
        } else if (what == 14) {
            const uint32_t t = static_cast<uint32_t>(pick(300000));
            live.push_back({nullptr, g.AddNewCopy(Value(t, t + 100))});
        } else if (what == 15) {
            // Many at once, in a random order with repeats: one merge.
            TNoteArray some;
            for (int k = 0; k < 200; ++k)
                some.push_back(ns[pick(ns.size())]);
            for (TNote* n : some)
                if (!contains(n)) live.push_back({n, nullptr});
            g.AddNotes(some);
        } else if (what == 16 && live.size() > 100) {
            // Most of the selection erased in a batch, as a delete does.
            g.BeginBatch();
            for (std::size_t k = live.size(); k-- > 10;) {
                if (!live[k].Note) continue;
                g.RemoveNote(const_cast<TNote*>(live[k].Note));
                live.erase(live.begin() + static_cast<std::ptrdiff_t>(k));
            }
            g.EndBatch();
        } else if (what == 17 && pick(8) == 0) {
            g.Reset();
            live.clear();
        }
        if (step % 97 == 0 || what >= 15) {
            check();
            if (HasFatalFailure()) return;
        }
    }
    check();
}

// Inside a batch, erasures of the copy an edge is bound to interleaved with insertions (an
// inversion meets them in any order): the edges come out as eager rebinding leaves them, the
// same copy winning a tie, while the edge waits for one walk at the batch's end.
TEST_F(GroupTest, BatchEdgesThroughInterleavedErasesAndAddsEqualEagerEdges) {
    std::mt19937 random(41);
    std::vector<TNote*> ns;
    for (int i = 0; i < 400; ++i) {
        const uint32_t start = 1000 * (random() % 60);
        ns.push_back(Add(start, start + 500 + 1000 * (random() % 40)));
    }
    TNoteGroup eager;
    for (std::size_t i = 0; i < ns.size(); i += 2) {
        eager.AddNote(ns[i]);
        g.AddNote(ns[i]);
    }
    // The two groups share the notes' Selected bits: each is set as the group about to act
    // expects it.
    std::vector<bool> held(ns.size());
    for (std::size_t i = 0; i < ns.size(); i += 2)
        held[i] = true;
    const auto indexOf = [&](const TSimpleNote* copy, TNoteGroup& gr) {
        for (auto& [key, e] : gr.Copies.Items())
            if (&e.Copy == copy) return std::find(ns.begin(), ns.end(), e.Note) - ns.begin();
        return std::ptrdiff_t{-1};
    };
    g.BeginBatch();
    for (int step = 0; step < 300; ++step) {
        // Erase the note the eager group's left (or right) edge is bound to, in both groups.
        const bool left = step % 3 != 0;
        const TSimpleNote* bound = left ? eager.LeftEdge.Note() : eager.RightEdge.Note();
        const std::ptrdiff_t at = indexOf(bound, eager);
        if (at >= 0) {
            eager.RemoveNote(ns[at]);
            ns[at]->SetFlags(TNoteFlags::Selected);
            g.RemoveNote(ns[at]);
            held[at] = false;
        }
        // Then add a note neither holds, whose time may beat the edges.
        const std::size_t add = random() % ns.size();
        if (!held[add]) {
            eager.AddNote(ns[add]);
            ns[add]->ClearFlags(TNoteFlags::Selected);
            g.AddNote(ns[add]);
            held[add] = true;
        }
    }
    g.EndBatch();
    ASSERT_EQ(g.Size(), eager.Size());
    EXPECT_EQ(g.LeftEdge.Value(), eager.LeftEdge.Value());
    EXPECT_EQ(g.RightEdge.Value(), eager.RightEdge.Value());
    EXPECT_EQ(indexOf(g.LeftEdge.Note(), g), indexOf(eager.LeftEdge.Note(), eager));
    EXPECT_EQ(indexOf(g.RightEdge.Note(), g), indexOf(eager.RightEdge.Note(), eager));
}

// The values every copy shares with the first, as the status bar shows them, kept as copies join
// and forgotten when one leaves or may have changed: over a random history they equal a walk over
// the selection order.
TEST_F(GroupTest, SharedValuesEqualAWalkOverTheCopies) {
    std::mt19937 random(9);
    std::vector<TNote*> ns;
    // Few distinct values, so that sharing comes and goes.
    for (int i = 0; i < 200; ++i) {
        const uint32_t start = 1000 * (random() % 3);
        TNote* n = notes.AddNote(
            start, start + 100 * (1 + random() % 2), static_cast<uint8_t>(40 + random() % 2),
            -600 * static_cast<int32_t>(1 + random() % 2), static_cast<uint8_t>(random() % 2),
            static_cast<uint8_t>(1 + random() % 2), static_cast<uint8_t>(1 + random() % 2));
        ns.push_back(n);
    }
    const auto walked = [&] {
        unsigned shared = TNoteGroup::SharesAll;
        const auto& order = g.Order.Items();
        for (const TSimpleNote* c : order)
            shared &= TNoteGroup::SharedWith(*order.front(), *c);
        return shared;
    };
    for (int step = 0; step < 3000; ++step) {
        switch (random() % 9) {
        case 0:
        case 1:
            g.AddNote(ns[random() % ns.size()]);
            break;
        case 2:
            g.RemoveNote(ns[random() % ns.size()]);
            break;
        case 3: {
            TNoteArray some;
            for (int k = 0; k < 20; ++k)
                some.push_back(ns[random() % ns.size()]);
            g.AddNotes(some);
            break;
        }
        case 4:
            if (random() % 6 == 0) {
                g.Reset();
                // The same-valued notes of one start, filled at once.
                TNoteArray same;
                for (TNote* n : ns)
                    if (n->Time() == 0 && n->Key == 40) same.push_back(n);
                g.AddNotes(same);
            }
            break;
        case 5:
            if (!g.Empty() && random() % 4 == 0) {
                // A copy changed through the order list (as a drag changes it).
                TSimpleNote* c =
                    *std::next(g.Order.begin(), static_cast<long>(random() % g.Order.size()));
                c->Key = static_cast<uint8_t>(c->Key ^ 1);
            }
            break;
        case 6:
            if (random() % 10 == 0) g.AddNewCopy(Value(1000, 1100));
            break;
        case 7:
            if (random() % 20 == 0) g.Reset();
            break;
        default:
            g.AddNotes(notes.Notes());
            break;
        }
        if (!g.Empty()) {
            ASSERT_EQ(g.SharedValues(), walked()) << "step " << step;
        }
    }
}

// Filling an empty group in one pass keeps what adding one by one keeps beyond the containers:
// the counts of selected notes in all and per track, the order it vouches for and the shared
// values; a repeat or a second note of one identity hands the rest to the ordinary adds.
TEST_F(GroupTest, FillingKeepsTheCountsTheOrderAndTheSharedValuesOfAddingEachNote) {
    std::mt19937 random(12);
    std::vector<TNote*> ns;
    for (int i = 0; i < 500; ++i) {
        const uint32_t start = random() % 40000;
        ns.push_back(
            notes.AddNote(start, start + 50, 40, -600, 0, static_cast<uint8_t>(1 + i % 5), 1));
        if (i % 11 == 0) ns.back()->ClearFlags(TNoteFlags::Visible);
    }
    struct Case {
        const char* Name;
        std::function<TNoteArray()> Notes;
    };
    const Case cases[] = {
        {"the note index", [&] { return TNoteArray(notes.Notes().begin(), notes.Notes().end()); }},
        {"identity order", [&] { return TNoteArray(ns.begin(), ns.end()); }},
        {"falling identities", [&] { return TNoteArray(ns.rbegin(), ns.rend()); }},
        {"a repeat half way",
         [&] {
             TNoteArray a(notes.Notes().begin(), notes.Notes().end());
             a.insert(a.begin() + 250, a[10]);
             return a;
         }},
        {"one note, shared values", [&] { return TNoteArray{ns[1]}; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const TNoteArray added = c.Notes();
        TNoteGroup each;
        for (TNote* n : added)
            each.AddNote(n);
        const GroupState expected(each, ns);
        const std::size_t selected = each.SelectedNotes();
        std::vector<int32_t> byTrack;
        for (int t = 0; t < 8; ++t)
            byTrack.push_back(each.SelectedInTrack(static_cast<uint8_t>(t)));
        const auto order = each.CopiesAsNotes();
        const unsigned shared = each.SharedValues();
        each.Reset();
        g.AddNotes(added);
        GroupState(g, ns).ExpectEqual(expected);
        EXPECT_EQ(g.SelectedNotes(), selected);
        for (int t = 0; t < 8; ++t)
            EXPECT_EQ(g.SelectedInTrack(static_cast<uint8_t>(t)), byTrack[t]) << t;
        EXPECT_EQ(g.CopiesAsNotes(), order);
        EXPECT_EQ(g.SharedValues(), shared);
        g.Reset();
    }
}

// The whole-track operations set the selection aside by swapping its containers out and back:
// every copy, the order list and the edges bound to copies must survive the round trip.
TEST(NoteGroupStorage, ASelectionSetAsideAndPutBackKeepsEveryCopy) {
    TNotes notes;
    TNoteGroup group;
    std::vector<TNote*> made;
    for (uint32_t i = 0; i < 300; ++i)
        made.push_back(notes.AddNote(i * 100, i * 100 + 50, 40, -600, 0, 1, 1));
    for (std::size_t i = 0; i < 100; ++i)
        group.AddNote(made[i]);
    {
        TNoteGroup::CopyMap copies;
        TNoteGroup::OrderList order;
        copies.swap(group.Copies);
        order.swap(group.Order);
        group.Reset();
        for (std::size_t i = 100; i < 300; ++i)
            group.AddNote(made[i]);
        group.Reset();
        group.Copies.swap(copies);
        group.Order.swap(order);
    }
    group.Reload();
    ASSERT_EQ(group.Size(), 100u);
    EXPECT_EQ(group.Order.size(), 100u);
    EXPECT_EQ(group.FirstNote()->Time(), 0u);
    EXPECT_EQ(group.LastEndingNote()->EndTime(), 99u * 100 + 50);
    for (std::size_t i = 0; i < 100; ++i)
        EXPECT_TRUE(group.Contains(made[i]));
}

} // namespace
