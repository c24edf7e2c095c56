/*
 * Handles notes as time spans with a key, in a plain value form and in a form that can belong to a
 * container, plus arrays of note pointers ordered by serial number. The time setters of TNote
 * first clamp so that start stays below end. They then write the event directly when there is no
 * Owner, or else pass the change to the owner through separate calls for earlier and later moves.
 * Key and track changes take the same two routes.
 */
#include "core/note.h"

#include <algorithm>

#include "core/note_container.h"

namespace {

constexpr uint32_t MaxTime = 0xFFFFFFFFu;

// One counter for the whole process, so identities never repeat.
std::atomic<uint64_t> NextSerial{1};

uint32_t SaturatingAdd(uint32_t a, uint32_t b) {
    // Added in 64 bits, because in 32 bits 0xFFFFFFF0 + 0x20 would wrap to 0x10 instead of
    // stopping at MaxTime.
    const uint64_t sum = static_cast<uint64_t>(a) + b;
    return sum > MaxTime ? MaxTime : static_cast<uint32_t>(sum);
}

} // namespace

int KeyOfNameAndOctave(int pitchClass, int octave) {
    // Pitch class 0 in octave 3 gives (3 + 2) * 12 = 60. The clamp bounds extreme octaves, and the
    // modulo wraps keys below LowestMidiKey to the top of the byte range.
    const int64_t midi = (static_cast<int64_t>(octave) + 2) * 12 + pitchClass;
    return static_cast<int>((std::clamp<int64_t>(midi, 0, 255) - LowestMidiKey + 256) % 256);
}

std::string NoteName(int key, bool useH) {
    static const char* const names[10] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A"};
    const int pc = MidiKeyOfByte(key) % 12;
    // Only pitch classes 10 and 11 depend on useH: B and H with it, A# and B without.
    if (pc < 10) return names[pc];
    if (pc == 10) return useH ? "B" : "A#";
    return useH ? "H" : "B";
}

std::string NoteNameAndOctave(int key, bool useH) {
    return NoteName(key, useH) + "-" + std::to_string(OctaveOfKey(key));
}

// ---- TSimpleNote ----------------------------------------------------------------

void TSimpleNote::SetTime(uint32_t t) {
    const uint32_t len = Length();
    End = SaturatingAdd(t, len);
    Start = t;
}

void TSimpleNote::Init(uint32_t start, uint32_t end, uint8_t key, int32_t level, uint8_t program,
                       uint8_t track, uint8_t channel) {
    Start = start;
    End = end;
    Key = key;
    Level = level;
    Program = program;
    Track = track;
    Channel = channel;
}

void TSimpleNote::Assign(const TSimpleNote& note) {
    Init(note.Time(), note.EndTime(), note.Key, note.Level, note.Program, note.Track, note.Channel);
    // Init leaves the flags alone, so they are copied separately.
    SetFlagWord(note.FlagWord());
}

bool TSimpleNote::SameValues(const TSimpleNote& a, const TSimpleNote& b) {
    return a.Time() == b.Time() && a.EndTime() == b.EndTime() && a.Key == b.Key &&
           a.Level == b.Level && a.Program == b.Program && a.Track == b.Track &&
           a.Channel == b.Channel && a.FlagWord() == b.FlagWord();
}

// ---- TNoteArray -----------------------------------------------------------------

namespace {
bool IdentityLess(const TNote* a, const TNote* b) {
    return a->Serial() < b->Serial();
}
} // namespace

// The array must already be ordered by serial for the binary search; a note already present is not
// added again, and its existing index is returned.
int TNoteArray::InsertSorted(TNote* note) {
    const auto it = std::lower_bound(begin(), end(), note, IdentityLess);
    const int index = static_cast<int>(it - begin());
    if (it != end() && *it == note) return index;
    insert(it, note);
    return index;
}

int TNoteArray::FindSorted(const TNote* note) const {
    const auto it = std::lower_bound(begin(), end(), note, IdentityLess);
    return it != end() && *it == note ? static_cast<int>(it - begin()) : -1;
}

bool TNoteArray::EraseSorted(const TNote* note) {
    const int i = FindSorted(note);
    if (i < 0) return false;
    erase(begin() + i);
    return true;
}

void TNoteArray::SortByIdentity() {
    std::sort(begin(), end(), IdentityLess);
}

// ---- TNote ----------------------------------------------------------------------

TNote::TNote() : FSerial(NextSerial.fetch_add(1, std::memory_order_relaxed)) {}

void TNote::SetTime(uint32_t t) {
    const uint32_t start = Time();
    if (t == start) return;
    const uint32_t len = Length();
    // The end saturates; the start then stays one sample before it.
    const uint32_t newEnd = SaturatingAdd(t, len);
    // With length 10, t = 0xFFFFFFFF gives end 0xFFFFFFFF and start 0xFFFFFFFE, so the note
    // shrinks to one sample.
    const uint32_t newStart = std::min(t, newEnd - 1);
    if (newStart == start) return;
    if (!Owner) {
        StartEvent.Time = newStart;
        EndEvent.Time = newEnd;
        return;
    }
    if (newStart > start) {
        // The end leads, so start < end holds at every step.
        if (newEnd != EndTime()) Owner->SetNoteEndLater(this, newEnd);
        Owner->SetNoteStartLater(this, newStart);
    } else {
        // Going down, the start leads instead, since the new end may lie at or below the old
        // start.
        Owner->SetNoteStartEarlier(this, newStart);
        if (newEnd != EndTime()) Owner->SetNoteEndEarlier(this, newEnd);
    }
}

void TNote::SetStart(uint32_t t) {
    const uint32_t end = EndTime();
    if (t >= end) t = end - 1;
    const uint32_t start = Time();
    if (t == start) return;
    if (!Owner)
        StartEvent.Time = t;
    else if (t > start)
        Owner->SetNoteStartLater(this, t);
    else
        Owner->SetNoteStartEarlier(this, t);
}

void TNote::SetEnd(uint32_t t) {
    const uint32_t start = Time();
    // Cannot overflow, since start is below the current end.
    if (t <= start) t = start + 1;
    const uint32_t end = EndTime();
    if (t == end) return;
    if (!Owner)
        EndEvent.Time = t;
    else if (t > end)
        Owner->SetNoteEndLater(this, t);
    else
        Owner->SetNoteEndEarlier(this, t);
}

void TNote::SetKey(uint8_t k) {
    if (k == Key) return;
    if (Owner)
        Owner->SetNoteKey(this, k);
    else
        Key = k;
}

void TNote::SetTrack(uint8_t k) {
    if (k == Track) return;
    if (Owner)
        Owner->SetNoteTrack(this, k);
    else
        Track = k;
}

// Time goes first so that SetEnd clamps against the new start: taking 100..200 to 10..20 end first
// would clamp the end to 101.
void TNote::SetValues(const TSimpleNote& value) {
    SetTime(value.Time());
    SetEnd(value.EndTime());
    SetKey(value.Key);
    Level = value.Level;
    Program = value.Program;
    SetTrack(value.Track);
    Channel = value.Channel;
    SetFlagWord(value.FlagWord());
}

// The values are copied before detaching and handed to AttachNote. The object itself moves, so its
// serial stays the same.
void TNote::MoveTo(TNotes& container) {
    const uint32_t start = Time();
    const uint32_t end = EndTime();
    const uint8_t key = Key;
    const int32_t level = Level;
    const uint8_t program = Program;
    const uint8_t track = Track;
    const uint8_t channel = Channel;
    if (Owner) Owner->DetachNote(this);
    container.AttachNote(this, start, end, key, level, program, track, channel);
}

// Slot 0 gives the index in the whole container, any other slot the index within the map of the
// note's key; -1 means no owner.
int TNote::Position(int slot) const {
    if (!Owner) return -1;
    return slot == 0 ? Owner->IndexOf(this) : Owner->KeyMap(Key).IndexOf(this);
}
