#pragma once

// Note values.
//
// TNoteFlags carries a note's tag and flag word; TSimpleNote adds the note's
// values and is the plain value used for working copies, the clipboard, undo
// records and export events; TNote lives inside a TNotes container, which keeps
// it indexed while its values change; TNoteEvent is one of a TNote's two
// events (start or end).  Times are samples at 22050 per second; a note sounds
// over the half-open span start <= t < end.
//
// Every reader of a note's times goes through the virtual getters, so one piece
// of code serves plain values, indexed notes and export events alike.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/note_pool.h"

class TNotes;
class TNote;

// The keyboard: key indexes 0..TopKey, drawn from the bottom up; key index k is MIDI key
// MidiKeyOf(k).
constexpr int KeyCount = 84;
constexpr int TopKey = KeyCount - 1;
constexpr int LowestMidiKey = 24; // the MIDI key of key index 0
constexpr int MidiKeyOf(int key) {
    return key + LowestMidiKey;
}
constexpr int KeyOfMidiKey(int midiKey) {
    return midiKey - LowestMidiKey;
}

// Velocity of a loudness level: (level * 30 - 346) / 693 + 127, truncating
// toward zero, limited to 0..127.  Computed in 64 bits, so no level overflows.
// Inline: the export asks it for every note.
inline int VelocityFromLevel(int32_t level) {
    const int64_t v = (static_cast<int64_t>(level) * 30 - 346) / 693 + 127;
    return static_cast<int>(v < 0 ? 0 : v > 127 ? 127 : v);
}
// Level of a MIDI velocity: (v * 693 - 88026) / 30, truncating toward zero.
constexpr int32_t LevelFromVelocity(int velocity) {
    return (velocity * 693 - 88026) / 30;
}

// The MIDI key of a key byte, for every byte a note may hold: key index + 24,
// modulo 256.  Inside the 84 rows the same as MidiKeyOf.
constexpr int MidiKeyOfByte(int key) {
    return ((key + LowestMidiKey) % 256 + 256) % 256;
}
// The octave a key is named in: MIDI key / 12 - 2, so MIDI 60 is C-3, MIDI 108 C-7
// and MIDI 0 C in octave -2 (key index 0 is C-0).
constexpr int OctaveOfKey(int key) {
    return MidiKeyOfByte(key) / 12 - 2;
}
constexpr int LowestOctave = -2, HighestOctave = 255 / 12 - 2;
// The key byte of a pitch class (0 C .. 11 B) in an octave, as OctaveOfKey counts them;
// past MIDI key 0 or 255 it stays at that end.
int KeyOfNameAndOctave(int pitchClass, int octave);

// Name of a key's pitch class, the MIDI key's (MidiKeyOfByte) mod 12.  With useH
// the last two are "B" and "H", otherwise "A#" and "B".  No octave number.
std::string NoteName(int key, bool useH);
// The name and its octave, as the status bar shows a key: "C-3", "C--2".
std::string NoteNameAndOctave(int key, bool useH);

class TNoteFlags {
public:
    // Flag bits; no other bit has a meaning.
    static constexpr uint32_t Selected = 1u << 0;
    static constexpr uint32_t Deleted = 1u << 26;
    static constexpr uint32_t MarkB = 1u << 27;
    static constexpr uint32_t MarkA = 1u << 28;
    static constexpr uint32_t Sounding = 1u << 29;
    static constexpr uint32_t Visible = 1u << 30;
    static constexpr uint32_t Sound = 1u << 31;
    // A new note is audible and visible.
    static constexpr uint32_t DefaultFlags = Sound | Visible;

    TNoteFlags() = default;
    // A whole-value copy copies the tag and the flag word.
    TNoteFlags(const TNoteFlags& other)
        : Tag(other.Tag), Flags(other.Flags.load(std::memory_order_relaxed)) {}
    TNoteFlags& operator=(const TNoteFlags& other) {
        Tag = other.Tag;
        Flags.store(other.Flags.load(std::memory_order_relaxed), std::memory_order_relaxed);
        return *this;
    }
    virtual ~TNoteFlags() = default;

    // The player's timer thread sets and clears Sounding while the interface
    // thread reads the word and changes other bits, so the word is atomic:
    // `Flags |= bit` and `Flags &= ~bit` are atomic read-modify-writes.
    bool HasFlags(uint32_t mask) const {
        return (Flags.load(std::memory_order_relaxed) & mask) == mask;
    }
    bool HasAnyFlag(uint32_t mask) const {
        return (Flags.load(std::memory_order_relaxed) & mask) != 0;
    }
    void SetFlags(uint32_t mask) { Flags.fetch_or(mask, std::memory_order_relaxed); }
    void ClearFlags(uint32_t mask) { Flags.fetch_and(~mask, std::memory_order_relaxed); }
    void ChangeFlags(uint32_t mask, bool on) { on ? SetFlags(mask) : ClearFlags(mask); }
    uint32_t FlagWord() const { return Flags.load(std::memory_order_relaxed); }
    void SetFlagWord(uint32_t word) { Flags.store(word, std::memory_order_relaxed); }

    uint32_t Tag = 0;
    std::atomic<uint32_t> Flags{DefaultFlags};
};

class TSimpleNote : public TNoteFlags {
public:
    TSimpleNote() = default;
    TSimpleNote(const TSimpleNote&) = default;
    TSimpleNote& operator=(const TSimpleNote&) = default;
    ~TSimpleNote() override = default;

    // Getters; TNote answers from its events, the export event from its time.
    virtual uint32_t Time() const { return Start; }
    virtual uint32_t GetStart() const { return Time(); }
    virtual uint32_t EndTime() const { return End; }
    virtual uint32_t GetEnd() const { return EndTime(); }
    // A plain value's own start, even where Time is overridden.
    virtual uint32_t OnsetTime() const { return Start; }
    virtual uint32_t GetOnset() const { return OnsetTime(); }
    virtual uint32_t Length() const { return End - Start; }
    virtual uint32_t GetLength() const { return Length(); }

    // Setters.  SetTime keeps the length; the end saturates at 0xFFFFFFFF
    // instead of wrapping.
    virtual void SetTime(uint32_t t);
    virtual void SetStart(uint32_t t) { Start = t; }
    virtual void SetEnd(uint32_t t) { End = t; }
    virtual void SetKey(uint8_t k) { Key = k; }
    virtual void SetTrack(uint8_t k) { Track = k; }

    // Sets the seven value fields; tag and flags stay.
    void Init(uint32_t start, uint32_t end, uint8_t key, int32_t level, uint8_t program,
              uint8_t track, uint8_t channel);
    // Takes the values (through the getters) and the whole flag word of any
    // note value.  The tag is not copied (a copy construction does copy it).
    void Assign(const TSimpleNote& note);
    // Equal times (through the getters), values and flag word; the tag is not compared.
    static bool SameValues(const TSimpleNote& a, const TSimpleNote& b);
    int Velocity() const { return VelocityFromLevel(Level); }

    // The four bytes first: with the level after them nothing is padded.
    uint8_t Key = 0;     // key index; 0..83 are MIDI keys 24..107
    uint8_t Program = 0; // 0..127 sends a program change, 128..255 none
    uint8_t Track = 0;   // index into the container's track list
    uint8_t Channel = 0; // 1..16; 255 lets the MIDI writer take the track number
    int32_t Level = 0;   // loudness; 0 is the loudest, lower is softer
    uint32_t Start = 0;  // plain values only; a TNote keeps its times in its events
    uint32_t End = 0;    // exclusive
};

// An event exists only as one of the two events of a TNote, which is how it
// knows its note without storing a pointer (eight bytes per event, sixteen
// per note, in every document).
class TNoteEvent {
public:
    static constexpr uint8_t EndKind = 0;
    static constexpr uint8_t StartKind = 1;

    TNoteEvent(const TNoteEvent&) = delete;
    TNoteEvent& operator=(const TNoteEvent&) = delete;

    // The note the event belongs to.
    TNote* Note() const;
    // The owning note's identity; events of one note share it.
    uint64_t Serial() const;
    bool IsStart() const { return Kind == StartKind; }

    uint32_t Time = 0;
    uint8_t Kind = EndKind; // 1 start, 0 end

private:
    friend class TNote;
    explicit TNoteEvent(uint8_t kind) : Kind(kind) {}
};

// Pointers to notes that the array does not own.  Range queries append to one.
// The sorted operations keep it in note-identity order.
class TNoteArray : public std::vector<TNote*> {
public:
    using std::vector<TNote*>::vector;

    void Append(TNote* note) { push_back(note); }
    void AppendRange(const TNoteArray& other) { insert(end(), other.begin(), other.end()); }
    // Inserts in identity order; a note already present is not inserted again.
    // Returns its index.
    int InsertSorted(TNote* note);
    // Index of the note in an identity-ordered array, or -1.
    int FindSorted(const TNote* note) const;
    // Erases the note from an identity-ordered array; false when absent.
    bool EraseSorted(const TNote* note);
    // Sorts by identity.
    void SortByIdentity();
};

// A note inside a container.  Only TNotes::AddNote makes one, in a slot of the
// container's note pool; its container (or whoever detached it) deletes it with
// a plain delete, which gives the slot back.  Its times live in its two events.
class TNote final : public TSimpleNote {
public:
    TNote(const TNote&) = delete;
    TNote& operator=(const TNote&) = delete;
    ~TNote() override = default;

    static void* operator new(size_t, TNotePool& pool) { return pool.Allocate(); }
    static void operator delete(void* p, TNotePool&) noexcept { TNotePool::Free(p); }
    static void operator delete(void* p) noexcept { TNotePool::Free(p); }

    uint32_t Time() const override { return StartEvent.Time; }
    uint32_t EndTime() const override { return EndEvent.Time; }
    uint32_t OnsetTime() const override { return StartEvent.Time; }
    uint32_t GetOnset() const override { return StartEvent.Time; }
    uint32_t Length() const override { return EndEvent.Time - StartEvent.Time; }

    // Index-preserving setters (through the owner's operations).  The start
    // always stays before the end: SetStart clamps to end - 1, SetEnd to
    // start + 1, SetTime moves the leading edge first and saturates the end at
    // 0xFFFFFFFF.  A detached note (no owner) just takes the values.
    void SetTime(uint32_t t) override;
    void SetStart(uint32_t t) override;
    void SetEnd(uint32_t t) override;
    void SetKey(uint8_t k) override;
    void SetTrack(uint8_t k) override;

    // Makes the note equal to the value: times, key, level, program, track,
    // channel and the whole flag word (the tag stays).
    void SetValues(const TSimpleNote& value);
    // Detaches the note from its owner and attaches the same object, with the
    // same values, flags and tag, to the container.
    void MoveTo(TNotes& container);

    // The note's identity: a creation serial from one process-wide counter,
    // unique and fixed for the note's life.  Every order among equals uses it.
    uint64_t Serial() const { return FSerial; }
    // Index of the note in the note array of the main map (slot 0) or of its
    // key map (slot 1); -1 when the note is detached.  Found by bisection.
    int Position(int slot) const;

    TNotes* Owner = nullptr;                      // not owning; null while detached
    TNoteEvent StartEvent{TNoteEvent::StartKind}; // kind 1
    TNoteEvent EndEvent{TNoteEvent::EndKind};     // kind 0, right after the start event

private:
    friend class TNotes;
    TNote();

    const uint64_t FSerial;
};

// Where the events sit inside a note.  TNote has virtual functions, so the
// language leaves its layout to the compiler; offsetof still works for such a
// class (no virtual bases) on the compilers we build with.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
inline constexpr size_t NoteStartEventOffset = offsetof(TNote, StartEvent);
static_assert(offsetof(TNote, EndEvent) == NoteStartEventOffset + sizeof(TNoteEvent),
              "TNoteEvent::Note finds the note from the end event this way");
#pragma GCC diagnostic pop

inline TNote* TNoteEvent::Note() const {
    // The end event follows the start event inside the note.
    const char* start =
        reinterpret_cast<const char*>(this) - (Kind == StartKind ? 0 : sizeof(TNoteEvent));
    return const_cast<TNote*>(reinterpret_cast<const TNote*>(start - NoteStartEventOffset));
}

inline uint64_t TNoteEvent::Serial() const {
    return Note()->Serial();
}

// Orders used by the indexes.  Notes: by start, then identity.  Events: by
// time, then kind (end before start), then identity.
struct TNoteOrder {
    static bool Less(const TNote* a, const TNote* b) {
        if (a->StartEvent.Time != b->StartEvent.Time)
            return a->StartEvent.Time < b->StartEvent.Time;
        return a->Serial() < b->Serial();
    }
};

struct TEventOrder {
    static bool Less(const TNoteEvent* a, const TNoteEvent* b) {
        if (a->Time != b->Time) return a->Time < b->Time;
        if (a->Kind != b->Kind) return a->Kind < b->Kind;
        return a->Serial() < b->Serial();
    }
};

// Identity order for maps keyed by note pointers; null sorts first.
struct TNoteIdentityLess {
    bool operator()(const TNote* a, const TNote* b) const {
        if (!a || !b) return !a && b;
        return a->Serial() < b->Serial();
    }
};
