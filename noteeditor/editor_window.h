#pragma once
// What only a real window can do for the editor core. The Qt window implements this; tests use
// a recording fake. Every call is a request or a notification from the core to the widgets;
// nothing here changes the document or the editor's state.

#include <string>

class TNote;

// Cursor shapes of the note area (the window maps them to its own cursors).
enum class TEditorCursor { No, Default, SizeWE, Drag, HandPoint };

class TNoteEditorWindow {
public:
    virtual ~TNoteEditorWindow() = default;

    // Invalidate (repaint later) the note area, keyboard strip and time line.
    virtual void InvalidateView() {}
    // Repaint the three at once (used during drags).
    virtual void RepaintView() {}
    // Redraw the whole-piece overview.
    virtual void RenderNoteMap() {}
    // Rebuild the track panel's rows and statistics; RefreshTrackPanel only updates them.
    virtual void RebuildTrackPanel() {}
    virtual void RefreshTrackPanel() {}
    // Redraw the notes with the selection on top and update the selection's status texts.
    virtual void RefreshSelectionDisplay() {}
    // The status bar shows this note's values; for null, the selection's summary when something
    // is selected, else its bare labels.
    virtual void ShowNoteOrClear(const TNote* /*note*/) {}
    // The rubber band's rectangle in note-area pixels (width and height may be negative: the
    // band extends left or up from its anchor), or hidden.
    virtual void ShowRubberBand(int /*x*/, int /*y*/, int /*width*/, int /*height*/) {}
    virtual void HideRubberBand() {}
    // The note area's cursor changed.
    virtual void SetPaintBoxCursor(TEditorCursor /*cursor*/) {}
    // The view's scroll position, visible width or scroll flags changed: the window moves its
    // scroll bars to the core's values and repaints.
    virtual void ViewMoved() {}
    // Auto-scroll timer: run with this interval in milliseconds, or stop.
    virtual void StartAutoScrollTimer(int /*intervalMs*/) {}
    virtual void StopAutoScrollTimer() {}
    // The note clipboard changed: every editor window updates its clipboard commands.
    virtual void ClipboardChanged() {}
    // States that cannot occur ("Bad Cursor State"): logged, never shown.
    virtual void ReportInternalError(const std::string& /*text*/) {}
};
