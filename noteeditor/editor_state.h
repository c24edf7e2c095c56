#pragma once
// What an edit operation sees of its window: the view state kept by geometry and gestures, the
// two note-attribute tables, and a thin facade of window services. Operations reach the window
// only through here; the facade forwards to the windowless editor core (TNoteEditor), which in
// turn reaches the widgets through TNoteEditorWindow.

#include <cstdint>
#include <functional>
#include <iterator>
#include <vector>

#include "core/bars.h"
#include "core/note.h"
#include "core/shared_ptr.h"
#include "noteeditor/editor_modes.h"

class TNoteEditor;
class TNoteGroup;
class TNotes;

// The setter and getter of one note attribute.
template <class Note, class Value>
struct set_get_pair {
    std::function<void(Note&, Value)> Set;
    std::function<Value(const Note&)> Get;
};

// A table of attributes of one width, used to find the values a set of notes shares and to copy
// chosen attributes from a template note into many notes.
template <class Note, class Value>
class generalizator {
public:
    explicit generalizator(std::vector<set_get_pair<Note, Value>> table) : Table(std::move(table)) {}

    std::size_t Size() const { return Table.size(); }

    // Copies the attributes whose flag is set from the template into every note of the range,
    // in table order (so a duration is applied after a start and keeps the template's length).
    template <class Range>
    void CopyAttributes(const Range& copies, const Note* templateNote, const std::vector<bool>& flags) {
        WorkingList.clear();
        for (std::size_t i = 0; i < Table.size(); ++i)
            if (i < flags.size() && flags[i]) WorkingList.push_back(static_cast<int>(i));
        if (WorkingList.empty()) return;
        TemplateNote = templateNote;
        for (Note* copy : copies) CopyToNote(*copy);
    }

    // One flag per attribute of the table: set when every note of [first, end) has the first
    // note's value of that attribute (all clear for an empty range). Attributes drop out at their
    // first difference, so a large selection costs one pass per shared attribute.
    template <class It>
    std::vector<bool> Collect(It first, It end) const {
        std::vector<bool> shared(Table.size(), false);
        if (first == end) return shared;
        std::vector<int> working;
        for (std::size_t i = 0; i < Table.size(); ++i) working.push_back(static_cast<int>(i));
        const Note& head = **first;
        for (It it = std::next(first); it != end && !working.empty(); ++it) {
            const Note& other = **it;
            std::erase_if(working, [&](int i) { return Table[i].Get(head) != Table[i].Get(other); });
        }
        for (int i : working) shared[static_cast<std::size_t>(i)] = true;
        return shared;
    }

    // Applies the working list to one note from the template.
    void CopyToNote(Note& note) const {
        for (int i : WorkingList) Table[i].Set(note, Table[i].Get(*TemplateNote));
    }

    std::vector<set_get_pair<Note, Value>> Table;
    const Note* TemplateNote = nullptr;
    std::vector<int> WorkingList;
};

// Indexes of the two tables.
enum TLongAttribute { LongStart = 0, LongDuration = 1, LongLevel = 2 };
enum TByteAttribute { ByteKey = 0, ByteChannel = 1, ByteTrack = 2, ByteProgram = 3 };

generalizator<TSimpleNote, uint32_t> MakeLongAttributes();
generalizator<TSimpleNote, uint8_t> MakeByteAttributes();

// Level of a MIDI velocity: (v * 693 - 88026) / 30, truncating toward zero.
int32_t LevelFromVelocity(int velocity);

class TNECurrentState {
public:
    explicit TNECurrentState(TNoteEditor* editor);

    generalizator<TSimpleNote, uint32_t> LongAttributes;
    generalizator<TSimpleNote, uint8_t> ByteAttributes;
    int32_t ScrollX = 0;        // first visible horizontal unit
    int32_t VisibleWidth = 0;   // units
    int32_t ScrollY = 0;        // pixels
    int32_t ZoomX = 4;
    int32_t KeyHeight = 8;
    int32_t MouseX = -1;
    int32_t MouseY = -1;
    TNote* NoteUnderMouse = nullptr;
    TBar BarUnderMouse{0, 0, 4};
    int32_t PressTime = 0;
    int32_t PressX = 0;
    int32_t PressY = 0;
    bool TimeLineMoved = false;
    bool ShiftToggleArmed = true;
    bool XScrollEnabled = true;
    bool YScrollEnabled = false;
    bool PopupPaste = false;
    int32_t RenderedWidth = 0;
    TNoteArray VisibleNotes;
    TBars VisibleBars;
    TNoteEditor* Editor;

    // The facade.
    TNoteGroup& Group() const;
    TPtr<TNotes> DocumentNotes() const;
    int32_t TimeAtX(int32_t x) const;
    int32_t KeyAtY(int32_t y) const;
    int32_t PieceLength() const;
    int32_t FirstVisibleTime() const;
    int32_t LastVisibleTime() const;
    bool IsMouseInNoteArea() const;
    bool IsTimeVisible(int32_t t) const;
    bool IsNoteVisible(const TSimpleNote* note) const;
    void CenterOnTime(int32_t t) const;
    void FocusNote(const TSimpleNote* note) const;
    bool IsNearPressTime() const;
    TDragEdge DragEdge() const;
    // Onset and End put the window into a note drag of that edge, None ends the drag.
    void SetDragEdge(TDragEdge edge) const;
    void RefreshView() const;
    void RepaintView() const;
    bool CommitEdit(bool repaint) const;
    // False while the window plays (TNoteEditor::CanChangeNotes).
    bool CanChangeNotes() const;
    void ClipboardChanged() const;
    int32_t DefaultDuration() const;
    int32_t DefaultLevel() const;
    uint8_t DefaultTrack() const;
    uint8_t DefaultChannel() const;
    uint8_t DefaultPatch() const;
};
