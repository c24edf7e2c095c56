#pragma once

// Standard MIDI File reader: loads a ".mid" file (or the "data" chunk of a RIFF "RMID" file), from
// a path or from bytes in memory, into one buffer, checks its chunk structure, builds a tempo map
// and hands out the events of all tracks merged in time order. It interprets nothing beyond
// timing; the import turns events into notes.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace MIDIParser {

// Result codes of every reading operation.
enum : uint8_t {
    ResultOk = 0,
    ResultOutOfMemory = 1,
    ResultInvalidFile = 2,
    ResultEndOfFile = 3,    // no track has an event left
    ResultLimitReached = 4, // the next event lies at or beyond the limit tick
    ResultCannotOpen = 5,
};

inline constexpr uint32_t NoLimit = 0xFFFFFFFFu;

struct TTempoPoint {
    uint32_t Tick = 0;
    uint32_t Ms = 0;           // time in ms at Tick: Exact / divisor, truncated once
    uint32_t Microseconds = 0; // per quarter note from Tick on
    // Time at Tick without rounding, in 1/divisor ms: the sum of ticks x microseconds over the
    // segments before it (below 2^56). Times taken from truncated milliseconds would drift by up
    // to a millisecond at every tempo change.
    uint64_t Exact = 0;
};

// What the reader touches per event comes first, so that with many tracks it is one cache line.
struct TTrackCursor {
    const uint8_t* ReadPointer = nullptr;
    uint32_t BytesLeft = 0;      // bytes of the chunk not yet consumed
    uint32_t Tick = 0;           // absolute tick of the event read last
    uint32_t NextDeltaBytes = 0; // bytes of the next delta, once decoded
    uint32_t Flags = 0;          // bit 0: End of Track read
    uint8_t RunningStatus = 0;   // 0 = none
    uint32_t DataOffset = 0;     // offset of the chunk's data within the image
    uint32_t Length = 0;         // chunk length

    static constexpr uint32_t Ended = 1;
};

struct TMidiEvent {
    int32_t Track = 0;       // position of the track chunk in the file, from 0
    uint8_t Status = 0;      // 0x80..0xEF channel message, 0xF0/0xF7 system exclusive, 0xFF meta
    uint8_t Data1 = 0;       // first data byte, or the meta type
    uint8_t Data2 = 0;       // second data byte where the message has one
    uint32_t DataLength = 0; // meta and system exclusive events
    const uint8_t* Data = nullptr; // into the parser's image; valid until reset or reload
};

// Decodes a variable-length quantity from at most `count` bytes. Returns the number of bytes used,
// 0 when the bytes run out before the quantity ends. High bits beyond 32 fall off.
uint32_t ReadVarLen(const uint8_t* bytes, uint32_t count, uint32_t& value);

class TByteSource; // where a load reads its bytes from: a file or memory

class TMidiParser {
public:
    TMidiParser();
    virtual ~TMidiParser();
    TMidiParser(const TMidiParser&) = delete;
    TMidiParser& operator=(const TMidiParser&) = delete;

    // Reads and parses a file. A failed load leaves the parser exactly as it was. The chunk
    // headers are walked with a few small reads first; the file is read whole only when they
    // describe a file that can parse.
    uint8_t LoadFile(const std::string& path);
    // The same for the bytes of a file in memory (copied; the caller's bytes may go afterwards).
    uint8_t LoadImage(std::span<const uint8_t> bytes);

    // The next event in time order; ReadEvent also sets the current time in ms.
    uint8_t ReadEvent(TMidiEvent& event, uint32_t limitTick = NoLimit);
    uint8_t ReadNextEvent(TMidiEvent& event, uint32_t limitTick = NoLimit);

    uint32_t TicksToMs(uint32_t tick) const;
    void Rewind();
    uint8_t Parse();
    void Reset();
    // Resets `other`, moves this parser's whole state into it and leaves this parser reset.
    void Swap(TMidiParser& other);

    uint32_t CurrentTick() const { return FCurrentTick; }
    uint32_t CurrentTime() const { return FCurrentTime; }
    uint32_t LastTick() const { return FLastTick; }
    uint32_t LastTime() const { return FLastTime; }
    uint32_t Format() const { return FFormat; }
    uint32_t TrackCount() const { return FTrackCount; }
    uint32_t Division() const { return FDivision; }
    uint32_t Flags() const { return FFlags; }
    bool Smpte() const { return FSmpte != 0; }
    uint32_t TicksPerSecond() const { return FTicksPerSecond; }
    uint32_t Divisor() const { return FDivisor; }
    std::span<const TTempoPoint> TempoMap() const { return FTempoMap; }
    std::span<const uint8_t> Image() const { return {FImage, FImageLength}; }

    static constexpr uint32_t AllTracksEnded = 1;

private:
    uint8_t LoadFrom(const TByteSource& source);
    void InstallImage(std::unique_ptr<uint8_t[]> bytes, uint32_t length);
    bool AdvancePending();
    uint8_t ReadNext(TMidiEvent& event, uint32_t limitTick, bool& tempo);
    uint8_t DecodeEvent(TTrackCursor& cursor, TMidiEvent& event, bool& tempo);
    uint8_t Fail();
    uint8_t DecodeNextTick(uint32_t track, uint64_t& key);
    uint8_t PrimeMerge();
    void ReplayWinner(uint64_t key);

    uint32_t FCurrentTick = 0;
    uint32_t FCurrentTime = 0;
    uint32_t FLastTick = 0;
    uint32_t FLastTime = 0;
    uint32_t FFormat = 0;
    uint32_t FTrackCount = 0;
    uint32_t FDivision = 0;
    uint32_t FFlags = 0;
    uint32_t FImageLength = 0;
    const uint8_t* FImage = nullptr;
    std::unique_ptr<uint8_t[]> FOwnedImage; // holds the image when the parser owns it
    std::vector<TTrackCursor> FCursors;
    std::vector<TTempoPoint> FTempoMap;
    uint8_t FSmpte = 1;
    uint32_t FTicksPerSecond = 100;
    uint64_t FRunningTempoExact =
        0; // exact time of the running tempo's tick, as TTempoPoint::Exact
    uint32_t FRunningTempoTick = 0;
    uint32_t FRunningTempoMicroseconds = 500000;
    uint32_t FDivisor = 120000;
    uint8_t FOwnsImage = 0;

    // Exact division of the per-event time conversion by a multiply and a shift: the divisor is
    // the same for the whole file (ticks per second, or the divisor), the dividend below 2^56.
    struct TReciprocal {
        uint64_t Multiplier = 0;
        uint32_t Shift = 0;
        void Set(uint32_t divisor);
        uint64_t Divide(uint64_t dividend) const;
    };
    TReciprocal FTimeDivision;

    // Merge state: a tournament tree over the tracks keyed on (next tick << 32 | track index); a
    // track whose End of Track was read has the key IdleKey. The track consumed by the last read
    // has its next delta decoded as soon as it is consumed; when that fails the track stays pending
    // (FPendingTrack) and the following read reports it, which is the read that would have met
    // the bad delta had every live track been decoded at every read.
    static constexpr uint64_t IdleKey = ~uint64_t{0};
    std::vector<uint64_t> FLosers; // tournament tree: FLosers[1..leaves-1]; FLosers[0] = winner key
    uint32_t FLeaves = 0;
    uint64_t FRunnerUp = 0; // the second smallest key, or 0 when not known
    bool FPrimed = false;
    int64_t FPendingTrack = -1;
};

} // namespace MIDIParser
