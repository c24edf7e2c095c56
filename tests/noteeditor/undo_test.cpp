#include "noteeditor/undo.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A recorder that logs the calls it gets and answers focus queries as told.
struct FakeProcessor : TUndoProcessor {
    FakeProcessor(TUndoProcessor* listener, std::string name, std::vector<std::string>* log)
        : TUndoProcessor(listener), Name(std::move(name)), Log(log) {}
    bool CanUndo() const override { return true; }
    bool CanRedo() const override { return true; }
    void Undo() override { Log->push_back("undo " + Name); }
    void Redo() override { Log->push_back("redo " + Name); }
    bool IsUndoInFocus() override { return InFocus; }
    bool IsRedoInFocus() override { return InFocus; }
    void FocusUndo() override { Log->push_back("focus-undo " + Name); }
    void FocusRedo() override { Log->push_back("focus-redo " + Name); }
    void Edit() { Notify(this); }
    std::string Name;
    std::vector<std::string>* Log;
    bool InFocus = true;
};

// A stack of plain integers (0 = separator) that logs its undo/redo walks.
struct IntEntry {
    int Value = 0;
    static IntEntry Separator() { return {}; }
    bool IsSeparator() const { return Value == 0; }
};
struct IntStack : TUndoStack<IntEntry> {
    using TUndoStack::TUndoStack;
    void Undo() override {
        UndoWalk([this](IntEntry& e) { Walked.push_back(-e.Value); });
    }
    void Redo() override {
        RedoWalk([this](IntEntry& e) { Walked.push_back(e.Value); });
    }
    void Group(std::initializer_list<int> values) {
        BeginGroup();
        for (int v : values)
            PushEntry({v});
        EndGroup();
    }
    std::vector<int> Values() const {
        std::vector<int> out;
        for (auto& e : GetEntries())
            out.push_back(e.Value);
        return out;
    }
    std::vector<int> Walked;
};

std::vector<TUndoBase*> ManagerEntries(const TUndoManager& m) {
    std::vector<TUndoBase*> out;
    for (auto& e : m.GetEntries())
        out.push_back(e.Processor);
    return out;
}

TEST(UndoManager, NewManagerOffersNothing) {
    TUndoManager m;
    EXPECT_FALSE(m.CanUndo());
    EXPECT_FALSE(m.CanRedo());
    EXPECT_FALSE(m.IsUndoInFocus());
    EXPECT_FALSE(m.IsRedoInFocus());
    m.Undo();
    m.Redo();
    EXPECT_EQ(m.GetEntries().size(), 1u);
}

TEST(UndoManager, HistoryOfNoteAndBarStepsWalksBackAndForth) {
    TUndoManager m;
    std::vector<std::string> log;
    FakeProcessor notes(&m, "notes", &log), bars(&m, "bars", &log);
    notes.Edit();
    EXPECT_TRUE(m.CanUndo());
    EXPECT_FALSE(m.CanRedo());
    bars.Edit();

    // One step per Undo, newest first, each handed to the processor that recorded it.
    m.Undo();
    EXPECT_EQ(log, (std::vector<std::string>{"undo bars"}));
    EXPECT_TRUE(m.CanUndo());
    EXPECT_TRUE(m.CanRedo());
    m.Undo();
    EXPECT_FALSE(m.CanUndo());
    EXPECT_TRUE(m.CanRedo());
    m.Undo(); // nothing left: no call
    m.Redo();
    EXPECT_EQ(log, (std::vector<std::string>{"undo bars", "undo notes", "redo notes"}));
    EXPECT_TRUE(m.CanUndo());
    EXPECT_TRUE(m.CanRedo());

    // A new edit drops the redo tail: the bar step can no longer be redone, and the history is
    // the two note steps.
    notes.Edit();
    EXPECT_FALSE(m.CanRedo());
    log.clear();
    m.Redo();
    m.Undo();
    m.Undo();
    EXPECT_FALSE(m.CanUndo());
    m.Redo();
    m.Redo();
    EXPECT_FALSE(m.CanRedo());
    EXPECT_EQ(log,
              (std::vector<std::string>{"undo notes", "undo notes", "redo notes", "redo notes"}));
}

TEST(UndoManager, FocusQueriesConcernTheStepToUndoOrRedo) {
    TUndoManager m;
    std::vector<std::string> log;
    FakeProcessor a(&m, "a", &log), b(&m, "b", &log);
    a.Edit();
    b.Edit();
    b.InFocus = false;
    EXPECT_FALSE(m.IsUndoInFocus()); // step to undo is b's
    m.FocusUndo();
    m.Undo();
    EXPECT_TRUE(m.IsUndoInFocus());  // now a's
    EXPECT_FALSE(m.IsRedoInFocus()); // b's again
    m.FocusRedo();
    EXPECT_EQ(log, (std::vector<std::string>{"focus-undo b", "undo b", "focus-redo b"}));
}

TEST(UndoStack, SeparatorsNeverDoubleAndWalksStopOnSeparators) {
    IntStack s;
    s.PushEntry(IntEntry::Separator());
    s.PushEntry(IntEntry::Separator());
    EXPECT_EQ(s.Values(), (std::vector<int>{0}));
    s.Group({1, 2});
    s.Group({3});
    EXPECT_EQ(s.Values(), (std::vector<int>{0, 1, 2, 0, 3, 0}));
    s.Undo();
    s.Undo();
    s.Undo(); // nothing left
    s.Redo();
    EXPECT_EQ(s.Walked, (std::vector<int>{-3, -2, -1, 1, 2}));
    EXPECT_EQ(s.GetCurrent(), 3u);
    s.Clear();
    EXPECT_EQ(s.Values(), (std::vector<int>{0}));
    EXPECT_FALSE(s.CanUndo());
}

TEST(UndoStack, GroupReportsToItsListenerOnlyWhenItRecorded) {
    TUndoManager m;
    IntStack bars(&m);
    bars.Group({});
    EXPECT_FALSE(m.CanUndo());
    bars.Group({7});
    EXPECT_EQ(ManagerEntries(m), (std::vector<TUndoBase*>{nullptr, &bars, nullptr}));
}

// An empty group after an undo keeps the redo tail of the stack and of the manager in step:
// redo still redoes the bar edit, and a later undo undoes it again.
TEST(UndoStack, EmptyGroupAfterUndoKeepsManagerAndStackInStep) {
    TUndoManager m;
    IntStack bars(&m);
    bars.Group({5});
    m.Undo();
    bars.Group({}); // e.g. a tapping run without a tap
    ASSERT_TRUE(m.CanRedo());
    ASSERT_TRUE(bars.CanRedo());
    m.Redo();
    m.Undo();
    EXPECT_EQ(bars.Walked, (std::vector<int>{-5, 5, -5}));

    // A group that records drops the tail at its first entry.
    bars.Group({6});
    EXPECT_FALSE(bars.CanRedo());
    EXPECT_FALSE(m.CanRedo());
    EXPECT_EQ(bars.Values(), (std::vector<int>{0, 6, 0}));
}

TEST(UndoStack, BarSeparatorIsKindZeroWithFourBeats) {
    TBarRecord sep = TUndoStack<TBarRecord>::SeparatorEntry;
    EXPECT_EQ(sep.Kind, 0);
    EXPECT_EQ(sep.OldBar, (TBarRecord::Bar{0, 0, 4}));
    EXPECT_EQ(sep.NewBar, (TBarRecord::Bar{0, 0, 4}));
    EXPECT_TRUE(sep.IsSeparator());
}

} // namespace
