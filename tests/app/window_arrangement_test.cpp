// Window arrangement: the grid's arithmetic, Arrange with maximised and minimised windows,
// Arrange Icons, Minimize All and the Window menu's list.

#include <gtest/gtest.h>

#include <QAction>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>

#include "app/main_window.h"
#include "app/support/app_rig.h"
#include "app/support/wait.h"
#include "app/window_arrangement.h"
#include "documents/ne_data.h"

namespace {

// The expected numbers fit cells 370 wide. The shift is what the width leaves after the columns
// and 5 more, divided by the row gaps: 1200 - 1110 - 5 = 85, so 85 / 2 = 42 for three rows and 85
// / 3 = 28 for four.
TEST(GridLayoutTest, ColumnsRowsStepAndShift) {
    const struct {
        int width, height, count;
        int columns, rows, step, shift;
    } cases[] = {
        {1200, 500, 7, 3, 3, 181, 42},
        {374, 500, 3, 1, 3, 181, 0},   // narrower than 375: one column; -1 / 2 truncates to 0
        {1200, 150, 12, 3, 4, 20, 28}, // a low area keeps a step of 20
        {1200, 500, 2, 3, 1, 0, 0},    // one row: no step, no shift
        {1200, 500, 0, 3, 0, 0, 0},    // every window minimised: nothing to place
    };
    for (const auto& c : cases) {
        // Both checks and trace sit in the loop, so a failing row is named by its size and count
        // and the later rows still run.
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " n=" << c.count);
        const TGridLayout grid = ComputeGridLayout(c.width, c.height, c.count);
        EXPECT_EQ(grid.Columns, c.columns);
        EXPECT_EQ(grid.Rows, c.rows);
        EXPECT_EQ(grid.VerticalStep, c.step);
        EXPECT_EQ(grid.RowShift, c.shift);
    }
    // Cells fill row by row. With three columns, index 3 starts row 1 at one shift and one step
    // (42, 181), and index 6 starts row 2 at twice both (84, 362).
    const TGridLayout grid = ComputeGridLayout(1200, 500, 7);
    EXPECT_EQ(GridPosition(grid, 0), QPoint(0, 0));
    EXPECT_EQ(GridPosition(grid, 2), QPoint(740, 0));
    EXPECT_EQ(GridPosition(grid, 3), QPoint(42, 181));
    EXPECT_EQ(GridPosition(grid, 6), QPoint(84, 362));
}

// A caption over the limit keeps equal halves around the three dots: (40 - 3) / 2 = 18 from each
// end, which makes 39 characters rather than 40. A caption within the limit comes back unchanged.
TEST(CompactCaptionTest, HeadDotsTail) {
    const QString sixty = QString(30, QLatin1Char('a')) + QString(30, QLatin1Char('b'));
    EXPECT_EQ(CompactCaption(sixty, 40), QString(18, QLatin1Char('a')) + QStringLiteral("...") +
                                             QString(18, QLatin1Char('b')));
    EXPECT_EQ(CompactCaption(QStringLiteral("short"), 40), QStringLiteral("short"));
    // In UTF-8 this text would take 82 bytes, so cutting by bytes would give another length or
    // split a character.
    EXPECT_EQ(CompactCaption(QString(41, QChar(0x00e9)), 40).size(), 39); // characters, not bytes
}

class ArrangementTest : public ::testing::Test {
protected:
    // Showing the window and letting the command line run first keeps that start-up work from
    // happening in the middle of a test.
    ArrangementTest() {
        window.resize(1200, 700);
        window.show();
        WaitUntil([&] { return window.CommandLineRuns() == 1; });
    }
    // The body of a destructor runs before the members go, so the document windows are deleted
    // while the main window and the rig still exist. subWindowList() returns a copy, which makes
    // deleting inside the loop possible.
    ~ArrangementTest() override {
        for (QMdiSubWindow* sub : window.MdiArea()->subWindowList())
            delete sub;
    }
    // Adds a document window at a fixed place that is no grid cell, so a test can tell a moved
    // window from one left alone. An empty path leaves the document without one.
    QMdiSubWindow* add(const std::string& path = {}) {
        TPtr<TNEData> document = NewComposition(1);
        if (!path.empty()) document->SetPath(path);
        auto* child = new FakeEditorWindow(document);
        QMdiSubWindow* sub = AddDocumentWindow(window.MdiArea(), child);
        // Set after the window has been added, so this geometry replaces whatever place it was
        // given there.
        sub->setGeometry(50, 60, 300, 200);
        return sub;
    }

    // Declared before the window so that the prompts, help and settings of the rig are there when
    // the window is built and outlive it.
    AppRig rig;
    // The file name gives the window a command line to run, which the constructor of the fixture
    // waits for.
    TMainWindow window{QStringList{QStringLiteral("missing.mid")}};
};

// Covers the three states at once: a and d are normal, b is minimised and c is maximised. The
// minimised window takes no cell, so three windows are laid out and not four.
TEST_F(ArrangementTest, ArrangeRestoresTheMaximisedPlacesTheNormalAndLeavesTheMinimised) {
    QMdiSubWindow* a = add();
    QMdiSubWindow* b = add();
    QMdiSubWindow* c = add();
    QMdiSubWindow* d = add();
    b->showMinimized();
    c->showMaximized();
    // Taken while b is already an icon, because Arrange should move an icon but keep its size.
    const QRect minimised = b->geometry();
    window.ArrangeWindows();
    EXPECT_FALSE(c->isMaximized());
    EXPECT_TRUE(b->isMinimized());
    // Most recent first: d, c, a in one row of three columns.
    EXPECT_EQ(d->geometry(), QRect(0, 0, 370, 135));
    EXPECT_EQ(c->geometry(), QRect(370, 0, 370, 135));
    EXPECT_EQ(a->geometry(), QRect(740, 0, 370, 135));
    // The icon row sits at the bottom of the viewport.
    EXPECT_EQ(b->geometry().bottom(), window.MdiArea()->viewport()->height() - 1);
    EXPECT_EQ(b->geometry().left(), 0);
    EXPECT_EQ(b->geometry().size(), minimised.size());
}

// A single normal window is not put into the grid: it keeps the place and size that add() gave it
// instead of going to (0, 0, 370, 135).
TEST_F(ArrangementTest, OneWindowOnlyHasItsIconsArranged) {
    QMdiSubWindow* a = add();
    window.ArrangeWindows();
    EXPECT_EQ(a->geometry(), QRect(50, 60, 300, 200));
}

// Icons are placed in the order the windows were added, from the bottom left, unlike the grid,
// which starts with the most recent.
TEST_F(ArrangementTest, IconsRunAlongTheBottomAndWrapUpwards) {
    std::vector<QMdiSubWindow*> subs;
    for (int i = 0; i < 12; ++i)
        subs.push_back(add());
    MinimizeAllWindows(window.MdiArea());
    for (QMdiSubWindow* sub : subs)
        EXPECT_TRUE(sub->isMinimized());
    ArrangeIcons(window.MdiArea());
    const int viewWidth = window.MdiArea()->viewport()->width();
    const int height = subs[0]->height();
    // Whole icons only: the division drops the part of an icon that would not fit in the row.
    const int perRow = viewWidth / subs[0]->width();
    // These two guards make the rest meaningful: at least one icon fits in a row, and fewer than
    // twelve do, so subs[perRow] exists and begins a second row.
    ASSERT_GT(perRow, 0);
    ASSERT_LT(perRow, 12);
    EXPECT_EQ(subs[0]->pos(), QPoint(0, window.MdiArea()->viewport()->height() - height));
    EXPECT_EQ(subs[1]->pos().x(), subs[0]->width());
    EXPECT_EQ(subs[perRow]->pos(), QPoint(0, subs[0]->pos().y() - height));
    for (QMdiSubWindow* sub : subs)
        EXPECT_LE(sub->geometry().right(), viewWidth - 1);
}

TEST_F(ArrangementTest, TheWindowListNamesEveryWindowAndChecksTheActive) {
    // The path is 64 characters long (1 + 29 + 1 + 29 + 4), which is over the limit, and its two
    // halves differ so the kept ends can be told apart.
    const std::string longPath = "/" + std::string(29, 'p') + "/" + std::string(29, 'q') + ".mid";
    QMdiSubWindow* a = add("/short/a&b.mid");
    QMdiSubWindow* b = add(longPath);
    QMdiSubWindow* c = add("/short/c.mid");
    a->showMinimized();
    // Activated explicitly, because minimising a and adding c last would otherwise decide which
    // entry is checked.
    window.MdiArea()->setActiveSubWindow(b);
    window.RebuildWindowList();
    QList<QAction*> actions = window.WindowMenu()->actions();
    // The window entries are the last three actions of the menu, in the order the windows were
    // added.
    std::vector<QAction*> list(actions.end() - 3, actions.end());
    // Qt reads a single "&" in an action's text as the mark of a shortcut letter, so it has to be
    // doubled to be shown.
    EXPECT_EQ(list[0]->text().toStdString(), "/short/a&&b.mid");
    EXPECT_EQ(list[1]->text().toStdString(),
              longPath.substr(0, 18) + "..." + longPath.substr(longPath.size() - 18));
    EXPECT_EQ(list[2]->text().toStdString(), "/short/c.mid");
    EXPECT_FALSE(list[0]->isChecked());
    EXPECT_TRUE(list[1]->isChecked());
    // Only the menu entry is shortened; the title keeps the full path.
    EXPECT_EQ(b->windowTitle().toStdString(), longPath);
    // Choosing a minimised window restores and activates it.
    list[0]->trigger();
    EXPECT_FALSE(a->isMinimized());
    EXPECT_EQ(window.MdiArea()->activeSubWindow(), a);
    (void)c;
}

} // namespace
