// The note-editor window offscreen: its parts and names, the start view and scroll ranges, zoom,
// scroll keys and the wheel, mouse events reaching the core in note-area pixels, auto-scroll
// past an edge, the painted notes, saving, posted playback messages and closing.

#include <gtest/gtest.h>

#include <QColorDialog>
#include <QDockWidget>
#include <QLabel>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QWheelEvent>
#include <fstream>

#include "app/document_window.h"
#include "app/editor_hooks.h"
#include "core/note_container.h"
#include "core/open_documents.h"
#include "core/registry_store.h"
#include "documents/ne_data.h"
#include "editorwindow/editor_surface.h"
#include "editorwindow/note_editor_window.h"
#include "editorwindow/status_panels.h"
#include "platform/qt/user_prompts.h"
#include "platform/registry.h"
#include "support/qt_app.h"

namespace {

// Drives a real note-editor window with synthetic Qt input and checks the scroll bars, the
// document and the painted pixels against exact numbers. The fixture opens a 30-second composition
// with the note area fixed at 800 by 400, so positions convert by hand: at the start zoom a unit
// of 220 time steps takes 4 pixels, or 55 steps a pixel. Row gives the middle of a key's row, 188
// for key 60, and holds just while rows are 8 pixels high and the view is at its vertical start.
// Events are sent synchronously, but painting has to be forced with RenderNow before a back buffer
// is read, and command enabling needs a turn of the event loop.
int Row(int key) {
    return 8 * (83 - key) + 4;
}

// Gives each test its own document and open window. A test that needs another document or size
// calls TearDown and then Open, because Open overwrites Window without deleting the old one.
class EditorWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        TestApp();
        platform::InstallRegistry(nullptr);
        Open(NewComposition(30));
    }
    // Resetting the pointer lets a test close the window itself, or call this early: the later
    // automatic call then deletes null, which does nothing.
    void TearDown() override {
        delete Window;
        Window = nullptr;
    }
    // The assertions here are fatal just to this function. Called from SetUp, a failure keeps the
    // test body from running; called from within a test body, it returns and the body goes on.
    void Open(TPtr<TNEData> doc, int width = 800, int height = 400) {
        Doc = doc;
        Window = static_cast<TNoteEditorForm*>(OpenNoteEditor(Doc));
        // The fixed size makes pixel arithmetic exact. The window gets 400 more each way so that
        // the panels and bars around the area have room.
        Window->NoteArea()->setFixedSize(width, height);
        Window->resize(width + 400, height + 400);
        Window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Window));
        // Lets pending layout and resize events through, so that the editor has taken over the
        // area's size before it is compared below.
        QCoreApplication::processEvents();
        ASSERT_EQ(Window->Editor().NoteAreaWidth(), width);
        ASSERT_EQ(Window->Editor().NoteAreaHeight(), height);
    }
    // The delta goes into the angle delta, where 120 is one notch; the pixel delta stays empty.
    // sendEvent returns after the handling, so callers can check the bars at once.
    void Wheel(QWidget* target, int delta, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        const QPointF at(10, 10);
        QWheelEvent e(at, target->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, mods,
                      Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(target, &e);
    }
    // Qt ignores a trigger on an action that was set disabled, so a test must let the enabling
    // catch up with a change first.
    void Trigger(const char* action) { Window->Action(action)->trigger(); }

    platform::TScriptedUserPrompts Prompts;
    // Must stay declared after Prompts: it is built from it, and is destroyed before it.
    platform::TScopedScriptedPrompts PromptsGuard{Prompts};
    TPtr<TNEData> Doc;
    TNoteEditorForm* Window = nullptr;
};

} // namespace

TEST_F(EditorWindowTest, PartsNamesAndStartView) {
    for (const char* name :
         {"MainPaintBox", "PianoPaintBox", "TimeLinePaintBox", "PositionBarImage", "ScrollBarX",
          "ScrollBarY", "dxStatusBar", "EditPanel", "TopPanel", "RightPanel"})
        EXPECT_NE(Window->findChild<QWidget*>(QString::fromLatin1(name)), nullptr) << name;
    EXPECT_NE(Window->findChild<QToolBar*>(QStringLiteral("Note Map")), nullptr);
    EXPECT_NE(Window->findChild<QDockWidget*>(QStringLiteral("Track Editor")), nullptr);
    for (const char* name : {"Tool", "Edit", "Selection", "Misc", "View", "PlayBack"})
        EXPECT_NE(Window->findChild<QToolBar*>(QString::fromLatin1(name)), nullptr) << name;
    for (const char* name :
         {"doZoomIn", "doZoomOut", "doZoomNormal", "doScrollToBegin", "doScrollScreenForward"})
        EXPECT_NE(Window->Action(name), nullptr) << name;
    EXPECT_EQ(Window->minimumSize(), QSize(250, 120));
    EXPECT_EQ(Window->HelpContext(), 20000);
    EXPECT_EQ(Window->windowTitle().toStdString(), Doc->Title(OpenDocuments()));
    EXPECT_EQ(Window->TimeLine()->height(), 25);
    EXPECT_EQ(Window->Keyboard()->width(), 53);
    EXPECT_EQ(Window->NoteMap()->height(), 84);

    const TNoteEditor& e = Window->Editor();
    EXPECT_EQ(e.Unit(), 220.0);
    EXPECT_EQ(e.ViewState().ZoomX, 4);
    EXPECT_EQ(e.ViewState().KeyHeight, 8);
    // 800 pixels at 4 a unit are 200 whole units, and the visible width counts one more; the page
    // step below is the 200.
    EXPECT_EQ(e.ViewState().VisibleWidth, 201);
    // 40 pixels are 10 units of 220.
    EXPECT_EQ(e.TimeAtX(40), 2200);
    EXPECT_EQ(e.KeyAtY(Row(60)), 60);
    // The piece is 30 * 22050 = 661500 steps long; divided by 220 that is 3006.8, rounded up to
    // 3007 units. Taking off the 200 in view leaves the last scroll position.
    EXPECT_EQ(Window->HorizontalBar()->maximum(), 3007 - 200);
    EXPECT_EQ(Window->HorizontalBar()->pageStep(), 200);
    // 84 keys of 8 pixels make 672, of which 400 are in view.
    EXPECT_EQ(Window->VerticalBar()->maximum(), 672 - 400);
    EXPECT_EQ(Window->VerticalBar()->pageStep(), 400);
    EXPECT_TRUE(Window->VerticalBar()->isEnabled());
    EXPECT_EQ(Window->Status()->Texts()[8], "Selected: 0");
    // A second window on the same document is refused.
    try {
        OpenNoteEditor(Doc);
        // Reached just when nothing was thrown; without it a second window would go unnoticed.
        FAIL() << "second window opened";
    } catch (const std::runtime_error& ex) {
        EXPECT_STREQ(ex.what(), "Window is already opened on this data.");
    }
}

TEST_F(EditorWindowTest, ZoomButtonsKeysAndLimits) {
    // Half the usual width, so that 100 units are in view and the numbers below follow from that.
    TearDown();
    Open(NewComposition(30), 400, 400);
    QScrollBar* x = Window->HorizontalBar();
    EXPECT_EQ(x->pageStep(), 100);
    x->setValue(100);
    QTest::mouseClick(Window->findChild<QToolButton*>(QStringLiteral("ZoomXInBtn")),
                      Qt::LeftButton);
    // Zooming in keeps the middle of the view: units 100 to 200 have their centre at 150, and with
    // 50 units in view the left edge becomes 150 - 25 = 125.
    EXPECT_EQ(x->value(), 125);
    EXPECT_EQ(x->pageStep(), 50);
    Trigger("doZoomNormal");
    QWidget* panel = Window->findChild<QWidget*>(QStringLiteral("EditPanel"));
    panel->setFocus();
    for (int i = 0; i < 4; ++i)
        QTest::keyClick(panel, Qt::Key_Equal);
    // At 32 pixels a unit, 400 pixels hold 12 whole units. This is the zoom-in limit, so the
    // action is disabled.
    EXPECT_EQ(x->pageStep(), 400 / 32);
    EXPECT_FALSE(Window->Action("doZoomIn")->isEnabled());
    for (int i = 0; i < 6; ++i)
        QTest::keyClick(panel, Qt::Key_Minus);
    EXPECT_EQ(Window->Editor().ViewState().ZoomX, 1);
    EXPECT_EQ(Window->Editor().ViewState().KeyHeight, 2);
    // Past one pixel a unit zoom out goes on, the unit doubling, to the whole piece.
    EXPECT_TRUE(Window->Action("doZoomOut")->isEnabled());
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(panel, Qt::Key_Minus);
    // With units of 1760 steps the piece takes 661500 / 1760, about 376 pixels, and fits in 400.
    // At 880 it would take about 752, so this is the first doubling that shows it whole, and there
    // the bar and zoom out switch off.
    EXPECT_EQ(Window->Editor().Unit(), 8 * 220.0);
    EXPECT_FALSE(x->isEnabled());
    EXPECT_FALSE(Window->Action("doZoomOut")->isEnabled());
    EXPECT_FALSE(Window->VerticalBar()->isEnabled()); // 84 rows of 2 px fit
}

TEST_F(EditorWindowTest, WheelAndScrollKeys) {
    QScrollBar* x = Window->HorizontalBar();
    QScrollBar* y = Window->VerticalBar();
    Wheel(Window->NoteArea(), 120);
    // A positive delta raises the value, so turning the wheel up moves on in the piece, here by 20
    // units, a tenth of the page of 200.
    EXPECT_EQ(x->value(), 20);
    Wheel(Window->NoteArea(), -120);
    EXPECT_EQ(x->value(), 0);
    Wheel(Window->NoteArea(), 60); // half a notch waits for the other half
    EXPECT_EQ(x->value(), 0);
    // The half notch left over from the note area is completed here over the time line, so the
    // remainder is shared by the two widgets.
    Wheel(Window->TimeLine(), 60);
    EXPECT_EQ(x->value(), 20);
    // Back to 0, so that the Shift step can be seen to leave the horizontal position alone.
    Wheel(Window->NoteArea(), -120);
    // Shift turns the same notch into a vertical step, 40 pixels of the 400 in view.
    Wheel(Window->NoteArea(), 120, Qt::ShiftModifier);
    EXPECT_EQ(y->value(), 40);
    EXPECT_EQ(x->value(), 0);
    Wheel(y, 120); // over the vertical bar: its zone
    EXPECT_EQ(y->value(), 80);
    QWidget* panel = Window->findChild<QWidget*>(QStringLiteral("EditPanel"));
    panel->setFocus();
    QTest::keyClick(panel, Qt::Key_PageDown);
    // The page keys move by the whole page of 200 units; a click in the bar's trough moves by
    // LargeChange instead.
    EXPECT_EQ(x->value(), 200);
    QTest::keyClick(panel, Qt::Key_PageDown);
    EXPECT_EQ(x->value(), 400);
    QTest::keyClick(panel, Qt::Key_PageUp);
    EXPECT_EQ(x->value(), 200);
    QTest::keyClick(panel, Qt::Key_End);
    EXPECT_EQ(x->value(), 2807);
    QTest::keyClick(panel, Qt::Key_Home);
    EXPECT_EQ(x->value(), 0);
    // Dragging the bar moves the view.
    x->setValue(300);
    EXPECT_EQ(Window->Editor().ViewState().ScrollX, 300);
    // The left edge is at unit 300, and 300 * 220 = 66000.
    EXPECT_EQ(Window->Editor().TimeAtX(0), 66000);
}

TEST_F(EditorWindowTest, MouseReachesTheCoreAndNotesArePainted) {
    TNoteEditor& e = Window->Editor();
    e.SetEditorMode(TEditorMode::NewNote);
    QWidget* area = Window->NoteArea();
    // Places notes on keys 60, 62 and 64, one for each click.
    for (int x : {200, 400, 600})
        QTest::mouseClick(area, Qt::LeftButton, {}, QPoint(x, Row(60 + (x - 200) / 100)));
    ASSERT_EQ(Doc->Notes->NoteCount(), 3);
    const TNote* a = Doc->Notes->Notes()[0];
    // 200 pixels * 55 = 11000. The note is 4410 steps long, a fifth of a second, which is about 80
    // pixels and ends it near x 280.
    EXPECT_EQ(a->Time(), 11000u);
    EXPECT_EQ(a->EndTime(), 15410u);
    EXPECT_EQ(a->Key, 60);
    // In NewNote mode the clicks further down would add notes instead of selecting.
    e.SetEditorMode(TEditorMode::Edit);
    // Paints into the back buffer at once instead of waiting for a paint event; otherwise the
    // pixels read below could predate the notes.
    Window->NoteArea()->RenderNow();
    const QImage& img = Window->NoteArea()->BackBuffer();
    // Note A: x 200..280, row of key 60 y 184..191; a new note is left selected.
    const uint32_t inside = img.pixel(240, 188) & 0xFFFFFF;
    EXPECT_EQ(inside, 0x8080FFu);
    EXPECT_EQ(img.pixel(100, 188) & 0xFFFFFF, 0xFFFFF0u);
    // A click on empty space selects nothing; the status bar counts the selection.
    QTest::mouseClick(area, Qt::LeftButton, {}, QPoint(100, Row(70)));
    EXPECT_TRUE(e.SelectionGroup().Empty());
    QTest::mouseClick(area, Qt::LeftButton, {}, QPoint(240, Row(60)));
    EXPECT_EQ(e.SelectionGroup().Size(), 1u);
    EXPECT_EQ(Window->Status()->Texts()[8], "Selected: 1");
    Window->NoteArea()->RenderNow();
    EXPECT_EQ(Window->NoteArea()->BackBuffer().pixel(200, 188) & 0xFFFFFF, 0xFF5757u);
    // The Note Map shows the three notes.
    Window->NoteMap()->RenderNow();
    EXPECT_TRUE(Window->NoteMapFrame().Right > Window->NoteMapFrame().Left);
}

TEST_F(EditorWindowTest, AutoScrollWhileDraggingPastTheRightEdge) {
    QWidget* area = Window->NoteArea();
    // Key 60's row is empty, so the press starts a rubber band rather than a note drag.
    QTest::mousePress(area, Qt::LeftButton, {}, QPoint(100, Row(60)));
    ASSERT_EQ(Window->Editor().EditorMode(), TEditorMode::RubberBand);
    // x 810 is 10 pixels past the right edge. Built by hand so that the left button counts as held
    // while no button changes state, which is how Qt reports a drag.
    QMouseEvent move(QEvent::MouseMove, QPointF(810, Row(60)),
                     area->mapToGlobal(QPointF(810, Row(60))), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(area, &move);
    auto* timer = Window->findChild<QTimer*>(QStringLiteral("AutoScrollTimer"));
    ASSERT_NE(timer, nullptr);
    EXPECT_TRUE(timer->isActive());
    EXPECT_EQ(timer->interval(), 97);
    // The timer's steps come late on a busy machine: wait for the first one, not a fixed time.
    EXPECT_TRUE(QTest::qWaitFor([this] { return Window->HorizontalBar()->value() > 0; }, 10000));
    EXPECT_GT(Window->HorizontalBar()->value(), 0);
    QMouseEvent back(QEvent::MouseMove, QPointF(500, Row(60)),
                     area->mapToGlobal(QPointF(500, Row(60))), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(area, &back);
    // Coming back inside the area stops the timer within the handling of the movement itself; no
    // event loop turn lies between.
    EXPECT_FALSE(timer->isActive());
    QTest::mouseRelease(area, Qt::LeftButton, {}, QPoint(500, Row(60)));
    EXPECT_EQ(Window->Editor().EditorMode(), TEditorMode::Edit);
}

// The route ARCHITECTURE.md walks through: a press, several movements and a release on the note
// area move the note as one undo step.
TEST_F(EditorWindowTest, ANoteDraggedOnTheNoteAreaIsOneUndoStep) {
    TNoteEditor& e = Window->Editor();
    QWidget* area = Window->NoteArea();
    e.SetEditorMode(TEditorMode::NewNote);
    QTest::mouseClick(area, Qt::LeftButton, {}, QPoint(200, Row(60))); // x 200..280, 11000..15410
    e.SetEditorMode(TEditorMode::Edit);
    ASSERT_EQ(Doc->Notes->NoteCount(), 1);
    const TNote* a = Doc->Notes->Notes()[0];
    // Marks the document as saved, so that the 0 checked after the drag must come from the drag.
    Doc->Saved = 1;
    QTest::mousePress(area, Qt::LeftButton, {}, QPoint(240, Row(60)));
    // Several movements, so that an undo step recorded for each of them would show up in the Undo
    // checks below.
    for (int x : {260, 300, 340}) {
        QMouseEvent move(QEvent::MouseMove, QPointF(x, Row(62)),
                         area->mapToGlobal(QPointF(x, Row(62))), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QCoreApplication::sendEvent(area, &move);
    }
    QTest::mouseRelease(area, Qt::LeftButton, {}, QPoint(340, Row(62)));
    EXPECT_EQ(e.EditorMode(), TEditorMode::Edit);
    // From 240 to 340 is 100 pixels, or 5500 steps: 11000 becomes 16500 and the end 15410 becomes
    // 20910. The length stays the same, and two rows up raise the key from 60 to 62.
    EXPECT_EQ(a->Time(), 16500u);
    EXPECT_EQ(a->EndTime(), 20910u);
    EXPECT_EQ(a->Key, 62);
    EXPECT_EQ(Doc->Saved, 0);
    // One Undo takes the whole drag back; the next one the note's creation. The commands'
    // enabling follows a change on the next turn of the event loop.
    QCoreApplication::processEvents();
    Trigger("doUndo");
    EXPECT_EQ(a->Time(), 11000u);
    EXPECT_EQ(a->Key, 60);
    EXPECT_EQ(Doc->Notes->NoteCount(), 1);
    QCoreApplication::processEvents();
    Trigger("doUndo");
    EXPECT_EQ(Doc->Notes->NoteCount(), 0);
    EXPECT_FALSE(e.UndoManager().CanUndo());
}

TEST_F(EditorWindowTest, SaveToFileByPathKind) {
    QTemporaryDir dir;
    const std::string vqe = dir.filePath(QStringLiteral("tune.vqe")).toStdString();
    const std::string mid = dir.filePath(QStringLiteral("tune.mid")).toStdString();
    const QString caption = Window->windowTitle();
    // False does not mean failure here: a .mid path is written as an export, and the document
    // keeps its path and caption. The header read back proves the file exists.
    EXPECT_FALSE(Window->SaveToFile(mid));
    EXPECT_EQ(Window->windowTitle(), caption);
    std::ifstream midFile(mid, std::ios::binary);
    char head[4] = {};
    midFile.read(head, 4);
    // The length is given because head has no terminating zero. If the read fails, the zeros in
    // head make the comparison fail.
    EXPECT_EQ(std::string(head, 4), "MThd");
    EXPECT_TRUE(Window->SaveToFile(vqe));
    EXPECT_EQ(Doc->Path, vqe);
    EXPECT_NE(Window->windowTitle(), caption);
    // A folder that does not exist: the box with the window's caption, false.
    EXPECT_FALSE(Window->SaveToFile(dir.filePath(QStringLiteral("none/x.vqe")).toStdString()));
    const auto messages = Prompts.Messages();
    // Exactly one box in the whole test, so the .mid export, which also returned false, showed
    // none.
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].Caption, "Error writing Sonavera Editor file");
    EXPECT_EQ(Doc->Path, vqe);
}

TEST_F(EditorWindowTest, PostedPlaybackMessagesAndClose) {
    // Kept in a variable because it is needed again after the window is gone.
    const TWindowId id = Window->MessageWindow();
    ASSERT_NE(id, 0u);
    ProgramWindowMessageQueue().Post({id, WM_MIDI_OUT_TAKEN, 0, 0});
    ProgramWindowMessageQueue().DeliverPending();
    EXPECT_EQ(Window->PlayState(), TPlayState::None); // stopped
    ProgramWindowMessageQueue().Post({id, WM_MIDI_PLAY_END, 0, 0});
    ProgramWindowMessageQueue().DeliverPending();
    EXPECT_EQ(Window->PlayState(), TPlayState::None);
    delete Window;
    Window = nullptr;
    // The fixture still holds the document, so it outlives its window and can be asked.
    EXPECT_EQ(Doc->Window, nullptr);
    // A message to the closed window goes nowhere.
    ProgramWindowMessageQueue().Post({id, WM_MIDI_PLAY_END, 0, 0});
    EXPECT_EQ(ProgramWindowMessageQueue().DeliverPending(), 0u);
}

TEST_F(EditorWindowTest, LayoutStoredAndRestored) {
    auto* bar = Window->findChild<QToolBar*>(QStringLiteral("Note Map"));
    Window->ShowNoteMap(false);
    Window->findChild<QDockWidget*>(QStringLiteral("Track Editor"))->hide();
    // Index 2 is stored as ColorC, counting from A. The bytes are written blue first, so red 12,
    // green 34, blue 56 reads 563412.
    QColorDialog::setCustomColor(2, QColor(0x12, 0x34, 0x56));
    Window->StoreLayout();
    auto key =
        platform::Registry().OpenKey(std::string(ProgramRegistryKey) + "\\NE Main Window", false);
    ASSERT_TRUE(key);
    EXPECT_EQ(key->ReadString("TrackEditorParent"), "dxDockSite");
    EXPECT_EQ(key->ReadInteger("TrackEditorDockType"), 1);
    EXPECT_NE(key->ReadString("ColorDialog.CustomColors").find("ColorC=563412"),
              std::string::npos); // 0x00BBGGRR
    EXPECT_TRUE(platform::Registry().KeyExists(std::string(ProgramRegistryKey) + "\\NE Toolbar"));
    TearDown();
    // Custom colours belong to the application, not the window. Overwriting the entry makes sure
    // the later check sees the stored value and not a leftover.
    QColorDialog::setCustomColor(2, Qt::white);
    // Open alone, not SetUp, which would call InstallRegistry again between storing and restoring.
    Open(NewComposition(10));
    // The earlier pointer died with the first window and has to be looked up again.
    bar = Window->findChild<QToolBar*>(QStringLiteral("Note Map"));
    // isHidden tells whether the bar itself was hidden, whatever the state of its parents.
    EXPECT_TRUE(bar->isHidden());
    EXPECT_TRUE(Window->findChild<QDockWidget*>(QStringLiteral("Track Editor"))->isHidden());
    EXPECT_EQ(QColorDialog::customColor(2),
              QColor(0x12, 0x34, 0x56)); // the track colours' dialog gets them back
}

TEST_F(EditorWindowTest, PieceLengthUnchangedAnswerKeepsTheHistory) {
    TNoteEditor& e = Window->Editor();
    e.SetEditorMode(TEditorMode::NewNote);
    QTest::mouseClick(Window->NoteArea(), Qt::LeftButton, {}, QPoint(200, Row(60)));
    ASSERT_TRUE(e.UndoManager().CanUndo());
    Doc->Saved = 1;
    // Answers in place of the length dialog: the argument holds the seconds on offer, and true
    // means OK. Leaving it untouched must neither clear the undo history nor mark the document
    // changed.
    Window->AskPieceLength = [](double&) { return true; }; // OK as offered
    RunCommand(TCommandId::SetLength, *Window);
    EXPECT_TRUE(e.UndoManager().CanUndo());
    EXPECT_EQ(Doc->Saved, 1);
    Window->AskPieceLength = [](double& s) {
        s = 1.0;
        return true;
    };
    RunCommand(TCommandId::SetLength, *Window);
    // One second is 22050 steps. The note ends at 15410, so it survives the cut, but the undo
    // history is dropped.
    EXPECT_EQ(Doc->Length, 22050u);
    EXPECT_FALSE(e.UndoManager().CanUndo());
    EXPECT_EQ(Doc->Notes->NoteCount(), 1);
    // 22050 / 220 is just over 100 units, fewer than the 200 in view, so there is nothing to
    // scroll.
    EXPECT_EQ(Window->HorizontalBar()->isEnabled(), false);
}

TEST_F(EditorWindowTest, NoteMapHiddenAndShownAgainToolBarClicksFocusTheNoteArea) {
    Window->ShowNoteMap(false);
    EXPECT_FALSE(Window->IsNoteMapVisible());
    Window->ShowNoteMap(true);
    Window->NoteMap()->RenderNow();
    // The picture is drawn again: the map's background colour, not the button face.
    EXPECT_EQ(Window->NoteMap()->BackBuffer().pixel(Window->NoteMap()->width() - 5, 40) & 0xFFFFFF,
              0xFFFFF0u);

    auto* bar = Window->findChild<QToolBar*>(QStringLiteral("View"));
    ASSERT_NE(bar, nullptr);
    // Puts the focus elsewhere first, so that finding it on EditPanel afterwards proves the click
    // moved it.
    Window->HorizontalBar()->setFocus();
    QWidget* button = bar->widgetForAction(Window->Action("doZoomIn"));
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(QApplication::focusWidget(),
              Window->findChild<QWidget*>(QStringLiteral("EditPanel")));
    EXPECT_EQ(Window->Editor().ViewState().ZoomX, 8);
}

// Uses no fixture: the window is constructed directly instead of through OpenNoteEditor, and its
// note area must then paint as plain button colour.
TEST(EditorWindowBeforeInit, PaintsNothing) {
    TestApp();
    TNoteEditorForm window(NewComposition(30));
    window.resize(600, 400);
    window.NoteArea()->RenderNow();
    const QImage& img = window.NoteArea()->BackBuffer();
    const QColor face = window.NoteArea()->palette().color(QPalette::Button);
    EXPECT_EQ(img.pixelColor(10, 10), face);
    EXPECT_EQ(img.pixelColor(img.width() / 2, img.height() / 2), face);
}

TEST_F(EditorWindowTest, PlayMarks) {
    Window->ShowPlayPosition(0); // time 0 leaves the marks alone
    // -1 stands for no play line.
    EXPECT_EQ(Window->PlayLineX(), -1);
    Window->ShowPlayPosition(11000);
    // 11000 steps / 55 = 200 pixels.
    EXPECT_EQ(Window->PlayLineX(), 200);
    Window->NoteArea()->RenderNow();
    const QImage& img = Window->NoteArea()->BackBuffer();
    EXPECT_EQ(img.pixel(200, 10) & 0xFFFFFF, 0xFF8080u);  // Playing Position
    EXPECT_EQ(img.pixel(200, 399) & 0xFFFFFF, 0xFF8080u); // as high as the area (400 < 672)
    // The line is one pixel wide; the next column is already background.
    EXPECT_EQ(img.pixel(201, 10) & 0xFFFFFF, 0xFFFFF0u);
    Window->HidePlayPosition();
    Window->NoteArea()->RenderNow();
    EXPECT_EQ(Window->NoteArea()->BackBuffer().pixel(200, 10) & 0xFFFFFF, 0xFFFFF0u);
}

TEST_F(EditorWindowTest, TroughClicksMoveByTheLargeChange) {
    QScrollBar* x = Window->HorizontalBar();
    // The steps follow the page of the update before, so they are read before each click.
    int large = Window->View().X.LargeChange;
    EXPECT_NE(large, x->pageStep());
    x->triggerAction(QAbstractSlider::SliderPageStepAdd);
    EXPECT_EQ(x->value(), large);
    EXPECT_EQ(Window->Editor().ViewState().ScrollX, large);
    // Three quarters of the 200-unit page, 150, so that a quarter of the old view stays visible
    // after a trough click.
    EXPECT_EQ(Window->View().X.LargeChange, 200 * 3 / 4);
    const int small = Window->View().X.SmallChange;
    x->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(x->value(), large + small);
    const int before = x->value();
    large = Window->View().X.LargeChange;
    x->triggerAction(QAbstractSlider::SliderPageStepSub);
    EXPECT_EQ(x->value(), before - large);
}
