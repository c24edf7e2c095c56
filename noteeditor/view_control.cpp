/*
 * Turns scroll, zoom and wheel requests into scroll bar positions and pushes them into the
 * editor's view state. A bar move runs from SetXPosition or SetYPosition through the change event
 * to Update, which writes both positions to the view and has the editor settle it; SyncFromEditor
 * then copies the outcome back. The single-axis zooms take position and page before changing the
 * scale, because Update replaces both.
 */
#include "noteeditor/view_control.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "core/note_container.h"
#include "noteeditor/note_editor.h"
#include "noteeditor/view_geometry.h"

void TScrollAxis::SetPosition(int32_t p) {
    Position = std::clamp(p, 0, std::max(Maximum, 0));
}

void TScrollAxis::Setup(int32_t maximum, int32_t page, int32_t large, int32_t small) {
    Maximum = std::max(maximum, 1);
    Page = std::max(page, 1);
    LargeChange = std::clamp(large, 1, 32767);
    SmallChange = std::clamp(small, 1, 32767);
}

TViewControl::TViewControl(TNoteEditor& editor) : FEditor(editor) {
    X.Maximum = std::max(editor.HorizontalUnits(), 1);
    Y.Maximum = 672;
}

// The guard held here turns Update and the bar change events into no-ops while the editor's
// callback moves the models, so the update can't re-enter itself. SyncFromEditor doesn't check the
// guard and still runs.
void TViewControl::Update() {
    if (Guarded() || !FEditor.IsInitialised()) return;
    Guard g(*this);
    FEditor.ViewState().ScrollX = X.Position;
    FEditor.ViewState().ScrollY = Y.Position;
    // The editor's update calls the window's ViewMoved, which brings the models along.
    FEditor.UpdateScrollBars();
}

void TViewControl::SyncFromEditor() {
    const TNECurrentState& s = FEditor.ViewState();
    const int32_t v = FEditor.NoteAreaWidth() / s.ZoomX;
    // The arguments are worked out before Setup stores the new page: with an old page of 200 and a
    // new one of 400, the large change is 150 and the small 13.
    X.Setup(FEditor.HorizontalUnits(), v, X.Page * 3 / 4, X.Page / 15);
    X.Position = s.ScrollX;
    X.Enabled = s.XScrollEnabled;
    Y.Setup(KeyCount * s.KeyHeight, FEditor.NoteAreaHeight(), Y.Page * 3 / 4, Y.Page / 10);
    Y.Position = s.ScrollY;
    Y.Enabled = s.YScrollEnabled;
}

void TViewControl::ScrollBarXChange(int32_t position) {
    if (Guarded()) return;
    X.SetPosition(position);
    Update();
    FEditor.RepaintView();
}

void TViewControl::ScrollBarYChange(int32_t position) {
    if (Guarded()) return;
    Y.SetPosition(position);
    Update();
    FEditor.RepaintView();
}

void TViewControl::SetXPosition(int32_t position) {
    // Stored before the event, so under a guard, where ScrollBarXChange returns at once, the model
    // still keeps the position for the later update.
    X.SetPosition(position);
    ScrollBarXChange(X.Position);
}

void TViewControl::SetYPosition(int32_t position) {
    Y.SetPosition(position);
    ScrollBarYChange(Y.Position);
}

bool TViewControl::CanZoomXIn() const {
    return FEditor.ViewState().ZoomX < 32;
}
bool TViewControl::CanZoomXOut() const {
    return FEditor.ViewState().ZoomX >= 2 || FEditor.CanCoarsen();
}
bool TViewControl::CanZoomYIn() const {
    return FEditor.ViewState().KeyHeight < 32;
}
bool TViewControl::CanZoomYOut() const {
    return FEditor.ViewState().KeyHeight >= 3;
}

void TViewControl::ZoomXIn() {
    if (!CanZoomXIn()) return;
    const int32_t pos = X.Position, page = X.Page;
    if (FEditor.Coarsening() > 0) {
        // The unit halves under the same page: the centre's unit doubles.
        FEditor.SetCoarsening(FEditor.Coarsening() - 1);
        X.Maximum = std::max(FEditor.HorizontalUnits(), 1); // also under the guard
        Update();
        // With position 100 and page 200 the centre unit 200 becomes 400, so the view starts at
        // 300. The product is a double because twice the position may not fit 32 bits.
        SetXPosition(SaturatedInt32(2.0 * pos + page / 2));
        return;
    }
    FEditor.ViewState().ZoomX *= 2;
    Update();
    SetXPosition(pos + page / 4);
}

void TViewControl::ZoomXOut() {
    if (!CanZoomXOut()) return;
    const int32_t pos = X.Position, page = X.Page;
    if (FEditor.ViewState().ZoomX <= 1) {
        // Past one pixel a unit the unit doubles: the same page spans twice the time.
        FEditor.SetCoarsening(FEditor.Coarsening() + 1);
        X.Maximum = std::max(FEditor.HorizontalUnits(), 1);
        Update();
        SetXPosition(pos / 2 - page / 4);
        return;
    }
    FEditor.ViewState().ZoomX /= 2;
    Update();
    // The page doubles, so position 150 with page 100 goes to 100 with page 200, both centred on
    // 200; a negative result is raised to 0 by the bar.
    SetXPosition(pos - page / 2);
}

void TViewControl::ZoomYIn() {
    if (!CanZoomYIn()) return;
    const int32_t pos = Y.Position, page = Y.Page;
    FEditor.ViewState().KeyHeight *= 2;
    Update();
    // Vertical positions are pixels, so the page stays and the centre scales: position 100 with
    // page 200 goes to 300, moving the centre from 200 to 400.
    SetYPosition((pos + page / 4) * 2);
}

void TViewControl::ZoomYOut() {
    if (!CanZoomYOut()) return;
    const int32_t pos = Y.Position, page = Y.Page;
    FEditor.ViewState().KeyHeight /= 2;
    Update();
    SetYPosition((pos - page / 2) / 2);
}

void TViewControl::ZoomIn() {
    {
        // The inner scope must end before Update, which returns at once while a guard lives.
        Guard g(*this);
        ZoomXIn();
        ZoomYIn();
    }
    Update();
    FEditor.RepaintView();
}

void TViewControl::ZoomOut() {
    {
        Guard g(*this);
        ZoomXOut();
        ZoomYOut();
    }
    Update();
    FEditor.RepaintView();
}

void TViewControl::ZoomNormal() {
    {
        Guard g(*this);
        if (FEditor.Coarsening() > 0) {
            // Position 100 at coarsening 3 becomes 800; the maximum is renewed before SetPosition,
            // which would otherwise clamp to the coarse range.
            const int32_t units = SaturatedInt32(std::ldexp(X.Position, FEditor.Coarsening()));
            FEditor.SetCoarsening(0);
            X.Maximum = std::max(FEditor.HorizontalUnits(), 1);
            X.SetPosition(units);
        }
        FEditor.ViewState().ZoomX = 4;
        FEditor.ViewState().KeyHeight = 8;
    }
    Update();
    FEditor.RepaintView();
}

void TViewControl::ScrollToBegin() {
    FEditor.CenterOnTime(0);
}

void TViewControl::ScrollToEnd() {
    FEditor.CenterOnTime(FEditor.PieceLength());
}

void TViewControl::ScrollScreenForward() {
    FEditor.CenterOnTime(FEditor.TimeAtX(3 * FEditor.NoteAreaWidth() / 2));
}

void TViewControl::ScrollScreenBackward() {
    // Mirrors the centre time about the left edge: an edge at 1000 and a centre at 1500 give 500,
    // one screen back.
    FEditor.CenterOnTime(
        SaturatedInt32(2.0 * FEditor.TimeAtX(0) - FEditor.TimeAtX(FEditor.NoteAreaWidth() / 2)));
}

void TViewControl::ScrollToTime(int32_t t) {
    SetXPosition(SaturatedInt32(t / FEditor.Unit()));
}

void TViewControl::Wheel(int delta, bool shift, bool inVerticalZone) {
    if (shift || inVerticalZone) {
        if (FEditor.ViewState().YScrollEnabled)
            SetYPosition(Y.Position +
                         static_cast<int32_t>(static_cast<int64_t>(delta) * Y.Page / 1200));
        return;
    }
    // Runs even when horizontal scrolling is disabled. Below, a notch of 120 on a page of 200
    // moves 20, a tenth of the page.
    FEditor.StartPendingDrag();
    if (FEditor.ViewState().XScrollEnabled)
        SetXPosition(X.Position +
                     static_cast<int32_t>(static_cast<int64_t>(delta) * X.Page / 1200));
}

void TViewControl::SetPieceLength(int32_t length) {
    // The core refuses while playing and clears what points at notes about to go.
    const int32_t before = FEditor.PieceLength();
    FEditor.SetPieceLength(length);
    if (FEditor.PieceLength() == before && !FEditor.CanChangeNotes()) return;
    X.Setup(FEditor.HorizontalUnits(), X.Page, X.LargeChange, X.SmallChange);
    // Setup leaves the position alone, so setting it again pulls it inside a range that has
    // shrunk.
    X.SetPosition(X.Position);
    Update();
}

bool IsInVerticalScrollZone(bool yScrollEnabled, int px, int py, int panelX, int panelY,
                            int panelWidth, int panelHeight) {
    if (!yScrollEnabled) return false;
    return px >= panelX - 27 && px < panelX + panelWidth + 27 && py >= panelY &&
           py < panelY + panelHeight;
}

double PieceLengthSeconds(int32_t length) {
    return length * (1.0 / TNotes::TimeBase);
}

std::optional<int32_t> PieceLengthFromSeconds(int32_t currentLength, double seconds) {
    char shown[64];
    // Compares with the rounded text, not the exact length, so accepting an untouched 3.14 offered
    // for 3.1415 seconds doesn't shorten the piece.
    std::snprintf(shown, sizeof shown, "%.2f", PieceLengthSeconds(currentLength));
    if (std::fabs(std::strtod(shown, nullptr) - seconds) < 1e-9) return std::nullopt;
    const double samples = std::llround(seconds * TNotes::TimeBase);
    return static_cast<int32_t>(std::clamp(samples, 0.0, 2147483647.0));
}
