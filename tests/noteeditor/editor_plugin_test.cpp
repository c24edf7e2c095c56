// The colours dialog's rules without widgets, and the entry functions that reach every editor
// window, over a registry of fake windows.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "noteeditor/editor_plugin.h"
#include "noteeditor/note_editor.h"
#include "support/error_text.h"

namespace {

// Writes one entry per call, its name and then the action, into a log shared by several fakes, so
// one comparison checks which windows were reached and in what order. Log is borrowed and must
// outlive the fake.
struct FakeEditor : TNoteEditorEntry {
    explicit FakeEditor(std::vector<std::string>* log, std::string name)
        : Log(log), Name(std::move(name)) {}
    void ApplyColors() override { Log->push_back(Name + " colors"); }
    void UpdateClipboardActions() override { Log->push_back(Name + " clipboard"); }
    void ApplyLargeIcons() override { Log->push_back(Name + " icons"); }
    void LoadViewOptions() override { Log->push_back(Name + " load"); }
    void StoreViewOptions() override { Log->push_back(Name + " store"); }
    void EditColors() override { Log->push_back(Name + " edit colors"); }
    void CustomizeToolbars() override { Log->push_back(Name + " toolbars"); }
    std::vector<std::string>* Log;
    std::string Name;
};

struct FakeRegistry : TEditorRegistry {
    std::vector<TNoteEditorEntry*> DocumentWindows() const override { return Windows; }
    TNoteEditorEntry* ActiveEditor() const override { return Active; }
    std::vector<TNoteEditorEntry*> Windows;
    TNoteEditorEntry* Active = nullptr;
};

// The entry functions keep the registry globally, so TearDown clears it before the members are
// destroyed; otherwise a later call could reach a dead Registry. Log stands before A and B, which
// receive its address.
struct Entries : ::testing::Test {
    void SetUp() override { SetEditorRegistry(&Registry); }
    void TearDown() override { SetEditorRegistry(nullptr); }
    std::vector<std::string> Log;
    FakeEditor A{&Log, "A"}, B{&Log, "B"};
    FakeRegistry Registry;
};

} // namespace

TEST_F(Entries, BroadcastsVisitEditorsInWindowOrderAndCountEveryWindow) {
    Registry.Windows = {&B, nullptr, &A}; // the null one is a window of another kind
    // The result is 3 although two editors are logged: the null entry is counted but not called.
    EXPECT_EQ(ForEachNoteEditor(&TNoteEditorEntry::ApplyColors), 3);
    ApplyViewOptionsToAllEditors();
    UpdateClipboardActionsInAllEditors();
    EXPECT_EQ(Log, (std::vector<std::string>{"B colors", "A colors", "B icons", "A icons",
                                             "B clipboard", "A clipboard"}));
}

TEST_F(Entries, WithoutWindowsNothingHappens) {
    EXPECT_EQ(ForEachNoteEditor(&TNoteEditorEntry::ApplyColors), 0);
    ApplyColorsToAllEditors();
    EXPECT_EQ(ActiveNoteEditor(), nullptr);
    ReloadActiveEditorOptions();
    // From here there is no registry at all, a state the broadcast must bear as well as an empty
    // window list.
    SetEditorRegistry(nullptr);
    ApplyColorsToAllEditors();
    EXPECT_TRUE(Log.empty());
}

TEST_F(Entries, ActiveEditorReloadsItsOptions) {
    Registry.Windows = {&A, &B};
    Registry.Active = &B;
    EXPECT_EQ(ActiveNoteEditor(), &B);
    ReloadActiveEditorOptions();
    // The editor passed in is the one used, not the active one: A logs although B is active. The
    // null editor on the next line leaves no entry.
    EditEditorColors(&A);
    CustomizeEditorToolbars(nullptr);
    EXPECT_EQ(Log, (std::vector<std::string>{"B load", "A edit colors"}));
}

TEST_F(Entries, OptionsCancelRestoresTheBlockAndOkKeepsIt) {
    Registry.Windows = {&A, &B};
    TEditorOptions options;
    options.HideEmptyTracks = false;
    int pageShown = -1;
    const auto edits = [&](bool ok) {
        // ok is captured by value because it is a parameter of the outer lambda and is gone when
        // the inner one runs.
        return [&, ok](int page) {
            pageShown = page;
            options.HideEmptyTracks = true; // the pages change the block at once
            return ok;
        };
    };
    // The callback sets the flag to true and returns false, so the flag must come back as false.
    // In the log A's store comes first and its load last; between them the icons are applied to A
    // and B and then once more to A.
    EXPECT_FALSE(RunNoteEditorOptions(&A, 1, edits(false), options));
    EXPECT_EQ(pageShown, 1);
    EXPECT_FALSE(options.HideEmptyTracks);
    EXPECT_EQ(Log,
              (std::vector<std::string>{"A store", "A icons", "B icons", "A icons", "A load"}));

    Log.clear();
    // OK keeps the true written by the callback. Without an editor nothing is stored or loaded,
    // and no icon round runs either, although A and B are still registered.
    EXPECT_TRUE(RunNoteEditorOptions(nullptr, 0, edits(true), options));
    EXPECT_TRUE(options.HideEmptyTracks);
    EXPECT_TRUE(Log.empty());
    // Without an editor window Cancel still restores.
    EXPECT_FALSE(RunNoteEditorOptions(nullptr, 0, edits(false), options));
    EXPECT_TRUE(options.HideEmptyTracks);
    EXPECT_EQ(RunWaveLatencyCalibration(), 0);
}

// ---- the colours dialog's rules ----

namespace {
// Editor is built from Live and edits it in place, so Live has to be declared before it.
struct Colors : ::testing::Test {
    NEColorStructure Live = DefaultColorScheme();
    int Broadcasts = 0;
    TColorSchemeEditor Editor{Live, [this] { ++Broadcasts; }};
};
} // namespace

TEST_F(Colors, RowsMapToSlotsPerModeAndOthersAreRefused) {
    Editor.Open(true);
    EXPECT_EQ(Editor.Caption(), "Sonavera Editor Colors");
    const std::vector<std::pair<std::string, NEColorSheet::Slot>> spectrum = {
        {"Background", NEColorSheet::Background},
        {"Spectrum Middle Point", NEColorSheet::SpectrumMiddle},
        {"Spectrum Maximum Point", NEColorSheet::SpectrumMaximum},
        {"Notes", NEColorSheet::Notes},
        {"Selected Notes", NEColorSheet::SelectedNotes},
        {"Selection Frame", NEColorSheet::SelectionFrame},
        {"Selection", NEColorSheet::Selection},
        {"Playing Position", NEColorSheet::PlayingPosition},
        {"Bars", NEColorSheet::Bars}};
    for (int row = 0; row < 9; ++row) {
        EXPECT_EQ(Editor.RowLabel(row), spectrum[row].first);
        EXPECT_EQ(Editor.SlotOfRow(row), spectrum[row].second);
    }
    Editor.Open(false);
    EXPECT_EQ(Editor.Caption(), "Sonavera Editor Colors - MIDI Only");
    EXPECT_EQ(Editor.RowLabel(1), "Notes");
    EXPECT_EQ(Editor.SlotOfRow(2), NEColorSheet::NoteBackground);
    EXPECT_EQ(Editor.SlotOfRow(3), NEColorSheet::MutedNoteBackground);
    EXPECT_EQ(Editor.ColorOfRow(0), 0xF0FFFFu);
    // Valid rows are 0 to 8. One past the end and a negative row give the same error, whether
    // reading or setting.
    EXPECT_EQ(ErrorOf([&] { Editor.SlotOfRow(9); }), "Bad color index.");
    EXPECT_EQ(ErrorOf([&] { Editor.SelectColor(-1, 0); }), "Bad color index.");
}

TEST_F(Colors, EditsBroadcastAndPresetChangesOnlyTheEditedSheet) {
    Editor.Open(true);
    Editor.SelectColor(3, 0x123456);
    EXPECT_EQ(Live.Spectrum.Slots[NEColorSheet::Notes], 0x123456);
    EXPECT_EQ(Live.MidiOnly.Slots[NEColorSheet::Notes], 0xFFFFFF);
    Editor.SetContrast(19);
    EXPECT_EQ(Live.Spectrum.ContrastValue(), 19);
    EXPECT_EQ(Broadcasts, 2);

    // A preset read into the live scheme with a different MIDI-only sheet.
    NEColorStructure preset;
    preset.Spectrum.Slots.fill(0x111111);
    preset.MidiOnly.Slots.fill(0x222222);
    // This overwrites both sheets without telling the editor, so PresetLoaded has to put the
    // MIDI-only sheet back from a copy of its own: 0x222222 gives way to the earlier colours,
    // 0x111111 stays. The third broadcast comes from PresetLoaded.
    Live = preset;
    Editor.PresetLoaded();
    EXPECT_EQ(Live.Spectrum, preset.Spectrum);
    EXPECT_EQ(Live.MidiOnly, DefaultColorScheme().MidiOnly);
    EXPECT_EQ(Broadcasts, 3);
}

TEST_F(Colors, DefaultCopiesTheShownSlotsOnly) {
    for (bool spectrum : {true, false}) {
        // 7 marks untouched slots: what still reads 7 after RestoreDefaults was not copied.
        Live.Spectrum.Slots.fill(7);
        Live.MidiOnly.Slots.fill(7);
        Editor.Open(spectrum);
        Editor.RestoreDefaults();
        const NEColorSheet& edited = spectrum ? Live.Spectrum : Live.MidiOnly;
        const NEColorSheet& other = spectrum ? Live.MidiOnly : Live.Spectrum;
        const NEColorSheet& defaults =
            spectrum ? DefaultColorScheme().Spectrum : DefaultColorScheme().MidiOnly;
        for (int row = 0; row < 9; ++row)
            EXPECT_EQ(edited.Slots[Editor.SlotOfRow(row)], defaults.Slots[Editor.SlotOfRow(row)]);
        EXPECT_EQ(edited.Slots[NEColorSheet::Spare3], 7);
        EXPECT_EQ(edited.Slots[NEColorSheet::Spare14], 7);
        // Contrast lives among the slots but has no row. It returns to 13 in spectrum mode and is
        // left at 7 in MIDI-only mode, though that sheet's default is 13 too.
        EXPECT_EQ(edited.ContrastValue(), spectrum ? 13 : 7) << spectrum;
        EXPECT_EQ(other.Slots, (std::array<int32_t, 14>{7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7}));
    }
}

TEST_F(Colors, CancelBeforeAnyOpeningKeepsTheScheme) {
    // No Open has filled the backup yet, so Cancel must not copy it over Live.
    Editor.Cancel();
    EXPECT_EQ(Live, DefaultColorScheme());
}

TEST_F(Colors, CancelRestoresAllValuesAfterEditsPresetAndDefault) {
    Live.Spectrum.Slots[NEColorSheet::Spare3] = 0xABCDEF;
    const NEColorStructure atOpening = Live;
    Editor.Open(true);
    Editor.SelectColor(0, 0x010101);
    Editor.SetContrast(5);
    Live.MidiOnly.Slots.fill(0);
    Editor.PresetLoaded();
    Editor.RestoreDefaults();
    // The steps above announce changes of their own, so the count is taken here to show that
    // Cancel adds exactly one.
    const int before = Broadcasts;
    Editor.Cancel();
    EXPECT_EQ(Live, atOpening);
    EXPECT_EQ(Broadcasts, before + 1);
    EXPECT_EQ(Editor.Backup(), atOpening);
}

TEST(DefaultNote, NewNotesTakeTheDefaultAttributes) {
    NENoteAttributes a;
    a.Velocity = 90;
    a.Duration = 0.5;
    // 256 + 7 is 0x107; the copy keeps 0x07.
    a.Patch = 256 + 7; // low bytes
    a.Track = 3;
    a.Channel = 10;
    TNEDefaultNoteValues v;
    CopyDefaultNoteValues(a, v);
    EXPECT_EQ(v.Velocity, 90);
    EXPECT_DOUBLE_EQ(v.Duration, 0.5);
    EXPECT_EQ(v.Patch, 7);
    EXPECT_EQ(v.Track, 3);
    EXPECT_EQ(v.Channel, 10);
}
