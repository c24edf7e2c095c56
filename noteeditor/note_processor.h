#pragma once
// The note-editing engine of one editor window: writes the selection group's working copies into
// the document's notes as one recorded step, journals every change so that its own Undo and Redo
// take the notes, the selection and the selection's edges back and forth, and merges overlapping
// notes of one key in a second step when gluing is on.

#include <cstdint>
#include <optional>
#include <vector>

#include "core/note.h"
#include "core/shared_ptr.h"
#include "noteeditor/selection_storage.h"
#include "noteeditor/undo.h"

class TNECurrentState;
class TNoteGroup;
class TNoteMapChanges;
class TNotes;
struct TTrackFlagCounts;

class TNoteProcessor : public TUndoProcessor {
public:
    enum class JournalKind : uint8_t {
        Created = 0,
        Removed = 1,
        Changed = 2,
        Selection = 3,
        EdgeMark = 4,
        Separator = 5
    };

    // One selection edge before and after a step. Before: whether the edge followed a working
    // copy, else its fixed time. After: the same for the edge the step left.
    struct EdgeRecord {
        bool Right = false;
        bool BeforeBound = false;
        int64_t BeforeTime = 0;
        bool AfterBound = false;
        int64_t AfterTime = 0;
    };

    // A journal record: 16 bytes, as a step of a million notes holds two million of them. Only
    // a change keeps values (the other version of the note's values: before the change while
    // done, after it while undone), in a side list; an edge mark keeps its edges in another.
    // Created, removed and selected notes need none: the note itself is kept, in the document
    // or the removed list, with its values.
    struct JournalRecord {
        TNote* Note = nullptr;
        uint32_t Slot = 0; // Changed: index into the changed values; EdgeMark: into the edge marks
        JournalKind Kind = JournalKind::Separator;
    };

    // Tens of megabytes for a step of a million notes: the journal takes its room in large
    // blocks, faulted in by huge pages where the system has them.
    template <class T> struct LargeBlocks {
        using value_type = T;
        LargeBlocks() = default;
        template <class U> LargeBlocks(const LargeBlocks<U>&) {}
        T* allocate(std::size_t n) {
            return static_cast<T*>(selection_storage::Allocate(n * sizeof(T)));
        }
        void deallocate(T* p, std::size_t n) noexcept {
            selection_storage::Release(p, n * sizeof(T));
        }
        template <class U> bool operator==(const LargeBlocks<U>&) const { return true; }
    };
    using Journal = std::vector<JournalRecord, LargeBlocks<JournalRecord>>;

    TNoteProcessor(TNoteGroup* group, TNECurrentState* state, TUndoProcessor* manager);
    ~TNoteProcessor() override;
    TNoteProcessor(const TNoteProcessor&) = delete;
    TNoteProcessor& operator=(const TNoteProcessor&) = delete;

    void SetNotes(TPtr<TNotes> notes);
    const TPtr<TNotes>& DocumentNotes() const { return FNotes; }
    // Empties the array and fills it with the document notes sounding in the range.
    void CollectNotes(TNoteArray& out, uint32_t from, uint32_t to) const;
    // Writes the group into the notes as one recorded step (and a glue step with glue); true
    // when a step was reported to the undo manager.
    bool ApplyGroupEdit(bool glue);
    // Erases the whole journal.
    void Clear();

    bool CanUndo() const override { return !FInStep && FCursor != 0; }
    bool CanRedo() const override { return FRedoAllowed && FCursor < FJournal.size(); }
    void Undo() override { UndoStep(); }
    void Redo() override { RedoStep(); }
    bool IsUndoInFocus() override;
    bool IsRedoInFocus() override;
    void FocusUndo() override;
    void FocusRedo() override;

    // Told of every note the processor puts into the document, takes out of it or changes there
    // (the editor's Note Map and track counts); null: nobody.
    TNoteMapChanges* MapChanges = nullptr;
    TTrackFlagCounts* TrackCounts = nullptr;

    // Read access for tests and the status of the history.
    const Journal& GetJournal() const { return FJournal; }
    std::size_t GetCursor() const { return FCursor; }
    const TPtr<TNotes>& RemovedNotes() const { return FRemovedList; }
    // Journal records read by the focus queries, for tests.
    std::size_t FocusRecordsRead() const { return FFocusReads; }

private:
    void BeginStep();
    bool EndStep();
    void TruncateRedo();
    // Also tells whether every entry is a note whose copy is marked deleted.
    bool RecordSelection(bool* allDeleted = nullptr);
    void RemoveWholeGroup(std::size_t selection, std::size_t count);
    // The end of ApplyGroupEdit once the group is written: the report, the reload, the glue step.
    bool FinishGroupEdit(bool glue);
    void RecordSelectionMarks();
    TNote* CreateNote(const TSimpleNote& value);
    void RecordRemoval(TNote* note);
    bool GlueOverlaps(TNote* note);
    void GlueNotes(TNote* note, TNote* other);
    void UndoStep();
    void RedoStep();
    // The walk both share: the selection emptied, then every record of the step before (undo)
    // or after (redo) the cursor, the cursor moving over it.
    void WalkStep(bool undo);
    void ReplayRecord(JournalRecord& record, bool undo);
    bool TakeRun(bool undo, TNotes& from, TNotes& to);
    void RestoreEdgesAfterUndo();
    void RestoreEdgesAfterRedo();
    void SwapValues(const JournalRecord& record);
    void Append(JournalKind kind, TNote* note);
    // A note about to change in the document and the same note changed; one entering the
    // document and one about to leave it.
    void Leaving(const TNote& note);
    void Entering(const TNote& note);
    void Arrives(const TNote& note);
    void Departs(const TNote& note);
    void AppendChange(TNote* note);
    // First and one-past-last record of the step before (after) the cursor.
    std::size_t UndoStepBegin() const;
    std::size_t RedoStepEnd() const;

    bool FRedoAllowed = false;
    bool FInStep = false;
    int32_t FNesting = 0;
    TPtr<TNotes> FNotes;
    TPtr<TNotes> FRemovedList;
    Journal FJournal;
    std::vector<TSimpleNote> FChangedValues; // the values of the Changed records, in journal order
    std::vector<EdgeRecord> FEdgeMarks;      // the edges of the EdgeMark records, in journal order
    // Where the Changed, EdgeMark and Created records are in the journal, rising.
    std::vector<std::size_t> FChangedAt;
    std::vector<std::size_t> FEdgeAt;
    std::vector<std::size_t> FCreatedAt;
    std::vector<std::size_t> FSeparators; // where each step's separator is, rising
    std::size_t FCursor = 0;
    mutable std::size_t FFocusReads = 0;
    TNoteGroup* FGroup;
    std::optional<EdgeRecord> FLeftMark;
    std::optional<EdgeRecord> FRightMark;
    TNECurrentState* FState;
};
