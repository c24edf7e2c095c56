#pragma once
// A note editor without a window, driven like the real one: a recording fake of the window
// interface, a New document of 30 s, the start view (unit 220, zoom 4, key height 8) and a
// note area of 1000 x 672 pixels, so every key row is in view and x pixels are 55·x samples.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "core/note_container.h"
#include "documents/ne_data.h"
#include "noteeditor/note_editor.h"

struct FakeWindow : TNoteEditorWindow {
    void InvalidateView() override { ++Invalidated; }
    void RepaintView() override { ++Repainted; }
    void RenderNoteMap() override { ++NoteMapRendered; }
    void RebuildTrackPanel() override { ++TrackPanelRebuilt; }
    void RefreshTrackPanel() override { ++TrackPanelRefreshed; }
    void RefreshSelectionDisplay() override { ++SelectionDisplayRefreshed; }
    void ShowNoteOrClear(const TNote* note) override { ShownNote = note; }
    void ShowRubberBand(int x, int y, int width, int height) override {
        BandShown = true;
        Band = {x, y, width, height};
    }
    void HideRubberBand() override { BandShown = false; }
    void SetPaintBoxCursor(TEditorCursor cursor) override { Cursor = cursor; }
    void ViewMoved() override { ++ViewMoves; }
    void StartAutoScrollTimer(int intervalMs) override { TimerInterval = intervalMs; }
    void StopAutoScrollTimer() override {
        ++AutoScrollStops;
        TimerInterval = 0;
    }
    void ClipboardChanged() override { ++ClipboardChanges; }
    void ReportInternalError(const std::string& text) override { Errors.push_back(text); }
    void ShowEditorMessage(const std::string& text, const std::string& caption) override {
        Messages.push_back({caption, text});
    }

    int Invalidated = 0, Repainted = 0, NoteMapRendered = 0, TrackPanelRebuilt = 0;
    int TrackPanelRefreshed = 0, ViewMoves = 0, AutoScrollStops = 0;
    int SelectionDisplayRefreshed = 0, ClipboardChanges = 0;
    const TNote* ShownNote = nullptr;
    bool BandShown = false;
    std::array<int, 4> Band{}; // x, y, width, height
    int TimerInterval = 0;     // 0: stopped
    TEditorCursor Cursor = TEditorCursor::Default;
    std::vector<std::string> Errors;
    std::vector<std::pair<std::string, std::string>> Messages; // caption, text
};

// One note as the tests compare it.
struct NoteValues {
    uint32_t Start, End;
    int Key;
    int32_t Level;
    int Program, Track, Channel;
    uint32_t Flags;
    auto Tie() const { return std::tie(Start, End, Key, Level, Program, Track, Channel, Flags); }
    bool operator==(const NoteValues& o) const { return Tie() == o.Tie(); }
    bool operator<(const NoteValues& o) const { return Tie() < o.Tie(); }
};
std::ostream& operator<<(std::ostream& os, const NoteValues& n);

NoteValues ValuesOf(const TSimpleNote& n);

struct EditorHarness {
    explicit EditorHarness(double seconds = 30.0, int width = 1000, int height = 672);

    static int32_t Row(int key) { return 8 * (83 - key) + 4; }

    // Mouse gestures in note-area pixels (left button).
    void Press(int32_t x, int32_t y, uint8_t shift = 0);
    void Move(int32_t x, int32_t y, uint8_t shift = LeftButton);
    void Release(int32_t x, int32_t y, uint8_t shift = 0);
    void Click(int32_t x, int32_t y) {
        Press(x, y);
        Release(x, y);
    }

    // A note put straight into the document (visible, audible), with the view refreshed.
    TNote* Add(uint32_t start, uint32_t end, int key, int32_t level = -624);

    // The document's notes sorted by their values (flags with the Selected bit).
    std::vector<NoteValues> Snapshot() const;
    // The selected notes' values, sorted.
    std::vector<NoteValues> Selection() const;

    TNotes& Notes() const { return *Doc->Notes; }
    TNoteGroup& Group() const { return Editor->SelectionGroup(); }

    FakeWindow Window;
    TEditorOptions Options; // this editor's own option block (defaults: both focus switches on)
    TPtr<TNEData> Doc;
    std::unique_ptr<TNoteEditor> Editor;
};
