// While the window plays, the player's timer thread reads the document's notes: the editor core
// refuses every command that would change which notes exist or their values, whoever calls it,
// and selection changes go on. Built and run under the thread sanitizer in CI, where the
// commands race with real ticks of the global player on the loopback output.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/note_container.h"
#include "midi/global_player.h"
#include "noteeditor/align_quantize.h"
#include "noteeditor/clipboard_operations.h"
#include "noteeditor/support/editor_harness.h"
#include "noteeditor/support/scripted_dialogs.h"
#include "noteeditor/track_operations.h"
#include "platform/midi_output.h"
#include "platform/midi_output_loopback.h"
#include "platform/timer.h"
#include "platform/window_messages.h"
#include "support/note_editor_door.h"

namespace {

constexpr TWindowId Window = 21;

// A note's values and the flags an edit may change; Sounding is the player's and Selected the
// selection's.
std::vector<NoteValues> Values(const TNotes& notes) {
    constexpr uint32_t kept = TNoteFlags::Sound | TNoteFlags::Visible | TNoteFlags::Deleted;
    std::vector<NoteValues> out;
    for (const TNote* n : notes.Notes()) {
        NoteValues v = ValuesOf(*n);
        v.Flags &= kept;
        out.push_back(v);
    }
    return out;
}

struct BusyState : ::testing::Test {
    TTimerService timers{TTimerService::Mode::Real};
    TScopedTimerService timerScope{timers};
    std::shared_ptr<TLoopbackMidiOutput> device =
        std::make_shared<TLoopbackMidiOutput>(std::vector<std::string>{"Synth A"});
    TScopedMidiOutputBackend deviceScope{device};
    TWindowMessageRecorder posts;
    TScopedWindowMessageSink postScope{posts};

    EditorHarness H;
    TNoteEditor& E = *H.Editor;
    ScriptedDialogs Dialogs;
    TNoteClipboard Clipboard;

    void SetUp() override {
        // A note every 50 ms over ten seconds on two tracks, and a bar every second.
        for (uint32_t i = 0; i < 200; ++i)
            H.Notes().AddNote(i * 1102, i * 1102 + 2000, uint8_t(30 + i % 24), -624, 0,
                              uint8_t(1 + i % 2), 1);
        for (uint32_t bar = 0; bar <= 10; ++bar)
            H.Notes().Bars.AddBar(bar * 22050, 4);
        H.Notes().Tracks.resize(3);
        H.Notes().Tracks[1].Name = "Piano";
        Door(E).CollectVisibleNotes();
        // Two recorded steps, one undone: both Undo and Redo have something to do.
        SelectFirst(3);
        E.MuteSelectedNotes();
        E.MuteSelectedNotes();
        E.UndoStep();
        ASSERT_TRUE(E.UndoManager().CanUndo());
        ASSERT_TRUE(E.UndoManager().CanRedo());
        TNECopy_BufferOperation copy(&E.ViewState(), &Clipboard);
        ASSERT_TRUE(copy.Apply());
        // Every dialog would answer OK.
        Dialogs.Transpose = 5;
        Dialogs.Velocity = 20;
        Dialogs.Quantize = TQuantizeChoice{4, true, true};
        Dialogs.Properties = [](TSimpleNote& n) { n.SetKey(70); };
        Dialogs.PropertiesFilled.Key = true;
    }

    void SelectFirst(int count) {
        E.SelectNone();
        for (int i = 0; i < count; ++i)
            E.SelectionGroup().AddNote(H.Notes().Notes()[i]);
    }

    // Every command that changes which notes exist or their values, as the window, its dialogs
    // and its track panel would call them.
    void TryEveryRefusedCommand() {
        TNote* first = H.Notes().Notes()[0];
        E.DeleteSelectedNotes();
        E.MuteSelectedNotes();
        E.TransposeSelection(std::make_unique<TNEDlgTranspose_Operation>(&E.ViewState(), &Dialogs));
        E.EditNoteProperties(first,
                             std::make_unique<TNEDlgMody_Operation>(&E.ViewState(), &Dialogs));
        TNERelativeOperation velocity(&E.ViewState(), &Dialogs);
        velocity.Run();
        velocity.ApplyVelocity(30); // without the dialog
        TNEAlign align(&E.ViewState(), &Dialogs);
        align.Quantize();
        align.AlignOnsets();
        align.AlignEnds();
        TNEPaste_BufferOperation paste(&E.ViewState(), &Clipboard);
        paste.Apply();
        TNECut_BufferOperation cut(&E.ViewState(), &Clipboard);
        cut.Apply();
        E.UndoStep();
        E.RedoStep();
        E.SetPieceLength(22050);
        TNEMuteTrackOperation mute(&E.ViewState());
        mute.SetTrackMuted(1, false);
        TNEHideTrackOperation hide(&E.ViewState());
        hide.SetTrackHidden(2, false);
        TNEDeleteTrackOperation deleteTrack(&E.ViewState());
        deleteTrack.DeleteTrack(1);
        TNEShowAllOperation showAll(&E.ViewState());
        showAll.Apply();
        Door(E).DeleteNoteUnderTool(first);
        // The operation slot run directly, as a gesture would.
        Door(E).NewDeleteOperation();
        Door(E).RunCurrentOperation();
        Door(E).DeleteCurrentOperation();
    }
};

TEST_F(BusyState, NothingChangesTheNotesWhileThePlayerReadsThem) {
    const std::vector<NoteValues> before = Values(H.Notes());
    const uint32_t length = H.Doc->Length;
    const uint8_t saved = H.Doc->Saved;
    const std::size_t steps = E.UndoManager().GetEntries().size();
    const std::vector<TSimpleNote> clipboard = Clipboard.NoteClipboard;

    MidiPlayer.Prepare(Window, H.Doc->Notes, 100, false);
    E.SetBusyState(TBusyState::Playing);
    ASSERT_TRUE(E.IsPlaying());
    ASSERT_EQ(MidiPlayer.Player().State(), TNotesPlayer::Playing);

    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    int rounds = 0;
    while (std::chrono::steady_clock::now() < until) {
        SelectFirst(5 + rounds % 7); // selection changes stay allowed
        ASSERT_EQ(E.SelectionGroup().Size(), std::size_t(5 + rounds % 7));
        TryEveryRefusedCommand();
        E.SelectAll();
        TryEveryRefusedCommand();
        ASSERT_EQ(Values(H.Notes()), before) << "round " << rounds;
        ++rounds;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(MidiPlayer.Player().State(), TNotesPlayer::Playing); // ten seconds of notes
    MidiPlayer.Stop(Window);
    E.SetBusyState(TBusyState::Editing);

    EXPECT_GT(rounds, 0);
    EXPECT_EQ(Values(H.Notes()), before);
    EXPECT_EQ(H.Doc->Length, length);
    EXPECT_EQ(H.Doc->Saved, saved);
    EXPECT_EQ(H.Notes().Tracks[1].Name, "Piano");
    EXPECT_EQ(E.UndoManager().GetEntries().size(), steps);
    EXPECT_TRUE(E.UndoManager().CanUndo());
    EXPECT_TRUE(E.UndoManager().CanRedo());
    EXPECT_EQ(Clipboard.NoteClipboard.size(), clipboard.size());
    // No dialog asked a question whose answer would have been refused.
    EXPECT_EQ(Dialogs.TransposeAsked, 0);
    EXPECT_EQ(Dialogs.VelocityAsked, 0);
    EXPECT_EQ(Dialogs.QuantizeMetre, std::make_pair(-1, -1));
    EXPECT_FALSE(Dialogs.ShownNote);
    EXPECT_TRUE(Dialogs.Messages.empty());
    EXPECT_EQ(device->StuckNotes(), std::vector<std::string>{});

    // Stopped, the same commands edit again.
    SelectFirst(2);
    E.DeleteSelectedNotes();
    EXPECT_EQ(H.Notes().NoteCount(), 198);
    E.UndoStep();
    EXPECT_EQ(Values(H.Notes()), before);
    // The piece length drops the selection and every history before the notes go.
    SelectFirst(4);
    E.SetPieceLength(22050);
    EXPECT_EQ(H.Doc->Length, 22050u);
    EXPECT_EQ(H.Doc->Saved, 0);
    EXPECT_LT(H.Notes().NoteCount(), 200);
    for (const TNote* n : H.Notes().Notes())
        EXPECT_LE(n->EndTime(), 22050u);
    EXPECT_TRUE(E.SelectionGroup().Empty());
    EXPECT_EQ(E.ViewState().NoteUnderMouse, nullptr);
    EXPECT_FALSE(E.UndoManager().CanUndo());
    EXPECT_FALSE(E.UndoManager().CanRedo());
}

TEST_F(BusyState, EnteringPlayForgetsAPendingDragAndShowsThePlayingCursor) {
    H.Press(E.XAtTime(500), EditorHarness::Row(30)); // on the first note: a drag is armed
    ASSERT_TRUE(Door(E).IsDragPending());
    E.SetBusyState(TBusyState::Playing);
    EXPECT_FALSE(Door(E).IsDragPending());
    EXPECT_EQ(Door(E).CursorState(), TCursorState::Playing);
    const int invalidated = H.Window.Invalidated;
    E.SetBusyState(TBusyState::Playing); // unchanged: nothing happens
    EXPECT_EQ(H.Window.Invalidated, invalidated);
    E.SetBusyState(TBusyState::Editing);
    EXPECT_FALSE(E.IsPlaying());
    EXPECT_NE(Door(E).CursorState(), TCursorState::Playing);
}

class StopPlayback : public ::testing::Environment {
public:
    void TearDown() override { ShutdownMidiPlayback(); }
};
const auto* const StopPlaybackAtEnd = ::testing::AddGlobalTestEnvironment(new StopPlayback);

} // namespace
