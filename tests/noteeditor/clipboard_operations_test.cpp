// Transpose and note-properties dialogs, and copy, cut and paste through a clipboard shared by
// two editors. Start view: the time at x is 55·x + 220·ScrollX; the piece is 661500 samples.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

#include "noteeditor/align_quantize.h"
#include "noteeditor/clipboard_operations.h"
#include "noteeditor/support/editor_harness.h"
#include "noteeditor/support/scripted_dialogs.h"

namespace {

// V uses this flag word by default, and the paste tests expect it on notes created from the
// clipboard.
constexpr uint32_t Audible = TNoteFlags::DefaultFlags;
constexpr uint32_t Sel = TNoteFlags::Selected;

// The parameters follow how often a test sets them, while the braces follow NoteValues, where
// flags come last. A test that changes the program, track or channel must therefore pass level and
// flags first, as in V(1000, 1500, 40, -624, Audible | Sel, 0, 1, 7) for channel 7.
NoteValues V(uint32_t s, uint32_t e, int key, int32_t level = -624, uint32_t flags = Audible,
             int program = 0, int track = 1, int channel = 1) {
    return {s, e, key, level, program, track, channel, flags};
}

// E is bound from H and operations are handed the address of D, so H has to stay declared before
// E, and D has to live as long as an operation that asks it.
struct Dialog : ::testing::Test {
    EditorHarness H;
    TNoteEditor& E = *H.Editor;
    ScriptedDialogs D;

    // Notes join the selection in list order, and that order matters: the properties dialog takes
    // its template from the first selected copy.
    void SelectAll(std::initializer_list<TNote*> notes) {
        for (TNote* n : notes)
            E.SelectionGroup().AddNote(n);
    }
    // Each call builds a fresh operation and hands its ownership to the editor. The answer is read
    // from D, so D.Transpose must be set before this runs.
    void Transpose() {
        E.TransposeSelection(std::make_unique<TNEDlgTranspose_Operation>(&E.ViewState(), &D));
    }
};

// One key stays on the keyboard and one goes beyond the top, so a single edit both changes a note
// and removes another. One undo step has to reverse both.
TEST_F(Dialog, TransposeShiftsKeysAndDropsNotesPushedOffTheKeyboard) {
    TNote* low = H.Add(1000, 2000, 40);
    TNote* high = H.Add(3000, 4000, 80);
    SelectAll({low, high});
    const auto before = H.Snapshot();
    D.Transpose = 12;
    Transpose();
    // 80 + 12 = 92 lies beyond key 83: that note is gone; 40 becomes 52.
    EXPECT_EQ(H.Snapshot(), (std::vector<NoteValues>{V(1000, 2000, 52, -624, Audible | Sel)}));
    ASSERT_TRUE(E.UndoManager().CanUndo());
    E.UndoStep();
    EXPECT_FALSE(E.UndoManager().CanUndo()); // one step
    // The selected flag is cleared on both sides, so the comparison covers times, keys and the
    // other values and does not depend on whether undo selects the notes again.
    auto restored = H.Snapshot();
    for (auto& n : restored)
        n.Flags &= ~Sel;
    auto expected = before;
    for (auto& n : expected)
        n.Flags &= ~Sel;
    EXPECT_EQ(restored, expected);
}

// An answer of 0 and an empty optional, which stands for Cancel, must both end without a change.
// The key, the undo list and the saved mark are checked after each.
TEST_F(Dialog, TransposeByZeroOrCancelRecordsNothing) {
    TNote* n = H.Add(1000, 2000, 40);
    SelectAll({n});
    // Set by hand after the note is added, so that a later change of the mark can come from
    // nothing but the transpose.
    H.Doc->Saved = 1;
    for (std::optional<int> answer : {std::optional<int>(0), std::optional<int>()}) {
        D.Transpose = answer;
        Transpose();
        EXPECT_EQ(n->Key, 40);
        EXPECT_FALSE(E.UndoManager().CanUndo());
        EXPECT_EQ(H.Doc->Saved, 1) << "no change, so the document stays saved";
    }
    // The dialog was asked both times, so the zero is recognised from the answer and not by
    // skipping the question.
    EXPECT_EQ(D.TransposeAsked, 2);
}

// The notes share every value except start and length (500, 700 and 900 samples), so the dialog
// has to tell shared fields from differing ones.
TEST_F(Dialog, NotePropertiesShowsSharedValuesAndWritesOnlyFilledFields) {
    TNote* a = H.Add(1000, 1500, 40, -624);
    TNote* b = H.Add(5000, 5700, 40, -624);
    TNote* c = H.Add(9000, 9900, 40, -624);
    SelectAll({a, b, c});
    // The callback edits the template note, and PropertiesFilled says which of its fields count.
    // Both are needed: a value whose flag is clear is not carried over to the notes.
    D.Properties = [](TSimpleNote& t) { t.Channel = 7; };
    D.PropertiesFilled.Channel = true;
    E.EditNoteProperties(a, std::make_unique<TNEDlgMody_Operation>(&E.ViewState(), &D));

    // Shared: velocity, key, channel, track, patch; not the times or durations.
    NENotePropertyFlags shown;
    // Time and Duration keep their initial false, so this comparison also fails if the dialog
    // shows either of them as shared.
    shown.Velocity = shown.Key = shown.Channel = shown.Track = shown.Patch = true;
    EXPECT_EQ(D.ShownFlags, shown);
    ASSERT_TRUE(D.ShownNote);
    EXPECT_EQ(D.ShownNote->Time(), 1000u); // the template is the first selected copy
    // Channel 7 reaches all three notes while each keeps its own start and end, although the
    // template carried the times of the first one.
    EXPECT_EQ(H.Snapshot(),
              (std::vector<NoteValues>{V(1000, 1500, 40, -624, Audible | Sel, 0, 1, 7),
                                       V(5000, 5700, 40, -624, Audible | Sel, 0, 1, 7),
                                       V(9000, 9900, 40, -624, Audible | Sel, 0, 1, 7)}));
    EXPECT_TRUE(E.UndoManager().CanUndo());
}

// The template's end counts only when Duration is filled. With Time alone, each note moves to the
// new start and keeps its own length.
TEST_F(Dialog, NotePropertiesTimeKeepsEachLengthAndDurationThenAppliesToAll) {
    TNote* a = H.Add(1000, 1500, 40);
    TNote* b = H.Add(5000, 5700, 41);
    SelectAll({a, b});
    // Both runs set the same start and end in the template, so the different results come from the
    // Duration flag alone.
    auto run = [&](bool withDuration) {
        D.Properties = [](TSimpleNote& t) {
            t.SetStart(20000);
            t.SetEnd(23000);
        };
        // The flags are cleared first because D is shared by both runs and would otherwise keep
        // what the earlier one set.
        D.PropertiesFilled = {};
        D.PropertiesFilled.Time = true;
        D.PropertiesFilled.Duration = withDuration;
        E.EditNoteProperties(a, std::make_unique<TNEDlgMody_Operation>(&E.ViewState(), &D));
    };
    // Lengths 500 and 700 survive: 20000 + 500 = 20500 and 20000 + 700 = 20700. The template's end
    // of 23000 has no effect.
    run(false);
    EXPECT_EQ(H.Snapshot(), (std::vector<NoteValues>{V(20000, 20500, 40, -624, Audible | Sel),
                                                     V(20000, 20700, 41, -624, Audible | Sel)}));
    // With Duration filled, both notes take the template's length of 23000 - 20000 = 3000 and so
    // end together.
    run(true);
    EXPECT_EQ(H.Snapshot(), (std::vector<NoteValues>{V(20000, 23000, 40, -624, Audible | Sel),
                                                     V(20000, 23000, 41, -624, Audible | Sel)}));
}

// No Properties callback is set, which is the cancelled dialog here. ShownNote proves that it was
// opened and that the lack of change is not due to a dialog that never ran.
TEST_F(Dialog, NotePropertiesCancelChangesNothing) {
    TNote* a = H.Add(1000, 1500, 40);
    SelectAll({a});
    E.EditNoteProperties(a, std::make_unique<TNEDlgMody_Operation>(&E.ViewState(), &D));
    EXPECT_TRUE(D.ShownNote.has_value());
    EXPECT_FALSE(E.UndoManager().CanUndo());
    EXPECT_EQ(a->Channel, 1);
}

TEST(NotePropertyFlags, MapBetweenTheTablesAndTheDialog) {
    // long: start, duration, level; byte: key, channel, track, program.
    const std::vector<bool> longFlags{true, false, true}, byteFlags{false, true, false, true};
    // Taken in table order the seven values alternate between true and false, so mixing up two
    // neighbouring fields breaks an expectation below.
    const NENotePropertyFlags f = PropertyFlagsOf(longFlags, byteFlags);
    EXPECT_TRUE(f.Time);
    EXPECT_FALSE(f.Duration);
    EXPECT_TRUE(f.Velocity);
    EXPECT_FALSE(f.Key);
    EXPECT_TRUE(f.Channel);
    EXPECT_FALSE(f.Track);
    EXPECT_TRUE(f.Patch);
    // Both vectors start empty, so the way back has to give them their sizes, three and four, as
    // well as their values.
    std::vector<bool> l, b;
    SplitPropertyFlags(f, l, b);
    EXPECT_EQ(l, longFlags);
    EXPECT_EQ(b, byteFlags);
}

// ---------------------------------------------------------------- the clipboard

struct TwoWindows : ::testing::Test {
    // The clipboard and both editors are declared before the operations, which hold pointers to
    // them. Members are destroyed in reverse order, so the operations go first.
    TNoteClipboard Clipboard;
    EditorHarness A, B;
    TNECopy_BufferOperation CopyA{&A.Editor->ViewState(), &Clipboard};
    TNECut_BufferOperation CutA{&A.Editor->ViewState(), &Clipboard};
    TNEPaste_BufferOperation PasteB{&B.Editor->ViewState(), &Clipboard};
    int NotifiedB = 0;

    void SetUp() override {
        // The listener counts stores whichever window made them. It captures this, which is fine
        // because the clipboard is a member of the same fixture.
        Clipboard.Subscribe([this] { ++NotifiedB; });
    }
    // Three notes selected as a rubber band would: fixed edges 500 samples outside them.
    void BandSelectInA() {
        TNote* n1 = A.Add(1000, 2000, 40);
        TNote* n2 = A.Add(3000, 5000, 45);
        TNote* n3 = A.Add(9000, 10000, 50);
        for (TNote* n : {n1, n2, n3})
            A.Group().AddNote(n);
        // Adding notes leaves the edges bound to notes, so the fixed times are set afterwards.
        // They give the block a margin of 500 samples on each side.
        A.Group().LeftEdge.SetTime(500);
        A.Group().RightEdge.SetTime(10500);
    }
};

// Copy and paste work on two separate documents, so the clipboard is the only link between them.
// The block is placed by its left edge, not by its first note.
TEST_F(TwoWindows, PasteInAnotherWindowKeepsTheBlockAndItsMargins) {
    BandSelectInA();
    EXPECT_FALSE(PasteB.CanExecute());
    ASSERT_TRUE(CopyA.Apply());
    EXPECT_EQ(NotifiedB, 1);
    EXPECT_TRUE(PasteB.CanExecute());
    EXPECT_FALSE(A.Editor->UndoManager().CanUndo()) << "Copy records nothing";

    B.Editor->ViewState().ScrollX = 1000; // the view's left edge is at 220000
    ASSERT_TRUE(PasteB.Apply());
    // The block's left edge, 500, lands on 220000, so everything shifts by 219500: 1000 becomes
    // 220500, and the right edge 10500 becomes 230000.
    EXPECT_EQ(B.Snapshot(), (std::vector<NoteValues>{V(220500, 221500, 40, -624, Audible | Sel),
                                                     V(222500, 224500, 45, -624, Audible | Sel),
                                                     V(228500, 229500, 50, -624, Audible | Sel)}));
    TNoteGroup& g = B.Group();
    EXPECT_EQ(g.Size(), 3u);
    EXPECT_FALSE(g.LeftEdge.IsBound());
    EXPECT_EQ(g.LeftEdge.Value(), 220000);
    EXPECT_FALSE(g.RightEdge.IsBound());
    EXPECT_EQ(g.RightEdge.Value(), 230000);
    EXPECT_EQ(A.Notes().NoteCount(), 3); // the source is untouched

    // All three notes came in as one undo step.
    B.Editor->UndoStep();
    EXPECT_TRUE(B.Snapshot().empty());
    EXPECT_FALSE(B.Editor->UndoManager().CanUndo());
}

// The shift is 657800 - 500 = 657300. The second note would run 660300..662300 and is cut at
// 661500, while the third starts beyond the end and is dropped.
TEST_F(TwoWindows, PastedBlockIsClippedAtThePieceEnd) {
    BandSelectInA();
    ASSERT_TRUE(CopyA.Apply());
    B.Editor->ViewState().ScrollX = 2990; // 657800: the third note would start at 666300
    ASSERT_TRUE(PasteB.Apply());
    EXPECT_EQ(B.Snapshot(), (std::vector<NoteValues>{V(658300, 659300, 40, -624, Audible | Sel),
                                                     V(660300, 661500, 45, -624, Audible | Sel)}));
}

TEST_F(TwoWindows, PopupPasteLandsAtThePressOnlyWithTheMouseInTheNoteArea) {
    BandSelectInA();
    ASSERT_TRUE(CopyA.Apply());
    TNECurrentState& s = B.Editor->ViewState();
    s.PopupPaste = true;
    s.PressX = 200; // 11000
    // The pointer has moved on from the press at 200, so an edge at 11000 shows that the press
    // decides the place and the pointer only whether it is used.
    s.MouseX = 210;
    s.MouseY = 100;
    ASSERT_TRUE(PasteB.Apply());
    EXPECT_EQ(B.Group().LeftEdge.Value(), 11000);
    EXPECT_EQ(B.Selection().front().Start, 11500u);

    // The left edge goes to 0 and the first note to 500, its margin inside the block.
    s.MouseX = -5; // the pointer over a menu item outside the area: the view's left edge
    ASSERT_TRUE(PasteB.Apply());
    EXPECT_EQ(B.Group().LeftEdge.Value(), 0);
    EXPECT_EQ(B.Selection().front().Start, 500u);
}

// With bound edges the block has no margin: it begins at the first note, 1000, so the shift is
// -1000 and the right edge follows the end at 5000 to 4000.
TEST_F(TwoWindows, BoundEdgesFollowThePastedNotesAndMuteIsNotPasted) {
    TNote* n1 = A.Add(1000, 2000, 40);
    TNote* n2 = A.Add(3000, 5000, 45);
    n2->ClearFlags(TNoteFlags::Sound);
    // The later note is selected first, so the left edge has to follow the earliest note rather
    // than the first one added.
    A.Group().AddNote(n2);
    A.Group().AddNote(n1); // selected by clicks: both edges follow notes
    ASSERT_TRUE(CopyA.Apply());
    ASSERT_TRUE(PasteB.Apply());
    TNoteGroup& g = B.Group();
    ASSERT_TRUE(g.LeftEdge.IsBound());
    ASSERT_TRUE(g.RightEdge.IsBound());
    EXPECT_EQ(g.LeftEdge.Value(), 0);
    EXPECT_EQ(g.RightEdge.Value(), 4000);
    // Created notes take the default flag word.
    EXPECT_EQ(B.Snapshot(), (std::vector<NoteValues>{V(0, 1000, 40, -624, Audible | Sel),
                                                     V(2000, 4000, 45, -624, Audible | Sel)}));
}

// A copy with nothing selected must fail before it stores: the three notes stay on the clipboard
// and no listener is told.
TEST_F(TwoWindows, CopyOfAnEmptySelectionKeepsTheClipboard) {
    BandSelectInA();
    ASSERT_TRUE(CopyA.Apply());
    A.Group().Reset();
    EXPECT_FALSE(CopyA.CanExecute());
    EXPECT_FALSE(CopyA.Apply());
    EXPECT_EQ(Clipboard.NoteClipboard.size(), 3u);
    EXPECT_EQ(NotifiedB, 1);
    // The other way round, pasting from an empty clipboard fails and leaves no undo step behind.
    TNoteClipboard empty;
    TNEPaste_BufferOperation paste(&B.Editor->ViewState(), &empty);
    EXPECT_FALSE(paste.Apply());
    EXPECT_FALSE(B.Editor->UndoManager().CanUndo());
}

// The clipboard has to hold values of its own. After cut, undo and redo it must still give the
// same block, whatever became of the notes in the source window.
TEST_F(TwoWindows, CutIsOneStepAndTheClipboardOutlivesItsUndo) {
    TNote* n1 = A.Add(1000, 2000, 40);
    TNote* n2 = A.Add(3000, 5000, 45);
    TNote* keep = A.Add(7000, 8000, 47);
    A.Group().AddNote(n1);
    A.Group().AddNote(n2);
    ASSERT_TRUE(CutA.CanExecute());
    ASSERT_TRUE(CutA.Apply());
    EXPECT_EQ(A.Notes().NoteCount(), 1);
    // The pointer is compared, so the remaining note must be the same object and not an equal
    // copy.
    EXPECT_EQ(A.Notes().Notes()[0], keep);
    EXPECT_TRUE(A.Group().Empty());

    A.Editor->UndoStep();
    EXPECT_FALSE(A.Editor->UndoManager().CanUndo()); // one step
    EXPECT_EQ(A.Notes().NoteCount(), 3);
    // Undo brings back the selection along with the two notes.
    EXPECT_EQ(A.Selection(), (std::vector<NoteValues>{V(1000, 2000, 40, -624, Audible | Sel),
                                                      V(3000, 5000, 45, -624, Audible | Sel)}));
    A.Editor->RedoStep();
    EXPECT_EQ(A.Notes().NoteCount(), 1);

    // The selection was made note by note, so its left edge is the first note at 1000, which lands
    // on 0.
    ASSERT_TRUE(PasteB.Apply());
    EXPECT_EQ(B.Snapshot(), (std::vector<NoteValues>{V(0, 1000, 40, -624, Audible | Sel),
                                                     V(2000, 4000, 45, -624, Audible | Sel)}));
}

// Both listeners hear the first store, and after the first one leaves only the second hears the
// next. Storing an empty list also notifies, and it empties the clipboard.
TEST(NoteClipboard, ListenersCanLeave) {
    TNoteClipboard c;
    int a = 0, b = 0;
    const int idA = c.Subscribe([&] { ++a; });
    c.Subscribe([&] { ++b; });
    c.Store({TSimpleNote()}, {}, {});
    c.Unsubscribe(idA);
    c.Store({}, {}, {});
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 2);
    EXPECT_TRUE(c.IsNoteClipboardEmpty());
}

} // namespace

// ---------------------------------------------------------------- the key range

// Key 84 is the row above the keyboard: a note there plays and is exported but is never drawn
// or reached by the mouse. Every edit that sets keys treats it like any key off the keyboard.
TEST(KeyRange, NoEditLeavesANoteOnKey84) {
    // Returns the keys in snapshot order, so each block below can state in one value which notes
    // are left.
    auto keys = [](const EditorHarness& h) {
        std::vector<int> out;
        for (const NoteValues& n : h.Snapshot())
            out.push_back(n.Key);
        return out;
    };
    { // Transpose +24 of keys 40 and 60
        EditorHarness h;
        ScriptedDialogs d;
        for (int key : {40, 60})
            h.Group().AddNote(h.Add(1000, 2000, key));
        // 40 + 24 = 64 stays, while 60 + 24 = 84 is one above the top key 83 and is removed.
        d.Transpose = 24;
        h.Editor->TransposeSelection(
            std::make_unique<TNEDlgTranspose_Operation>(&h.Editor->ViewState(), &d));
        EXPECT_EQ(keys(h), std::vector<int>{64}) << "transpose";
    }
    { // Note Properties setting key 84
        EditorHarness h;
        ScriptedDialogs d;
        TNote* n = h.Add(1000, 2000, 40);
        h.Group().AddNote(n);
        // The only selected note is sent to key 84, so the edit ends with no notes at all.
        d.Properties = [](TSimpleNote& t) { t.SetKey(84); };
        d.PropertiesFilled.Key = true;
        h.Editor->EditNoteProperties(
            n, std::make_unique<TNEDlgMody_Operation>(&h.Editor->ViewState(), &d));
        EXPECT_EQ(keys(h), std::vector<int>{}) << "note properties";
    }
    { // Paste of a block copied with a note on key 84 (read from a file, say)
        TNoteClipboard clipboard;
        EditorHarness from, to;
        for (int key : {40, 84})
            from.Group().AddNote(from.Add(1000, 2000, key));
        // Key 84 can be selected and copied. This check makes sure that the note is lost in the
        // paste and not before it.
        ASSERT_EQ(from.Group().Size(), 2u);
        TNECopy_BufferOperation copy{&from.Editor->ViewState(), &clipboard};
        TNEPaste_BufferOperation paste{&to.Editor->ViewState(), &clipboard};
        ASSERT_TRUE(copy.Apply());
        ASSERT_TRUE(paste.Apply());
        EXPECT_EQ(keys(to), std::vector<int>{40}) << "paste";
    }
    { // A drag of keys 60 and 80 four rows up
        EditorHarness h;
        for (int key : {60, 80})
            h.Group().AddNote(h.Add(1100, 5500, key));
        // x 50 is sample 2750, inside 1100..5500, so the press hits the note on key 60. The other
        // selected note goes along, from 80 to 84, and is dropped.
        h.Press(50, EditorHarness::Row(60));
        h.Move(50, EditorHarness::Row(64));
        h.Release(50, EditorHarness::Row(64));
        EXPECT_EQ(keys(h), std::vector<int>{64}) << "move";
    }
}

// ---------------------------------------------------------------- notes outside the keyboard

namespace {

// A file's notes keep their MIDI keys: here MIDI 21 and 23 (the piano's lowest A and B), 60,
// and 108 and 110 (its top C and the D above), key indexes 253, 255, 36, 84 and 86, all
// selected. The note on MIDI 60 lies at x 100..500 on its row.
struct OffKeyboardPiece {
    // Key index and MIDI key differ by 24, so MIDI 21 gives -3. The mask turns that into 253, the
    // value a note's key byte holds.
    static constexpr int Keys[] = {KeyOfMidiKey(21) & 0xFF, KeyOfMidiKey(23) & 0xFF,
                                   KeyOfMidiKey(60), KeyOfMidiKey(108), KeyOfMidiKey(110)};
    static int Row60() { return EditorHarness::Row(KeyOfMidiKey(60)); }

    OffKeyboardPiece() {
        // Starts are 1000 samples apart, which puts the note on MIDI 60 at 7500..29500. A press at
        // x 300 is sample 16500 and falls on it.
        for (int i = 0; i < 5; ++i)
            H.Add(5500 + 1000 * i, 27500 + 1000 * i, Keys[i]);
        E.SelectAll();
    }
    // The cast to a byte undoes the wrap: index 253 plus 24 is 277, which is 21 modulo 256.
    // Sorting makes the result independent of the order of the notes.
    std::vector<int> MidiKeys() const {
        std::vector<int> out;
        for (const TNote* n : H.Notes().Notes())
            out.push_back(static_cast<uint8_t>(MidiKeyOf(n->Key)));
        std::sort(out.begin(), out.end());
        return out;
    }
    // The dialog is opened on a note that is already selected, so the edit covers the whole
    // selection instead of selecting that note alone.
    void Properties(std::function<void(TSimpleNote&)> edit, NENotePropertyFlags filled) {
        D.Properties = std::move(edit);
        D.PropertiesFilled = filled;
        E.EditNoteProperties(E.SelectionGroup().LastNote(),
                             std::make_unique<TNEDlgMody_Operation>(&E.ViewState(), &D));
    }
    const std::vector<std::pair<std::string, std::string>>& Messages() const {
        return H.Window.Messages;
    }

    EditorHarness H;
    TNoteEditor& E = *H.Editor;
    ScriptedDialogs D;
};

// The member pointer lets a table entry name the one field to fill. The other flags keep their
// initial false.
NENotePropertyFlags Filled(bool NENotePropertyFlags::*field) {
    NENotePropertyFlags f;
    f.*field = true;
    return f;
}

// A key outside the keyboard is a reason to remove a note only when the edit changes keys. Each
// case changes something else, and all five notes must survive without a message.
TEST(OffKeyboard, EditsThatLeaveTheKeysAloneKeepEveryNote) {
    struct Case {
        const char* what;
        std::function<void(OffKeyboardPiece&)> edit;
        uint32_t firstStart; // where the earliest note starts afterwards
    };
    const Case cases[] = {
        {"note properties, velocity only",
         [](OffKeyboardPiece& p) {
             p.Properties([](TSimpleNote& n) { n.Level = LevelFromVelocity(100); },
                          Filled(&NENotePropertyFlags::Velocity));
         },
         5500},
        {"note properties, a time that runs past the piece end",
         [](OffKeyboardPiece& p) {
             // Each note is 22000 samples long and would end at 672000, beyond the piece end at
             // 661500. They all start inside it, so none is removed.
             p.Properties([](TSimpleNote& n) { n.SetStart(650000); },
                          Filled(&NENotePropertyFlags::Time));
         },
         650000},
        {"velocity change",
         [](OffKeyboardPiece& p) {
             TNERelativeOperation velocity{&p.E.ViewState(), &p.D};
             velocity.ApplyVelocity(-20);
         },
         5500},
        {"a drag along the row of the note on MIDI 60, 11000 samples earlier (cut at 0)",
         [](OffKeyboardPiece& p) {
             // The row never changes, so the key shift is 0. The earliest note would run from
             // -5500 to 16500, and all five still end after 0, so they are cut and not removed.
             p.H.Press(300, OffKeyboardPiece::Row60());
             p.H.Move(200, OffKeyboardPiece::Row60());
             p.H.Move(100, OffKeyboardPiece::Row60());
             p.H.Release(100, OffKeyboardPiece::Row60());
         },
         0},
    };
    for (const Case& c : cases) {
        // A fresh piece for each case keeps one edit's undo steps and messages out of the next.
        OffKeyboardPiece p;
        ASSERT_EQ(p.E.SelectionGroup().Size(), 5u);
        c.edit(p);
        EXPECT_EQ(p.MidiKeys(), (std::vector<int>{21, 23, 60, 108, 110})) << c.what;
        EXPECT_TRUE(p.E.UndoManager().CanUndo()) << c.what;
        EXPECT_EQ(p.H.Notes().Notes().Front()->Time(), c.firstStart) << c.what;
        EXPECT_TRUE(p.Messages().empty()) << c.what;
    }
}

// The key byte wraps on the way up: index 253 + 3 becomes 0, which is MIDI 24, and 255 + 3 becomes
// 2, which is MIDI 26.
TEST(OffKeyboard, ATransposeThatPushesNotesOffTellsOnceAndUndoBringsThemBack) {
    OffKeyboardPiece p;
    const auto before = p.H.Snapshot();
    p.D.Transpose = 3; // 108 and 110 go beyond the top key; 21 and 23 come onto the keyboard
    p.E.TransposeSelection(std::make_unique<TNEDlgTranspose_Operation>(&p.E.ViewState(), &p.D));
    EXPECT_EQ(p.MidiKeys(), (std::vector<int>{24, 26, 63}));
    ASSERT_EQ(p.Messages().size(), 1u);
    EXPECT_EQ(p.Messages()[0].first, "Notes Removed");
    EXPECT_EQ(p.Messages()[0].second,
              "2 notes were moved outside the keyboard and removed. Undo brings them back.");
    // The snapshot was taken with all notes selected and is compared with its flags, so undo has
    // to restore the selection too. It shows no further message.
    p.E.UndoStep();
    EXPECT_EQ(p.H.Snapshot(), before);
    EXPECT_FALSE(p.E.UndoManager().CanUndo());
    EXPECT_EQ(p.Messages().size(), 1u);
}

TEST(OffKeyboard, ADragTellsAtTheReleaseOnly) {
    // Two rows up with the note on MIDI 60: 108 and 110 leave the keyboard at the top, 21 moves
    // but stays below it, 23 comes onto it.
    OffKeyboardPiece p;
    const int row = OffKeyboardPiece::Row60();
    // Sixteen pixels are two rows, covered in four moves. Notes may leave the keyboard during the
    // drag, but they are removed and counted at the release.
    p.H.Press(300, row);
    for (int step = 1; step <= 4; ++step)
        p.H.Move(300, row - 4 * step);
    EXPECT_TRUE(p.Messages().empty()) << "the movements tell nothing";
    p.H.Release(300, row - 16);
    // MIDI 21 becomes 23, still below the keyboard. It is removed because this edit changed its
    // key, which makes three with the two at the top.
    EXPECT_EQ(p.MidiKeys(), (std::vector<int>{25, 62}));
    ASSERT_EQ(p.Messages().size(), 1u);
    EXPECT_EQ(p.Messages()[0].second,
              "3 notes were moved outside the keyboard and removed. Undo brings them back.");
}

// The first two counters are for moved notes and the last two for pasted ones, keyboard before
// piece in each pair. A message adds up its pair, so {2, 1, 0, 0} speaks of 3 notes, and zero
// counts give an empty text.
TEST(OffKeyboard, MessagesCountWhatLeftTheKeyboardOrThePiece) {
    const struct {
        TClipCount count;
        const char* text;
    } cases[] = {
        {{}, ""},
        {{1, 0, 0, 0}, "1 note was moved outside the keyboard and removed. Undo brings it back."},
        {{0, 4, 0, 0}, "4 notes were moved outside the piece and removed. Undo brings them back."},
        {{2, 1, 0, 0},
         "3 notes were moved outside the keyboard or the piece and removed. Undo brings them "
         "back."},
        {{0, 0, 0, 1}, "1 pasted note fell outside the piece and was left out."},
        {{0, 0, 2, 3}, "5 pasted notes fell outside the keyboard or the piece and were left out."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RemovedNotesMessage(c.count), c.text);
}

TEST_F(TwoWindows, APasteBeyondThePieceEndTellsWhatWasLeftOut) {
    BandSelectInA();
    ASSERT_TRUE(CopyA.Apply());
    // The shift is 659500, so the first note runs 660500..661500 and just fits. The others would
    // start at 662500 and 668500.
    B.Editor->ViewState().ScrollX = 3000; // 660000: only the first note starts inside the piece
    ASSERT_TRUE(PasteB.Apply());
    EXPECT_EQ(B.Notes().NoteCount(), 1);
    ASSERT_EQ(B.Window.Messages.size(), 1u);
    EXPECT_EQ(B.Window.Messages[0].second,
              "2 pasted notes fell outside the piece and were left out.");
    // The message belongs to the window that pasted, not to the one the notes came from.
    EXPECT_TRUE(A.Window.Messages.empty());
}

} // namespace
