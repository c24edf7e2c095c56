// The editor's images on real windows: every command with a picture has it in both tool-bar
// sizes and sharp at twice the pixels, the bars show images with the caption as tooltip and the
// hint as status tip, Start/Stop and the two play drop-downs follow the state, Large Icons
// reaches every bar of the editors and the main window, and the main window at its default
// size shows the Tool, Edit and PlayBack bars whole (every bar once the editor is maximised in a
// 1600-pixel-wide main window).

#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QSpinBox>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <set>

#include "app/editor_hooks.h"
#include "app/main_window.h"
#include "core/general_options.h"
#include "core/note_container.h"
#include "editorwindow/editor_actions.h"
#include "editorwindow/editor_art.h"
#include "editorwindow/install_editor_hooks.h"
#include "editorwindow/note_editor_window.h"
#include "editorwindow/status_panels.h"
#include "editorwindow/support/editor_window_fixture.h"
#include "noteeditor/editor_playback.h"
#include "noteeditor/editor_plugin.h"

namespace {

using C = TCommandId;

// The commands the bars, the play drop-downs and the menus show with a picture.
const C Pictured[] = {C::Undo,
                      C::Redo,
                      C::BufCut,
                      C::BufCopy,
                      C::BufPaste,
                      C::BufPopupPaste,
                      C::DeleteNote,
                      C::MuteNote,
                      C::EditNote,
                      C::EditNAttr,
                      C::Transpose,
                      C::EditRelativeVelocity,
                      C::AlignLeft,
                      C::AlignEnds,
                      C::Quantize,
                      C::EditMode,
                      C::DeleteMode,
                      C::NewNoteMode,
                      C::PlayToolMode,
                      C::GlueMode,
                      C::SelectAll,
                      C::ResetSelection,
                      C::SelectionInverse,
                      C::FocusOnFirstInSelection,
                      C::FocusOnLastInSelection,
                      C::FilterSelectionSel,
                      C::FilterSelectionAdd,
                      C::FilterSelectionNarrow,
                      C::ToggleSelectionMode,
                      C::PlayAll,
                      C::PlayScreen,
                      C::PlaySelected,
                      C::PlayStop,
                      C::StartStopPlay,
                      C::SetStartPlayModeAll,
                      C::SetStartPlayModeScreen,
                      C::SetStartPlayModeSelection,
                      C::PlayMIDIMode,
                      C::PlayMIDISlowMode,
                      C::PlaySourceMode,
                      C::PlayBothMode,
                      C::LoopPlayMode,
                      C::TappingMode,
                      C::Play,
                      C::ToggleBarsGrid,
                      C::ShowAllHiddenNotes,
                      C::EditColors,
                      C::ZoomIn,
                      C::ZoomOut,
                      C::ZoomNormal,
                      C::DeleteBar,
                      C::InsertBar,
                      C::MIDIProperties,
                      C::SetLength,
                      C::NewTrack,
                      C::ZoomXIn,
                      C::ZoomXOut,
                      C::ZoomYIn,
                      C::ZoomYOut,
                      C::ZoomNormalNoCaption};

// These are looked up as Qt object names with findChild, so each must match the name its bar
// carries in the editor window. A name that matches nothing comes back as a null bar.
const char* const EditorBars[] = {"Tool", "Edit", "Selection", "Misc", "View", "PlayBack"};

// The size is in logical pixels and the ratio multiplies it: size 16 at ratio 2 gives an image 32
// pixels a side. The result is a QImage because images compare by content, while pixmaps have no
// such comparison.
QImage Picture(const QIcon& icon, int size, qreal ratio = 1.0) {
    return icon.pixmap(QSize(size, size), ratio).toImage();
}

// Pixels that are drawn (not transparent).
int Inked(const QImage& image) {
    // The comparison adds 1 or 0 for each pixel, so a faint, half-transparent edge counts the same
    // as a solid one.
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += qAlpha(image.pixel(x, y)) > 0;
    return n;
}

// True when the bar folds some of its items behind the extension button.
bool Folds(QToolBar* bar) {
    // Qt gives its extension button this internal object name. A bar without such a button counts
    // as not folding. The button also reads as invisible while the bar itself is hidden, so the
    // answer means something only for a bar on show.
    auto* extension = bar->findChild<QToolButton*>(QStringLiteral("qt_toolbar_ext_button"));
    return extension && extension->isVisible();
}

class EditorImagesTest : public EditorWindowFixture {};

TEST_F(EditorImagesTest, EveryPictureHasBothSizesDrawnAtTwiceThePixels) {
    // Pixmaps need a GUI application, and this test opens no window, so the application is set up
    // here before the first icon is made.
    TestApp();
    for (C id : Pictured) {
        SCOPED_TRACE(CommandInfoOf(id).Name);
        const QIcon icon = CommandImage(id);
        // An ASSERT inside the loop ends the whole test at the first missing picture; the trace
        // above names the command.
        ASSERT_FALSE(icon.isNull());
        for (int size : {EditorSmallIconSize, EditorLargeIconSize}) {
            const QImage plain = Picture(icon, size);
            EXPECT_EQ(plain.size(), QSize(size, size));
            // More than a tenth of the square must be drawn. For a side of 16 that is 256 / 10 =
            // 25 after integer division, so at least 26 pixels.
            EXPECT_GT(Inked(plain), size * size / 10) << "a picture, not an empty square";
            // Drawn at the doubled size, not a scaled-up copy of the small one.
            const QPixmap sharp = icon.pixmap(QSize(size, size), 2.0);
            EXPECT_EQ(sharp.size(), QSize(2 * size, 2 * size));
            // The small size at ratio 2 must equal the picture asked for directly at twice the
            // size. Checking the dimensions alone would let an enlarged copy through, since it has
            // the right size but other pixels.
            EXPECT_EQ(sharp.toImage(), Picture(icon, 2 * size));
        }
    }
    // The choices of each drop-down tell themselves apart.
    auto differ = [](std::initializer_list<C> ids) {
        // All pictures are rendered first and then each pair is compared once: three choices make
        // 3 comparisons, four make 6. The result is one bool, so a failure tells which group
        // clashes but not which two.
        std::vector<QImage> images;
        for (C id : ids)
            images.push_back(Picture(CommandImage(id), EditorSmallIconSize));
        for (size_t i = 0; i < images.size(); ++i)
            for (size_t j = i + 1; j < images.size(); ++j)
                if (images[i] == images[j]) return false;
        return true;
    };
    EXPECT_TRUE(
        differ({C::SetStartPlayModeAll, C::SetStartPlayModeScreen, C::SetStartPlayModeSelection}));
    EXPECT_TRUE(differ({C::PlayMIDIMode, C::PlayMIDISlowMode, C::PlaySourceMode, C::PlayBothMode}));
    EXPECT_TRUE(differ({C::Play, C::PlayStop}));
    // The track panel's six toggles: three pictures and their partial forms, all different.
    std::vector<QImage> tracks;
    // The toggles are addressed by index and not by command, so they are outside the list walked
    // above and get their own checks for presence and doubled size.
    for (int i = 0; i < 6; ++i) {
        ASSERT_FALSE(TrackToggleImage(i).isNull());
        tracks.push_back(Picture(TrackToggleImage(i), 16));
        EXPECT_EQ(TrackToggleImage(i).pixmap(QSize(16, 16), 2.0).size(), QSize(32, 32));
    }
    // Six pictures make 15 pairs. The message gives both indexes, since the toggles have no
    // command name to trace.
    for (int i = 0; i < 6; ++i)
        for (int j = i + 1; j < 6; ++j)
            EXPECT_NE(tracks[i], tracks[j]) << i << " " << j;
}

// The five buttons at the scroll bars' ends show their own pictures, each a different one, and
// say what they do in their tooltips and to assistive tools; a click runs the command.
TEST_F(EditorImagesTest, ZoomButtonsAtTheScrollBarsHaveImagesAndNames) {
    Open();
    // Each row ties a button's object name to the command whose picture it must show and to the
    // caption expected in both its tooltip and its accessible name.
    const struct {
        const char* Button;
        C Command;
        const char* Caption;
    } buttons[] = {{"ZoomXInBtn", C::ZoomXIn, "Zoom In Horizontally"},
                   {"ZoomXOutBtn", C::ZoomXOut, "Zoom Out Horizontally"},
                   {"ZoomYInBtn", C::ZoomYIn, "Zoom In Vertically"},
                   {"ZoomYOutBtn", C::ZoomYOut, "Zoom Out Vertically"},
                   {"ZoomNormalBtn", C::ZoomNormalNoCaption, "Default Zoom"}};
    std::vector<QImage> pictures;
    for (const auto& b : buttons) {
        SCOPED_TRACE(b.Button);
        auto* button = Window->findChild<QToolButton*>(QString::fromLatin1(b.Button));
        ASSERT_NE(button, nullptr);
        EXPECT_FALSE(button->icon().isNull());
        // Equal cache keys mean that the button holds a copy of the very icon CommandImage
        // returns, not one that merely looks alike. This relies on CommandImage giving the same
        // icon on each call; an icon built anew each time would have another key.
        EXPECT_EQ(button->icon().cacheKey(), CommandImage(b.Command).cacheKey());
        EXPECT_EQ(button->toolTip(), QString::fromLatin1(b.Caption));
        // The button shows only an icon, so there is no visible text for a screen reader to fall
        // back on, and the accessible name has to be set by itself.
        EXPECT_EQ(button->accessibleName(), QString::fromLatin1(b.Caption));
        EXPECT_EQ(button->toolButtonStyle(), Qt::ToolButtonIconOnly);
        EXPECT_TRUE(button->isVisible());
        // The pixels are kept as well as the key check above, because two icons with different
        // keys could still look the same.
        pictures.push_back(Picture(button->icon(), EditorSmallIconSize));
    }
    for (size_t i = 0; i < pictures.size(); ++i)
        for (size_t j = i + 1; j < pictures.size(); ++j)
            EXPECT_NE(pictures[i], pictures[j]) << i << " " << j;
    // The height is read before the click, since one vertical zoom step doubles it: a height of 10
    // would have to become 20. The click goes to the button itself, so the link from button to
    // command is covered too.
    const int keyHeight = Window->Editor().ViewState().KeyHeight;
    QTest::mouseClick(Window->findChild<QToolButton*>(QStringLiteral("ZoomYInBtn")),
                      Qt::LeftButton);
    EXPECT_EQ(Window->Editor().ViewState().KeyHeight, 2 * keyHeight);
}

TEST_F(EditorImagesTest, BarsAndMenusShowTheImagesWithCaptionAndHint) {
    Open();
    TEditorActions& c = Window->Commands();
    int buttons = 0;
    for (const char* name : EditorBars) {
        auto* bar = Window->findChild<QToolBar*>(QString::fromLatin1(name));
        ASSERT_NE(bar, nullptr) << name;
        for (QAction* a : bar->actions()) {
            // The object name of an action is the key to its command. Separators and actions that
            // name no command are passed over, and the dereference on the next line depends on
            // this filter.
            if (a->isSeparator() || !FindCommand(a->objectName().toStdString())) continue;
            const TCommandInfo& info = *FindCommand(a->objectName().toStdString());
            SCOPED_TRACE(info.Name);
            // The bar makes its own button for a plain action. The cast gives null if the action
            // is shown by some other kind of widget.
            auto* button = qobject_cast<QToolButton*>(bar->widgetForAction(a));
            ASSERT_NE(button, nullptr);
            EXPECT_FALSE(button->icon().isNull());
            EXPECT_EQ(button->toolButtonStyle(), Qt::ToolButtonIconOnly);
            // Captions may mark a keyboard mnemonic with an ampersand, which a tooltip would show
            // as a literal character. The tooltip has to be the start of the stripped caption and
            // not all of it, so a caption "Zoom &In..." would accept the tooltip "Zoom In".
            EXPECT_FALSE(a->toolTip().contains(QLatin1Char('&')));
            EXPECT_TRUE(
                QString::fromUtf8(info.Caption).remove(QLatin1Char('&')).startsWith(a->toolTip()));
            EXPECT_EQ(a->statusTip(), QString::fromUtf8(info.Hint));
            ++buttons;
        }
    }
    // The total keeps the loop from passing on bars that are empty or have lost a button. It has
    // to change whenever a command is added to or removed from one of the six bars.
    EXPECT_EQ(buttons, 22);
    // Here the drop-downs only need some picture and some texts. Which picture belongs to which
    // state is checked in the test of the play state.
    for (QToolButton* dropDown : {c.PlayModeButton(), c.PlayTypeButton()}) {
        EXPECT_FALSE(dropDown->icon().isNull());
        EXPECT_FALSE(dropDown->toolTip().isEmpty());
        EXPECT_FALSE(dropDown->statusTip().isEmpty());
    }
    // A menu item shows the image of its command beside the caption.
    for (QMenu* menu : Window->MergedMenus())
        for (QAction* a : menu->actions()) {
            if (const TCommandInfo* info = FindCommand(a->objectName().toStdString())) {
                // A command without a picture can pass here too, because a null icon has the cache
                // key 0 on both sides.
                EXPECT_EQ(a->icon().cacheKey(), CommandImage(info->Id).cacheKey()) << info->Name;
            }
        }
    // A menu shows an icon only if the action has one, the action's own flag allows it and the
    // application has not switched menu icons off, so all three are checked.
    EXPECT_FALSE(c.Action(C::BufCut)->icon().isNull());
    EXPECT_TRUE(c.Action(C::BufCut)->isIconVisibleInMenu());
    EXPECT_FALSE(QCoreApplication::testAttribute(Qt::AA_DontShowIconsInMenus));
}

TEST_F(EditorImagesTest, StartStopAndTheDropDownsFollowTheState) {
    // The note is short and near the start, so the run played below ends by itself well within the
    // ten-second wait.
    Doc->Notes->AddNote(2205, 4410, 40, -624, 0, 1, 1); // 0.1-0.2 s
    Open();
    TEditorActions& c = Window->Commands();
    // The icon is read anew at every call, so the same command can be compared before, during and
    // after playback.
    auto key = [&](C id) { return c.Action(id)->icon().cacheKey(); };
    EXPECT_EQ(key(C::StartStopPlay), key(C::Play));
    ASSERT_TRUE(c.Execute(C::StartStopPlay)); // the chosen play mode
    ASSERT_TRUE(Window->IsPlaying());
    // The one Start/Stop action borrows the picture of what it would do next: Stop while playing,
    // Play once the range has ended.
    EXPECT_EQ(key(C::StartStopPlay), key(C::PlayStop));
    // The end of the range comes through the dispatcher.
    EXPECT_TRUE(QTest::qWaitFor([&] { return Window->PlayState() == TPlayState::None; }, 10000));
    EXPECT_EQ(key(C::StartStopPlay), key(C::Play));

    const C modes[] = {C::SetStartPlayModeAll, C::SetStartPlayModeScreen,
                       C::SetStartPlayModeSelection};
    // The mode is used as a number from 1 to 3 to index the array above, so a mode of 2 reads
    // modes[1], the Screen choice. The range check must come first, or a mode outside it would
    // read past the array.
    const int mode = static_cast<int>(Window->Playback().StartStopMode);
    ASSERT_TRUE(mode >= 1 && mode <= 3);
    EXPECT_EQ(c.PlayModeButton()->icon().cacheKey(), key(modes[mode - 1]));
    ASSERT_TRUE(c.Execute(C::SetStartPlayModeSelection));
    EXPECT_EQ(c.PlayModeButton()->icon().cacheKey(), key(C::SetStartPlayModeSelection));
    // A new window starts with the MIDI type, which is why the slow type chosen next is a visible
    // change.
    EXPECT_EQ(c.PlayTypeButton()->icon().cacheKey(), key(C::PlayMIDIMode));
    ASSERT_TRUE(c.Execute(C::PlayMIDISlowMode));
    EXPECT_EQ(c.PlayTypeButton()->icon().cacheKey(), key(C::PlayMIDISlowMode));
}

// The main window with the real editor, as the program starts: New opens one editor.
class MainWindowImagesTest : public ::testing::Test {
protected:
    // The order matters: the options and the editor hooks are in place before the main window is
    // built, so the editor it opens is the real one with default options. A failed ASSERT here
    // skips the test body, but TearDown still runs.
    void SetUp() override {
        TestApp();
        platform::InstallRegistry(nullptr);
        platform::InstallWindowMessageDispatcher();
        // The options are global to the process, so a switch such as Large Icons left on by
        // another test would otherwise carry over.
        GlobalGenData() = wGenData();
        InstallNoteEditorHooks(AppEditorHooks());
        Main = std::make_unique<TMainWindow>();
        Main->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Main.get()));
        // The editor need not exist when show returns, so the event loop runs until the active
        // document window holds one.
        ASSERT_TRUE(QTest::qWaitFor([this] { return Editor() != nullptr; }, 10000));
        QCoreApplication::processEvents();
    }
    void TearDown() override {
        // The window goes first, so its editors close while the hooks are still installed.
        // Clearing the hooks afterwards leaves none for the next test in the process.
        Main.reset();
        AppEditorHooks() = TEditorHooks();
    }
    // Null when no document window is active or when the active one holds something else. The
    // editor is looked up at each call and not stored.
    TNoteEditorForm* Editor() const {
        QMdiSubWindow* sub = Main->MdiArea()->currentSubWindow();
        return sub ? qobject_cast<TNoteEditorForm*>(sub->widget()) : nullptr;
    }
    // The editor is dereferenced unchecked, so an editor must be active; SetUp has waited for one.
    // The result is null when the editor has no bar of that name.
    QToolBar* Bar(const char* name) const {
        return Editor()->findChild<QToolBar*>(QString::fromLatin1(name));
    }

    // Members are destroyed in reverse order, so each scope object ends before the device or
    // prompts it refers to, and the main window, declared last, goes before them all.
    std::shared_ptr<TLoopbackMidiOutput> device = std::make_shared<TLoopbackMidiOutput>();
    TScopedMidiOutputBackend deviceScope{device};
    platform::TScriptedUserPrompts Prompts;
    platform::TScopedScriptedPrompts PromptsGuard{Prompts};
    std::unique_ptr<TMainWindow> Main;
};

// In the main window at its default size (852 pixels wide), the editor's status bar shows every
// panel but Patch whole, "Selected:" with a six-digit count included; Patch gives way first.
TEST_F(MainWindowImagesTest, AtTheDefaultSizeTheStatusBarShowsTheSelectedCountWhole) {
    TNoteEditorForm* editor = Editor();
    ASSERT_NE(editor, nullptr);
    TStatusPanels* bar = editor->Status();
    TStatusTexts texts = bar->Texts();
    // Only the count is replaced; the other eight texts stay as the editor wrote them.
    texts[8] = "Selected: 100000";
    bar->SetTexts(texts);
    // The least width for each panel, in pixels. Patch has 0 because the loop skips it. The others
    // add up to 735, which leaves at most 117 of the 852 pixels for Patch and everything around
    // the panels.
    const int widths[9] = {40, 130, 100, 80, 120, 80, 85, 0, 100};
    QMdiSubWindow* sub = Main->MdiArea()->currentSubWindow();
    for (const bool filling : {false, true}) {
        SCOPED_TRACE(filling ? "the editor filling the main window" : "the editor as opened");
        if (filling) sub->showMaximized();
        // Maximising and the layout that follows take effect through events, so measuring straight
        // away could read the old geometry.
        QTest::qWait(50);
        QCoreApplication::processEvents();
        // This guards the premise: if the contents had pushed the main window wider, the checks
        // below would say nothing about the default size.
        EXPECT_EQ(Main->width(), 852);
        QWidget* viewport = Main->MdiArea()->viewport();
        // All rectangles are mapped to main-window coordinates so they can be compared. A document
        // window can reach beyond the MDI area, where it is clipped, so only the overlap of editor
        // and area counts as shown.
        const QRect area(viewport->mapTo(Main.get(), QPoint(0, 0)), viewport->size());
        const QRect shown =
            QRect(editor->mapTo(Main.get(), QPoint(0, 0)), editor->size()).intersected(area);
        for (int i = 0; i < 9; ++i) {
            QLabel* panel = bar->Panel(i);
            const QRect r(panel->mapTo(Main.get(), QPoint(0, 0)), panel->size());
            if (i == 7) {
                EXPECT_LT(panel->width(), 250) << "Patch gave way";
                continue;
            }
            EXPECT_TRUE(shown.contains(r))
                << "panel " << i << " at " << r.x() << ".." << r.right() << " of " << shown.right();
            EXPECT_GE(panel->width(), widths[i]) << "panel " << i;
        }
        QLabel* count = bar->Panel(8);
        EXPECT_EQ(count->text(), QStringLiteral("Selected: 100000"));
        // The text check before this shows that the count was not shortened, and this one that the
        // full text also fits between the label's margins. Either alone could pass with digits
        // missing on screen.
        EXPECT_LE(count->fontMetrics().horizontalAdvance(count->text()),
                  count->contentsRect().width());
    }
    sub->showNormal();
}

// Document windows side by side (two on a 1024-pixel screen are 512 wide): down to 500 pixels
// the count stays whole inside the window, however many digits it has, the panels before it
// giving way and cutting their texts; every panel stays on the window.
TEST_F(MainWindowImagesTest, InNarrowDocumentWindowsTheSelectedCountStaysWhole) {
    TNoteEditorForm* editor = Editor();
    ASSERT_NE(editor, nullptr);
    TStatusPanels* bar = editor->Status();
    TStatusTexts texts = bar->Texts();
    // A long time text gives the panel something to lose, so that giving way can be seen at the
    // narrow widths.
    texts[1] = "Time: 1234.567";
    // The main window is made wider than the widest document window tried, 852 pixels.
    Main->resize(1100, Main->height());
    QMdiSubWindow* sub = Main->MdiArea()->currentSubWindow();
    // A maximised document window takes its size from the MDI area, so it has to be in its normal
    // state before it is resized.
    sub->showNormal();
    for (const char* selected :
         {"Selected: 100000", "Selected: 1000000", "Selected: 40000000", "Selected: 100"})
        for (const int width : {852, 640, 512, 500}) {
            texts[8] = selected;
            bar->SetTexts(texts);
            SCOPED_TRACE(testing::Message()
                         << selected << " in a document window " << width << " pixels wide");
            sub->resize(width, 500);
            QTest::qWait(20);
            QCoreApplication::processEvents();
            // A minimum size could stop the window from shrinking this far. The checks below would
            // then measure another width than the trace names, so the test ends here instead.
            ASSERT_EQ(sub->width(), width);
            // Coordinates are relative to the document window, so how far it reaches past the MDI
            // area plays no part here.
            const QRect shown(editor->mapTo(sub, QPoint(0, 0)), editor->size());
            // Starting at -1 lets the first panel begin at 0. QRect::right() is the last pixel
            // inside, so a panel over 0 to 39 allows the next one to start at 40, while any
            // overlap fails.
            int right = -1;
            for (int i = 0; i < 9; ++i) {
                QLabel* panel = bar->Panel(i);
                const QRect r(panel->mapTo(sub, QPoint(0, 0)), panel->size());
                EXPECT_TRUE(shown.contains(r)) << "panel " << i << " at " << r.x() << ".."
                                               << r.right() << " of " << shown.right();
                EXPECT_GT(r.left(), right) << "panel " << i << " after the one before it";
                right = r.right();
                // A panel cut short shows the start of its text and the whole text as its tip.
                EXPECT_EQ(panel->toolTip().toStdString(), texts[static_cast<std::size_t>(i)]);
                if (!panel->text().isEmpty()) {
                    // The label's text is the version already cut to fit, so it must fit its own
                    // panel even where the full text in the tooltip would not.
                    EXPECT_LE(panel->fontMetrics().horizontalAdvance(panel->text()),
                              panel->contentsRect().width());
                }
            }
            QLabel* count = bar->Panel(8);
            EXPECT_EQ(count->text(), QString::fromLatin1(selected));
            // Only the ends are fixed: at 852 the time must be whole, and at 512 or less its panel
            // must be under the 130 pixels it gets at the default size. At 640 either outcome is
            // accepted.
            if (width >= 852) {
                EXPECT_EQ(bar->Panel(1)->text(), QStringLiteral("Time: 1234.567"));
            }
            if (width <= 512) {
                EXPECT_LT(bar->Panel(1)->width(), 130) << "the time gave way";
            }
        }
    sub->showNormal();
}

TEST_F(MainWindowImagesTest, AtTheDefaultSizeTheMainBarsShowEveryButton) {
    for (const char* name : {"Tool", "Edit", "PlayBack"}) {
        QToolBar* bar = Bar(name);
        ASSERT_NE(bar, nullptr);
        // A tool bar may settle its layout only after some events, so the test waits for it to
        // unfold instead of looking once.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !Folds(bar); }, 10000)) << name;
        for (QAction* a : bar->actions()) {
            if (!a->isSeparator()) {
                // Qt hides the items it folds away, so this also catches a single hidden button
                // and names its bar.
                EXPECT_TRUE(bar->widgetForAction(a)->isVisible()) << name;
            }
        }
    }
    // Maximised in a main window 1600 pixels wide, no editor bar folds.
    Main->resize(1600, Main->height());
    Main->MdiArea()->currentSubWindow()->showMaximized();
    for (const char* name : EditorBars)
        EXPECT_TRUE(QTest::qWaitFor([&] { return !Folds(Bar(name)); }, 10000)) << name;
    // Visible in Qt means not hidden, even for a widget lying partly outside its window. The
    // bottom-right corner is therefore mapped into the editor to show that the spin box is not cut
    // off.
    QSpinBox* slow = Editor()->Commands().SlowPlaybackSpin();
    EXPECT_TRUE(slow->isVisible());
    EXPECT_TRUE(Editor()->rect().contains(slow->mapTo(Editor(), slow->rect().bottomRight())));
}

TEST_F(MainWindowImagesTest, LargeIconsSwitchesEveryBarAtOnce) {
    auto editorSizes = [this] {
        // The widths of the six bars and both drop-downs go into one set. Comparing it with a set
        // of one value proves that all eight agree, and one that was missed would add a second
        // value.
        std::set<int> sizes;
        for (const char* name : EditorBars)
            sizes.insert(Bar(name)->iconSize().width());
        sizes.insert(Editor()->Commands().PlayModeButton()->iconSize().width());
        sizes.insert(Editor()->Commands().PlayTypeButton()->iconSize().width());
        return sizes;
    };
    EXPECT_EQ(editorSizes(), std::set<int>{EditorSmallIconSize});
    // The editor page's switch changes the option block and tells every editor.
    GlobalGenData().EditorOptions.LargeIcons = true;
    ApplyViewOptionsToAllEditors();
    EXPECT_EQ(editorSizes(), std::set<int>{EditorLargeIconSize});
    QToolBar* tool = Bar("Tool");
    // The bar's own size is not enough, so the first button is asked as well to show that the new
    // size reached it.
    EXPECT_EQ(
        qobject_cast<QToolButton*>(tool->widgetForAction(tool->actions().first()))->iconSize(),
        QSize(EditorLargeIconSize, EditorLargeIconSize));
    // The window keeps the switch it shows when its options are stored.
    Editor()->StoreViewOptions();
    EXPECT_TRUE(GlobalGenData().EditorOptions.LargeIcons);
    GlobalGenData().EditorOptions.LargeIcons = false;
    ApplyViewOptionsToAllEditors();
    EXPECT_EQ(editorSizes(), std::set<int>{EditorSmallIconSize});

    // The main window's bar has sizes of its own, 24 and 32, and is still small after the editor
    // option was switched on and off.
    EXPECT_EQ(Main->MainToolBar()->iconSize(), QSize(24, 24));
    Main->SetLargeIcons(true);
    EXPECT_EQ(Main->MainToolBar()->iconSize(), QSize(32, 32));
    for (QAction* a : Main->MainToolBar()->actions())
        if (!a->icon().isNull()) {
            // An icon made from fixed pictures is not enlarged beyond its biggest one, so 64
            // pixels for size 32 at ratio 2 shows that a large enough picture exists. The same
            // goes for 48 pixels at size 24.
            EXPECT_EQ(a->icon().pixmap(QSize(32, 32), 2.0).size(), QSize(64, 64));
            EXPECT_EQ(a->icon().pixmap(QSize(24, 24), 2.0).size(), QSize(48, 48));
        }
    Main->SetLargeIcons(false);
}

} // namespace
