// Playback in the real editor window with the loopback output and the real timer: the player's
// end-of-play message reaching the window through the dispatcher, loop replay, the play-position
// timer moving the view, and a held press on a note that playback makes harmless.

#include <gtest/gtest.h>

#include <QAction>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <memory>

#include "core/note_container.h"
#include "documents/ne_data.h"
#include "editorwindow/editor_actions.h"
#include "editorwindow/editor_playback_driver.h"
#include "editorwindow/editor_surface.h"
#include "editorwindow/note_editor_window.h"
#include "editorwindow/support/editor_window_fixture.h"
#include "midi/global_player.h"
#include "noteeditor/editor_playback.h"
#include "support/note_editor_door.h"

namespace {

class EditorPlaybackWindowTest : public EditorWindowFixture {
protected:
    void TearDown() override {
        EditorWindowFixture::TearDown();
        EXPECT_EQ(MidiPlayer.Owner(), 0u); // the window stopped the player it owned
    }
};

TEST_F(EditorPlaybackWindowTest, PlayScreenEndsThroughTheDispatcher) {
    Doc->Notes->AddNote(2205, 4410, 40, -624, 0, 1, 1); // 0.1-0.2 s
    Open();
    ASSERT_TRUE(Window->Commands().Execute(TCommandId::PlayScreen));
    EXPECT_EQ(Window->PlayState(), TPlayState::Screen);
    EXPECT_TRUE(Window->IsPlaying());
    EXPECT_TRUE(Window->PlaybackDriver().PositionTimer()->isActive());
    EXPECT_TRUE(QTest::qWaitFor([this] { return Window->PlayState() == TPlayState::None; }, 10000));
    EXPECT_FALSE(Window->IsPlaying());
    EXPECT_FALSE(Window->PlaybackDriver().PositionTimer()->isActive());
    EXPECT_EQ(Window->PlaybackDriver().PlayPositionTime(), -1);
    EXPECT_EQ(NoteOns(), 1);
    EXPECT_TRUE(Prompts.Messages().empty());
}

TEST_F(EditorPlaybackWindowTest, LoopReplaysUntilStopped) {
    Doc->Notes->AddNote(2205, 4410, 40, -624, 0, 1, 1);
    Open();
    ASSERT_TRUE(Window->Commands().Execute(TCommandId::LoopPlayMode));
    ASSERT_TRUE(Window->Playback().Loop);
    ASSERT_TRUE(Window->Commands().Execute(TCommandId::PlayScreen));
    ASSERT_TRUE(QTest::qWaitFor([this] { return NoteOns() >= 3; }, 10000));
    EXPECT_EQ(Window->PlayState(), TPlayState::Screen);
    Window->Stop();
    EXPECT_EQ(Window->PlayState(), TPlayState::None);
    const int ons = NoteOns();
    QTest::qWait(400);
    EXPECT_EQ(NoteOns(), ons);
    EXPECT_EQ(Window->PlayState(), TPlayState::None);
}

TEST_F(EditorPlaybackWindowTest, PlayAllMovesTheViewWithThePosition) {
    Doc->Notes->AddNote(2205, 4410, 40, -624, 0, 1, 1);
    Doc->Notes->AddNote(50000, 52000, 42, -624, 0, 1, 1); // beyond the screen
    Open();
    ASSERT_TRUE(Window->Commands().Execute(TCommandId::PlayAll));
    EXPECT_TRUE(
        QTest::qWaitFor([this] { return Window->Editor().ViewState().ScrollX > 0; }, 10000));
    const int32_t t = Window->PlaybackDriver().PlayPositionTime();
    EXPECT_TRUE(Window->Editor().IsTimeVisible(t));
    Window->Stop();
    EXPECT_FALSE(Window->IsPlaying());
}

TEST_F(EditorPlaybackWindowTest, PlaybackDuringAHeldPressLeavesTheNoteInPlace) {
    TNote* a = Doc->Notes->AddNote(11000, 15410, 60, -624, 0, 1, 1);
    Open();
    QTest::mousePress(Window->NoteArea(), Qt::LeftButton, Qt::NoModifier, QPoint(240, Row(60)));
    ASSERT_TRUE(Door(Window->Editor()).IsDragPending());
    ASSERT_TRUE(Window->Commands().Execute(TCommandId::PlayAll));
    EXPECT_FALSE(Door(Window->Editor()).IsDragPending());
    QTest::mouseRelease(Window->NoteArea(), Qt::LeftButton, Qt::NoModifier, QPoint(240, Row(60)));
    Window->Stop();
    QTest::mouseMove(Window->NoteArea(), QPoint(400, Row(62)));
    EXPECT_EQ(a->Time(), 11000u);
    EXPECT_EQ(a->Key, 60);
    EXPECT_FALSE(Window->Editor().UndoManager().CanUndo());
}

TEST_F(EditorPlaybackWindowTest, SelectionCommandsOfTheWindow) {
    TNote* a = Doc->Notes->AddNote(11000, 15410, 60, -624, 0, 1, 1);
    TNote* b = Doc->Notes->AddNote(22000, 26410, 62, -624, 0, 1, 1);
    Open();
    ASSERT_TRUE(Window->Commands().Execute(TCommandId::SelectAll));
    EXPECT_EQ(Window->Editor().SelectionGroup().Size(), 2u);
    Window->SelectNone();
    EXPECT_TRUE(Window->Editor().SelectionGroup().Empty());
    Window->Editor().SelectionGroup().AddNote(a);
    ASSERT_TRUE(Window->Commands().Execute(TCommandId::SelectionInverse));
    EXPECT_FALSE(a->HasFlags(TNoteFlags::Selected));
    EXPECT_TRUE(b->HasFlags(TNoteFlags::Selected));
}

} // namespace

namespace {

// The Play tool at the start view (time = 55·x): A spans x 200..280 on key 60.
TEST_F(EditorPlaybackWindowTest, PlayToolScrubSoundsTheCrossedNotesAndStopsThemAll) {
    Doc->Notes->AddNote(11000, 15410, 60, -624, 0, 1, 1);
    Open();
    Window->Editor().SetEditorMode(TEditorMode::Play);
    TEditorPlayback& play = Window->Playback();
    QWidget* area = Window->NoteArea();
    QTest::mousePress(area, Qt::LeftButton, Qt::NoModifier, QPoint(150, Row(60)));
    EXPECT_TRUE(play.IsScrubbing());
    EXPECT_TRUE(play.ScrubNotes().empty());
    QTest::mouseMove(area, QPoint(240, Row(60)));
    // QTest moves carry no buttons: send a move with the left button held.
    auto moveHeld = [&](int x) {
        QMouseEvent e(QEvent::MouseMove, QPointF(x, Row(60)),
                      area->mapToGlobal(QPointF(x, Row(60))), Qt::NoButton, Qt::LeftButton,
                      Qt::NoModifier);
        QCoreApplication::sendEvent(area, &e);
    };
    moveHeld(240);
    ASSERT_EQ(play.ScrubNotes().size(), 1u);
    EXPECT_EQ(play.ScrubNotes()[0].Key, 60);
    EXPECT_EQ(NoteOns(), 1);
    EXPECT_GE(Window->PlaybackDriver().PlayPositionTime(), 0);
    moveHeld(400); // crossed A's end on the way: still counted
    moveHeld(450);
    EXPECT_TRUE(play.ScrubNotes().empty());
    EXPECT_EQ(device->StuckNotes(), std::vector<std::string>{});
    moveHeld(240);
    EXPECT_EQ(play.ScrubNotes().size(), 1u);
    QTest::mouseRelease(area, Qt::LeftButton, Qt::NoModifier, QPoint(240, Row(60)));
    EXPECT_FALSE(play.IsScrubbing());
    EXPECT_EQ(Window->PlaybackDriver().PlayPositionTime(), -1);
    EXPECT_EQ(device->StuckNotes(), std::vector<std::string>{});
    EXPECT_FALSE(Window->Editor().UndoManager().CanUndo());
}

} // namespace

namespace {

// A move with the left button held, at a point of the note area, sent to a surface.
void MoveHeld(QWidget* surface, QWidget* area, QPoint inArea) {
    const QPointF global = area->mapToGlobal(QPointF(inArea));
    QMouseEvent e(QEvent::MouseMove, surface->mapFromGlobal(global), global, Qt::NoButton,
                  Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(surface, &e);
}
QPoint On(QWidget* surface, QWidget* area, QPoint inArea) {
    return surface->mapFromGlobal(area->mapToGlobal(inArea));
}

TEST_F(EditorPlaybackWindowTest, KeyboardAndTimeLineBandsThroughTheirSurfaces) {
    const uint32_t length = uint32_t(Doc->Length);
    TNote* last = Doc->Notes->AddNote(length - 4410, length, 60, -624, 0, 1, 1);
    TNote* a = Doc->Notes->AddNote(11000, 15410, 61, -624, 0, 1, 1);
    TNote* b = Doc->Notes->AddNote(22000, 26410, 62, -624, 0, 1, 1);
    TNote* c = Doc->Notes->AddNote(33000, 37410, 63, -624, 0, 1, 1);
    Open();
    QWidget* area = Window->NoteArea();
    QWidget* keys = Window->Keyboard();
    const int kx = keys->width() / 2;
    QTest::mousePress(keys, Qt::LeftButton, Qt::NoModifier,
                      QPoint(kx, On(keys, area, {0, Row(62)}).y()));
    MoveHeld(keys, area, {-kx, Row(60)});
    QTest::mouseRelease(keys, Qt::LeftButton, Qt::NoModifier,
                        QPoint(kx, On(keys, area, {0, Row(60)}).y()));
    EXPECT_TRUE(last->HasFlags(TNoteFlags::Selected) && a->HasFlags(TNoteFlags::Selected) &&
                b->HasFlags(TNoteFlags::Selected));
    EXPECT_FALSE(c->HasFlags(TNoteFlags::Selected));

    // The time line from x 150 to 500 (note-area columns): a and b, whatever their keys.
    QWidget* line = Window->TimeLine();
    const int ly = line->height() / 2;
    QTest::mousePress(line, Qt::LeftButton, Qt::NoModifier,
                      QPoint(On(line, area, {150, 0}).x(), ly));
    MoveHeld(line, area, {500, On(area, line, {0, ly}).y()});
    QTest::mouseRelease(line, Qt::LeftButton, Qt::NoModifier,
                        QPoint(On(line, area, {500, 0}).x(), ly));
    EXPECT_TRUE(a->HasFlags(TNoteFlags::Selected) && b->HasFlags(TNoteFlags::Selected));
    EXPECT_FALSE(c->HasFlags(TNoteFlags::Selected) || last->HasFlags(TNoteFlags::Selected));

    // A click on the time line moves the start-of-play mark.
    QTest::mouseClick(line, Qt::LeftButton, Qt::NoModifier,
                      QPoint(On(line, area, {300, 0}).x(), ly));
    EXPECT_EQ(Window->Playback().StartPlayPosition, 300 * 55);
}

} // namespace

namespace {

TEST_F(EditorPlaybackWindowTest, CtrlPressAndKeyboardBandPreviewNotes) {
    TNote* a = Doc->Notes->AddNote(11000, 15410, 60, -624, 0, 1, 1);
    Open();
    QWidget* area = Window->NoteArea();
    QTest::mousePress(area, Qt::LeftButton, Qt::ControlModifier, QPoint(240, Row(60)));
    QTest::mouseRelease(area, Qt::LeftButton, Qt::ControlModifier, QPoint(240, Row(60)));
    EXPECT_EQ(NoteOns(), 1);
    EXPECT_FALSE(a->HasFlags(TNoteFlags::Selected));

    // Each key the band's edge reaches sounds once.
    QWidget* keys = Window->Keyboard();
    const int kx = keys->width() / 2;
    QTest::mousePress(keys, Qt::LeftButton, Qt::NoModifier,
                      QPoint(kx, On(keys, area, {0, Row(62)}).y()));
    MoveHeld(keys, area, {0, Row(61)});
    MoveHeld(keys, area, {0, Row(61) + 1});
    MoveHeld(keys, area, {0, Row(60)});
    QTest::mouseRelease(keys, Qt::LeftButton, Qt::NoModifier,
                        QPoint(kx, On(keys, area, {0, Row(60)}).y()));
    EXPECT_EQ(NoteOns(), 3);
}

} // namespace

namespace {

// The MIDI keys of the notes the loopback device was sent, in order.
std::vector<int> NoteOnKeys(const TLoopbackMidiOutput& device) {
    std::vector<int> keys;
    for (const TLoopbackMidiOutput::Entry& e : device.Log())
        if (e.Kind == TLoopbackMidiOutput::Kind::Short && (e.Message & 0xF0) == 0x90 &&
            ((e.Message >> 16) & 0xFF))
            keys.push_back(int((e.Message >> 8) & 0x7F));
    return keys;
}

class PlaybackKeysTest : public EditorPlaybackWindowTest {
protected:
    QWidget* Panel() const { return Window->findChild<QWidget*>(QStringLiteral("EditPanel")); }
    void Key(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        Panel()->setFocus();
        QTest::keyClick(Panel(), key, mods);
    }
};

// Key indexes sound two octaves up: index 40 is MIDI key 64.
constexpr int MidiKey(int index) {
    return index + 24;
}

// The screen shows 0..44000 samples (2 s): Space in a new window plays that range only.
TEST_F(PlaybackKeysTest, SpaceInANewWindowPlaysOnlyTheScreen) {
    Doc->Notes->AddNote(2205, 4410, 40, -624, 0, 1, 1);   // 0.1-0.2 s
    Doc->Notes->AddNote(88200, 90405, 50, -624, 0, 1, 1); // 4.0-4.1 s
    Open();
    TEditorActions& c = Window->Commands();
    EXPECT_TRUE(c.Action(TCommandId::SetStartPlayModeScreen)->isChecked());
    EXPECT_FALSE(c.Action(TCommandId::SetStartPlayModeAll)->isChecked());
    Key(Qt::Key_Space);
    EXPECT_EQ(Window->PlayState(), TPlayState::Screen);
    EXPECT_TRUE(QTest::qWaitFor([&] { return Window->PlayState() == TPlayState::None; }, 10000));
    EXPECT_EQ(NoteOnKeys(*device), std::vector<int>{MidiKey(40)});
}

// While Play Screen plays a long note, choosing Play All as the Play Mode plays the whole piece
// at once: the note beyond the screen sounds.
TEST_F(PlaybackKeysTest, ThePlayModeChosenWhilePlayingSwitchesTheRangeAtOnce) {
    Doc->Notes->AddNote(2205, 41895, 40, -624, 0, 1, 1);  // 0.1-1.9 s
    Doc->Notes->AddNote(48510, 50715, 50, -624, 0, 1, 1); // 2.2-2.3 s
    Open();
    Key(Qt::Key_Space);
    ASSERT_EQ(Window->PlayState(), TPlayState::Screen);
    QAction* all = Window->Commands().Action(TCommandId::SetStartPlayModeAll);
    all->trigger();
    EXPECT_EQ(Window->PlayState(), TPlayState::All);
    EXPECT_TRUE(all->isChecked());
    EXPECT_EQ(Window->Playback().StartStopMode, TPlayState::All);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return NoteOnKeys(*device).size() >= 2 && NoteOnKeys(*device).back() == MidiKey(50);
        },
        10000));
    Key(Qt::Key_Space);
    EXPECT_EQ(Window->PlayState(), TPlayState::None);
}

// Loop Playback (Ctrl+Shift+R) switched on while the range plays replays it; switched off during
// the loop, the pass under way is the last.
TEST_F(PlaybackKeysTest, LoopSwitchedDuringPlayTakesEffectAtOnce) {
    Doc->Notes->AddNote(2205, 11025, 40, -624, 0, 1, 1); // 0.1-0.5 s
    Open();
    QAction* loop = Window->Commands().Action(TCommandId::LoopPlayMode);
    ASSERT_FALSE(loop->isChecked());
    Key(Qt::Key_Space);
    ASSERT_EQ(Window->PlayState(), TPlayState::Screen);
    Key(Qt::Key_R, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(loop->isChecked());
    EXPECT_TRUE(Window->Playback().Loop);
    ASSERT_TRUE(QTest::qWaitFor([&] { return NoteOns() >= 3; }, 10000));
    ASSERT_EQ(Window->PlayState(), TPlayState::Screen);
    Key(Qt::Key_R, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_FALSE(loop->isChecked());
    EXPECT_TRUE(QTest::qWaitFor([&] { return Window->PlayState() == TPlayState::None; }, 10000));
    const int ons = NoteOns();
    QTest::qWait(700); // longer than a pass: no replay came
    EXPECT_EQ(NoteOns(), ons);
    EXPECT_EQ(Window->PlayState(), TPlayState::None);
}

// A click on the time line draws the start-of-play mark on the Note Map at the click's time.
TEST_F(PlaybackKeysTest, TheStartOfPlayMarkIsDrawnAfterATimeLineClick) {
    Open();
    EXPECT_EQ(Window->StartPlayMarkX(), -1) << "hidden until a click sets it";
    QWidget* line = Window->TimeLine();
    QWidget* area = Window->NoteArea();
    const QPoint at(line->mapFromGlobal(area->mapToGlobal(QPoint(300, 0))).x(), line->height() / 2);
    QTest::mouseClick(line, Qt::LeftButton, Qt::NoModifier, at);
    QWidget* map = Window->NoteMap();
    const int x = (300 * 55) / std::max(Window->Editor().PieceLength() / map->width(), 1);
    EXPECT_EQ(Window->Playback().StartPlayPosition, 300 * 55);
    ASSERT_EQ(Window->StartPlayMarkX(), x);
    const QImage shot = map->grab().toImage();
    const uint32_t c = Window->Colors().Sheet.Color(NEColorSheet::PlayingPosition);
    const QColor mark(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
    for (int y : {2, map->height() / 2, map->height() - 3})
        EXPECT_EQ(shot.pixelColor(x, y), mark) << y;
    // A wider Note Map keeps the mark at its time.
    Window->resize(Window->width() + 300, Window->height());
    EXPECT_TRUE(QTest::qWaitFor([&] { return map->width() > shot.width(); }, 10000));
    EXPECT_EQ(Window->StartPlayMarkX(),
              (300 * 55) / std::max(Window->Editor().PieceLength() / map->width(), 1));
}

} // namespace
