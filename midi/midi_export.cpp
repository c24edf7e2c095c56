#include "midi/midi_export.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "core/serial.h"
#include "core/usable_cores.h"
#include "midi/midi_writer.h"

namespace {

constexpr uint8_t NoProgram = 255;

// Nearest whole tick.  Truncating here would move every off-grid event about a
// tick earlier on each open-and-save of a file.
int64_t NearestTick(double x) {
    return static_cast<int64_t>(std::floor(x + 0.5));
}

// max(0, NearestTick(x)), without a call of floor: from 1 up, truncation is floor.
uint64_t NearestTickFromZero(double x) {
    const double y = x + 0.5;
    return y < 1.0 ? 0 : static_cast<uint64_t>(y);
}

uint32_t LimitTempo(int64_t microseconds) {
    return static_cast<uint32_t>(std::clamp<int64_t>(microseconds, 1, TMidiExporter::MaxTempo));
}

// Microseconds per quarter of a song tempo (quarters per minute), rounded.
int64_t TempoMicroseconds(double tempo) {
    const double us = std::trunc(60000000.0 / tempo + 0.5);
    if (!(us < 1e12)) return std::numeric_limits<int32_t>::max();
    return static_cast<int64_t>(us);
}

// The file's tempo map as the reader converts it: a tick's time is the sum of ticks x
// microseconds per quarter over the tempo segments before it, in milliseconds truncated once
// (at 120 ticks per quarter, / 120000), then in samples truncated (x 22050 / 1000). The export
// asks it which tick reads back at a sample, so that an exported file read back and exported
// again gives the same ticks and tempi.
class TReaderClock {
public:
    explicit TReaderClock(uint32_t tempo) { FSegments.push_back({0, 0, tempo}); }

    // A tempo from a tick on; ticks come in growing order.
    void Change(uint64_t tick, uint32_t tempo) {
        FSegments.push_back({tick, ExactAt(tick), tempo});
    }

    uint64_t ExactAt(uint64_t tick) const {
        const TSegment& s = SegmentOfTick(tick);
        return s.Exact + (tick - s.Tick) * s.Tempo;
    }
    static uint64_t SampleOfExact(uint64_t exact) {
        return exact / 120000 * TNotes::TimeBase / 1000;
    }
    uint64_t SampleAt(uint64_t tick) const { return SampleOfExact(ExactAt(tick)); }

    // The first millisecond (as an exact time) that reads back at or after the sample.
    static uint64_t ExactOfSample(uint64_t sample) {
        return (sample * 1000 + TNotes::TimeBase - 1) / TNotes::TimeBase * 120000;
    }

    // The first tick that reads back at or after the sample.
    uint64_t FirstTickAt(uint64_t sample) const {
        const uint64_t exact = ExactOfSample(sample);
        auto s = std::upper_bound(FSegments.begin(), FSegments.end(), exact,
                                  [](uint64_t x, const TSegment& seg) { return x < seg.Exact; });
        --s;
        return s->Tick + (exact - s->Exact + s->Tempo - 1) / s->Tempo;
    }

    // The tempo of a bar from `tick` (the last change so far lies at or before it) that ends at
    // tick + ticks: the smallest whose end reads back at or after the sample, so a line read back
    // from the file gives this same tempo again. Limited to 1..MaxTempo, and then again the
    // smallest of those whose end reads back alike.
    uint32_t TempoReaching(uint64_t tick, uint64_t ticks, uint64_t sample) const {
        const uint64_t from = ExactAt(tick);
        const auto smallest = [&](uint64_t target) {
            const uint64_t exact = ExactOfSample(target);
            const uint64_t g = exact <= from ? 0 : (exact - from + ticks - 1) / ticks;
            return std::clamp<uint64_t>(g, 1, TMidiExporter::MaxTempo);
        };
        const uint64_t g = smallest(sample);
        return static_cast<uint32_t>(smallest(SampleOfExact(from + ticks * g)));
    }

    struct TSegment {
        uint64_t Tick;
        uint64_t Exact;
        uint32_t Tempo;
    };
    const std::vector<TSegment>& Segments() const { return FSegments; }

private:
    const TSegment& SegmentOfTick(uint64_t tick) const {
        auto s = std::upper_bound(FSegments.begin(), FSegments.end(), tick,
                                  [](uint64_t t, const TSegment& seg) { return t < seg.Tick; });
        return *std::prev(s);
    }
    std::vector<TSegment> FSegments;
};

// The last tick that reads back at or before the latest time a piece holds: no millisecond
// reads back at that very sample, and a time read back past it would be cut on opening.
uint64_t LatestTick(const TReaderClock& clock) {
    return clock.FirstTickAt(uint64_t{TNotes::LatestTime} + 1) - 1;
}

// The tick of an event at a sample: the first tick that reads back at that very sample when
// there is one (a time read from a file always has one, so its tick comes back unchanged);
// otherwise the nearest tick (worked out by nearest() only then), moved to the first tick that
// reads back like it.
template <class F> uint64_t EventTick(const TReaderClock& clock, uint32_t sample, F&& nearest) {
    const uint64_t first = clock.FirstTickAt(sample);
    if (clock.SampleAt(first) == sample) return first;
    const uint64_t k = static_cast<uint64_t>(std::max<int64_t>(0, nearest()));
    return clock.FirstTickAt(clock.SampleAt(k));
}

// The clock's answers for the event walk, where one sample follows the next in growing order and
// each tick lies within a tick or two of the one before. It follows the segment in force along
// and keeps a tick with the samples it and the tick before read back at, so the first tick at a
// sample is mostly a comparison or two, and each tick passed costs one conversion. The answers
// are the clock's, for any order of questions; only their cost depends on it.
class TClockWalk {
public:
    explicit TClockWalk(const TReaderClock& clock) : FSegments(clock.Segments()) {
        // A segment is in force from the first sample whose first millisecond lies at or after
        // its exact time (FirstTickAt's choice).
        FFirstSamples.reserve(FSegments.size());
        for (const auto& s : FSegments) {
            uint64_t first = s.Exact / 120000 * TNotes::TimeBase / 1000;
            while (first > 0 && TReaderClock::ExactOfSample(first - 1) >= s.Exact)
                --first;
            while (TReaderClock::ExactOfSample(first) < s.Exact)
                ++first;
            FFirstSamples.push_back(first);
        }
        Enter(0);
    }

    // EventTick: the first tick that reads back at the sample when there is one, otherwise
    // nearest() (which is at least 0) moved to the first tick that reads back like it.
    template <class F> uint64_t EventTick(uint32_t sample, F&& nearest) {
        SeekSample(sample);
        if (FSample == sample) return FTick;
        // Now the tick before reads back before the sample and this one after it: this tick
        // is the first to read back like itself, unless it begins its segment (a tick of the
        // segment before may read back alike).
        const uint64_t k = nearest();
        if (k == FTick && FTick > FSegmentTick) return FTick;
        if (k + 1 == FTick && FTick > FSegmentTick + 1) {
            // The tick before is the first to read back like itself when the one before it
            // reads back earlier still; the walk stays where it is.
            if (!FHasBefore2) {
                FBefore2 = TReaderClock::SampleOfExact(FExact - 2 * uint64_t{FTempo});
                FHasBefore2 = true;
            }
            if (FBefore2 < FBefore) return FTick - 1;
        }
        SeekSample(SampleAt(k));
        return FTick;
    }

private:
    // TReaderClock::SampleAt, answered from the ticks in hand where it can.
    uint64_t SampleAt(uint64_t tick) {
        if (tick == FTick) return FSample;
        if (tick + 1 == FTick && FTick > FSegmentTick) return FBefore;
        if (tick == FTick + 1 && FHasAfter) return FAfter;
        while (FByTick + 1 < FSegments.size() && FSegments[FByTick + 1].Tick <= tick)
            ++FByTick;
        while (FByTick > 0 && FSegments[FByTick].Tick > tick)
            --FByTick;
        const auto& s = FSegments[FByTick];
        return TReaderClock::SampleOfExact(s.Exact + (tick - s.Tick) * s.Tempo);
    }

    void Enter(size_t segment) {
        FSegment = segment;
        FSegmentFirst = FFirstSamples[segment];
        FSegmentEnd = segment + 1 < FSegments.size() ? FFirstSamples[segment + 1]
                                                     : std::numeric_limits<uint64_t>::max();
        const auto& s = FSegments[segment];
        FSegmentTick = s.Tick;
        FTempo = s.Tempo;
        FPerTempo = 1.0 / s.Tempo;
        Place(s.Tick, s.Exact);
    }

    // Puts the walk at a tick of the segment, with its exact time.
    void Place(uint64_t tick, uint64_t exact) {
        FTick = tick;
        FExact = exact;
        FSample = TReaderClock::SampleOfExact(exact);
        FBefore = tick > FSegmentTick ? TReaderClock::SampleOfExact(exact - FTempo) : 0;
        FHasAfter = false;
        FHasBefore2 = false;
    }

    void Forward() {
        FBefore2 = FBefore;
        FHasBefore2 = FTick > FSegmentTick;
        FBefore = FSample;
        ++FTick;
        FExact += FTempo;
        FSample = FHasAfter ? FAfter : TReaderClock::SampleOfExact(FExact);
        FHasAfter = false;
    }

    void Back() {
        FAfter = FSample;
        FHasAfter = true;
        FSample = FBefore;
        --FTick;
        FExact -= FTempo;
        FBefore = FTick <= FSegmentTick ? 0
                  : FHasBefore2         ? FBefore2
                                        : TReaderClock::SampleOfExact(FExact - FTempo);
        FHasBefore2 = false;
    }

    // Moves to the first tick that reads back at or after the sample (FirstTickAt). Reading back
    // at or after a sample is the same as an exact time at or after its first millisecond.
    void SeekSample(uint64_t sample) {
        if (sample < FSegmentFirst || sample >= FSegmentEnd) {
            size_t segment = FSegment;
            while (segment + 1 < FSegments.size() && FFirstSamples[segment + 1] <= sample)
                ++segment;
            while (segment > 0 && FFirstSamples[segment] > sample)
                --segment;
            Enter(segment);
        }
        for (int step = 0; FSample < sample; ++step) {
            if (step == 4) return Jump(sample);
            Forward();
        }
        for (int step = 0; FTick > FSegmentTick && FBefore >= sample; ++step) {
            if (step == 4) return Jump(sample);
            Back();
        }
    }

    // SeekSample far from the walk's tick: from an estimate of the tick, corrected.
    void Jump(uint64_t sample) {
        const auto& s = FSegments[FSegment];
        const uint64_t exact = TReaderClock::ExactOfSample(sample);
        const auto q = static_cast<uint64_t>(static_cast<double>(exact - s.Exact) * FPerTempo);
        Place(s.Tick + q, s.Exact + q * FTempo);
        while (FExact < exact)
            Forward();
        while (FTick > FSegmentTick && FExact - FTempo >= exact)
            Back();
    }

    const std::vector<TReaderClock::TSegment>& FSegments;
    std::vector<uint64_t> FFirstSamples; // per segment, the first sample it is in force at
    size_t FSegment = 0;                 // the segment in force at the walk's tick,
    uint64_t FSegmentFirst = 0;          // the first sample it is in force at
    uint64_t FSegmentEnd = 0;            // and the next segment's (or the largest value)
    size_t FByTick = 0;                  // the segment of the last SampleAt that searched
    uint64_t FSegmentTick = 0;           // its first tick
    uint32_t FTempo = 1;
    double FPerTempo = 1.0;
    uint64_t FTick = 0;    // the walk's tick,
    uint64_t FExact = 0;   // its exact time,
    uint64_t FSample = 0;  // the sample it reads back at
    uint64_t FBefore = 0;  // and the one the tick before reads back at (in the segment)
    uint64_t FAfter = 0;   // the one the tick after reads back at, when FHasAfter
    uint64_t FBefore2 = 0; // the one two ticks before reads back at, when FHasBefore2
    bool FHasAfter = false;
    bool FHasBefore2 = false;
};

} // namespace

// ---- the export list -----------------------------------------------------------

TLNotes::TLNotes(const TNotes& notes)
    : Bars(notes.Bars), Tracks(notes.Tracks), Copyright(notes.Copyright), Tempo(notes.Tempo),
      Numerator(notes.Numerator), Exponent(notes.DenominatorExponent), Key(notes.KeySignature),
      Minor(notes.Minor ? 1 : 0), EndTime(notes.EndTime()), FNotes(notes) {}

size_t TLNotes::EventCount() const {
    return static_cast<size_t>(FNotes.Events().Size());
}

std::string MutedNotesLeftOutText(size_t mutedNotes) {
    if (mutedNotes == 0) return {};
    if (mutedNotes == 1) return "1 muted note was not written to the MIDI file.";
    return std::to_string(mutedNotes) + " muted notes were not written to the MIDI file.";
}

TMidiExportSummary WriteStandardMidiFile(TLNotes& list, TBaseStream& stream,
                                         uint8_t padShortFirstBar) {
    hmid mid;
    const TMidiExporter exporter(list, mid, padShortFirstBar);
    // A file its own reader would refuse is never written as if it were saved.
    if (exporter.LargestTick() > TMidiExporter::MaxFileTick)
        throw std::runtime_error("The piece's times do not fit in a MIDI file.");
    mid.SaveMidiFile(stream);
    return exporter.Summary();
}

TMidiExportSummary SaveNotesAsMidiFile(const TNotes& notes, const std::string& path,
                                       bool padShortFirstBar) {
    TLNotes list(notes);
    const uint8_t pad = padShortFirstBar ? 1 : 0;
    std::string text;
    TMidiExportSummary summary;
    const bool ok = SaveStreamToFile(
        path, [&](TBaseStream& stream) { summary = WriteStandardMidiFile(list, stream, pad); },
        text);
    if (!ok) throw std::runtime_error(text);
    return summary;
}

// ---- the exporter --------------------------------------------------------------

TMidiExporter::TMidiExporter(TLNotes& list, hmid& mid, uint8_t padShortFirstBar)
    : FList(list), FMid(mid), FPadShortFirstBar(padShortFirstBar) {
    WriteTrackNames();
    ResetState();
    FMid.Key = FList.Key;
    FMid.Minor = FList.Minor;
    FMid.Numerator = FList.Numerator;
    FMid.Exponent = FList.Exponent;
    if (!FList.Bars.empty() && BarTempoUsable(FList.Tempo, FList.Numerator, FList.Exponent)) {
        FList.Bars.NormalizeBars(FList.Numerator, FList.Exponent, static_cast<int32_t>(FList.Tempo),
                                 FList.EndTime);
        FixShortFirstBar();
        WriteEventsBarTempo();
    } else {
        // Without bar lines, and for song values the bar walk cannot divide
        // by, the song tempo holds throughout.
        WriteEventsFixedTempo();
    }
    FlushTrackBytes();
    FlushTrackZero();
}

uint32_t TMidiExporter::TempoHoldingTicks(uint32_t end) {
    // The first tick that reads back at or after `end` lies at or before exact / tempo + 1 (the
    // nearest tick of it as well); two ticks to spare.
    const uint64_t exact = TReaderClock::ExactOfSample(end);
    const uint64_t tempo = (exact + MaxFileTick - 3) / (MaxFileTick - 2);
    return static_cast<uint32_t>(std::clamp<uint64_t>(tempo, 1, MaxTempo));
}

uint64_t TMidiExporter::LargestTick() const {
    uint64_t largest = std::max(FEndTick, FTrackZeroTick);
    largest = std::max(largest, *std::max_element(FLastTick.begin(), FLastTick.end()));
    if (!FTempoEvents.empty()) largest = std::max(largest, FTempoEvents.back().Tick);
    return largest;
}

bool TMidiExporter::BarTempoUsable(double tempo, uint8_t numerator, uint8_t exponent) {
    if (!std::isfinite(tempo) || tempo < 1.0 || tempo > std::numeric_limits<int32_t>::max())
        return false;
    if (numerator == 0 || exponent > 30) return false;
    // Bar length at the song tempo (the bar map fills long gaps with it) and
    // ticks per bar must both be positive.
    if (BarLengthSamples(static_cast<int32_t>(tempo), numerator, exponent) < 1) return false;
    return (numerator * 480u) >> exponent > 0;
}

void TMidiExporter::WriteTrackNames() {
    FMid.Copyright = FList.Copyright;
    const size_t n = std::min<size_t>(FList.Tracks.size(), TrackCount);
    for (size_t i = 0; i < n; ++i)
        FMid.SetTrackName(static_cast<uint8_t>(i), FList.Tracks[i].Name);
}

void TMidiExporter::ResetState() {
    FLastTick.fill(0);
    FProgram.fill(NoProgram);
    FProgramTick.fill(0);
    FProgramTrack.fill(0);
    for (auto& table : FSounding)
        table.reset();
    FStage = std::make_unique_for_overwrite<uint8_t[]>(size_t{TrackCount} * StageBytes);
    for (size_t t = 0; t < TrackCount; ++t) {
        FStageAt[t] = FStage.get() + t * StageBytes;
        FStageFull[t] = FStageAt[t] + StageBytes - MaxMessageBytes;
    }
    FTrackZeroNotes.clear();
    FTempoEvents.clear();
    FTrackZeroTick = 0;
    FEndTick = 0;
    FRun.clear();
    FRunTick = 0;
    FRunJoined = false;
}

int64_t TMidiExporter::BarTempo(int64_t length) const {
    const double scale = static_cast<double>(uint64_t{1} << (FList.Exponent % 32));
    const double us = static_cast<double>(length) * 1000000.0 / double(TNotes::TimeBase) * scale /
                          (static_cast<double>(FList.Numerator) * 4.0) +
                      0.5;
    if (!(std::fabs(us) < 1e15)) return us < 0 ? 0 : std::numeric_limits<int32_t>::max();
    return static_cast<int64_t>(std::trunc(us));
}

// ---- short first bar -------------------------------------------------------------

void TMidiExporter::FixShortFirstBar() {
    TBars& bars = FList.Bars;
    if (bars.empty()) return;
    if (bars.begin()->first != 0) bars.AddBar(0, FList.Numerator);
    auto second = std::next(bars.begin());
    if (second == bars.end()) return;
    const uint32_t l1 = second->first;
    if (l1 >= static_cast<uint32_t>(TBars::MinBarLength)) return;
    auto third = std::next(second);
    if (FPadShortFirstBar == 0 || third == bars.end()) {
        bars.RemoveBar(second->first);
        return;
    }
    const uint32_t l2 = third->first - second->first;
    if (l2 <= l1) { // not after normalising, which keeps later bars long
        bars.RemoveBar(second->first);
        return;
    }
    ShiftEvents(l2 - l1);
    ShiftBars(l2 - l1);
}

void TMidiExporter::ShiftEvents(uint32_t delta) {
    FList.Shift += delta;
    FList.EndTime += delta;
}

void TMidiExporter::ShiftBars(uint32_t delta) {
    TBars moved;
    for (const auto& [position, info] : FList.Bars)
        if (position != 0) moved.AddBar(position + delta, info.Beats);
    FList.Bars = std::move(moved);
}

// ---- events ----------------------------------------------------------------------

namespace {

// A run's event with its place in the order, packed into two words.
struct TKeyedEvent {
    uint64_t Order; // part, track, channel, key as written, the other event's time
    uint64_t Note;
    uint32_t Index;
    bool operator<(const TKeyedEvent& o) const {
        return Order != o.Order ? Order < o.Order : Note < o.Note;
    }
};

// The order of a run's event, packed into a word (TKeyedEvent::Order). part: 0 the note-off of a
// note begun before, 1 a note-on, 2 the note-off of a note begun in the run.
template <class E> uint64_t RunOrder(const E& ev, uint64_t part) {
    return part << 56 | uint64_t{ev.Track} << 48 | uint64_t{ev.Channel} << 40 |
           uint64_t{ev.Key} << 32 | ev.Other;
}

} // namespace

void TMidiExporter::SortRun(TRunEvent* run, size_t n) {
    if (n < 2) return;
    // A run whose order changes no byte stays as it came: each event on a track of its own (a
    // track's bytes, deltas and sounding notes are its own), and no two note-ons on one channel
    // (the program change a note-on writes depends on those before it on its channel; note-offs
    // write none). Short runs are checked for it.
    if (n == 2) {
        const TRunEvent& a = run[0];
        const TRunEvent& b = run[1];
        // One branch, not three: which events a run holds follows no pattern.
        const unsigned sameChannelStarts =
            unsigned{a.IsStart()} & unsigned{b.IsStart()} & unsigned{a.Channel == b.Channel};
        if (unsigned{a.Track != b.Track} & (sameChannelStarts ^ 1u)) return;
        const bool one = a.Note == b.Note; // a note shorter than a tick
        const uint64_t oa = RunOrder(a, a.IsStart() ? 1 : one ? 2 : 0);
        const uint64_t ob = RunOrder(b, b.IsStart() ? 1 : one ? 2 : 0);
        if (ob < oa || (ob == oa && b.Note < a.Note)) std::swap(run[0], run[1]);
        return;
    }
    if (n <= 4) {
        bool free = true;
        for (size_t i = 1; i < n && free; ++i)
            for (size_t j = 0; j < i; ++j)
                if (run[i].Track == run[j].Track ||
                    (run[i].IsStart() && run[j].IsStart() && run[i].Channel == run[j].Channel)) {
                    free = false;
                    break;
                }
        if (free) return;
    }
    // The export sorts every tick's events, under the sanitizers too. Most runs are a few
    // events: they are ordered on the stack. Longer ones keep their buffers from one run to
    // the next.
    constexpr size_t Small = 8;
    if (n <= Small) {
        // Insertion by the packed order; the identities decide where two orders tie.
        uint64_t order[Small];
        for (size_t i = 0; i < n; ++i) {
            const TRunEvent& ev = run[i];
            uint64_t part = 1;
            if (!ev.IsStart()) {
                part = 0;
                for (size_t j = 0; j < n; ++j)
                    if (run[j].IsStart() && run[j].Note == ev.Note) part = 2;
            }
            order[i] = RunOrder(ev, part);
        }
        for (size_t i = 1; i < n; ++i) {
            const uint64_t o = order[i];
            const TRunEvent ev = run[i];
            size_t j = i;
            while (j > 0 &&
                   (o < order[j - 1] || (o == order[j - 1] && ev.Note < run[j - 1].Note))) {
                order[j] = order[j - 1];
                run[j] = run[j - 1];
                --j;
            }
            order[j] = o;
            run[j] = ev;
        }
        return;
    }
    thread_local std::vector<uint64_t> begun;
    thread_local std::vector<TKeyedEvent> keyed;
    thread_local std::vector<TRunEvent> sorted;
    // Notes that begin in the run: their ends go after every note-on.
    begun.clear();
    for (size_t i = 0; i < n; ++i)
        if (run[i].IsStart()) begun.push_back(run[i].Note);
    std::sort(begun.begin(), begun.end());
    keyed.clear();
    bool inOrder = true;
    for (uint32_t i = 0; i < n; ++i) {
        const TRunEvent& ev = run[i];
        const uint64_t part = ev.IsStart()                                              ? 1
                              : std::binary_search(begun.begin(), begun.end(), ev.Note) ? 2
                                                                                        : 0;
        keyed.push_back({RunOrder(ev, part), ev.Note, i});
        if (i > 0 && keyed[i] < keyed[i - 1]) inOrder = false;
    }
    if (inOrder) return;
    std::sort(keyed.begin(), keyed.end());
    sorted.clear();
    for (const TKeyedEvent& k : keyed)
        sorted.push_back(run[k.Index]);
    std::copy(sorted.begin(), sorted.end(), run);
}

void TMidiExporter::TakeEvents(const TRunEvent* events, size_t count, size_t lastRun) {
    if (count == 0) return;
    size_t i = 0;
    if (!FRun.empty()) {
        // The run in hand goes on to the first event past its tick that begins a run of the
        // block (an event of one of the block's runs is never past its run's first).
        for (; i < count && !(events[i].RunStart && events[i].Tick > FRunTick); ++i) {
            FRunJoined |= events[i].RunStart;
            FRun.push_back(events[i]);
        }
        if (i == count) return;
        FlushRun();
    }
    // From here on every run of the block begins past the ticks before it, so it is one of the
    // file: ordered already. The last one may go on in the next block.
    uint64_t tick = FRunTick;
    for (; i < lastRun; ++i) {
        tick = events[i].Tick; // its run's
        WriteEvent(events[i], tick);
    }
    FRunTick = std::max(tick, events[lastRun].Tick);
    FRun.assign(events + lastRun, events + count);
    FRunJoined = false;
}

void TMidiExporter::FlushRun() {
    if (FRunJoined) SortRun(FRun.data(), FRun.size());
    for (const TRunEvent& ev : FRun)
        WriteEvent(ev, FRunTick);
    FRun.clear();
}

inline bool TMidiExporter::Writable(const TNote& n) {
    constexpr uint32_t mask = TNoteFlags::Sound | TNoteFlags::MarkA | TNoteFlags::MarkB;
    // Sounding, and no mark; a channel 1..16; and the key index's MIDI key a data byte (a
    // larger byte would read as a status).
    return (n.FlagWord() & mask) == TNoteFlags::Sound && static_cast<uint8_t>(n.Channel - 1) < 16 &&
           static_cast<uint8_t>(MidiKeyOf(n.Key)) <= 127;
}

template <class TickOf>
size_t TMidiExporter::MakeRunEvents(size_t first, size_t last, TRunEvent* out, size_t& lastRun,
                                    size_t& muted, TickOf& tickOf) const {
    // The index holds pointers to events inside notes scattered over the note pool: reading
    // each note on arrival would wait for memory at every event, so notes are fetched a little
    // ahead of the walk (into the next span of the index near a span's end).
    constexpr size_t Ahead = 32;
    const TEventIndex& events = FList.Events();
    const uint32_t shift = FList.Shift;
    // An event's tick follows from its time alone: events of one time share the work.
    uint64_t lastTime = std::numeric_limits<uint64_t>::max();
    uint64_t lastTick = 0;
    TRunEvent* const begin = out;
    // The run in hand: its first event and its tick, which all its events are written at.
    TRunEvent* run = out;
    uint64_t runTick = 0;
    // Whether the order of the run's events may change a byte (see SortRun): two of them on one
    // track, or two note-ons on one channel. Tracks are told apart modulo 64, so a run may be
    // ordered that needs none, never the other way round.
    uint64_t runTracks = 0;   // bit track % 64 of each event
    uint32_t runChannels = 0; // bit channel of each note-on
    uint32_t runMixed = 0;
    // Orders the run in hand, which ends at out; its first event stays the one marked.
    const auto closeRun = [&] {
        run->RunStart = false;
        SortRun(run, static_cast<size_t>(out - run));
        run->RunStart = true;
    };
    auto [from, to] = events.Span(first);
    for (const TNoteEvent* const* p = from; p != to && p < from + Ahead; ++p)
        __builtin_prefetch(*p);
    for (size_t c = first; c < last; ++c) {
        const auto [nextFrom, nextTo] =
            c + 1 < last ? events.Span(c + 1)
                         : std::pair<TNoteEvent* const*, TNoteEvent* const*>{nullptr, nullptr};
        const size_t count = static_cast<size_t>(to - from);
        const size_t nextCount = static_cast<size_t>(nextTo - nextFrom);
        const size_t inSpan = count > Ahead ? count - Ahead : 0;
        for (size_t i = 0; i < count; ++i) {
            if (i < inSpan)
                __builtin_prefetch(from[i + Ahead]);
            else if (i + Ahead - count < nextCount)
                __builtin_prefetch(nextFrom[i + Ahead - count]);
            const TNoteEvent& e = *from[i];
            const TNote& n = *e.Note();
            if (!Writable(n)) {
                if (e.IsStart() && (n.FlagWord() & TNoteFlags::Sound) == 0) ++muted;
                continue;
            }
            const uint32_t time = e.Time + shift;
            if (time != lastTime) {
                lastTime = time;
                lastTick = tickOf(time);
            }
            // A tick past the run's begins a run. Where runs begin follows no pattern, so the
            // only branch is the one taken at the end of a run that needs ordering.
            const size_t runStart = size_t{lastTick > runTick} | size_t{out == begin};
            if (runStart & runMixed) closeRun();
            run += (out - run) & -static_cast<ptrdiff_t>(runStart);
            runTick = std::max(runTick, lastTick);
            const uint64_t inRun = runStart - 1; // no bits at a run's first event
            const uint64_t trackBit = uint64_t{1} << (n.Track & 63);
            const uint32_t channelBit = uint32_t{e.Kind} << (n.Channel & 31);
            runMixed = (runMixed & static_cast<uint32_t>(inRun)) |
                       uint32_t{(runTracks & inRun & trackBit) != 0} |
                       uint32_t{(runChannels & static_cast<uint32_t>(inRun) & channelBit) != 0};
            runTracks = (runTracks & inRun) | trackBit;
            runChannels = (runChannels & static_cast<uint32_t>(inRun)) | channelBit;
            TRunEvent& ev = *out++;
            ev.Tick = runTick;
            ev.RunStart = runStart;
            ev.Note = n.Serial();
            // The other event's time, selected by the kind (start 1, end 0).
            const uint32_t times[2] = {n.StartEvent.Time, n.EndEvent.Time};
            ev.Other = times[e.Kind] + shift;
            ev.Kind = e.Kind;
            ev.Track = n.Track;
            ev.Channel = n.Channel;
            ev.Key = static_cast<uint8_t>(MidiKeyOf(n.Key));
            ev.Velocity = static_cast<uint8_t>(std::max(VelocityFromLevel(n.Level), 1));
            ev.Program = n.Program;
        }
        from = nextFrom;
        to = nextTo;
    }
    if (runMixed) closeRun();
    lastRun = static_cast<size_t>(run - begin);
    return static_cast<size_t>(out - begin);
}

template <class MakeTickOf> void TMidiExporter::WalkEvents(MakeTickOf&& makeTickOf) {
    const TEventIndex& events = FList.Events();
    const size_t spans = events.SpanCount();
    if (spans == 0) return;
    // Blocks of whole spans, of BlockEvents events or a few more.
    constexpr size_t BlockEvents = 4096;
    std::vector<size_t> firstSpans{0};
    size_t most = 0;
    for (size_t c = 0, inBlock = 0; c < spans; ++c) {
        const auto [from, to] = events.Span(c);
        inBlock += static_cast<size_t>(to - from);
        if (inBlock >= BlockEvents || c + 1 == spans) {
            firstSpans.push_back(c + 1);
            most = std::max(most, inBlock);
            inBlock = 0;
        }
    }
    const size_t blocks = firstSpans.size() - 1;
    // A small piece is made on this thread alone; a large one by helpers too, as many as the
    // shared walks of the notes take, each a block at a time.
    const size_t helpers = blocks < 4 ? 0 : std::min(SharedRuns() - 1, blocks / 2);
    if (helpers == 0) {
        // No helper (one core, or a small piece): this thread makes each block and writes it,
        // one at a time through one buffer, with no ring and nothing to wait for.
        const auto events = std::make_unique_for_overwrite<TRunEvent[]>(most);
        auto tickOf = makeTickOf();
        size_t muted = 0;
        for (size_t block = 0; block < blocks; ++block) {
            size_t lastRun = 0;
            const size_t count = MakeRunEvents(firstSpans[block], firstSpans[block + 1],
                                               events.get(), lastRun, muted, tickOf);
            TakeEvents(events.get(), count, lastRun);
        }
        FlushRun();
        FSummary.MutedNotes += muted;
        return;
    }
    const size_t slots = 2 * (helpers + 1);
    struct alignas(64) TSlot { // one cache line or more each: the helpers write their own
        std::unique_ptr<TRunEvent[]> Events;
        size_t Count = 0;
        size_t LastRun = 0;
        size_t Muted = 0;
    };
    std::vector<TSlot> ring(slots);
    for (TSlot& slot : ring)
        slot.Events = std::make_unique_for_overwrite<TRunEvent[]>(most);
    size_t muted = 0;
    RunBlocksInOrder(
        blocks, helpers, slots,
        [&] {
            return [&, tickOf = makeTickOf()](size_t block, size_t slot) mutable {
                TSlot& s = ring[slot];
                s.Muted = 0;
                s.Count = MakeRunEvents(firstSpans[block], firstSpans[block + 1], s.Events.get(),
                                        s.LastRun, s.Muted, tickOf);
            };
        },
        [&](size_t slot) {
            const TSlot& s = ring[slot];
            muted += s.Muted;
            TakeEvents(s.Events.get(), s.Count, s.LastRun);
        });
    FlushRun();
    FSummary.MutedNotes += muted;
}

uint64_t* TMidiExporter::SoundingOf(uint8_t track) {
    std::unique_ptr<uint64_t[]>& table = FSounding[track];
    if (!table) table = std::make_unique<uint64_t[]>(16 * 128);
    return table.get();
}

inline void TMidiExporter::WriteEvent(const TRunEvent& ev, uint64_t tick) {
    const uint8_t track = ev.Track;
    const uint8_t key = ev.Key;
    const uint8_t channel = ev.Channel;
    const auto status = [channel](uint8_t base) {
        return static_cast<uint8_t>(base + channel - 1);
    };
    const uint64_t identity = ev.Note + 1;
    uint64_t& sounding = SoundingOf(track)[(size_t{channel - 1u} << 7) | key];
    const uint8_t program = ev.Program;
    const bool start = ev.IsStart();
    {
        // The common cases, one message each, take no branch on the kind (note-ons and
        // note-offs follow no pattern): a note-off of the note sounding, and a note-on of a key
        // that sounds nothing and needs no program change.
        const uint64_t was = sounding;
        const uint64_t startMask = uint64_t{0} - uint64_t{start}; // all ones for a note-on
        const unsigned changedLater =
            unsigned{FProgramTick[channel] == tick} & unsigned{FProgramTrack[channel] > track};
        const unsigned programChange =
            unsigned{program < 128} & (unsigned{program != FProgram[channel]} | changedLater);
        const unsigned plain =
            unsigned{was == (identity & ~startMask)} & ~(unsigned{start} & programChange);
        if (plain & 1u) {
            sounding = identity & startMask;
            WriteChannelMessage(track, DeltaFor(track, tick),
                                static_cast<uint8_t>(0x80 + (unsigned{start} << 4) + channel - 1),
                                key, static_cast<uint8_t>(ev.Velocity & startMask), 3);
            return;
        }
    }
    if (!start) {
        // Closed already by a later note of the same key.
        if (sounding != identity) return;
        sounding = 0;
        WriteChannelMessage(track, DeltaFor(track, tick), status(0x80), key, 0, 3);
        return;
    }
    uint32_t delta = DeltaFor(track, tick);
    if (sounding != 0) {
        // Overlapping notes of one key: the file can only end the earlier one here.
        WriteChannelMessage(track, delta, status(0x80), key, 0, 3);
        delta = 0;
    }
    sounding = identity;
    // A reader takes the tracks of one tick in track order, so a program
    // change at this tick on a later track comes too late for this note.
    const bool changedLater = FProgramTick[channel] == tick && FProgramTrack[channel] > track;
    if (program < 128 && (program != FProgram[channel] || changedLater)) {
        // The later track's change is read after this one, so it stays the
        // channel's program once the tick is over.
        if (!changedLater) {
            FProgram[channel] = program;
            FProgramTick[channel] = tick;
            FProgramTrack[channel] = track;
        }
        WriteChannelMessage(track, delta, status(0xC0), program, 0, 2);
        delta = 0;
    }
    WriteChannelMessage(track, delta, status(0x90), key, ev.Velocity, 3);
}

inline void TMidiExporter::WriteChannelMessage(uint8_t track, uint32_t delta, uint8_t status,
                                               uint8_t data1, uint8_t data2, int size) {
    if (track == 0) {
        FTrackZeroTick += delta;
        FTrackZeroNotes.push_back(
            {FTrackZeroTick, 0, static_cast<uint8_t>(size), {status, data1, data2}});
        return;
    }
    // The bytes hmid::ChannelMessage writes: data bytes masked, a note-off's velocity 0.
    if (FStageAt[track] > FStageFull[track]) FlushTrackBytes(track);
    uint8_t* out = FStageAt[track];
    const size_t k = hmid::PutVarLen(out, delta);
    out[k] = status;
    out[k + 1] = data1 & 0x7F;
    out[k + 2] = (status & 0xF0) == 0x80 ? uint8_t{0} : static_cast<uint8_t>(data2 & 0x7F);
    FStageAt[track] = out + k + static_cast<size_t>(size);
}

void TMidiExporter::FlushTrackBytes(uint8_t track) {
    FMid.EnsureTrack(track);
    std::vector<uint8_t>& events = FMid.Tracks[track].Events;
    if (events.empty() && track < FList.Tracks.size()) {
        // Room for what the track's notes take at one-byte deltas, so that its bytes are
        // seldom moved.
        const int64_t notes = std::max<int32_t>(FList.Tracks[track].Count, 0);
        events.reserve(static_cast<size_t>(notes) * 8 + StageBytes);
    }
    uint8_t* const stage = FStage.get() + size_t{track} * StageBytes;
    events.insert(events.end(), stage, FStageAt[track]);
    FStageAt[track] = stage;
}

void TMidiExporter::FlushTrackBytes() {
    for (size_t t = 1; t < TrackCount; ++t)
        if (FStageAt[t] != FStage.get() + t * StageBytes) FlushTrackBytes(static_cast<uint8_t>(t));
}

void TMidiExporter::AddTempoEvent(uint64_t tick, uint32_t tempo) {
    FTempoEvents.push_back({tick, tempo, 0, {0, 0, 0}});
}

uint32_t TMidiExporter::DeltaFor(uint8_t track, uint64_t tick) {
    uint64_t& last = FLastTick[track];
    const uint64_t delta = tick > last ? tick - last : 0;
    last = std::max(last, tick);
    return static_cast<uint32_t>(std::min<uint64_t>(delta, 0xFFFFFFFFu));
}

void TMidiExporter::FlushTrackZero() {
    // Merge by tick; a tempo change goes before notes of the same tick.
    uint64_t last = 0;
    size_t i = 0;
    size_t j = 0;
    while (i < FTempoEvents.size() || j < FTrackZeroNotes.size()) {
        const bool tempo =
            j == FTrackZeroNotes.size() ||
            (i < FTempoEvents.size() && FTempoEvents[i].Tick <= FTrackZeroNotes[j].Tick);
        const TTrackZeroMessage& m = tempo ? FTempoEvents[i++] : FTrackZeroNotes[j++];
        const uint64_t delta = m.Tick - last;
        last = m.Tick;
        FMid.DeltaTime(0, static_cast<uint32_t>(std::min<uint64_t>(delta, 0xFFFFFFFFu)));
        if (tempo) {
            FMid.TempoEvent(m.Tempo);
            continue;
        }
        const uint8_t channel = static_cast<uint8_t>((m.Bytes[0] & 0x0F) + 1);
        switch (m.Bytes[0] & 0xF0) {
        case 0xC0:
            FMid.ProgramChange(0, m.Bytes[1], channel);
            break;
        case 0x90:
            FMid.NoteOn(0, m.Bytes[1], m.Bytes[2], channel);
            break;
        default:
            FMid.NoteOff(0, m.Bytes[1], channel);
            break;
        }
    }
    // Only bar lines after the file's last event need it: a reader's bars reach that far anyway.
    const uint64_t fileEnd = std::max(last, *std::max_element(FLastTick.begin(), FLastTick.end()));
    if (FEndTick > fileEnd) {
        FMid.EnsureTrack(0);
        FMid.Tracks[0].EndDelta =
            static_cast<uint32_t>(std::min<uint64_t>(FEndTick - last, 0xFFFFFFFFu));
    }
}

void TMidiExporter::WriteEventsFixedTempo() {
    double tempo = FList.Tempo;
    if (!std::isfinite(tempo) || tempo <= 0.0) tempo = 120.0;
    // No faster than keeps the piece's end within the ticks a file holds.
    const int64_t us = TempoMicroseconds(tempo);
    FMid.Tempo = LimitTempo(std::max<int64_t>(us, TempoHoldingTicks(FList.EndTime)));
    // When the tempo had to be limited, time the events by the tempo written.
    if (us != static_cast<int64_t>(FMid.Tempo)) tempo = 60000000.0 / FMid.Tempo;

    const TReaderClock clock(FMid.Tempo);
    const uint64_t latest = LatestTick(clock);
    WalkEvents([&] {
        return [tempo, latest, walk = TClockWalk(clock)](uint32_t time) mutable {
            return std::min(latest, walk.EventTick(time, [&] {
                return NearestTickFromZero(static_cast<double>(time) * tempo * 120.0 / 1323000.0);
            }));
        };
    });
}

void TMidiExporter::WriteEventsBarTempo() {
    std::vector<uint32_t> lines;
    lines.reserve(FList.Bars.size());
    for (const auto& bar : FList.Bars)
        lines.push_back(bar.first);

    const int64_t d = (int64_t{FList.Numerator} * 480) >> (FList.Exponent % 32); // ticks per bar
    size_t next = 0; // the next bar line to pass
    if (next < lines.size() && lines[next] == 0) ++next;
    // The conductor tempo: the first bar's, or the song's when there is one bar (no faster than
    // keeps the piece's end within the ticks a file holds).
    double c = LimitTempo(
        std::max<int64_t>(TempoMicroseconds(FList.Tempo), TempoHoldingTicks(FList.EndTime)));
    if (next < lines.size())
        c = TReaderClock(1).TempoReaching(0, static_cast<uint64_t>(d), lines[next]);
    FMid.Tempo = static_cast<uint32_t>(c);
    TReaderClock clock(FMid.Tempo);

    double e = c * double(TNotes::TimeBase) / 120000000.0; // samples per tick
    double s = 0.0;    // the passed bar line, mapped at the tempi written
    uint64_t tick = 0; // and its tick
    int64_t skipped = 0;
    bool forced = false;

    // The tempo map depends on the bar lines alone.  A bar whose tempo stays
    // within 2 % of the current one keeps it, so the file's bar line (s) may
    // lie a little before or after the real one; the tempo changes where the
    // file has it.  Every event is then placed by the segment of the map that
    // holds it, so an event between the two lines is timed by the tempo in
    // force there in the file.
    struct Segment {
        uint64_t Tick;
        double Start; // samples
        double SamplesPerTick;
    };
    std::vector<Segment> map{{0, 0.0, e}};
    // The piece's end. A reader adds a bar line where the notes end, and drops it when it stands
    // less than MinBarLength after the line before; both decide how the file opened again is
    // judged, so the export judges its last bar the way that reading will.
    const uint32_t pieceEnd = FList.EndTime;
    bool endOnLine = false; // the notes' end goes onto the last bar line's tick
    uint64_t endCap = std::numeric_limits<uint64_t>::max();
    const bool anyLine = next < lines.size();
    while (next < lines.size()) {
        ++next;
        if (next == lines.size()) {
            // Past the last line the notes go on: where they end far enough after it, the file
            // opened again has a line there, so the bar up to it is judged now.
            if (lines.back() >= pieceEnd ||
                clock.SampleAt(tick + static_cast<uint64_t>(d)) + TBars::MinBarLength > pieceEnd)
                break;
            lines.push_back(pieceEnd);
        }
        s += static_cast<double>(d) * e;
        tick += static_cast<uint64_t>(d);
        if (next + 1 == lines.size() && lines[next] == pieceEnd &&
            clock.SampleAt(tick) + TBars::MinBarLength > pieceEnd) {
            // A line at the end too close to the one before, where the file has that one: the
            // file opened again drops it, so it is dropped now.
            lines.pop_back();
            s -= static_cast<double>(d) * e;
            tick -= static_cast<uint64_t>(d);
            break;
        }
        const auto judge = [&](uint32_t tempo) {
            return tempo > 1.02 * c || tempo < 0.98 * c || forced;
        };
        uint32_t g = clock.TempoReaching(tick, static_cast<uint64_t>(d), lines[next]);
        bool change = judge(g);
        if (next + 1 == lines.size() && lines[next] == pieceEnd) {
            // The last bar ends with the piece. Kept at the tempo in force, its end goes to the
            // nearest tick, which reads back up to half a tick away; judged from there the bar
            // may fall outside the 2 %, and a second save would add a tempo event and move the
            // bar's notes. Then the tempo that ends the bar there is written now. A bar with a
            // tempo of its own ends on its line's tick, where the end reads back as it is.
            if (!change) {
                const Segment& m = map.back();
                const int64_t k = NearestTick(static_cast<double>(m.Tick) +
                                              (pieceEnd - m.Start) / m.SamplesPerTick);
                const uint64_t back = clock.SampleAt(EventTick(clock, pieceEnd, [k] { return k; }));
                if (back != pieceEnd) {
                    const uint32_t h = clock.TempoReaching(tick, static_cast<uint64_t>(d), back);
                    if (judge(h)) {
                        g = h;
                        change = true;
                    }
                }
            }
            endOnLine = change;
        }
        if (change) {
            AddTempoEvent(tick, g);
            clock.Change(tick, g);
            c = g;
            e = c * double(TNotes::TimeBase) / 120000000.0;
            // The line where the file has it, not where the walk at the old tempo put it.
            s = static_cast<double>(clock.ExactAt(tick)) * double(TNotes::TimeBase) / 120000000.0;
            map.push_back({tick, s, e});
            forced = skipped > 0;
            skipped = 0;
        } else {
            ++skipped;
        }
    }
    // The conductor track runs to the last bar line, so bars after the last note (and their
    // tempi) are still there when the file is opened again.
    if (anyLine) FEndTick = tick + static_cast<uint64_t>(d);
    // No line at the end: the end stays before the limit, or the file opened again would have one.
    if (anyLine && lines.back() < pieceEnd) {
        const uint64_t limit = clock.SampleAt(FEndTick) + TBars::MinBarLength;
        if (pieceEnd < limit) endCap = clock.FirstTickAt(limit) - 1;
    }
    // Where the bars' tempi would take the last bar line or the piece's end past the ticks a file
    // holds (a metre of many ticks per bar over a day of short bars), the song tempo holds
    // throughout instead, at a tempo that keeps them: the notes keep their times.
    const Segment& last = map.back();
    const double endTick = pieceEnd > last.Start ? static_cast<double>(last.Tick) +
                                                       (pieceEnd - last.Start) / last.SamplesPerTick
                                                 : 0.0;
    if (std::max(static_cast<double>(FEndTick), endTick) + 2 > static_cast<double>(MaxFileTick)) {
        FTempoEvents.clear();
        FEndTick = 0;
        FList.EndTime -= FList.Shift;
        FList.Shift = 0;
        WriteEventsFixedTempo();
        return;
    }

    const uint64_t latest = LatestTick(clock);
    // Each thread's events come in time order: its place in the map only moves on.
    const auto segmentEnd = [&map](size_t segment) {
        return segment + 1 < map.size() ? map[segment + 1].Start
                                        : std::numeric_limits<double>::infinity();
    };
    WalkEvents([&] {
        return [&, walk = TClockWalk(clock), segment = size_t{0},
                end = segmentEnd(0)](uint32_t time) mutable {
            const double t = time;
            while (end <= t)
                end = segmentEnd(++segment);
            const Segment& m = map[segment];
            const auto nearest = [&] {
                return NearestTickFromZero(static_cast<double>(m.Tick) +
                                           (t - m.Start) / m.SamplesPerTick);
            };
            const uint64_t at =
                endOnLine && time == pieceEnd ? FEndTick : walk.EventTick(time, nearest);
            return std::min({at, endCap, latest});
        };
    });
}
