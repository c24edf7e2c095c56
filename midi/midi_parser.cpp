#include "midi/midi_parser.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace MIDIParser {

namespace {

uint32_t BigEndian32(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

uint32_t BigEndian24(const uint8_t* p) {
    return (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
}

uint16_t BigEndian16(const uint8_t* p) {
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

uint32_t LittleEndian32(const uint8_t* p) {
    return (uint32_t{p[3]} << 24) | (uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | p[0];
}

// Channel messages with two data bytes: note off/on, poly pressure, controller, pitch bend.
bool HasTwoDataBytes(uint8_t status) {
    const uint8_t kind = status & 0xF0;
    return kind != 0xC0 && kind != 0xD0;
}

// A channel message: its status, its first data byte, and where its second would be; length is
// the bytes up to and with the first data byte. Answers the bytes the event takes.
inline uint32_t DecodeChannelMessage(uint8_t status, uint8_t data1, const uint8_t* data2,
                                     uint32_t length, TMidiEvent& event) {
    event.Status = status;
    event.Data1 = data1;
    if (HasTwoDataBytes(status)) {
        event.Data2 = *data2;
        ++length;
    } else {
        event.Data2 = 0;
    }
    event.DataLength = 0;
    event.Data = nullptr;
    return length;
}

uint32_t Truncate32(uint64_t value) {
    return static_cast<uint32_t>(value);
}

// Closes the descriptor on every way out of LoadFile.
class TFileDescriptor {
public:
    explicit TFileDescriptor(int fd) : FFd(fd) {}
    ~TFileDescriptor() {
        if (FFd >= 0) ::close(FFd);
    }
    TFileDescriptor(const TFileDescriptor&) = delete;
    TFileDescriptor& operator=(const TFileDescriptor&) = delete;
    int get() const { return FFd; }

private:
    int FFd;
};

// Reads up to `length` bytes at `offset`; returns how many were read (short only at the end of
// the file or on an error).
uint64_t ReadAt(int fd, uint8_t* buffer, uint64_t length, uint64_t offset) {
    uint64_t done = 0;
    while (done < length) {
        const uint64_t chunk = std::min<uint64_t>(length - done, uint64_t{1} << 30);
        const ssize_t got = ::pread(fd, buffer + done, chunk, static_cast<off_t>(offset + done));
        if (got < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (got == 0) break;
        done += static_cast<uint64_t>(got);
    }
    return done;
}

// The chunk headers are read through a window of this size: one read covers hundreds of small
// chunks, and a large chunk costs one read of its header.
constexpr uint64_t HeaderWindow = 4096;

__extension__ using TUint128 = unsigned __int128;

constexpr uint32_t DividendBits = 56; // ticks (32 bits) x microseconds (24 bits), or ticks x 1000
// Up to this many tracks the hardware prefetcher follows every track's bytes on its own.
constexpr uint32_t PrefetchTracks = 16;

} // namespace

class TByteSource {
public:
    virtual ~TByteSource() = default;
    virtual uint64_t Size() const = 0;
    // Reads up to `length` bytes at `offset`; returns how many were read.
    virtual uint64_t ReadAt(uint8_t* buffer, uint64_t length, uint64_t offset) const = 0;
};

namespace {

class TFileSource final : public TByteSource {
public:
    TFileSource(int fd, uint64_t size) : FFd(fd), FSize(size) {}
    uint64_t Size() const override { return FSize; }
    uint64_t ReadAt(uint8_t* buffer, uint64_t length, uint64_t offset) const override {
        return MIDIParser::ReadAt(FFd, buffer, length, offset);
    }

private:
    int FFd;
    uint64_t FSize;
};

class TMemorySource final : public TByteSource {
public:
    explicit TMemorySource(std::span<const uint8_t> bytes) : FBytes(bytes) {}
    uint64_t Size() const override { return FBytes.size(); }
    uint64_t ReadAt(uint8_t* buffer, uint64_t length, uint64_t offset) const override {
        if (offset >= FBytes.size()) return 0;
        const uint64_t n = std::min<uint64_t>(length, FBytes.size() - offset);
        if (n > 0) std::memcpy(buffer, FBytes.data() + offset, static_cast<size_t>(n));
        return n;
    }

private:
    std::span<const uint8_t> FBytes;
};

// The image inside a RIFF "RMID" file: the last "data" chunk of the walk. Anything else is the
// whole file.
void FindImage(const TByteSource& source, uint64_t& imageStart, uint64_t& imageLength) {
    const uint64_t fileSize = source.Size();
    imageStart = 0;
    imageLength = fileSize;
    uint8_t head[12];
    if (source.ReadAt(head, 12, 0) != 12 || std::memcmp(head, "RIFF", 4) != 0 ||
        std::memcmp(head + 8, "RMID", 4) != 0 || LittleEndian32(head + 4) < 4) {
        return;
    }
    // 64-bit positions: size + 8 and the chunk steps cannot wrap.
    const uint64_t end = std::min<uint64_t>(uint64_t{LittleEndian32(head + 4)} + 8, fileSize);
    uint64_t position = 12;
    while (position < end) {
        uint8_t chunk[8];
        if (source.ReadAt(chunk, 8, position) < 8) break;
        const uint64_t data = position + 8;
        uint64_t length = LittleEndian32(chunk + 4);
        const uint64_t next = data + length + (length & 1);
        const bool last = next > end;
        if (last) length = data < end ? end - data : 0;
        if (std::memcmp(chunk, "data", 4) == 0) {
            imageStart = data;
            imageLength = length;
        }
        if (last) break;
        position = next;
    }
}

// Small reads at growing positions of the image through one window.
class THeaderReader {
public:
    THeaderReader(const TByteSource& source, uint64_t start, uint64_t length)
        : FSource(source), FStart(start), FLength(length) {}

    // The `count` (at most 16) bytes at image position `at`; nullptr when they cannot be read.
    const uint8_t* Bytes(uint64_t at, uint32_t count) {
        if (at > FLength || count > FLength - at) return nullptr;
        if (at < FWindowStart || at + count > FWindowStart + FWindowLength) {
            FWindowStart = at;
            FWindowLength =
                FSource.ReadAt(FWindow, std::min(HeaderWindow, FLength - at), FStart + at);
            if (FWindowLength < count) return nullptr;
        }
        return FWindow + (at - FWindowStart);
    }

private:
    const TByteSource& FSource;
    uint64_t FStart;
    uint64_t FLength;
    uint64_t FWindowStart = 0;
    uint64_t FWindowLength = 0;
    uint8_t FWindow[HeaderWindow];
};

// The checks of the header and of the track chunk headers that Parse makes first, on the
// source: a file that fails them is refused before its image is read.
bool ChunkHeadersCanParse(const TByteSource& source, uint64_t imageStart, uint64_t imageLength) {
    THeaderReader reader(source, imageStart, imageLength);
    // "MThd" and a header length of at least 6 that fits: 14 bytes at least.
    const uint8_t* header = imageLength < 14 ? nullptr : reader.Bytes(0, 14);
    if (header == nullptr || std::memcmp(header, "MThd", 4) != 0) return false;
    const uint32_t headerLength = BigEndian32(header + 4);
    if (headerLength < 6 || headerLength > imageLength - 8) return false;
    const uint32_t trackCount = BigEndian16(header + 10);
    uint64_t position = uint64_t{8} + headerLength;
    for (uint32_t i = 0; i < trackCount; ++i) {
        const uint64_t left = imageLength - position;
        if (left < 8) return false;
        const uint8_t* chunk = reader.Bytes(position, 8);
        if (chunk == nullptr || std::memcmp(chunk, "MTrk", 4) != 0) return false;
        const uint32_t length = BigEndian32(chunk + 4);
        if (length > left - 8) return false;
        position += uint64_t{8} + length;
    }
    return true;
}

} // namespace

// floor(x / d) = floor(x * m / 2^(N + l)) for every x < 2^N, with l = ceil(log2 d) and
// m = ceil(2^(N + l) / d) (Granlund and Montgomery); m stays below 2^(N + 1).
void TMidiParser::TReciprocal::Set(uint32_t divisor) {
    uint32_t bits = 0;
    while ((uint64_t{1} << bits) < divisor)
        ++bits;
    Shift = DividendBits + bits;
    const TUint128 power = TUint128{1} << Shift;
    Multiplier = static_cast<uint64_t>((power + divisor - 1) / divisor);
}

uint64_t TMidiParser::TReciprocal::Divide(uint64_t dividend) const {
    return static_cast<uint64_t>((TUint128{dividend} * Multiplier) >> Shift);
}

uint32_t ReadVarLen(const uint8_t* bytes, uint32_t count, uint32_t& value) {
    uint32_t result = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t b = bytes[i];
        result = (result << 7) | (b & 0x7Fu);
        if ((b & 0x80) == 0) {
            value = result;
            return i + 1;
        }
    }
    return 0;
}

TMidiParser::TMidiParser() {
    Reset();
}

TMidiParser::~TMidiParser() {
    Reset();
}

void TMidiParser::Reset() {
    FCurrentTick = 0;
    FCurrentTime = 0;
    FLastTick = 0;
    FLastTime = 0;
    FFormat = 0;
    FTrackCount = 0;
    FDivision = 0;
    FFlags = 0;
    FImageLength = 0;
    FImage = nullptr;
    FOwnedImage.reset();
    std::vector<TTrackCursor>().swap(FCursors);
    std::vector<TTempoPoint>().swap(FTempoMap);
    FSmpte = 1;
    FTicksPerSecond = 100;
    FRunningTempoExact = 0;
    FRunningTempoTick = 0;
    FRunningTempoMicroseconds = 500000;
    FDivisor = 120000;
    FOwnsImage = 0;
    FTimeDivision.Set(FTicksPerSecond);
    std::vector<uint64_t>().swap(FLosers);
    FLeaves = 0;
    FRunnerUp = 0;
    FPrimed = false;
    FPendingTrack = -1;
}

void TMidiParser::Swap(TMidiParser& other) {
    if (&other == this) return;
    other.Reset();
    std::swap(FCurrentTick, other.FCurrentTick);
    std::swap(FCurrentTime, other.FCurrentTime);
    std::swap(FLastTick, other.FLastTick);
    std::swap(FLastTime, other.FLastTime);
    std::swap(FFormat, other.FFormat);
    std::swap(FTrackCount, other.FTrackCount);
    std::swap(FDivision, other.FDivision);
    std::swap(FFlags, other.FFlags);
    std::swap(FImageLength, other.FImageLength);
    std::swap(FImage, other.FImage);
    FOwnedImage.swap(other.FOwnedImage); // the buffer moves, so FImage and cursors stay valid
    FCursors.swap(other.FCursors);
    FTempoMap.swap(other.FTempoMap);
    std::swap(FSmpte, other.FSmpte);
    std::swap(FTicksPerSecond, other.FTicksPerSecond);
    std::swap(FRunningTempoExact, other.FRunningTempoExact);
    std::swap(FRunningTempoTick, other.FRunningTempoTick);
    std::swap(FRunningTempoMicroseconds, other.FRunningTempoMicroseconds);
    std::swap(FDivisor, other.FDivisor);
    std::swap(FOwnsImage, other.FOwnsImage);
    std::swap(FTimeDivision, other.FTimeDivision);
    FLosers.swap(other.FLosers);
    std::swap(FLeaves, other.FLeaves);
    std::swap(FRunnerUp, other.FRunnerUp);
    std::swap(FPrimed, other.FPrimed);
    std::swap(FPendingTrack, other.FPendingTrack);
}

void TMidiParser::InstallImage(std::unique_ptr<uint8_t[]> bytes, uint32_t length) {
    FOwnedImage = std::move(bytes);
    FImage = FOwnedImage.get();
    FImageLength = length;
    FOwnsImage = 1;
}

uint8_t TMidiParser::LoadFile(const std::string& path) {
    // Only regular files: a FIFO or a device cannot be sized and opening one may block.
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return ResultCannotOpen;
    TFileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (file.get() < 0) return ResultCannotOpen;
    if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) return ResultCannotOpen;
    return LoadFrom(TFileSource(file.get(), static_cast<uint64_t>(info.st_size)));
}

uint8_t TMidiParser::LoadImage(std::span<const uint8_t> bytes) {
    return LoadFrom(TMemorySource(bytes));
}

uint8_t TMidiParser::LoadFrom(const TByteSource& source) {
    uint64_t imageStart;
    uint64_t imageLength;
    FindImage(source, imageStart, imageLength);
    if (imageLength == 0) return ResultInvalidFile;
    if (imageLength > 0xFFFFFFFFu) return ResultOutOfMemory; // more than the reader can hold
    // A header or chunk length that cannot parse fails here, before gigabytes are read for it.
    if (!ChunkHeadersCanParse(source, imageStart, imageLength)) return ResultInvalidFile;
    std::unique_ptr<uint8_t[]> bytes(new (std::nothrow) uint8_t[static_cast<size_t>(imageLength)]);
    if (!bytes) return ResultOutOfMemory;
    if (source.ReadAt(bytes.get(), imageLength, imageStart) != imageLength)
        return ResultInvalidFile;

    // Parse the new image apart from the current state, which stays intact on failure.
    TMidiParser loaded;
    loaded.InstallImage(std::move(bytes), static_cast<uint32_t>(imageLength));
    uint8_t code;
    try {
        code = loaded.Parse();
    } catch (const std::bad_alloc&) {
        code = ResultOutOfMemory;
    }
    if (code != ResultOk) return code;
    loaded.Swap(*this);
    return ResultOk;
}

uint8_t TMidiParser::Parse() {
    if (FImageLength < 8 || std::memcmp(FImage, "MThd", 4) != 0) return ResultInvalidFile;
    const uint32_t headerLength = BigEndian32(FImage + 4);
    if (headerLength < 6 || headerLength > FImageLength - 8) return ResultInvalidFile;
    FFormat = BigEndian16(FImage + 8);
    FTrackCount = BigEndian16(FImage + 10);
    FDivision = BigEndian16(FImage + 12);

    if (FDivision & 0x8000) {
        FSmpte = 1;
        int fps = -static_cast<int>(static_cast<int8_t>(FDivision >> 8));
        if (fps == 29) fps = 30;
        FTicksPerSecond = static_cast<uint32_t>(fps) * (FDivision & 0xFF);
        if (FTicksPerSecond == 0) FTicksPerSecond = 100;
        FDivisor = 120000;
    } else {
        FSmpte = 0;
        FDivisor = FDivision == 0 ? 120000 : FDivision * 1000;
        FTicksPerSecond = 100;
    }
    FTimeDivision.Set(FSmpte ? FTicksPerSecond : FDivisor);

    // Cursors grow chunk by chunk, so a header claiming many tracks costs nothing before the
    // chunks are there.
    FCursors.clear();
    uint64_t position = uint64_t{8} + headerLength;
    for (uint32_t i = 0; i < FTrackCount; ++i) {
        const uint64_t left = FImageLength - position;
        if (left < 8 || std::memcmp(FImage + position, "MTrk", 4) != 0) return ResultInvalidFile;
        const uint32_t length = BigEndian32(FImage + position + 4);
        if (length > left - 8) return ResultInvalidFile;
        TTrackCursor cursor;
        cursor.DataOffset = static_cast<uint32_t>(position + 8);
        cursor.Length = length;
        FCursors.push_back(cursor);
        position += uint64_t{8} + length;
    }
    FLeaves = 1;
    while (FLeaves < FTrackCount)
        FLeaves <<= 1;
    FLosers.assign(FLeaves, IdleKey);

    // The checking pass takes the tracks one after another: it meets every event the merged
    // stream would hand out (all of them below the largest limit tick), so it fails exactly when
    // reading the merged stream through would, while each track's bytes are read in one sweep.
    // The tempo events are then put in merged order: by tick, then track, then file order.
    Rewind();
    FTempoMap.clear();
    struct TTempoEvent {
        uint32_t Tick;
        uint32_t Track;
        uint32_t Microseconds;
    };
    std::vector<TTempoEvent> tempos;
    uint32_t lastTick = 0;
    TMidiEvent event;
    for (uint32_t t = 0; t < FTrackCount; ++t) {
        // A local copy: the byte stores into the event could otherwise alias the cursor and
        // force its fields through memory at every event.
        TTrackCursor cursor = FCursors[t];
        while (!(cursor.Flags & TTrackCursor::Ended)) {
            uint32_t delta;
            uint32_t used;
            if (cursor.BytesLeft > 0 && cursor.ReadPointer[0] < 0x80) {
                delta = cursor.ReadPointer[0];
                used = 1;
            } else if ((used = ReadVarLen(cursor.ReadPointer, cursor.BytesLeft, delta)) == 0) {
                return Fail();
            }
            const uint64_t next = uint64_t{cursor.Tick} + delta;
            if (next > 0xFFFFFFFFu) return Fail(); // the absolute tick would wrap
            if (next >= NoLimit) break; // the merged stream stops here with "limit reached"
            const uint32_t tick = static_cast<uint32_t>(next);
            cursor.ReadPointer += used;
            cursor.BytesLeft -= used;
            if (cursor.BytesLeft < 3) return Fail();
            cursor.Tick = tick;
            bool tempo;
            if (DecodeEvent(cursor, event, tempo) != ResultOk) return Fail();
            lastTick = std::max(lastTick, tick);
            if (tempo) {
                if (event.DataLength != 3) return Fail();
                tempos.push_back({tick, t, BigEndian24(event.Data)});
            }
        }
    }
    std::stable_sort(tempos.begin(), tempos.end(), [](const TTempoEvent& a, const TTempoEvent& b) {
        return a.Tick != b.Tick ? a.Tick < b.Tick : a.Track < b.Track;
    });
    for (const TTempoEvent& tempo : tempos) {
        if (FTempoMap.empty() && tempo.Tick > 0) FTempoMap.push_back({0, 0, 500000});
        TTempoPoint point;
        point.Tick = tempo.Tick;
        if (!FTempoMap.empty()) {
            const TTempoPoint& previous = FTempoMap.back();
            point.Exact =
                previous.Exact + uint64_t{tempo.Tick - previous.Tick} * previous.Microseconds;
            point.Ms = Truncate32(point.Exact / FDivisor);
        }
        point.Microseconds = tempo.Microseconds;
        FTempoMap.push_back(point);
    }
    if (FTempoMap.empty()) FTempoMap.push_back({0, 0, 500000});
    FLastTick = lastTick;
    FLastTime = TicksToMs(FLastTick);
    Rewind();
    return ResultOk;
}

uint8_t TMidiParser::Fail() {
    Rewind();
    return ResultInvalidFile;
}

void TMidiParser::Rewind() {
    FCurrentTick = 0;
    FCurrentTime = 0;
    FRunningTempoExact = 0;
    FRunningTempoTick = 0;
    FRunningTempoMicroseconds = 500000;
    FFlags &= ~AllTracksEnded;
    for (TTrackCursor& cursor : FCursors) {
        cursor.Tick = 0;
        cursor.BytesLeft = cursor.Length;
        cursor.ReadPointer = FImage + cursor.DataOffset;
        cursor.RunningStatus = 0;
        cursor.Flags = 0;
    }
    FPrimed = false;
    FPendingTrack = -1;
}

inline uint8_t TMidiParser::DecodeNextTick(uint32_t track, uint64_t& key) {
    TTrackCursor& cursor = FCursors[track];
    uint32_t delta = 0;
    uint32_t used;
    if (cursor.BytesLeft > 0 && cursor.ReadPointer[0] < 0x80) { // the common one-byte delta
        delta = cursor.ReadPointer[0];
        used = 1;
    } else {
        used = ReadVarLen(cursor.ReadPointer, cursor.BytesLeft, delta);
        if (used == 0) return ResultInvalidFile;
    }
    const uint64_t next = uint64_t{cursor.Tick} + delta;
    if (next > 0xFFFFFFFFu) return ResultInvalidFile; // the absolute tick would wrap
    key = (next << 32) | track;
    cursor.NextDeltaBytes = used;
    return ResultOk;
}

// Decodes the first delta of every track, in track order as a full scan would, and builds the
// tournament tree.
uint8_t TMidiParser::PrimeMerge() {
    std::vector<uint64_t> winners(size_t{2} * FLeaves, IdleKey);
    for (uint32_t t = 0; t < FTrackCount; ++t) {
        if (FCursors[t].Flags & TTrackCursor::Ended) continue;
        if (DecodeNextTick(t, winners[FLeaves + t]) != ResultOk) return ResultInvalidFile;
    }
    for (uint32_t node = FLeaves - 1; node >= 1; --node) {
        const uint64_t a = winners[2 * node];
        const uint64_t b = winners[2 * node + 1];
        winners[node] = std::min(a, b);
        FLosers[node] = std::max(a, b);
    }
    FLosers[0] = winners[1];
    FRunnerUp = 0; // not known yet
    FPrimed = true;
    return ResultOk;
}

// Decodes the next delta of the track consumed last and plays its new key up the tree; false
// (the track stays pending) when the delta is bad.
inline bool TMidiParser::AdvancePending() {
    const uint32_t track = static_cast<uint32_t>(FPendingTrack);
    if (FCursors[track].Flags & TTrackCursor::Ended) {
        ReplayWinner(IdleKey);
    } else {
        uint64_t key;
        if (DecodeNextTick(track, key) != ResultOk) return false;
        ReplayWinner(key);
    }
    FPendingTrack = -1;
    return true;
}

// The winner's track has a new key: play its way up from its leaf.
// A key below the runner-up keeps the winner where it is without touching the tree (a chord or a
// run of events in one track). The runner-up is known after a replay that the same track won:
// it is the smallest loser on that track's path.
inline void TMidiParser::ReplayWinner(uint64_t key) {
    if (key < FRunnerUp) {
        FLosers[0] = key;
        return;
    }
    const uint32_t track = static_cast<uint32_t>(FLosers[0]);
    uint32_t node = (FLeaves + track) >> 1;
    uint64_t* losers = FLosers.data();
    uint64_t smallestLoser = IdleKey;
    while (node >= 1) {
        const uint64_t other = losers[node];
        const bool swap = other < key;
        const uint64_t loser = swap ? key : other;
        losers[node] = loser;
        key = swap ? other : key;
        smallestLoser = std::min(smallestLoser, loser);
        node >>= 1;
    }
    losers[0] = key;
    FRunnerUp = static_cast<uint32_t>(key) == track ? smallestLoser : 0;
}

// Decodes the event at the cursor, whose delta has been consumed (at least 3 bytes remain), and
// moves the cursor past it.
inline uint8_t TMidiParser::DecodeEvent(TTrackCursor& cursor, TMidiEvent& event, bool& tempo) {
    tempo = false;
    const uint8_t* p = cursor.ReadPointer;
    const uint8_t status = p[0];
    uint32_t used;
    if (status < 0x80) {
        // A data byte in place of the status repeats the running status.
        if (cursor.RunningStatus == 0) return ResultInvalidFile;
        used = DecodeChannelMessage(cursor.RunningStatus, status, p + 1, 1, event);
    } else if (status < 0xF0) {
        cursor.RunningStatus = status;
        used = DecodeChannelMessage(status, p[1], p + 2, 2, event);
    } else {
        cursor.RunningStatus = 0;
        uint32_t header;
        if (status == 0xFF) {
            event.Data1 = p[1];
            header = 2;
        } else if (status == 0xF0 || status == 0xF7) {
            event.Data1 = 0;
            header = 1;
        } else {
            return ResultInvalidFile;
        }
        uint32_t length = 0;
        const uint32_t lengthBytes = ReadVarLen(p + header, cursor.BytesLeft - 2, length);
        if (lengthBytes == 0) return ResultInvalidFile;
        const uint64_t total = uint64_t{header} + lengthBytes + length;
        if (total > cursor.BytesLeft) return ResultInvalidFile;
        event.Status = status;
        event.Data2 = 0;
        event.DataLength = length;
        event.Data = p + header + lengthBytes;
        used = static_cast<uint32_t>(total);
        if (status == 0xFF && p[1] == 0x2F) cursor.Flags |= TTrackCursor::Ended;
        // Told apart here from the image bytes: reading the event's two bytes back as one word
        // would stall on the two byte stores.
        tempo = status == 0xFF && p[1] == 0x51;
    }
    cursor.ReadPointer += used;
    cursor.BytesLeft -= used;
    return ResultOk;
}

uint8_t TMidiParser::ReadNextEvent(TMidiEvent& event, uint32_t limitTick) {
    bool tempo;
    return ReadNext(event, limitTick, tempo);
}

inline uint8_t TMidiParser::ReadNext(TMidiEvent& event, uint32_t limitTick, bool& tempo) {
    if (FFlags & AllTracksEnded) return ResultEndOfFile;
    if (FPendingTrack >= 0 || !FPrimed) [[unlikely]] {
        if (FLosers.empty()) { // nothing loaded
            FFlags |= AllTracksEnded;
            return ResultEndOfFile;
        }
        if (FPendingTrack >= 0) {
            if (!AdvancePending()) return ResultInvalidFile;
        } else if (PrimeMerge() != ResultOk) {
            return ResultInvalidFile;
        }
    }

    const uint64_t winner = FLosers[0];
    if (winner == IdleKey) {
        FFlags |= AllTracksEnded;
        return ResultEndOfFile;
    }
    const uint32_t tick = static_cast<uint32_t>(winner >> 32);
    if (tick >= limitTick) return ResultLimitReached;

    const uint32_t track = static_cast<uint32_t>(winner);
    TTrackCursor& cursor = FCursors[track];
    const uint32_t deltaBytes = cursor.NextDeltaBytes;
    cursor.ReadPointer += deltaBytes;
    cursor.BytesLeft -= deltaBytes;
    FPendingTrack = track; // from here on this track's next delta is due
    if (cursor.BytesLeft < 3) return ResultInvalidFile;
    cursor.Tick = tick;
    FCurrentTick = tick;

    if (DecodeEvent(cursor, event, tempo) != ResultOk) return ResultInvalidFile;
    event.Track = static_cast<int32_t>(track);
    // Decode ahead. With more tracks than the hardware follows streams, a track's bytes are next
    // needed many events later: fetch its next line, and the next winner's bytes, now.
    if (AdvancePending() && FTrackCount > PrefetchTracks) {
        if (cursor.BytesLeft > 64) __builtin_prefetch(cursor.ReadPointer + 64, 0, 2);
        const uint64_t next = FLosers[0];
        if (next != IdleKey)
            __builtin_prefetch(FCursors[static_cast<uint32_t>(next)].ReadPointer, 0, 3);
    }
    return ResultOk;
}

uint8_t TMidiParser::ReadEvent(TMidiEvent& event, uint32_t limitTick) {
    bool tempo;
    const uint8_t code = ReadNext(event, limitTick, tempo);
    if (code != ResultOk) return code;
    uint64_t exact = 0; // SMPTE times need no running tempo
    if (FSmpte) {
        FCurrentTime = Truncate32(FTimeDivision.Divide(uint64_t{FCurrentTick} * 1000));
    } else {
        // The exact time, truncated once; below 2^56, as every tick is below 2^32 and every
        // tempo below 2^24.
        exact = FRunningTempoExact +
                uint64_t{FCurrentTick - FRunningTempoTick} * FRunningTempoMicroseconds;
        FCurrentTime = Truncate32(FTimeDivision.Divide(exact));
    }
    if (tempo && event.DataLength == 3) {
        FRunningTempoExact = exact;
        FRunningTempoTick = FCurrentTick;
        FRunningTempoMicroseconds = BigEndian24(event.Data);
    }
    return ResultOk;
}

uint32_t TMidiParser::TicksToMs(uint32_t tick) const {
    if (FSmpte) return Truncate32(uint64_t{tick} * 1000 / FTicksPerSecond);
    TTempoPoint entry{0, 0, 500000};
    if (!FTempoMap.empty()) {
        auto after = std::upper_bound(FTempoMap.begin(), FTempoMap.end(), tick,
                                      [](uint32_t t, const TTempoPoint& p) { return t < p.Tick; });
        if (after != FTempoMap.begin()) entry = *(after - 1);
    }
    return Truncate32((entry.Exact + uint64_t{tick - entry.Tick} * entry.Microseconds) / FDivisor);
}

} // namespace MIDIParser
