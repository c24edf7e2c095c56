#include "midi/midi_import.h"

#include <algorithm>
#include <array>
#include <bit>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <random>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/note_container.h"
#include "core/usable_cores.h"
#include "midi/midi_parser.h"

namespace {

// A note sounding on one (file track, key, channel), waiting for its note off.
struct TKEYPLAYING {
    uint32_t Start = 0; // samples
    uint8_t Program = 0;
    uint8_t Velocity = 0;
};

// Where a key's search in the table of sounding notes starts: simple tabulation over the key's
// bytes, its tables drawn at random once a run. With a fixed hash a file can choose (track, key,
// channel) triples that all start in one run of the table, and every Find, Insert and Erase then
// walks that run: reading grows with the square of the notes held. Keys drawn without knowing
// the tables spread as random ones do, and linear probing over simple tabulation keeps its
// searches short for any set of keys. Nothing read depends on the tables: the notes left sounding
// are handed out sorted.
class TKeyHash {
public:
    static const TKeyHash& Drawn() {
        static const TKeyHash hash;
        return hash;
    }

    uint32_t operator()(uint32_t key) const {
        return FTables[0][key & 0xFF] ^ FTables[1][key >> 8 & 0xFF] ^ FTables[2][key >> 16 & 0xFF] ^
               FTables[3][key >> 24];
    }

private:
    TKeyHash() {
        uint64_t state = Seed();
        for (auto& table : FTables)
            for (uint32_t& value : table)
                value = static_cast<uint32_t>(SplitMix(state) >> 32);
    }

    static uint64_t Seed() {
        uint64_t seed =
            static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
        try {
            std::random_device device;
            seed ^= uint64_t{device()} << 32 | device();
        } catch (const std::exception&) {
            // No entropy source: the clock alone still keeps the tables out of a file's reach.
        }
        return seed;
    }

    static uint64_t SplitMix(uint64_t& state) {
        uint64_t z = (state += 0x9E3779B97F4A7C15u);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
        return z ^ (z >> 31);
    }

    std::array<std::array<uint32_t, 256>, 4> FTables{};
};

// The notes sounding now, by (file track, key, channel): an open-addressing table whose size
// follows the most notes held at once. A track keeps nothing of its own, so a header claiming
// thousands of tracks costs only what they actually sound, and a track that has ended holds no
// more than its notes left sounding.
class TSoundingNotes {
public:
    static constexpr size_t NoPlace = SIZE_MAX;

    static uint32_t KeyOf(uint32_t fileTrack, uint8_t key, uint8_t channel) {
        return fileTrack << 11 | uint32_t{key} << 4 | channel; // tracks < 2^16: 27 bits
    }

    // The place of the note sounding under the key, or NoPlace.
    size_t Find(uint32_t key) const {
        if (FCount == 0) return NoPlace;
        for (size_t i = Home(key);; i = Next(i)) {
            if (FSlots[i].Key == key) return i;
            if (FSlots[i].Key == FreeKey) return NoPlace;
        }
    }

    TKEYPLAYING& At(size_t place) { return FSlots[place].Note; }

    // A new note under a key that has none; may throw std::bad_alloc.
    TKEYPLAYING& Insert(uint32_t key) {
        if ((FCount + 1) * 2 > FSlots.size()) Grow();
        size_t i = Home(key);
        while (FSlots[i].Key != FreeKey)
            i = Next(i);
        FSlots[i] = TSlot{key, TKEYPLAYING{}};
        ++FCount;
        return FSlots[i].Note;
    }

    // Backward shift: no tombstones, so probes stay short however many notes come and go.
    void Erase(size_t hole) {
        for (size_t i = Next(hole); FSlots[i].Key != FreeKey; i = Next(i)) {
            const size_t mask = FSlots.size() - 1;
            if (((i - Home(FSlots[i].Key)) & mask) >= ((i - hole) & mask)) {
                FSlots[hole] = FSlots[i];
                hole = i;
            }
        }
        FSlots[hole].Key = FreeKey;
        --FCount;
    }

    // f(fileTrack, key, channel, note) for every note still sounding, by track, key, channel.
    template <class F> void ForEachInOrder(F f) const {
        std::vector<TSlot> held;
        held.reserve(FCount);
        for (const TSlot& slot : FSlots)
            if (slot.Key != FreeKey) held.push_back(slot);
        std::sort(held.begin(), held.end(),
                  [](const TSlot& a, const TSlot& b) { return a.Key < b.Key; });
        for (const TSlot& slot : held)
            f(slot.Key >> 11, static_cast<uint8_t>(slot.Key >> 4 & 0x7F),
              static_cast<uint8_t>(slot.Key & 15), slot.Note);
    }

private:
    static constexpr uint32_t FreeKey = 0xFFFFFFFFu;
    struct TSlot {
        uint32_t Key = FreeKey;
        TKEYPLAYING Note;
    };

    size_t Home(uint32_t key) const { return FHash(key) >> FShift; }
    size_t Next(size_t i) const { return (i + 1) & (FSlots.size() - 1); }

    void Grow() {
        std::vector<TSlot> old(FSlots.empty() ? 64 : FSlots.size() * 2);
        old.swap(FSlots);
        FShift = 32 - std::countr_zero(FSlots.size());
        FCount = 0;
        for (const TSlot& slot : old)
            if (slot.Key != FreeKey) Insert(slot.Key) = slot.Note;
    }

    const TKeyHash& FHash = TKeyHash::Drawn();
    std::vector<TSlot> FSlots; // a power of two long, at most half full
    size_t FCount = 0;
    int FShift = 32;
};

// A grid bar for every bar step up to the last tick can be billions of bars for a crafted file
// (a one-tick step and a five-byte delta), most of them closer than opening keeps. The grid holds
// every bar up to this many; past them it holds only the bars that opening keeps (each at least
// MinBarLength after the one kept before), found by the tick where the next one may stand, so
// the grid as opened is the whole grid's, and a crafted one costs a fraction of a second.
constexpr uint64_t WholeGridBars = uint64_t{1} << 18;

// A time past the piece's latest lies in no piece. A note that starts there is left out, one that
// reaches past it ends there, and the bar grid stops there, so that the piece's length covers
// every note and bar it keeps.
constexpr uint32_t LastPieceTime = TNotes::LatestTime;

uint32_t MsToSamples(uint64_t ms) {
    return static_cast<uint32_t>(std::min<uint64_t>(TNotes::SamplesOfMs(ms), 0xFFFFFFFFu));
}

uint8_t KeyIndex(uint8_t midiKey) {
    return static_cast<uint8_t>(KeyOfMidiKey(midiKey & 0x7F));
}

// Track number of a note from file track j: file tracks 1, 2, ... keep their numbers and file
// track 0 (the conductor track of a format 1 file) goes after the last one.
uint8_t TrackNumber(uint32_t fileTrack, uint32_t trackCount) {
    const uint32_t n = fileTrack >= 1 ? fileTrack - 1 : trackCount - 1;
    return static_cast<uint8_t>(n % 255 + 1);
}

// Milliseconds at growing ticks without the 32-bit wrap of the reader's conversion (equal to it
// below 2^32 ms), so the bar loop sees time only grow and stops where the samples end. Each time
// is the tempo map's exact time truncated once, as the reader's event times are.
class TUnwrappedClock {
public:
    explicit TUnwrappedClock(const MIDIParser::TMidiParser& parser)
        : FParser(parser), FMap(parser.TempoMap()) {}

    uint64_t MsAt(uint64_t tick) {
        if (FParser.Smpte()) return tick * 1000 / FParser.TicksPerSecond();
        while (FNext < FMap.size() && FMap[FNext].Tick <= tick) {
            FEntry = FMap[FNext];
            ++FNext;
        }
        return (FEntry.Exact + (tick - FEntry.Tick) * FEntry.Microseconds) / FParser.Divisor();
    }

    // The first tick from `from` on (the last tick asked of MsAt or later) whose time in
    // samples is at least `samples`; NoTick when no tick of the file reaches it.
    static constexpr uint64_t NoTick = std::numeric_limits<uint64_t>::max();
    uint64_t FirstTickAtSample(uint64_t from, uint64_t samples) const {
        // The sample of a millisecond is truncated: the first millisecond that reaches it.
        const uint64_t ms = (samples * 1000 + TNotes::TimeBase - 1) / TNotes::TimeBase;
        if (FParser.Smpte()) {
            const uint64_t perSecond = FParser.TicksPerSecond();
            return std::max(from, (ms * perSecond + 999) / 1000);
        }
        // A millisecond is a truncated exact time: the first exact time of that millisecond.
        const uint64_t exact = ms * FParser.Divisor();
        MIDIParser::TTempoPoint entry = FEntry;
        for (size_t next = FNext;; ++next) {
            const uint64_t end = next < FMap.size() ? FMap[next].Tick : NoTick;
            if (entry.Microseconds != 0) {
                const uint64_t tick =
                    exact <= entry.Exact
                        ? entry.Tick
                        : entry.Tick +
                              (exact - entry.Exact + entry.Microseconds - 1) / entry.Microseconds;
                if (std::max(tick, from) < end) return std::max(tick, from);
            }
            if (next >= FMap.size()) return NoTick;
            entry = FMap[next];
        }
    }

private:
    const MIDIParser::TMidiParser& FParser;
    std::span<const MIDIParser::TTempoPoint> FMap;
    size_t FNext = 0;
    MIDIParser::TTempoPoint FEntry{0, 0, 500000};
};

// One note as the reading of the file finds it, for the container to make.
struct TNoteValues {
    uint32_t Start;
    uint32_t End;
    int32_t Level;
    uint8_t Key;
    uint8_t Program;
    uint8_t Track;
    uint8_t Channel;
};

// What the file says besides its notes.
struct TSongValues {
    std::string Copyright;
    std::vector<std::string> TrackNames; // by track number; the first name of each
    uint8_t Numerator = 4;
    uint8_t DenominatorExponent = 2;
    int8_t KeySignature = 0;
    bool Minor = false;
};

// Reads every event of the rewound parser and hands each note to emit(TNoteValues), in the
// order the notes are complete (that order gives the notes their identities). 0, or 1 when out
// of memory. Touches nothing but the parser, the song values and what emit touches.
template <class Emit>
int ReadNotes(MIDIParser::TMidiParser& parser, TSongValues& song, Emit&& emit) {
    using namespace MIDIParser;
    const uint32_t trackCount = parser.TrackCount();
    TSoundingNotes sounding;
    bool timeSignatureSeen = false;
    bool keySignatureSeen = false;
    std::array<uint8_t, 16> programs{};
    TMidiEvent event;
    while (parser.ReadEvent(event, NoLimit) == ResultOk) {
        const uint32_t fileTrack = static_cast<uint32_t>(event.Track);
        const uint8_t kind = event.Status & 0xF0;
        if (kind == 0x80 || kind == 0x90) {
            const uint8_t key = event.Data1 & 0x7F;
            const uint8_t channel = event.Status & 0x0F;
            const uint8_t velocity = event.Data2 & 0x7F;
            const uint32_t pairKey = TSoundingNotes::KeyOf(fileTrack, key, channel);
            const size_t place = sounding.Find(pairKey);
            const bool starts = kind == 0x90 && velocity != 0;
            if (place == TSoundingNotes::NoPlace && !starts) continue;
            const uint32_t t = MsToSamples(parser.CurrentTime());
            if (place != TSoundingNotes::NoPlace) {
                const TKEYPLAYING& held = sounding.At(place);
                emit(TNoteValues{held.Start, t, LevelFromVelocity(held.Velocity), KeyIndex(key),
                                 held.Program, TrackNumber(fileTrack, trackCount),
                                 static_cast<uint8_t>(channel + 1)});
            }
            if (starts) {
                TKEYPLAYING* slot = nullptr;
                if (place != TSoundingNotes::NoPlace) {
                    slot = &sounding.At(place); // retriggered: the key sounds on
                } else {
                    try {
                        slot = &sounding.Insert(pairKey);
                    } catch (const std::bad_alloc&) {
                        return 1;
                    }
                }
                slot->Start = t;
                slot->Program = programs[channel];
                slot->Velocity = velocity;
            } else {
                sounding.Erase(place);
            }
        } else if (kind == 0xC0) {
            programs[event.Status & 0x0F] = event.Data1 & 0x7F;
        } else if (event.Status == 0xFF) {
            const char* text = reinterpret_cast<const char*>(event.Data);
            switch (event.Data1) {
            case 0x02: // copyright
                if (song.Copyright.empty()) song.Copyright.assign(text, event.DataLength);
                break;
            case 0x03: // track name; the name on file track 0 is not kept
                if (fileTrack >= 1 && event.DataLength > 0) {
                    const size_t number = (fileTrack - 1) % 255 + 1;
                    if (song.TrackNames.size() < number + 1) song.TrackNames.resize(number + 1);
                    if (song.TrackNames[number].empty())
                        song.TrackNames[number].assign(text, event.DataLength);
                }
                break;
            case 0x58: // time signature
                if (!timeSignatureSeen && event.DataLength == 4) {
                    song.Numerator = event.Data[0];
                    song.DenominatorExponent = event.Data[1];
                    timeSignatureSeen = true;
                }
                break;
            case 0x59: // key signature
                if (!keySignatureSeen && event.DataLength == 2) {
                    song.KeySignature = static_cast<int8_t>(event.Data[0]);
                    song.Minor = event.Data[1] != 0;
                    keySignatureSeen = true;
                }
                break;
            default:
                break;
            }
        }
    }

    // Notes still sounding end with the file's last event.
    const uint32_t end = MsToSamples(parser.LastTime());
    sounding.ForEachInOrder(
        [&](uint32_t fileTrack, uint8_t key, uint8_t channel, const TKEYPLAYING& held) {
            emit(TNoteValues{held.Start, end, LevelFromVelocity(held.Velocity), KeyIndex(key),
                             held.Program, TrackNumber(fileTrack, trackCount),
                             static_cast<uint8_t>(channel + 1)});
        });
    return 0;
}

void MakeNote(TNotes& notes, const TNoteValues& v) {
    uint32_t end = v.End;
    if (!notes.CutForReading(v.Start, end)) return;
    notes.AddNote(v.Start, end, v.Key, v.Level, v.Program, v.Track, v.Channel);
}

// Notes handed in batches from the thread reading the file to the thread making them: the two
// halves of a large import run side by side, and the notes are made in the order read.
class TNoteBatches {
public:
    static constexpr size_t BatchNotes = 4096;
    static constexpr size_t MaxWaiting = 16; // batches read and not yet taken

    // Reading side: hands over the batch (left empty). False once the making side gave up.
    bool Put(std::vector<TNoteValues>& batch) {
        std::unique_lock lock(FMutex);
        FRoom.wait(lock, [this] { return FWaiting.size() < MaxWaiting || FCancelled; });
        if (FCancelled) return false;
        FWaiting.push_back(std::move(batch));
        batch.clear();
        if (!FSpare.empty()) {
            batch = std::move(FSpare.back());
            FSpare.pop_back();
        }
        FReady.notify_one();
        return true;
    }
    // Reading side, at its end (done or failed).
    void Close() {
        const std::lock_guard lock(FMutex);
        FClosed = true;
        FReady.notify_one();
    }
    // Making side: the next batch in place of the one done with; false when there is no more.
    bool Take(std::vector<TNoteValues>& batch) {
        std::unique_lock lock(FMutex);
        if (batch.capacity() > 0 && FSpare.size() < 2) {
            batch.clear();
            FSpare.push_back(std::move(batch));
        }
        FReady.wait(lock, [this] { return !FWaiting.empty() || FClosed; });
        if (FWaiting.empty()) return false;
        batch = std::move(FWaiting.front());
        FWaiting.pop_front();
        FRoom.notify_one();
        return true;
    }
    // Making side, when it stops early: the reading side stops at its next batch.
    void Cancel() {
        const std::lock_guard lock(FMutex);
        FCancelled = true;
        FRoom.notify_one();
    }

private:
    std::mutex FMutex;
    std::condition_variable FReady;
    std::condition_variable FRoom;
    std::deque<std::vector<TNoteValues>> FWaiting;
    std::vector<std::vector<TNoteValues>> FSpare;
    bool FClosed = false;
    bool FCancelled = false;
};

// Below this many bytes of events a second thread costs more than it saves.
constexpr size_t ThreadedImageBytes = size_t{1} << 20;

// ReadNotes with the notes made on this thread, read on another one when the file is large.
int ReadAndMakeNotes(TNotes& notes, MIDIParser::TMidiParser& parser, TSongValues& song) {
    if (parser.Image().size() >= ThreadedImageBytes && UsableCores() > 1) {
        TNoteBatches batches;
        int readResult = 0;
        // The reader's failure (anything but running out of memory) is thrown here once it is
        // joined; this thread's own cancels the batches first, so the reader stops.
        THelperThreads reader(1);
        // The making side waits for batches until they are closed: the reader's part closes
        // them as it goes, whichever way it ends (its failure before it begins included).
        struct TCloseAtEnd {
            TNoteBatches* Batches;
            explicit TCloseAtEnd(TNoteBatches& batches) : Batches(&batches) {}
            TCloseAtEnd(TCloseAtEnd&& other) noexcept : Batches(std::exchange(other.Batches, {})) {}
            TCloseAtEnd& operator=(TCloseAtEnd&&) = delete;
            ~TCloseAtEnd() {
                if (Batches) Batches->Close();
            }
        };
        const bool started = reader.Start([&, close = TCloseAtEnd(batches)] {
            try {
                std::vector<TNoteValues> batch;
                batch.reserve(TNoteBatches::BatchNotes);
                bool going = true;
                readResult = ReadNotes(parser, song, [&](const TNoteValues& v) {
                    if (!going) return;
                    batch.push_back(v);
                    if (batch.size() >= TNoteBatches::BatchNotes) {
                        going = batches.Put(batch);
                        batch.reserve(TNoteBatches::BatchNotes);
                    }
                });
                if (going && !batch.empty()) batches.Put(batch);
            } catch (const std::bad_alloc&) {
                readResult = 1;
            }
        });
        if (started) {
            try {
                reader.Own([&] {
                    std::vector<TNoteValues> batch;
                    while (batches.Take(batch))
                        for (const TNoteValues& v : batch)
                            MakeNote(notes, v);
                });
            } catch (...) {
                batches.Cancel();
                throw; // the reader is joined on the way out
            }
            reader.Join();
            return readResult;
        }
        // No thread to be had: read here.
    }
    return ReadNotes(parser, song, [&notes](const TNoteValues& v) { MakeNote(notes, v); });
}

} // namespace

int LoadFromMidi(TNotes& notes, MIDIParser::TMidiParser& parser) {
    using namespace MIDIParser;
    const uint32_t trackCount = parser.TrackCount();
    notes.ReadCuts = {};
    if (trackCount == 0) {
        notes.Clear();
        return 0;
    }
    notes.Clear();
    parser.Rewind();
    TNotes::TBulkAdd bulk(notes); // the indexes are built once, after the last note

    const auto tempoMap = parser.TempoMap();
    notes.Tempo = 120.0;
    for (const TTempoPoint& point : tempoMap) {
        if (point.Tick != 0) break;
        if (point.Microseconds != 0) notes.Tempo = 60000000.0 / point.Microseconds;
    }
    TSongValues song;
    const int result = ReadAndMakeNotes(notes, parser, song);
    notes.Copyright = std::move(song.Copyright);
    notes.Numerator = song.Numerator;
    notes.DenominatorExponent = song.DenominatorExponent;
    notes.KeySignature = song.KeySignature;
    notes.Minor = song.Minor;
    for (size_t number = 1; number < song.TrackNames.size(); ++number) {
        if (song.TrackNames[number].empty()) continue;
        if (notes.Tracks.size() < number + 1) notes.Tracks.resize(number + 1);
        if (notes.Tracks[number].Name.empty())
            notes.Tracks[number].Name = std::move(song.TrackNames[number]);
    }
    if (result != 0) return result;
    bulk.Finish();

    // Bar grid from the first time signature. An SMPTE division carries no ticks per quarter
    // note: take the ticks that the tempo in force at tick 0 gives one.
    uint32_t ticksPerQuarter;
    if (parser.Smpte()) {
        uint64_t microseconds = 500000;
        for (const TTempoPoint& point : tempoMap) {
            if (point.Tick != 0) break;
            microseconds = point.Microseconds;
        }
        const uint64_t ticks =
            (uint64_t{parser.TicksPerSecond()} * microseconds + 500000) / 1000000;
        ticksPerQuarter = static_cast<uint32_t>(std::max<uint64_t>(1, ticks));
    } else {
        ticksPerQuarter = parser.Division() == 0 ? 120 : parser.Division();
    }
    const uint32_t step =
        ticksPerQuarter * notes.Numerator * 4u / (uint32_t{1} << (notes.DenominatorExponent % 32));
    const uint64_t lastTick = parser.LastTick();
    TUnwrappedClock clock(parser);
    // The bars opening keeps, as it finds them along the grid with the bar at the notes' end
    // among them: the last one kept so far.
    const uint32_t end = notes.EndTime();
    bool endPassed = false;
    bool anyKept = false;
    uint64_t kept = 0;
    const auto keep = [&](uint64_t position) {
        if (anyKept && position < kept + TBars::MinBarLength) return false;
        kept = position;
        anyKept = true;
        return true;
    };
    uint64_t tick = 0;
    for (uint64_t count = 0; tick <= lastTick;) {
        const uint64_t samples = TNotes::SamplesOfMs(clock.MsAt(tick));
        if (samples > LastPieceTime) break;
        if (!endPassed && end < samples) {
            endPassed = true;
            keep(end);
        }
        const bool whole = count < WholeGridBars;
        if (keep(samples) || whole) {
            notes.Bars.AddBar(static_cast<uint32_t>(samples), notes.Numerator);
            ++count;
        }
        if (step == 0) break; // only the bar at tick 0
        if (whole) {
            tick += step;
            continue;
        }
        // The next bar that opening keeps stands at the first grid tick that far on.
        const uint64_t reach = clock.FirstTickAtSample(tick + step, kept + TBars::MinBarLength);
        if (reach == TUnwrappedClock::NoTick) break;
        tick = (reach + step - 1) / step * step;
    }
    notes.Bars.AddBar(end, notes.Numerator);
    return 0;
}

int LoadMidiFile(TNotes& notes, const std::string& path) {
    try {
        TNotes::TBulkAdd bulk(notes); // the indexes are built once the file's bytes are gone
        {
            MIDIParser::TMidiParser parser;
            const uint8_t code = parser.LoadFile(path);
            if (code != MIDIParser::ResultOk) return code;
            if (const int result = LoadFromMidi(notes, parser); result != 0) return result;
        }
        bulk.Finish();
        return 0;
    } catch (const std::bad_alloc&) {
        return MIDIParser::ResultOutOfMemory;
    }
}
