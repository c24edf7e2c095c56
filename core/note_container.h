#pragma once

// The note container of a document.  It owns its TNote objects and keeps them
// in a main map (slot 0) and in the map of each key index 0..255 (slot 1), so
// that the editor, the player and the exporter get every answer by bisection.
// It also carries the song values, the track list and the bar map, and is
// stored as the "TNotes" record.
//
// Every change to a note goes through the operations here (directly or through
// the note's own setters), so the indexes are valid after every single step.
// The operations trust their caller: a note handed to them must belong to this
// container.

#include <array>
#include <bitset>
#include <cassert>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/bars.h"
#include "core/note.h"
#include "core/note_map.h"
#include "core/serial.h"
#include "core/tracks.h"

class TNotes : public TNoteMap, public TSerial {
public:
    static constexpr const char* RecordName = "TNotes";
    static constexpr uint32_t RecordVersion = 1;
    static constexpr uint32_t TimeBase = 22050;
    // Samples of milliseconds and milliseconds of samples, truncated; in 64 bits, so any 32-bit
    // value converts.
    static constexpr uint64_t SamplesOfMs(uint64_t ms) { return ms * TimeBase / 1000; }
    static constexpr uint64_t MsOfSamples(uint64_t samples) { return samples * 1000 / TimeBase; }
    // The latest time a piece holds: its length is a signed 32-bit count of samples (about 27
    // hours), and every edit, view and export reads it so. Whatever comes into a document (a
    // notes record, a MIDI file) is held to it.
    static constexpr uint32_t LatestTime = 0x7FFFFFFF;
    // A note's times held to LatestTime: false for one that starts at or past it (it lies in no
    // piece); otherwise an end past it is cut there.
    static constexpr bool CutToLatestTime(uint32_t start, uint32_t& end) {
        if (start >= LatestTime) return false;
        if (end > LatestTime) end = LatestTime;
        return true;
    }
    // What the latest reading (a notes record, a MIDI import) did to notes past LatestTime, for
    // the opening to tell the user. Neither stored nor copied.
    struct TReadCuts {
        uint32_t Cut = 0;     // ended past it: cut there
        uint32_t Dropped = 0; // started at or past it: left out
        bool operator==(const TReadCuts&) const = default;
    };
    TReadCuts ReadCuts;
    // CutToLatestTime, counted in ReadCuts.
    bool CutForReading(uint32_t start, uint32_t& end) {
        const uint32_t given = end;
        if (!CutToLatestTime(start, end)) {
            ++ReadCuts.Dropped;
            return false;
        }
        if (end != given) ++ReadCuts.Cut;
        return true;
    }

    TNotes();
    TNotes(const TNotes&) = delete;
    TNotes& operator=(const TNotes&) = delete;
    ~TNotes() override;

    // Slot 0 on the main map, slot 1 on the key maps (done by the constructor).
    void InitIndexes();
    // Deletes every note and empties every index.  Song values, bars and the
    // track list (names and counts) stay: callers start from a fresh container
    // or replace the track list afterwards.
    void Clear();
    // AddNoteCopy of every note of the other container, in note order.
    void CopyNotesFrom(const TNotes& other);
    // An equal copy: notes (new objects with the same values, tags and flags),
    // song values, track list and bars.  Assigning a container to itself does
    // nothing.
    void Assign(const TNotes& other);

    // Makes a note (flags 0xC0000000, tag 0) and attaches it.  An end not after
    // the start becomes start + 1 (at the very end of time the start moves back
    // one sample instead).
    TNote* AddNote(uint32_t start, uint32_t end, uint8_t key, int32_t level, uint8_t program,
                   uint8_t track, uint8_t channel);
    // AddNote with the note's times and values, then its tag and flag word.
    TNote* AddNoteCopy(const TSimpleNote& note);
    // Takes a detached note into this container with the given values; flags
    // and tag travel with the object.
    void AttachNote(TNote* note, uint32_t start, uint32_t end, uint8_t key, int32_t level,
                    uint8_t program, uint8_t track, uint8_t channel);
    // Takes the note out of every index and uncounts it.  The note is not
    // deleted; it keeps its values and has no owner until attached again.
    void DetachNote(TNote* note);
    // Moves the notes (distinct, all of this container) to the target, the
    // same as calling MoveTo(target) on each in turn.  Many notes are taken
    // out of the indexes in one pass instead of one by one, which is what
    // deleting a large selection (and undoing that) should call.
    void MoveNotesTo(const std::vector<TNote*>& notes, TNotes& target);
    // The same, calling each(note) on every note first: where every note of this container
    // goes into an empty one, in the one pass that reads the notes.
    template <class Each>
    void MoveNotesTo(const std::vector<TNote*>& notes, TNotes& target, Each&& each) {
        if (!MovesEveryNoteTo(notes, target)) {
            for (const TNote* n : notes)
                each(*n);
            MoveNotesTo(notes, target);
            return;
        }
        MoveEveryNoteTo(
            notes.size(), [&](size_t i) { return notes[i]; }, target, each);
    }
    // Every note of this container (count of them, the i-th being at(i), each once) into target,
    // which is empty: the indexes change hands whole, and each(note) is called in the one pass
    // that reads the notes.
    template <class At, class Each>
    void MoveEveryNoteTo(size_t count, At&& at, TNotes& target, Each&& each) {
        assert(count == static_cast<size_t>(NoteCount()) && target.Empty());
        std::array<int32_t, 256> perTrack{};
        for (size_t i = 0; i < count; ++i) {
            if (i + 16 < count) __builtin_prefetch(at(i + 16));
            TNote* n = at(i);
            assert(n->Owner == this);
            each(*n);
            n->Owner = &target;
            ++perTrack[n->Track];
        }
        HandEveryNoteTo(target, perTrack);
    }

    // Adding many notes to an empty container: while one of these is open,
    // AddNote (and AttachNote) make and count the notes but index nothing,
    // and Finish builds every index once from them.  The indexes then hold
    // exactly what adding the notes one by one gives, in chunks packed full.
    // Nothing but EndTime may read the container before Finish.  Left
    // unfinished (an exception, an early return), it deletes the notes made
    // under it.  One opened while another is open, or on a container that
    // holds notes, does nothing: the outer one builds the indexes, or the
    // notes are indexed one by one.
    class TBulkAdd {
    public:
        explicit TBulkAdd(TNotes& notes);
        TBulkAdd(const TBulkAdd&) = delete;
        TBulkAdd& operator=(const TBulkAdd&) = delete;
        ~TBulkAdd();
        void Finish();

    private:
        TNotes& FTarget;
        bool FOpen = true;
    };

    // The index-preserving steps behind the note's setters.  The times must
    // keep start < end (the setters see to that).
    void SetNoteKey(TNote* note, uint8_t key);
    void SetNoteTrack(TNote* note, uint8_t track);
    void SetNoteStartEarlier(TNote* note, uint32_t t);
    void SetNoteStartLater(TNote* note, uint32_t t);
    void SetNoteEndEarlier(TNote* note, uint32_t t);
    void SetNoteEndLater(TNote* note, uint32_t t);

    // Queries.  Notes() and Events() (of the main map) come from TNoteMap.
    const TNoteMap& KeyMap(int key) const { return FKeyMaps[static_cast<uint8_t>(key)]; }
    // CollectNotes on the map of every key from the smaller to the larger of
    // k1 and k2 (both included), in ascending key order.
    void CollectNotesInKeyRange(TNoteArray& out, uint8_t k1, uint8_t k2, uint32_t t1,
                                uint32_t t2) const;
    // The largest end of any note; 0 when empty.  (Also while notes are
    // added in bulk.)
    uint32_t EndTime() const;
    int NoteCount() const { return Notes().Size(); }

    // The "TNotes" record (version 1; versions 0 and 1 are read).
    void Read(TBaseStream& s) override;
    void Write(TBaseStream& s) override;

    // Bytes held by the indexes and the notes (for the benchmark).
    size_t AllocatedBytes() const;

    // Song values.
    std::string Copyright;           // written as the MIDI copyright event
    double Tempo = 120.0;            // quarter notes per minute
    uint8_t Numerator = 4;           // beats per bar
    uint8_t DenominatorExponent = 2; // denominator = 2 to this power
    int8_t KeySignature = 0;         // sharps (positive) or flats (negative)
    bool Minor = false;
    TBars Bars;
    TTracks Tracks;

private:
    TNoteMap& KeyMapOf(const TNote* note) { return FKeyMaps[note->Key]; }

    // What the notes made under an open bulk showed of their order as they came, so that
    // building the indexes need not read every note again to find it out.
    struct TBulkOrder {
        std::array<uint32_t, 256> Count{}; // notes of each track
        std::array<uint32_t, 256> LastStart{};
        std::array<uint64_t, 256> LastSerial{};
        std::bitset<256> Unsorted; // the tracks whose notes came out of note order
        bool Sorted = true;        // every note came in note order
        uint32_t LastStartAll = 0;
        uint64_t LastSerialAll = 0;
        void Note(const TNote* note);
    };

    // Whether MoveNotesTo moves every note of this container into an empty one; then the notes
    // take their new owner and are counted by track, and HandEveryNoteTo does the rest.
    bool MovesEveryNoteTo(const std::vector<TNote*>& notes, const TNotes& target) const {
        return !notes.empty() && notes.size() == static_cast<size_t>(NoteCount()) && target.Empty();
    }
    void HandEveryNoteTo(TNotes& target, const std::array<int32_t, 256>& perTrack);

    void BuildIndexes(std::vector<TNote*>& notes, const TBulkOrder& order);
    // The notes (of any tracks, in any order) as runs in note order, one per track: copied by
    // track into byTrack, each track sorted where its notes did not come in order.
    static void SplitTracks(const std::vector<TNote*>& notes, const TBulkOrder& order,
                            std::vector<TNote*>& byTrack, std::vector<TRunMerge::TRun>& runs);
    // Deletes the notes of a bulk that could not be indexed.
    void DropBulk(std::vector<TNote*>& notes) noexcept;

    // The notes made under an open TBulkAdd, in the order they were made.
    std::vector<TNote*> FBulk;
    std::unique_ptr<TBulkOrder> FBulkOrder;
    uint32_t FBulkEnd = 0; // the largest end among them
    bool FBulkOpen = false;
    // Destroyed after the destructor's Clear has given every slot back.
    TNotePool FPool{sizeof(TNote), alignof(TNote)};
    std::array<TNoteMap, 256> FKeyMaps;
};
