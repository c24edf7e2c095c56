#pragma once

// Standard MIDI File export: turns a TNotes into a format 1 file at 120 ticks
// per quarter note.  TLNotes is the export's own copy of everything it needs
// (bars, tracks, song values and the note events in time order), so that the
// short-first-bar fix never touches the document.  TMidiExporter walks the
// events and writes them through hmid; with bar lines the tempo of every bar
// follows from its length, and a tempo event is written only where it changes
// by more than 2 %.

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/bars.h"
#include "core/note_container.h"
#include "core/tracks.h"

class TBaseStream;
class hmid;

// One note event of the export list: the note's values and flag word, the
// event's time (the note's start or end) and its kind.
struct TLSimpleNote {
    static constexpr uint8_t EndKind = 0;
    static constexpr uint8_t StartKind = 1;

    uint32_t EventTime = 0;
    uint8_t Kind = EndKind;
    uint8_t Key = 0;
    uint8_t Program = 0;
    uint8_t Track = 0;
    uint8_t Channel = 0;
    int32_t Level = 0;
    uint32_t Flags = 0;
    uint64_t Note = 0; // the note's identity, shared by its two events
    // The note's other event: its end for a start event, its start for an end event.
    uint32_t OtherTime = 0;

    uint32_t Time() const { return EventTime; }
    void SetTime(uint32_t t) { EventTime = t; }
    bool IsStart() const { return Kind == StartKind; }
};

class TLNotes {
public:
    // Copies the song values, tracks and bars; the note events are read from
    // the container's event index while the export walks them, so the notes
    // must not change until the list is gone.
    explicit TLNotes(const TNotes& notes);

    TBars Bars;
    TTracks Tracks;
    std::string Copyright;
    double Tempo = 120.0; // quarter notes per minute
    uint8_t Numerator = 4;
    uint8_t Exponent = 2;
    int8_t Key = 0;
    uint8_t Minor = 0;
    uint32_t EndTime = 0;
    // Added to every event time (the padding of a short first bar).
    uint32_t Shift = 0;

    // Calls f(const TLSimpleNote&) for every event: by time; at equal times end
    // events before start events, then by track and note identity, so exports
    // are repeatable.
    template <class F> void ForEachEvent(F&& f) const;
    size_t EventCount() const;
    // The container's event index, with the times as they are (without Shift).
    const TEventIndex& Events() const { return FNotes.Events(); }

private:
    TLSimpleNote EventOf(const TNoteEvent& e) const;

    const TNotes& FNotes;
};

// What an export left out of the file, for the caller to tell the user.
struct TMidiExportSummary {
    // Muted notes (Sound flag clear): a MIDI file has no place for a note that does not sound.
    size_t MutedNotes = 0;
};

// The sentence that tells the user the muted notes were left out: "N muted notes were not
// written to the MIDI file." ("1 muted note was ..." for one); empty when there were none.
std::string MutedNotesLeftOutText(size_t mutedNotes);

// Builds the file for the list and writes it to the stream.  padShortFirstBar:
// 0 merges a first bar shorter than half a second into the next one, any other
// value pads it in front to the length of the following bar.
TMidiExportSummary WriteStandardMidiFile(TLNotes& list, TBaseStream& stream,
                                         uint8_t padShortFirstBar);

// Saves the notes as a Standard MIDI File through the safe save (the old file
// stays unless the whole file reached the disk), padding a short first bar
// when padShortFirstBar is set (else merging it, as WriteStandardMidiFile
// says).  Reads the notes in place.  Throws runtime_error
// "Cannot open file <path> for writing." or "Writing file <path> is failed.".
TMidiExportSummary SaveNotesAsMidiFile(const TNotes& notes, const std::string& path,
                                       bool padShortFirstBar);

class TMidiExporter {
public:
    static constexpr int TrackCount = 256;
    static constexpr uint32_t MaxTempo = 0xFFFFFF;
    // The largest tick the file holds: what a delta of four bytes holds, so that no delta takes
    // more and no absolute tick reaches what a reader can count. Where the song's tempo would
    // take the piece's end past it, the export writes a slower one (TempoHoldingTicks).
    static constexpr uint64_t MaxFileTick = 0x0FFFFFFF;

    // The fewest microseconds per quarter note that keep the tick of every event up to `end`
    // (samples) within MaxFileTick; at least 1.
    static uint32_t TempoHoldingTicks(uint32_t end);

    // Runs the whole export of the list into the hmid.
    TMidiExporter(TLNotes& list, hmid& mid, uint8_t padShortFirstBar);

    // Microseconds per quarter note of a bar of `length` samples in the list's
    // metre (not limited; callers limit it to 1..MaxTempo).
    int64_t BarTempo(int64_t length) const;

    // Whether the song values allow the bar-tempo walk (a tempo of at least one
    // quarter per minute and a metre whose bar and tick lengths are positive).
    static bool BarTempoUsable(double tempo, uint8_t numerator, uint8_t exponent);

    // What the walk left out.
    TMidiExportSummary Summary() const { return FSummary; }
    // The largest tick of any message or track end written.
    uint64_t LargestTick() const;

private:
    void WriteTrackNames();
    void ResetState();
    void FixShortFirstBar();
    void ShiftEvents(uint32_t delta);
    void ShiftBars(uint32_t delta);
    void WriteEventsFixedTempo();
    void WriteEventsBarTempo();

    // The walk over the container's event index. It is cut into blocks of whole spans; each
    // block's writable events are turned into TRunEvent values (their notes' values and their
    // ticks) and put in the order of their ticks' runs on whichever thread claims the block,
    // helpers or this one, while this thread takes the blocks in order and writes them.
    // makeTickOf() gives each thread its own tick function: tickOf(time) is the event's tick,
    // asked once per time, the times of one thread growing.
    template <class MakeTickOf> void WalkEvents(MakeTickOf&& makeTickOf);

    // One writable event with what writing it takes of its note, so that the writing reads
    // no note.
    struct TRunEvent {
        uint64_t Tick;  // from the clock
        uint64_t Note;  // the note's identity, shared by its two events
        uint32_t Other; // the time of the note's other event (with the shift)
        uint8_t Kind;   // TNoteEvent's
        uint8_t Track;
        uint8_t Channel;  // 1..16
        uint8_t Key;      // the MIDI key, a data byte
        uint8_t Velocity; // 1..127: a note-on of velocity 0 would read back as a note-off
        uint8_t Program;
        bool RunStart; // the first of a run of its block (see TakeEvents)
        bool IsStart() const { return Kind == TNoteEvent::StartKind; }
    };
    // Whether the note's events go into the file (it sounds, carries no mark, has a channel
    // 1..16 and a MIDI key that is a data byte).
    static bool Writable(const TNote& n);
    // The writable events of spans first..last-1 of the index into out, with their ticks, in
    // runs found as if the block were the first (see TakeEvents): each run ordered where its
    // order can change a byte (two of its events on one track, or two note-ons on one channel),
    // its events given its tick, its first one marked. lastRun is where the last run begins; the
    // muted notes are counted. Returns the number of events made.
    template <class TickOf>
    size_t MakeRunEvents(size_t first, size_t last, TRunEvent* out, size_t& lastRun, size_t& muted,
                         TickOf& tickOf) const;
    // Events come in time order, and their ticks only grow: an event whose tick is not past the
    // largest so far joins that tick's run, and is written at it. A run's events are written in
    // the order of their values (SortRun), so that the same notes always give the same bytes,
    // whatever order they were made or read in. The runs of a block, found as if it were the
    // first, are marked and ordered where the block is made (MakeRunEvents), so that the
    // writing orders only a run that the block's edge cut (or that a tick falling back joined to
    // the one before): TakeEvents holds the last run of a block in FRun until the next shows
    // where it ends.
    void TakeEvents(const TRunEvent* events, size_t count, size_t lastRun);
    void FlushRun();
    // The order of the events of one tick, written by the export: first the note-offs of notes that
    // began at an earlier tick, then the note-ons (each after the program change it needs), then
    // the note-offs of notes that began at this same tick (shorter than a tick); within each part
    // by track, channel and key. Note-ons of one track, channel and key go by their notes' ends,
    // the latest last: it is the one that keeps sounding, as a reader ends a sounding note at the
    // next note-on of its key. Among such note-ons with one end (a key struck again and again
    // within a tick) the notes' identities decide: a reader makes those notes in the order of their
    // note-ons, so a file read back keeps its order. Note-offs of one key go by their notes'
    // starts; only one of them is written. The run is sorted in place; a short run whose order
    // changes no byte (each event on a track of its own, no two note-ons on one channel) is left
    // as it came.
    static void SortRun(TRunEvent* run, size_t n);
    // Writes the event's messages at an absolute tick.
    void WriteEvent(const TRunEvent& ev, uint64_t tick);
    void WriteChannelMessage(uint8_t track, uint32_t delta, uint8_t status, uint8_t data1,
                             uint8_t data2, int size);
    void AddTempoEvent(uint64_t tick, uint32_t tempo);
    // Delta from the track's previous message to an absolute tick.
    uint32_t DeltaFor(uint8_t track, uint64_t tick);
    // The note sounding per channel and key on the track (see FSounding).
    uint64_t* SoundingOf(uint8_t track);
    // Hands every track's bytes on to the hmid.
    void FlushTrackBytes();
    void FlushTrackBytes(uint8_t track);
    void FlushTrackZero();

    TLNotes& FList;
    hmid& FMid;
    uint8_t FPadShortFirstBar;
    TMidiExportSummary FSummary;

    // Every event gets an absolute tick from the tempo map; each track keeps
    // the tick of its previous message for the deltas.
    std::array<uint64_t, TrackCount> FLastTick{};
    // Program cache per channel 1..16 (255 = none), shared by all tracks, with
    // the tick and track of the change that set it.
    std::array<uint8_t, 17> FProgram{};
    std::array<uint64_t, 17> FProgramTick{};
    std::array<uint8_t, 17> FProgramTrack{};

    // The note sounding in the file per track, channel and key (its identity
    // + 1, 0 = none).  A reader ends a sounding note at the next note-on of
    // its key, so an overlapped note is closed there, and its own end later
    // writes nothing.  A track's table (16 x 128) is made when the track is
    // first written to.
    std::array<std::unique_ptr<uint64_t[]>, TrackCount> FSounding;

    // The bytes of tracks 1.. gather in a small block of their own per track, which goes on to
    // the hmid's track in one piece when it is full: a message is a few stores, with no
    // capacity check of a growing vector per byte.
    static constexpr size_t StageBytes = 512;
    static constexpr size_t MaxMessageBytes = 16;        // a delta and up to three messages' bytes
    std::unique_ptr<uint8_t[]> FStage;                   // TrackCount blocks of StageBytes
    std::array<uint8_t*, TrackCount> FStageAt{};         // where each track's next byte goes
    std::array<const uint8_t*, TrackCount> FStageFull{}; // past it, a message may not fit

    // Track 0 holds both notes and the tempo map.  Both are kept with absolute
    // ticks and merged when the walk is done, so notes on track 0 cannot shift
    // the tempo events.
    struct TTrackZeroMessage {
        uint64_t Tick;
        uint32_t Tempo; // tempo event when Size == 0
        uint8_t Size;
        uint8_t Bytes[3];
    };
    std::vector<TTrackZeroMessage> FTrackZeroNotes;
    std::vector<TTrackZeroMessage> FTempoEvents;
    uint64_t FEndTick = 0; // the last bar line's tick: track 0 ends there at the earliest
    uint64_t FTrackZeroTick = 0;

    // The run in hand, cut by a block's edge, and its tick; whether it joins runs of blocks.
    std::vector<TRunEvent> FRun;
    uint64_t FRunTick = 0;
    bool FRunJoined = false;
};

template <class F> void TLNotes::ForEachEvent(F&& f) const {
    // Among events of one time and kind, lower tracks first: the order a
    // reader takes them in, so a program change shared by simultaneous notes
    // on several tracks is written once, on the lowest of them, whatever order
    // the notes were made in.  Only such a run is held, never the whole list.
    std::vector<TLSimpleNote> run;
    const auto flush = [&] {
        if (run.size() > 1)
            std::stable_sort(
                run.begin(), run.end(),
                [](const TLSimpleNote& a, const TLSimpleNote& b) { return a.Track < b.Track; });
        for (const TLSimpleNote& ev : run)
            f(ev);
        run.clear();
    };
    for (const TNoteEvent* e : FNotes.Events()) {
        const TLSimpleNote ev = EventOf(*e);
        if (!run.empty() && (run.back().EventTime != ev.EventTime || run.back().Kind != ev.Kind))
            flush();
        run.push_back(ev);
    }
    flush();
}

inline TLSimpleNote TLNotes::EventOf(const TNoteEvent& e) const {
    const TNote& n = *e.Note();
    TLSimpleNote ev;
    ev.EventTime = e.Time + Shift;
    ev.Kind = e.Kind;
    ev.Key = n.Key;
    ev.Program = n.Program;
    ev.Track = n.Track;
    ev.Channel = n.Channel;
    ev.Level = n.Level;
    ev.Flags = n.FlagWord();
    ev.Note = n.Serial();
    ev.OtherTime = (e.Kind == TNoteEvent::StartKind ? n.EndTime() : n.Time()) + Shift;
    return ev;
}
