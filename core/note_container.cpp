#include "core/note_container.h"

#include <algorithm>
#include <cassert>
#include <exception>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "core/song_value_ranges.h"
#include "core/usable_cores.h"

namespace {

constexpr uint32_t MaxTime = 0xFFFFFFFFu;

// Below this many events the key maps are built on the calling thread: a thread costs more.
constexpr int ThreadedBuildEvents = 1 << 16;

// Stored flag bits of a note entry and the flag bits they stand for.
constexpr uint32_t PackedMarkA = 1u << 0;
constexpr uint32_t PackedMarkB = 1u << 1;
constexpr uint32_t PackedSound = 1u << 2;
constexpr uint32_t PackedVisible = 1u << 3;

uint32_t PackFlags(uint32_t flags) {
    uint32_t packed = 0;
    if (flags & TNoteFlags::MarkA) packed |= PackedMarkA;
    if (flags & TNoteFlags::MarkB) packed |= PackedMarkB;
    if (flags & TNoteFlags::Sound) packed |= PackedSound;
    if (flags & TNoteFlags::Visible) packed |= PackedVisible;
    return packed;
}

uint32_t UnpackFlags(uint32_t packed) {
    uint32_t flags = 0;
    if (packed & PackedMarkA) flags |= TNoteFlags::MarkA;
    if (packed & PackedMarkB) flags |= TNoteFlags::MarkB;
    if (packed & PackedSound) flags |= TNoteFlags::Sound;
    if (packed & PackedVisible) flags |= TNoteFlags::Visible;
    return flags;
}

// A stored time in units of the time base, as samples at 22050 per second:
// a 64-bit product, truncated, low 32 bits.
uint32_t Rescale(uint32_t t, uint32_t base) {
    if (base == TNotes::TimeBase) return t;
    return static_cast<uint32_t>(static_cast<uint64_t>(t) * TNotes::TimeBase / base);
}

} // namespace

TNotes::TNotes() {
    InitIndexes();
}

TNotes::~TNotes() {
    Clear();
}

void TNotes::InitIndexes() {
    SetSlot(0);
    for (auto& map : FKeyMaps) {
        map.SetSlot(1);
        map.DeferEvents();
    }
}

void TNotes::Clear() {
    // Collect first: the indexes point at the notes until they are emptied.
    std::vector<TNote*> notes;
    notes.reserve(static_cast<size_t>(Notes().Size()));
    for (TNote* n : Notes())
        notes.push_back(n);
    for (auto& map : FKeyMaps)
        map.ClearIndexes();
    ClearIndexes();
    for (TNote* n : notes)
        delete n;
    // Notes made under an open bulk are not indexed yet.
    for (TNote* n : FBulk)
        delete n;
    FBulk.clear();
    if (FBulkOrder) *FBulkOrder = TBulkOrder();
}

void TNotes::CopyNotesFrom(const TNotes& other) {
    // The notes are listed before the first copy, so copying a container into
    // itself copies every note once.
    std::vector<const TNote*> source;
    source.reserve(static_cast<size_t>(other.Notes().Size()));
    for (const TNote* n : other.Notes())
        source.push_back(n);
    for (const TNote* n : source)
        AddNoteCopy(*n);
}

void TNotes::Assign(const TNotes& other) {
    // Clearing first would lose every note of a self-assignment.
    if (&other == this) return;
    Clear();
    CopyNotesFrom(other);
    Copyright = other.Copyright;
    Tempo = other.Tempo;
    Numerator = other.Numerator;
    DenominatorExponent = other.DenominatorExponent;
    KeySignature = other.KeySignature;
    Minor = other.Minor;
    Tracks = other.Tracks;
    Bars = other.Bars;
}

TNote* TNotes::AddNote(uint32_t start, uint32_t end, uint8_t key, int32_t level, uint8_t program,
                       uint8_t track, uint8_t channel) {
    if (start >= end) {
        if (start == MaxTime) {
            start = MaxTime - 1;
            end = MaxTime;
        } else {
            end = start + 1;
        }
    }
    TNote* note = new (FPool) TNote();
    try {
        AttachNote(note, start, end, key, level, program, track, channel);
    } catch (...) {
        delete note;
        throw;
    }
    return note;
}

TNote* TNotes::AddNoteCopy(const TSimpleNote& note) {
    TNote* copy = AddNote(note.Time(), note.EndTime(), note.Key, note.Level, note.Program,
                          note.Track, note.Channel);
    copy->Tag = note.Tag;
    copy->SetFlagWord(note.FlagWord());
    return copy;
}

void TNotes::AttachNote(TNote* note, uint32_t start, uint32_t end, uint8_t key, int32_t level,
                        uint8_t program, uint8_t track, uint8_t channel) {
    assert(note->Owner == nullptr);
    if (start >= end) {
        if (start == MaxTime) start = MaxTime - 1;
        end = start + 1;
    }
    note->Owner = this;
    note->Key = key;
    note->Level = level;
    note->Program = program;
    note->Track = track;
    note->Channel = channel;
    note->StartEvent.Time = start;
    note->EndEvent.Time = end;
    Tracks.CountNote(track);
    if (FBulkOpen) {
        FBulk.push_back(note);
        FBulkOrder->Note(note);
        FBulkEnd = std::max(FBulkEnd, end);
        return;
    }
    FKeyMaps[key].InsertNote(note);
    InsertNote(note);
}

TNotes::TBulkAdd::TBulkAdd(TNotes& notes)
    : FTarget(notes), FOpen(!notes.FBulkOpen && notes.Empty()) {
    // Inside a bulk already open, this one is a part of that one; on a
    // container holding notes the notes go in one by one.
    if (!FOpen) return;
    notes.FBulkOrder = std::make_unique<TBulkOrder>();
    notes.FBulkOpen = true;
    notes.FBulkEnd = 0;
}

void TNotes::TBulkOrder::Note(const TNote* note) {
    const uint8_t t = note->Track;
    const uint32_t start = note->StartEvent.Time;
    const uint64_t serial = note->Serial();
    if (Count[t]++ > 0 &&
        (start < LastStart[t] || (start == LastStart[t] && serial < LastSerial[t])))
        Unsorted.set(t);
    LastStart[t] = start;
    LastSerial[t] = serial;
    if (start < LastStartAll || (start == LastStartAll && serial < LastSerialAll)) Sorted = false;
    LastStartAll = start;
    LastSerialAll = serial;
}

TNotes::TBulkAdd::~TBulkAdd() {
    if (!FOpen) return;
    FTarget.FBulkOpen = false;
    FTarget.DropBulk(FTarget.FBulk);
    FTarget.FBulkOrder.reset();
}

void TNotes::TBulkAdd::Finish() {
    if (!FOpen) return;
    FOpen = false;
    FTarget.FBulkOpen = false;
    std::vector<TNote*> notes;
    notes.swap(FTarget.FBulk);
    const std::unique_ptr<TBulkOrder> order = std::move(FTarget.FBulkOrder);
    try {
        FTarget.BuildIndexes(notes, *order);
    } catch (...) {
        FTarget.DropBulk(notes);
        throw;
    }
}

void TNotes::DropBulk(std::vector<TNote*>& notes) noexcept {
    // Until the main event index is built the notes are only in the list; after it, only in
    // that index (the note indexes may be half built).  Nothing else knows them.
    const auto drop = [this](TNote* n) {
        Tracks.UncountNote(n->Track);
        delete n;
    };
    for (auto& map : FKeyMaps)
        map.ClearIndexes();
    if (!notes.empty()) {
        for (TNote* n : notes)
            drop(n);
    } else {
        // At its end event a note is met for the last time.
        for (TNoteEvent* e : FEvents)
            if (!e->IsStart()) drop(e->Note());
    }
    ClearIndexes();
    std::vector<TNote*>().swap(notes);
}

void TNotes::BuildIndexes(std::vector<TNote*>& notes, const TBulkOrder& order) {
    // A notes record yields its notes exactly in note order; a file track by track interleaved,
    // each track's notes nearly in note order and all of them nearly in the order of their ends.
    // The main map's events come first, from the notes in note order and in the order made;
    // the note indexes are then read off the events, the main one here and the key maps'
    // beside it on a thread of their own (with no thread to be had, one after the other).
    {
        std::vector<TNote*> byTrack;
        std::vector<TRunMerge::TRun> runs;
        if (order.Sorted)
            runs.emplace_back(notes.data(), notes.data() + notes.size());
        else
            SplitTracks(notes, order, byTrack, runs);
        TRunMerge starts(runs);
        BuildEventsNearEndOrder(notes, starts);
    }
    std::vector<TNote*>().swap(notes); // its room goes before the note indexes take theirs
    const auto buildKeyMaps = [this] {
        std::array<std::optional<TNoteIndex::TAppender>, 256> keys;
        for (size_t k = 0; k < keys.size(); ++k)
            keys[k].emplace(FKeyMaps[k].FNotes);
        for (TNoteEvent* e : FEvents)
            if (e->IsStart()) {
                TNote* n = e->Note();
                keys[n->Key]->Append(n);
            }
        for (auto& key : keys)
            key->Finish();
    };
    {
        // A failure on either side is thrown here once both are done.
        THelperThreads keyMaps(1);
        const bool beside = FEvents.Size() >= ThreadedBuildEvents && keyMaps.Start(buildKeyMaps);
        try {
            keyMaps.Own([this] { BuildNotesFromEvents(); });
        } catch (...) {
            keyMaps.Fail(std::current_exception());
        }
        keyMaps.Join();
        if (!beside) buildKeyMaps();
    }
    for (auto& map : FKeyMaps)
        if (!map.Empty() && map.KeepsEvents()) map.BuildEvents();
}

void TNotes::SplitTracks(const std::vector<TNote*>& notes, const TBulkOrder& order,
                         std::vector<TNote*>& byTrack, std::vector<TRunMerge::TRun>& runs) {
    // The notes by track, each track's in the order they came (a counting sort), ...
    std::array<size_t, 257> first{};
    for (size_t t = 0; t < order.Count.size(); ++t)
        first[t + 1] = first[t] + order.Count[t];
    assert(first.back() == notes.size());
    byTrack.resize(notes.size());
    {
        std::array<size_t, 256> next;
        std::copy(first.begin(), first.end() - 1, next.begin());
        for (TNote* n : notes)
            byTrack[next[n->Track]++] = n;
    }
    // ... then each track in note order (most already are).
    const auto less = [](const TNote* a, const TNote* b) { return TNoteOrder::Less(a, b); };
    for (size_t t = 0; t + 1 < first.size(); ++t) {
        if (first[t] == first[t + 1]) continue;
        TNote** from = byTrack.data() + first[t];
        TNote** to = byTrack.data() + first[t + 1];
        if (order.Unsorted[t]) std::sort(from, to, less);
        runs.emplace_back(from, to);
    }
}

void TNotes::DetachNote(TNote* note) {
    assert(note->Owner == this);
    Tracks.UncountNote(note->Track);
    KeyMapOf(note).RemoveNote(note);
    RemoveNote(note);
    // A detached note changes only itself until it is attached again.
    note->Owner = nullptr;
}

void TNotes::MoveNotesTo(const std::vector<TNote*>& notes, TNotes& target) {
    assert(&target != this);
    const size_t count = notes.size();
    // Every note into an empty container (deleting a whole piece, and undoing that): the indexes
    // change hands whole, and the notes are read once.
    if (MovesEveryNoteTo(notes, target)) {
        MoveNotesTo(notes, target, [](const TNote&) {});
        return;
    }
    // A few notes among many: one by one is cheaper than passes over everything.
    if (count < 256 || count * 8 < static_cast<size_t>(NoteCount()) ||
        count * 8 < static_cast<size_t>(target.NoteCount())) {
        for (TNote* n : notes)
            n->MoveTo(target);
        return;
    }
    // The notes leaving are marked by having no owner.  Track counts change in
    // the given order, as one MoveTo after the other would change them.
    std::array<int, 256> perKey{};
    for (TNote* n : notes) {
        assert(n->Owner == this);
        Tracks.UncountNote(n->Track);
        n->Owner = nullptr;
        ++perKey[n->Key];
    }
    const auto gone = [](const TNote* n) { return n->Owner == nullptr; };
    // Each index hands over what it took out already in order; an index that
    // loses every note hands over all without reading them.
    std::vector<TNote*> movedNotes;
    std::vector<TNoteEvent*> movedEvents;
    const auto handOver = [&](TNoteMap& from, TNoteMap& to, int moving) {
        movedNotes.clear();
        movedEvents.clear();
        if (moving == from.Notes().Size() && to.Empty()) {
            from.HandAllTo(to);
            return;
        }
        if (moving == from.Notes().Size())
            from.TakeAllNotes(movedNotes, movedEvents);
        else
            from.RemoveNotesIf(gone, &movedNotes, &movedEvents);
        to.AddSortedNotes(movedNotes, movedEvents);
    };
    for (size_t k = 0; k < perKey.size(); ++k)
        if (perKey[k] > 0) handOver(FKeyMaps[k], target.FKeyMaps[k], perKey[k]);
    handOver(*this, target, static_cast<int>(count));
    for (TNote* n : notes) {
        n->Owner = &target;
        target.Tracks.CountNote(n->Track);
    }
}

void TNotes::HandEveryNoteTo(TNotes& target, const std::array<int32_t, 256>& perTrack) {
    for (size_t k = 0; k < FKeyMaps.size(); ++k)
        if (!FKeyMaps[k].Empty()) FKeyMaps[k].HandAllTo(target.FKeyMaps[k]);
    HandAllTo(target);
    // The track lists as one UncountNote and CountNote per note leave them: counts only fall
    // here, so an entry idle once stays idle, and trimming once at the end drops the same tail
    // as trimming whenever a count reaches 0.
    bool trim = false;
    for (size_t t = 0; t < perTrack.size(); ++t) {
        const int32_t moved = perTrack[t];
        if (moved == 0) continue;
        if (t < Tracks.size()) {
            TTrackInfo& info = Tracks[t];
            if (info.Count >= 1 && info.Count <= moved) trim = true;
            info.Count -= moved;
        }
        if (t >= target.Tracks.size()) target.Tracks.resize(t + 1);
        target.Tracks[t].Count += moved;
    }
    if (trim) Tracks.TrimIdle();
}

void TNotes::SetNoteKey(TNote* note, uint8_t key) {
    assert(note->Owner == this);
    if (key == note->Key) return;
    KeyMapOf(note).RemoveNote(note);
    note->Key = key;
    KeyMapOf(note).InsertNote(note);
}

void TNotes::SetNoteTrack(TNote* note, uint8_t track) {
    assert(note->Owner == this);
    if (track == note->Track) return;
    Tracks.UncountNote(note->Track);
    Tracks.CountNote(track);
    note->Track = track;
}

// Each step changes the key map first and the main map second; both find the
// event by its current time, so the old time is put back between the two.

void TNotes::SetNoteStartEarlier(TNote* note, uint32_t t) {
    assert(note->Owner == this);
    const uint32_t old = note->StartEvent.Time;
    KeyMapOf(note).MoveStartEarlier(note, t);
    note->StartEvent.Time = old;
    MoveStartEarlier(note, t);
}

void TNotes::SetNoteStartLater(TNote* note, uint32_t t) {
    assert(note->Owner == this);
    const uint32_t old = note->StartEvent.Time;
    KeyMapOf(note).MoveStartLater(note, t);
    note->StartEvent.Time = old;
    MoveStartLater(note, t);
}

void TNotes::SetNoteEndEarlier(TNote* note, uint32_t t) {
    assert(note->Owner == this);
    const uint32_t old = note->EndEvent.Time;
    KeyMapOf(note).MoveEndEarlier(note, t);
    note->EndEvent.Time = old;
    MoveEndEarlier(note, t);
}

void TNotes::SetNoteEndLater(TNote* note, uint32_t t) {
    assert(note->Owner == this);
    const uint32_t old = note->EndEvent.Time;
    KeyMapOf(note).MoveEndLater(note, t);
    note->EndEvent.Time = old;
    MoveEndLater(note, t);
}

void TNotes::CollectNotesInKeyRange(TNoteArray& out, uint8_t k1, uint8_t k2, uint32_t t1,
                                    uint32_t t2) const {
    if (k1 > k2) std::swap(k1, k2);
    // An int counter: a uint8_t one would never pass 255.
    for (int k = k1; k <= k2; ++k)
        FKeyMaps[static_cast<size_t>(k)].CollectNotes(out, t1, t2);
}

uint32_t TNotes::EndTime() const {
    if (FBulkOpen) return FBulkEnd;
    return Events().Empty() ? 0 : Events().Back()->Time;
}

size_t TNotes::AllocatedBytes() const {
    size_t bytes = sizeof(TNotes) + TNoteMap::AllocatedBytes() + FPool.AllocatedBytes();
    for (const auto& map : FKeyMaps)
        bytes += map.AllocatedBytes();
    return bytes;
}

// ---- the "TNotes" record ----------------------------------------------------------

void TNotes::Write(TBaseStream& s) {
    WriteSignature(s, RecordName);
    WriteVersion(s, RecordVersion);
    WriteUInt32(s, TimeBase);
    WriteUInt32(s, static_cast<uint32_t>(Notes().Size()));
    uint8_t entry[24];
    auto put32 = [&entry](int at, uint32_t v) {
        entry[at] = static_cast<uint8_t>(v >> 24);
        entry[at + 1] = static_cast<uint8_t>(v >> 16);
        entry[at + 2] = static_cast<uint8_t>(v >> 8);
        entry[at + 3] = static_cast<uint8_t>(v);
    };
    for (const TNote* n : Notes()) {
        put32(0, n->Time());
        put32(4, n->EndTime());
        entry[8] = static_cast<uint8_t>(MidiKeyOf(n->Key));
        put32(9, static_cast<uint32_t>(n->Level));
        entry[13] = n->Program;
        entry[14] = n->Track;
        entry[15] = n->Channel;
        put32(16, n->Tag);
        put32(20, PackFlags(n->FlagWord()));
        s.PutBytes(entry, sizeof entry);
    }
    Tracks.Write(s);
    WriteString(s, Copyright);
    WriteDouble(s, Tempo);
    WriteByte(s, Numerator);
    WriteByte(s, DenominatorExponent);
    WriteByte(s, static_cast<uint8_t>(KeySignature));
    WriteBool(s, Minor);
    Bars.Write(s);
}

void TNotes::Read(TBaseStream& s) {
    ReadSignature(s, RecordName);
    const uint32_t version = ReadVersionNumber(s);
    if (version >= 2)
        throw std::runtime_error("Cannot read file: newer or incompatible file format.");
    const uint32_t base = ReadUInt32(s);
    const int32_t count = static_cast<int32_t>(ReadUInt32(s));
    if (base == 0 || count < 0) throw std::runtime_error("Invalid data format");

    Clear();
    ReadCuts = {};
    TBulkAdd bulk(*this);
    uint8_t entry[24];
    auto get32 = [&entry](int at) {
        return (static_cast<uint32_t>(entry[at]) << 24) |
               (static_cast<uint32_t>(entry[at + 1]) << 16) |
               (static_cast<uint32_t>(entry[at + 2]) << 8) | entry[at + 3];
    };
    // Entries are read as they arrive; nothing is sized from the count.
    for (int32_t i = 0; i < count; ++i) {
        if (s.GetBytes(entry, sizeof entry) != sizeof entry) ThrowReadPastEnd();
        const uint32_t start = Rescale(get32(0), base);
        uint32_t end = Rescale(get32(4), base);
        // Held to the piece's times, as a MIDI file's notes are.
        if (!CutForReading(start, end)) continue;
        const uint8_t key = static_cast<uint8_t>(KeyOfMidiKey(entry[8]));
        const int32_t level = static_cast<int32_t>(get32(9));
        TNote* n = AddNote(start, end, key, level, entry[13], entry[14], entry[15]);
        // The stored tag (bytes 16..19) is dropped; the note keeps tag 0.
        n->SetFlagWord(UnpackFlags(get32(20)));
    }
    bulk.Finish();
    Tracks.Read(s);
    ReadString(s, Copyright);
    ReadDouble(s, Tempo);
    ReadByte(s, Numerator);
    ReadByte(s, DenominatorExponent);
    // A denominator no time signature holds (a damaged or crafted record) is bounded to the
    // largest that one does, so the piece still opens and exports a metre readers take.
    DenominatorExponent = std::min(DenominatorExponent, MaxDenominatorExponent);
    KeySignature = static_cast<int8_t>(ReadByte(s));
    Minor = ReadByte(s) != 0;
    if (version == 1) Bars.Read(s);
    // No bar of a piece lies past its latest time.
    while (!Bars.empty() && Bars.rbegin()->first > LatestTime)
        Bars.RemoveBar(Bars.rbegin()->first);
}
