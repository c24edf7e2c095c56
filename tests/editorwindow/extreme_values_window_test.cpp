// A real editor window on documents whose analysis frame step is tiny or huge: it paints the note
// area with its bar grid, the time line with its bars and the Note Map, at the start and at the
// end of the scroll range, with the scroll bar's own movements; the end of the range is the end
// of the piece, and the time line draws its ruler there.

#include <gtest/gtest.h>

#include <QScrollBar>
#include <cfloat>
#include <limits>

#include "core/note_container.h"
#include "core/pitch_analysis.h"
#include "editorwindow/support/editor_window_fixture.h"
#include "noteeditor/view_geometry.h"

namespace {

uint32_t Rgb(uint32_t bgr) {
    return ((bgr & 0xFF) << 16) | (bgr & 0xFF00) | ((bgr >> 16) & 0xFF);
}

class ExtremeValuesWindowTest : public EditorWindowFixture {
protected:
    void Prepare(double frameStep) {
        Doc->AnalysisData = TPtr<TGSData>::Make();
        Doc->AnalysisData->Guess = TPtr<hfguess>::Make();
        hfguess& guess = *Doc->AnalysisData->Guess;
        guess.FrameStep = frameStep;
        guess.Rows.resize(8);
        for (auto& row : guess.Rows)
            ClearSpectrumRow(row);
        guess.Rows[0][40] = 1000;
        TBars& bars = Doc->Notes->Bars;
        bars.AddBar(0, 4);
        bars.AddBar(11026, INT32_MAX);
        bars.AddBar(40000, 3);
        bars.AddBar(UINT32_MAX, INT32_MAX);
        Doc->Notes->AddNote(0, 22050, 40, -624, 0, 1, 1);
        Doc->Notes->AddNote(UINT32_MAX - 100, UINT32_MAX, 60, -624, 0, 1, 1);
    }
    QImage Picture(TEditorSurface* surface) {
        surface->RenderNow();
        return surface->BackBuffer().copy();
    }
};

} // namespace

TEST_F(ExtremeValuesWindowTest, TinyAndHugeFrameStepsPaintEveryStrip) {
    for (const double step : {1e-6, 1e-9, DBL_MAX, std::numeric_limits<double>::denorm_min()}) {
        SCOPED_TRACE(step);
        Doc = NewComposition(30);
        Prepare(step);
        Open();
        Window->SetBarGrid(true);
        Window->SetBarsOnTimeLine(true);
        Window->ShowNoteMap(true);
        QCoreApplication::processEvents();
        EXPECT_EQ(Window->Editor().Unit(), ViewUnitOf(step, Window->Editor().PieceLength()));
        EXPECT_LE(Window->Editor().HorizontalUnits(), MaxHorizontalUnits);
        const uint32_t bars = Rgb(Window->Colors().Sheet.Color(NEColorSheet::Bars));

        QImage area = Picture(Window->NoteArea());
        ASSERT_FALSE(area.isNull());
        // The first bar stands at x 0 from the top of the area down.
        EXPECT_EQ(area.pixel(0, 10) & 0xFFFFFF, bars);
        EXPECT_EQ(area.pixel(0, 300) & 0xFFFFFF, bars);
        const QImage line = Picture(Window->TimeLine());
        ASSERT_FALSE(line.isNull());
        EXPECT_NE(line.pixel(0, line.height() - 2) & 0xFFFFFF,
                  line.pixel(line.width() / 2, 2) & 0xFFFFFF)
            << "the first bar's tick";
        EXPECT_FALSE(Picture(Window->NoteMap()).isNull());

        // To the end of the scroll range and back by the scroll bar.
        QScrollBar* bar = Window->HorizontalBar();
        bar->setValue(bar->maximum());
        QCoreApplication::processEvents();
        EXPECT_GE(Window->Editor().ViewState().ScrollX, 0);
        EXPECT_LE(GeometryOf(Window->Editor()).FirstTime(), Window->Editor().PieceLength());
        EXPECT_GE(GeometryOf(Window->Editor()).EndTime(), Window->Editor().PieceLength())
            << "the piece's end is out of reach";
        area = Picture(Window->NoteArea());
        ASSERT_FALSE(area.isNull());
        const QImage end = Picture(Window->TimeLine());
        int ticks = 0;
        for (int x = 0; x < end.width(); ++x)
            ticks += (end.pixel(x, end.height() - 2) & 0xFFFFFF) == 0;
        // (A huge frame step puts the whole piece into less than a pixel: no room for a ruler.)
        if (step < 1.0) {
            EXPECT_GT(ticks, 3) << "no ruler at the end of the piece";
        }
        bar->triggerAction(QAbstractSlider::SliderPageStepSub);
        bar->setValue(bar->minimum());
        QCoreApplication::processEvents();
        EXPECT_EQ(Picture(Window->NoteArea()).pixel(0, 10) & 0xFFFFFF, bars);
        delete Window;
        Window = nullptr;
    }
}

// On a document whose frame step is tiny, zoom out by its key reaches the whole piece (the unit
// doubling past one pixel a unit), with the time line's ruler drawn over it, and zoom in comes
// back to the view's own unit.
TEST_F(ExtremeValuesWindowTest, ZoomOutByKeyReachesTheWholePieceOfATinyStep) {
    Prepare(1e-6);
    Open();
    QWidget* panel = Window->findChild<QWidget*>(QStringLiteral("EditPanel"));
    panel->setFocus();
    int presses = 0;
    while (Window->Action("doZoomOut")->isEnabled() && presses < 64) {
        QTest::keyClick(panel, Qt::Key_Minus);
        ++presses;
    }
    const TNoteEditor& e = Window->Editor();
    EXPECT_FALSE(Window->HorizontalBar()->isEnabled());
    EXPECT_EQ(e.TimeAtX(0), 0);
    EXPECT_GE(e.TimeAtX(800), e.PieceLength());
    const QImage line = Picture(Window->TimeLine());
    int ticks = 0;
    for (int x = 0; x < line.width(); ++x)
        ticks += (line.pixel(x, line.height() - 2) & 0xFFFFFF) == 0;
    EXPECT_GT(ticks, 10) << "no ruler over the whole piece";
    while (Window->Action("doZoomIn")->isEnabled())
        QTest::keyClick(panel, Qt::Key_Equal);
    EXPECT_EQ(e.Unit(), ViewUnitOf(1e-6, e.PieceLength()));
}
