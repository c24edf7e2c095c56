/*
 * Builds a windowless editor on a new document and turns short test calls into the editor's mouse
 * handlers. Notes added here bypass the editor and go straight into the document, and both note
 * lists are returned as sorted plain values, so tests can compare them whatever order the
 * containers use.
 */
#include "noteeditor/support/editor_harness.h"
#include "support/note_editor_door.h"

#include <algorithm>
#include <ostream>

std::ostream& operator<<(std::ostream& os, const NoteValues& n) {
    return os << "{" << n.Start << ".." << n.End << " key " << n.Key << " level " << n.Level
              << " prog " << n.Program << " track " << n.Track << " chan " << n.Channel
              << " flags 0x" << std::hex << n.Flags << std::dec << "}";
}

NoteValues ValuesOf(const TSimpleNote& n) {
    return {n.Time(), n.EndTime(), n.Key, n.Level, n.Program, n.Track, n.Channel, n.FlagWord()};
}

EditorHarness::EditorHarness(double seconds, int width, int height) {
    Doc = NewComposition(seconds);
    // The editor receives the addresses of the harness's own Window and Options. Both are declared
    // before Editor, so they outlive it.
    Editor = std::make_unique<TNoteEditor>(Doc, &Window, &Options);
    Editor->SetNoteAreaSize(width, height);
    Editor->InitEditor();
}

void EditorHarness::Press(int32_t x, int32_t y, uint8_t shift) {
    Editor->MainPaintBoxMouseDown(ButtonLeft, shift | LeftButton, x, y);
}

void EditorHarness::Move(int32_t x, int32_t y, uint8_t shift) {
    Editor->MainPaintBoxMouseMove(shift, x, y);
}

void EditorHarness::Release(int32_t x, int32_t y, uint8_t shift) {
    Editor->MainPaintBoxMouseUp(ButtonLeft, shift, x, y);
}

TNote* EditorHarness::Add(uint32_t start, uint32_t end, int key, int32_t level) {
    TNote* n = Notes().AddNote(start, end, static_cast<uint8_t>(key), level, 0, 1, 1);
    // The editor took no part in adding the note, so its list of visible notes is collected again.
    Door(*Editor).CollectVisibleNotes();
    return n;
}

std::vector<NoteValues> EditorHarness::Snapshot() const {
    std::vector<NoteValues> out;
    for (TNote* n : Notes().Notes())
        out.push_back(ValuesOf(*n));
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<NoteValues> EditorHarness::Selection() const {
    std::vector<NoteValues> out;
    // Reads the selection's own copies, not the document's notes, so the two can be compared
    // during an edit.
    for (auto& [key, e] : Group().Copies)
        out.push_back(ValuesOf(e.Copy));
    std::sort(out.begin(), out.end());
    return out;
}
