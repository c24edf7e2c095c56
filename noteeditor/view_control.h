#pragma once
// The editor window's scroll bars as models, and the moves of the view that go through them:
// zoom, the scroll commands, the wheel, the piece length. The Qt scroll bars only show these
// models and report the user's moves here.
//
// The models keep the values a scroll bar of the editor has: maximum, page, position
// (0..maximum), large and small change. The large and small change follow the page of the
// update before (three quarters and a fifteenth, or a tenth vertically), so they lag one update
// behind a zoom. While the guard is held the window moves several values and runs one update at
// the end.

#include <cstdint>
#include <functional>
#include <optional>

class TNoteEditor;

struct TScrollAxis {
    int32_t Maximum = 1;
    int32_t Page = 0;
    int32_t Position = 0;
    int32_t LargeChange = 100;
    int32_t SmallChange = 10;
    bool Enabled = true;

    // The bar limits its position to 0..maximum.
    void SetPosition(int32_t p);
    // Every value at least 1, the steps at most 32767.
    void Setup(int32_t maximum, int32_t page, int32_t large, int32_t small);
};

class TViewControl {
public:
    explicit TViewControl(TNoteEditor& editor);

    TScrollAxis X; // horizontal units
    TScrollAxis Y; // pixels

    // Held while the window moves several values; one update follows.
    class Guard {
    public:
        explicit Guard(TViewControl& v) : FView(v) { ++FView.FGuardCount; }
        ~Guard() { --FView.FGuardCount; }
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;

    private:
        TViewControl& FView;
    };
    bool Guarded() const { return FGuardCount > 0; }

    // The scroll-bar update: the models' positions go to the view, the editor makes the view
    // consistent, and the models take the result (nothing under the guard).
    void Update();
    // Called after every update of the editor core: the models follow the view state.
    void SyncFromEditor();

    // The user moved a bar (nothing under the guard): update and repaint.
    void ScrollBarXChange(int32_t position);
    void ScrollBarYChange(int32_t position);
    // A bar's position set by the window: limited by the bar, then its change event.
    void SetXPosition(int32_t position);
    void SetYPosition(int32_t position);

    // Zoom; each keeps the centre of the view.
    void ZoomXIn();
    void ZoomXOut();
    void ZoomYIn();
    void ZoomYOut();
    void ZoomIn();
    void ZoomOut();
    void ZoomNormal();
    bool CanZoomXIn() const;
    bool CanZoomXOut() const;
    bool CanZoomYIn() const;
    bool CanZoomYOut() const;
    bool CanZoomIn() const { return CanZoomXIn() || CanZoomYIn(); }
    bool CanZoomOut() const { return CanZoomXOut() || CanZoomYOut(); }

    // The scroll commands (through CenterOnTime: a visible target moves nothing).
    void ScrollToBegin();
    void ScrollToEnd();
    void ScrollScreenForward();
    void ScrollScreenBackward();
    void ScrollToTime(int32_t t);

    // One wheel step of delta (120 a notch, positive away from the user): vertical with Shift or
    // in the vertical zone, else horizontal after starting a pending drag.
    void Wheel(int delta, bool shift, bool inVerticalZone);

    // The piece length changes: selection and histories go first (the document then deletes
    // notes), then the length, the time scale and the update. The document is marked modified.
    void SetPieceLength(int32_t length);

private:
    TNoteEditor& FEditor;
    int FGuardCount = 0;
};

// The vertical scroll zone: only while vertical scrolling is enabled, the right panel (x, y,
// width, height in the same coordinates as the point) widened by 27 pixels on both sides.
bool IsInVerticalScrollZone(bool yScrollEnabled, int px, int py, int panelX, int panelY,
                            int panelWidth, int panelHeight);

// The piece length dialog's answer: nothing when the seconds are those offered (as the dialog
// shows them, with two decimals), else the new length in samples, rounded.
std::optional<int32_t> PieceLengthFromSeconds(int32_t currentLength, double seconds);
// The seconds the dialog offers for a length.
double PieceLengthSeconds(int32_t length);
