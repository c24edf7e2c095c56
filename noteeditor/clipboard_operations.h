#pragma once
// The edit operations that ask a dialog first (transpose, note properties) and the copy, cut and
// paste of notes through the note clipboard that every editor window of the program shares.

#include <cstdint>
#include <functional>
#include <vector>

#include "core/note.h"
#include "noteeditor/edit_operations.h"
#include "noteeditor/note_property_flags.h"

class TNoteEditorDialogs;

// The program's note clipboard: the copied working copies in selection order and the copied
// selection's two edges. An edge remembers its time and whether it followed a note; a bound edge
// is bound again to the pasted notes, a fixed one keeps its margin to them.
class TNoteClipboard {
public:
    struct Edge {
        int64_t Time = 0; // as wide as an edge's
        bool WasBound = false;
        bool operator==(const Edge&) const = default;
    };

    TNoteClipboard() = default;
    TNoteClipboard(const TNoteClipboard&) = delete;
    TNoteClipboard& operator=(const TNoteClipboard&) = delete;

    bool IsNoteClipboardEmpty() const { return NoteClipboard.empty(); }

    // Replaces the contents and tells every listener.
    void Store(std::vector<TSimpleNote> notes, Edge left, Edge right);

    // Every editor window listens, so that its clipboard commands follow a copy made in another
    // window. The id unsubscribes (a window does so when it closes).
    int Subscribe(std::function<void()> listener);
    void Unsubscribe(int id);

    std::vector<TSimpleNote> NoteClipboard;
    Edge ClipboardLeftEdge;
    Edge ClipboardRightEdge;

private:
    std::vector<std::pair<int, std::function<void()>>> FListeners;
    int FNextId = 1;
};

// The one clipboard of the program, created empty on first use.
TNoteClipboard& GlobalNoteClipboard();
bool IsNoteClipboardEmpty();

// Transposes the selection by the semitones the Transpose dialog asks for.
class TNEDlgTranspose_Operation : public TNEOperation {
public:
    TNEDlgTranspose_Operation(TNECurrentState* state, TNoteEditorDialogs* dialogs)
        : TNEOperation(state), Dialogs(dialogs) {}
    // False when the dialog was cancelled; 0 semitones changes nothing.
    bool Apply() override;

    TNoteEditorDialogs* Dialogs;
};

// The Note Properties dialog over the selection: shows what all selected notes share and writes
// the fields left filled into every one of them.
class TNEDlgMody_Operation : public TNEOperation {
public:
    TNEDlgMody_Operation(TNECurrentState* state, TNoteEditorDialogs* dialogs)
        : TNEOperation(state), Dialogs(dialogs) {}
    bool Begin() override;
    // False when the dialog was cancelled.
    bool Apply() override;

    TNoteEditorDialogs* Dialogs;
    std::vector<bool> LongFlags; // start, duration, level
    std::vector<bool> ByteFlags; // key, channel, track, program
};

// Between the two flag vectors and the dialog's seven flags.
NENotePropertyFlags PropertyFlagsOf(const std::vector<bool>& longFlags,
                                    const std::vector<bool>& byteFlags);
void SplitPropertyFlags(const NENotePropertyFlags& flags, std::vector<bool>& longFlags,
                        std::vector<bool>& byteFlags);

// The base of the clipboard commands: whether the command can run now, and the copy itself.
class TNEBuffer_Operation : public TNEOperation {
public:
    TNEBuffer_Operation(TNECurrentState* state, TNoteClipboard* clipboard)
        : TNEOperation(state), Clipboard(clipboard ? clipboard : &GlobalNoteClipboard()) {}
    virtual bool CanExecute() = 0;

    // False (clipboard unchanged) when nothing is selected.
    bool CopyToClipboard();

    TNoteClipboard* Clipboard;
};

class TNECopy_BufferOperation : public TNEBuffer_Operation {
public:
    explicit TNECopy_BufferOperation(TNECurrentState* state, TNoteClipboard* clipboard = nullptr)
        : TNEBuffer_Operation(state, clipboard) {}
    bool CanExecute() override;
    // Records nothing.
    bool Apply() override;
};

// Copy, then delete the selection as one recorded step.
class TNECut_BufferOperation : public TNEBuffer_Operation {
public:
    explicit TNECut_BufferOperation(TNECurrentState* state, TNoteClipboard* clipboard = nullptr)
        : TNEBuffer_Operation(state, clipboard), Delete(state) {}
    bool CanExecute() override;
    bool Apply() override;

    TNEDelete_Operation Delete;
};

class TNEPaste_BufferOperation : public TNEBuffer_Operation {
public:
    explicit TNEPaste_BufferOperation(TNECurrentState* state, TNoteClipboard* clipboard = nullptr)
        : TNEBuffer_Operation(state, clipboard) {}
    bool CanExecute() override;
    // The clipboard's notes become the group's notes to create; false (group unchanged) when the
    // clipboard is empty.
    bool LoadClipboard();
    // Places the block with its left edge at the view's left edge (or, for the popup menu, at the
    // press that opened it), clips it to the piece and records it as one step.
    bool Apply() override;
};
