#include "midi/midi_import.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <new>
#include <span>
#include <vector>

#include "core/note_container.h"
#include "midi/midi_parser.h"

namespace {

constexpr uint32_t kSampleRate = 22050;

// The pairing slot of one (file track, key, channel).
struct TKEYPLAYING {
    uint32_t Start = 0;  // samples
    uint8_t Program = 0;
    uint8_t Velocity = 0;
    uint8_t Sounding = 0;
};

// The slots of one file track, [key][channel]; made when the track first sounds a note, so a
// header claiming thousands of silent tracks costs nothing.
using TTrackSlots = std::array<TKEYPLAYING, 128 * 16>;

// A grid bar for every bar step up to the last tick can be billions of bars for a crafted file
// (a one-tick step and a five-byte delta). With bars of half a second or more (anything shorter
// is thinned out on opening) this many reach past the last sample time, so the cap only cuts
// grids no piece has.
constexpr uint64_t kMaxGridBars = uint64_t{1} << 20;

uint32_t MsToSamples(uint64_t ms) {
    return static_cast<uint32_t>(std::min<uint64_t>(ms * kSampleRate / 1000, 0xFFFFFFFFu));
}

uint8_t KeyIndex(uint8_t midiKey) {
    return static_cast<uint8_t>((midiKey & 0x7F) - 24);
}

int32_t Level(uint8_t velocity) {
    return (int32_t{velocity} * 693 - 88026) / 30;
}

// Track number of a note from file track j: file tracks 1, 2, ... keep their numbers and file
// track 0 (the conductor track of a format 1 file) goes after the last one.
uint8_t TrackNumber(uint32_t fileTrack, uint32_t trackCount) {
    const uint32_t n = fileTrack >= 1 ? fileTrack - 1 : trackCount - 1;
    return static_cast<uint8_t>(n % 255 + 1);
}

// Milliseconds at growing ticks without the 32-bit wrap of the reader's conversion (equal to it
// below 2^32 ms), so the bar loop sees time only grow and stops where the samples end.
class TUnwrappedClock {
public:
    explicit TUnwrappedClock(const MIDIParser::TMidiParser& parser) : parser_(parser), map_(parser.TempoMap()) {}

    uint64_t MsAt(uint64_t tick) {
        if (parser_.Smpte()) return tick * 1000 / parser_.TicksPerSecond();
        while (next_ < map_.size() && map_[next_].Tick <= tick) {
            ms_ += (map_[next_].Tick - tick_) * microseconds_ / parser_.Divisor();
            tick_ = map_[next_].Tick;
            microseconds_ = map_[next_].Microseconds;
            ++next_;
        }
        return ms_ + (tick - tick_) * microseconds_ / parser_.Divisor();
    }

private:
    const MIDIParser::TMidiParser& parser_;
    std::span<const MIDIParser::TTempoPoint> map_;
    size_t next_ = 0;
    uint64_t ms_ = 0;
    uint64_t tick_ = 0;
    uint64_t microseconds_ = 500000;
};

}  // namespace

int TNotes::LoadFromMidi(MIDIParser::TMidiParser& parser) {
    using namespace MIDIParser;
    const uint32_t trackCount = parser.TrackCount();
    if (trackCount == 0) {
        Clear();
        return 0;
    }
    std::vector<std::unique_ptr<TTrackSlots>> pairing;
    try {
        pairing.resize(trackCount);  // pointers only; every chunk of the file is behind one
    } catch (const std::bad_alloc&) {
        return 1;
    }
    Clear();
    parser.Rewind();
    TBulkAdd bulk(*this);  // the indexes are built once, after the last note

    const auto tempoMap = parser.TempoMap();
    Tempo = 120.0;
    for (const TTempoPoint& point : tempoMap) {
        if (point.Tick != 0) break;
        if (point.Microseconds != 0) Tempo = 60000000.0 / point.Microseconds;
    }
    Copyright.clear();
    Numerator = 4;
    DenominatorExponent = 2;
    KeySignature = 0;
    Minor = false;
    bool timeSignatureSeen = false;
    bool keySignatureSeen = false;

    std::array<uint8_t, 16> programs{};
    TMidiEvent event;
    while (parser.ReadEvent(event, kNoLimit) == kResultOk) {
        const uint32_t fileTrack = static_cast<uint32_t>(event.Track);
        const uint8_t kind = event.Status & 0xF0;
        if (kind == 0x80 || kind == 0x90) {
            const uint8_t key = event.Data1 & 0x7F;
            const uint8_t channel = event.Status & 0x0F;
            const uint8_t velocity = event.Data2 & 0x7F;
            std::unique_ptr<TTrackSlots>& slots = pairing[fileTrack];
            if (!slots) {
                if (kind == 0x80 || velocity == 0) continue;  // nothing sounds on this track yet
                try {
                    slots = std::make_unique<TTrackSlots>();
                } catch (const std::bad_alloc&) {
                    return 1;
                }
            }
            TKEYPLAYING& slot = (*slots)[size_t{key} * 16 + channel];
            const uint32_t t = MsToSamples(parser.CurrentTime());
            if (slot.Sounding) {
                AddNote(slot.Start, t, KeyIndex(key), Level(slot.Velocity), slot.Program,
                        TrackNumber(fileTrack, trackCount), static_cast<uint8_t>(channel + 1));
                slot.Sounding = 0;
            }
            if (kind == 0x90 && velocity != 0) {
                slot.Start = t;
                slot.Program = programs[channel];
                slot.Velocity = velocity;
                slot.Sounding = 1;
            }
        } else if (kind == 0xC0) {
            programs[event.Status & 0x0F] = event.Data1 & 0x7F;
        } else if (event.Status == 0xFF) {
            const char* text = reinterpret_cast<const char*>(event.Data);
            switch (event.Data1) {
            case 0x02:  // copyright
                if (Copyright.empty()) Copyright.assign(text, event.DataLength);
                break;
            case 0x03:  // track name; the name on file track 0 is not kept
                if (fileTrack >= 1 && event.DataLength > 0) {
                    const size_t number = (fileTrack - 1) % 255 + 1;
                    if (Tracks.size() < number + 1) Tracks.resize(number + 1);
                    if (Tracks[number].Name.empty()) Tracks[number].Name.assign(text, event.DataLength);
                }
                break;
            case 0x58:  // time signature
                if (!timeSignatureSeen && event.DataLength == 4) {
                    Numerator = event.Data[0];
                    DenominatorExponent = event.Data[1];
                    timeSignatureSeen = true;
                }
                break;
            case 0x59:  // key signature
                if (!keySignatureSeen && event.DataLength == 2) {
                    KeySignature = static_cast<int8_t>(event.Data[0]);
                    Minor = event.Data[1] != 0;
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
    for (uint32_t fileTrack = 0; fileTrack < trackCount; ++fileTrack) {
        const TTrackSlots* slots = pairing[fileTrack].get();
        if (!slots) continue;
        for (uint32_t key = 0; key < 128; ++key) {
            for (uint32_t channel = 0; channel < 16; ++channel) {
                const TKEYPLAYING& slot = (*slots)[key * 16 + channel];
                if (!slot.Sounding) continue;
                AddNote(slot.Start, end, KeyIndex(static_cast<uint8_t>(key)), Level(slot.Velocity), slot.Program,
                        TrackNumber(fileTrack, trackCount), static_cast<uint8_t>(channel + 1));
            }
        }
    }
    pairing.clear();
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
        const uint64_t ticks = (uint64_t{parser.TicksPerSecond()} * microseconds + 500000) / 1000000;
        ticksPerQuarter = static_cast<uint32_t>(std::max<uint64_t>(1, ticks));
    } else {
        ticksPerQuarter = parser.Division() == 0 ? 120 : parser.Division();
    }
    const uint32_t step = ticksPerQuarter * Numerator * 4u / (uint32_t{1} << (DenominatorExponent % 32));
    const uint64_t lastTick = parser.LastTick();
    TUnwrappedClock clock(parser);
    uint64_t tick = 0;
    for (uint64_t count = 0; tick <= lastTick && count < kMaxGridBars; ++count, tick += step) {
        const uint64_t samples = clock.MsAt(tick) * kSampleRate / 1000;
        if (samples > 0xFFFFFFFFu) break;
        Bars.AddBar(static_cast<uint32_t>(samples), Numerator);
        if (step == 0) break;  // only the bar at tick 0
    }
    Bars.AddBar(EndTime(), Numerator);
    return 0;
}

int LoadMidiFile(TNotes& notes, const std::string& path) {
    try {
        TNotes::TBulkAdd bulk(notes);  // the indexes are built once the file's bytes are gone
        {
        MIDIParser::TMidiParser parser;
        const uint8_t code = parser.LoadFile(path);
        if (code != MIDIParser::kResultOk) return code;
        if (const int result = notes.LoadFromMidi(parser); result != 0) return result;
        }
        bulk.Finish();
        return 0;
    } catch (const std::bad_alloc&) {
        return MIDIParser::kResultOutOfMemory;
    }
}
