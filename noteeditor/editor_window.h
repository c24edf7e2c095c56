#pragma once
// What only a real window can do for the editor core. The Qt window implements this; tests use
// a recording fake. Every call is a request or a notification from the core to the widgets;
// nothing here changes the document or the editor's state. Every function is pure, so a window
// cannot leave one out by accident.

#include <string>

class TNote;

// Cursor shapes of the note area (the window maps them to its own cursors).
enum class TEditorCursor { No, Default, SizeWE, Drag, HandPoint };

class TNoteEditorWindow {
public:
    virtual ~TNoteEditorWindow() = default;

    // Invalidate (repaint later) the note area, keyboard strip and time line.
    virtual void InvalidateView() = 0;
    // Repaint the three at once (used during drags).
    virtual void RepaintView() = 0;
    // Redraw the whole-piece overview.
    virtual void RenderNoteMap() = 0;
    // Rebuild the track panel's rows and statistics; RefreshTrackPanel only updates them.
    virtual void RebuildTrackPanel() = 0;
    virtual void RefreshTrackPanel() = 0;
    // Redraw the notes with the selection on top and update the selection's status texts.
    virtual void RefreshSelectionDisplay() = 0;
    // The status bar shows this note's values; for null, the selection's summary when something
    // is selected, else its bare labels.
    virtual void ShowNoteOrClear(const TNote* note) = 0;
    // The rubber band's rectangle in note-area pixels (width and height may be negative: the
    // band extends left or up from its anchor), or hidden.
    virtual void ShowRubberBand(int x, int y, int width, int height) = 0;
    virtual void HideRubberBand() = 0;
    // The note area's cursor changed.
    virtual void SetPaintBoxCursor(TEditorCursor cursor) = 0;
    // The view's scroll position, visible width or scroll flags changed: the window moves its
    // scroll bars to the core's values and repaints.
    virtual void ViewMoved() = 0;
    // Auto-scroll timer: run with this interval in milliseconds, or stop.
    virtual void StartAutoScrollTimer(int intervalMs) = 0;
    virtual void StopAutoScrollTimer() = 0;
    // The note clipboard changed: every editor window updates its clipboard commands.
    virtual void ClipboardChanged() = 0;
    // States that cannot occur ("Bad Cursor State"): logged, never shown.
    virtual void ReportInternalError(const std::string& text) = 0;
    // Something the user must know about an edit that is done (notes an edit removed): the
    // program's message box with an OK button, shown once the event that made the edit is over,
    // so it never stands in the middle of a gesture.
    virtual void ShowEditorMessage(const std::string& text, const std::string& caption) = 0;
};

// The window of an editor that has none (the core's own stand-in): every call is ignored.
class TNoEditorWindow : public TNoteEditorWindow {
public:
    void InvalidateView() override {}
    void RepaintView() override {}
    void RenderNoteMap() override {}
    void RebuildTrackPanel() override {}
    void RefreshTrackPanel() override {}
    void RefreshSelectionDisplay() override {}
    void ShowNoteOrClear(const TNote*) override {}
    void ShowRubberBand(int, int, int, int) override {}
    void HideRubberBand() override {}
    void SetPaintBoxCursor(TEditorCursor) override {}
    void ViewMoved() override {}
    void StartAutoScrollTimer(int) override {}
    void StopAutoScrollTimer() override {}
    void ClipboardChanged() override {}
    void ReportInternalError(const std::string&) override {}
    void ShowEditorMessage(const std::string&, const std::string&) override {}
};
