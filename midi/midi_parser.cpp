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

uint32_t Truncate32(uint64_t value) {
    return static_cast<uint32_t>(value);
}

// Closes the descriptor on every way out of LoadFile.
class TFileDescriptor {
public:
    explicit TFileDescriptor(int fd) : fd_(fd) {}
    ~TFileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    TFileDescriptor(const TFileDescriptor&) = delete;
    TFileDescriptor& operator=(const TFileDescriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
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
constexpr uint64_t kHeaderWindow = 4096;

__extension__ using TUint128 = unsigned __int128;

constexpr uint32_t kDividendBits = 56;  // ticks (32 bits) x microseconds (24 bits), or ticks x 1000
// Up to this many tracks the hardware prefetcher follows every track's bytes on its own.
constexpr uint32_t kPrefetchTracks = 16;

}  // namespace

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
    TFileSource(int fd, uint64_t size) : fd_(fd), size_(size) {}
    uint64_t Size() const override { return size_; }
    uint64_t ReadAt(uint8_t* buffer, uint64_t length, uint64_t offset) const override {
        return MIDIParser::ReadAt(fd_, buffer, length, offset);
    }

private:
    int fd_;
    uint64_t size_;
};

class TMemorySource final : public TByteSource {
public:
    explicit TMemorySource(std::span<const uint8_t> bytes) : bytes_(bytes) {}
    uint64_t Size() const override { return bytes_.size(); }
    uint64_t ReadAt(uint8_t* buffer, uint64_t length, uint64_t offset) const override {
        if (offset >= bytes_.size()) return 0;
        const uint64_t n = std::min<uint64_t>(length, bytes_.size() - offset);
        if (n > 0) std::memcpy(buffer, bytes_.data() + offset, static_cast<size_t>(n));
        return n;
    }

private:
    std::span<const uint8_t> bytes_;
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
        : source_(source), start_(start), length_(length) {}

    // The `count` (at most 16) bytes at image position `at`; nullptr when they cannot be read.
    const uint8_t* Bytes(uint64_t at, uint32_t count) {
        if (at > length_ || count > length_ - at) return nullptr;
        if (at < windowStart_ || at + count > windowStart_ + windowLength_) {
            windowStart_ = at;
            windowLength_ = source_.ReadAt(window_, std::min(kHeaderWindow, length_ - at), start_ + at);
            if (windowLength_ < count) return nullptr;
        }
        return window_ + (at - windowStart_);
    }

private:
    const TByteSource& source_;
    uint64_t start_;
    uint64_t length_;
    uint64_t windowStart_ = 0;
    uint64_t windowLength_ = 0;
    uint8_t window_[kHeaderWindow];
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

}  // namespace

// floor(x / d) = floor(x * m / 2^(N + l)) for every x < 2^N, with l = ceil(log2 d) and
// m = ceil(2^(N + l) / d) (Granlund and Montgomery); m stays below 2^(N + 1).
void TMidiParser::TReciprocal::Set(uint32_t divisor) {
    uint32_t bits = 0;
    while ((uint64_t{1} << bits) < divisor) ++bits;
    Shift = kDividendBits + bits;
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
    currentTick_ = 0;
    currentTime_ = 0;
    lastTick_ = 0;
    lastTime_ = 0;
    format_ = 0;
    trackCount_ = 0;
    division_ = 0;
    flags_ = 0;
    imageLength_ = 0;
    image_ = nullptr;
    ownedImage_.reset();
    std::vector<TTrackCursor>().swap(cursors_);
    std::vector<TTempoPoint>().swap(tempoMap_);
    smpte_ = 1;
    ticksPerSecond_ = 100;
    runningTempoExact_ = 0;
    runningTempoTick_ = 0;
    runningTempoMicroseconds_ = 500000;
    divisor_ = 120000;
    ownsImage_ = 0;
    timeDivision_.Set(ticksPerSecond_);
    std::vector<uint64_t>().swap(losers_);
    leaves_ = 0;
    runnerUp_ = 0;
    primed_ = false;
    pendingTrack_ = -1;
}

void TMidiParser::Swap(TMidiParser& other) {
    if (&other == this) return;
    other.Reset();
    std::swap(currentTick_, other.currentTick_);
    std::swap(currentTime_, other.currentTime_);
    std::swap(lastTick_, other.lastTick_);
    std::swap(lastTime_, other.lastTime_);
    std::swap(format_, other.format_);
    std::swap(trackCount_, other.trackCount_);
    std::swap(division_, other.division_);
    std::swap(flags_, other.flags_);
    std::swap(imageLength_, other.imageLength_);
    std::swap(image_, other.image_);
    ownedImage_.swap(other.ownedImage_);  // the buffer moves, so image_ and cursors stay valid
    cursors_.swap(other.cursors_);
    tempoMap_.swap(other.tempoMap_);
    std::swap(smpte_, other.smpte_);
    std::swap(ticksPerSecond_, other.ticksPerSecond_);
    std::swap(runningTempoExact_, other.runningTempoExact_);
    std::swap(runningTempoTick_, other.runningTempoTick_);
    std::swap(runningTempoMicroseconds_, other.runningTempoMicroseconds_);
    std::swap(divisor_, other.divisor_);
    std::swap(ownsImage_, other.ownsImage_);
    std::swap(timeDivision_, other.timeDivision_);
    losers_.swap(other.losers_);
    std::swap(leaves_, other.leaves_);
    std::swap(runnerUp_, other.runnerUp_);
    std::swap(primed_, other.primed_);
    std::swap(pendingTrack_, other.pendingTrack_);
}

void TMidiParser::InstallImage(std::unique_ptr<uint8_t[]> bytes, uint32_t length) {
    ownedImage_ = std::move(bytes);
    image_ = ownedImage_.get();
    imageLength_ = length;
    ownsImage_ = 1;
}

uint8_t TMidiParser::LoadFile(const std::string& path) {
    // Only regular files: a FIFO or a device cannot be sized and opening one may block.
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return kResultCannotOpen;
    TFileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (file.get() < 0) return kResultCannotOpen;
    if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) return kResultCannotOpen;
    return LoadFrom(TFileSource(file.get(), static_cast<uint64_t>(info.st_size)));
}

uint8_t TMidiParser::LoadImage(std::span<const uint8_t> bytes) {
    return LoadFrom(TMemorySource(bytes));
}

uint8_t TMidiParser::LoadFrom(const TByteSource& source) {
    uint64_t imageStart;
    uint64_t imageLength;
    FindImage(source, imageStart, imageLength);
    if (imageLength == 0) return kResultInvalidFile;
    if (imageLength > 0xFFFFFFFFu) return kResultOutOfMemory;  // more than the reader can hold
    // A header or chunk length that cannot parse fails here, before gigabytes are read for it.
    if (!ChunkHeadersCanParse(source, imageStart, imageLength)) return kResultInvalidFile;
    std::unique_ptr<uint8_t[]> bytes(new (std::nothrow) uint8_t[static_cast<size_t>(imageLength)]);
    if (!bytes) return kResultOutOfMemory;
    if (source.ReadAt(bytes.get(), imageLength, imageStart) != imageLength) return kResultInvalidFile;

    // Parse the new image apart from the current state, which stays intact on failure.
    TMidiParser loaded;
    loaded.InstallImage(std::move(bytes), static_cast<uint32_t>(imageLength));
    uint8_t code;
    try {
        code = loaded.Parse();
    } catch (const std::bad_alloc&) {
        code = kResultOutOfMemory;
    }
    if (code != kResultOk) return code;
    loaded.Swap(*this);
    return kResultOk;
}

uint8_t TMidiParser::Parse() {
    if (imageLength_ < 8 || std::memcmp(image_, "MThd", 4) != 0) return kResultInvalidFile;
    const uint32_t headerLength = BigEndian32(image_ + 4);
    if (headerLength < 6 || headerLength > imageLength_ - 8) return kResultInvalidFile;
    format_ = BigEndian16(image_ + 8);
    trackCount_ = BigEndian16(image_ + 10);
    division_ = BigEndian16(image_ + 12);

    if (division_ & 0x8000) {
        smpte_ = 1;
        int fps = -static_cast<int>(static_cast<int8_t>(division_ >> 8));
        if (fps == 29) fps = 30;
        ticksPerSecond_ = static_cast<uint32_t>(fps) * (division_ & 0xFF);
        if (ticksPerSecond_ == 0) ticksPerSecond_ = 100;
        divisor_ = 120000;
    } else {
        smpte_ = 0;
        divisor_ = division_ == 0 ? 120000 : division_ * 1000;
        ticksPerSecond_ = 100;
    }
    timeDivision_.Set(smpte_ ? ticksPerSecond_ : divisor_);

    // Cursors grow chunk by chunk, so a header claiming many tracks costs nothing before the
    // chunks are there.
    cursors_.clear();
    uint64_t position = uint64_t{8} + headerLength;
    for (uint32_t i = 0; i < trackCount_; ++i) {
        const uint64_t left = imageLength_ - position;
        if (left < 8 || std::memcmp(image_ + position, "MTrk", 4) != 0) return kResultInvalidFile;
        const uint32_t length = BigEndian32(image_ + position + 4);
        if (length > left - 8) return kResultInvalidFile;
        TTrackCursor cursor;
        cursor.DataOffset = static_cast<uint32_t>(position + 8);
        cursor.Length = length;
        cursors_.push_back(cursor);
        position += uint64_t{8} + length;
    }
    leaves_ = 1;
    while (leaves_ < trackCount_) leaves_ <<= 1;
    losers_.assign(leaves_, kIdle);

    // The checking pass takes the tracks one after another: it meets every event the merged
    // stream would hand out (all of them below the largest limit tick), so it fails exactly when
    // reading the merged stream through would, while each track's bytes are read in one sweep.
    // The tempo events are then put in merged order: by tick, then track, then file order.
    Rewind();
    tempoMap_.clear();
    struct TTempoEvent {
        uint32_t Tick;
        uint32_t Track;
        uint32_t Microseconds;
    };
    std::vector<TTempoEvent> tempos;
    uint32_t lastTick = 0;
    TMidiEvent event;
    for (uint32_t t = 0; t < trackCount_; ++t) {
        // A local copy: the byte stores into the event could otherwise alias the cursor and
        // force its fields through memory at every event.
        TTrackCursor cursor = cursors_[t];
        while (!(cursor.Flags & TTrackCursor::kEnded)) {
            uint32_t delta;
            uint32_t used;
            if (cursor.BytesLeft > 0 && cursor.ReadPointer[0] < 0x80) {
                delta = cursor.ReadPointer[0];
                used = 1;
            } else if ((used = ReadVarLen(cursor.ReadPointer, cursor.BytesLeft, delta)) == 0) {
                return Fail();
            }
            const uint64_t next = uint64_t{cursor.Tick} + delta;
            if (next > 0xFFFFFFFFu) return Fail();  // the absolute tick would wrap
            if (next >= kNoLimit) break;            // the merged stream stops here with "limit reached"
            const uint32_t tick = static_cast<uint32_t>(next);
            cursor.ReadPointer += used;
            cursor.BytesLeft -= used;
            if (cursor.BytesLeft < 3) return Fail();
            cursor.Tick = tick;
            bool tempo;
            if (DecodeEvent(cursor, event, tempo) != kResultOk) return Fail();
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
        if (tempoMap_.empty() && tempo.Tick > 0) tempoMap_.push_back({0, 0, 500000});
        TTempoPoint point;
        point.Tick = tempo.Tick;
        if (!tempoMap_.empty()) {
            const TTempoPoint& previous = tempoMap_.back();
            point.Exact = previous.Exact + uint64_t{tempo.Tick - previous.Tick} * previous.Microseconds;
            point.Ms = Truncate32(point.Exact / divisor_);
        }
        point.Microseconds = tempo.Microseconds;
        tempoMap_.push_back(point);
    }
    if (tempoMap_.empty()) tempoMap_.push_back({0, 0, 500000});
    lastTick_ = lastTick;
    lastTime_ = TicksToMs(lastTick_);
    Rewind();
    return kResultOk;
}

uint8_t TMidiParser::Fail() {
    Rewind();
    return kResultInvalidFile;
}

void TMidiParser::Rewind() {
    currentTick_ = 0;
    currentTime_ = 0;
    runningTempoExact_ = 0;
    runningTempoTick_ = 0;
    runningTempoMicroseconds_ = 500000;
    flags_ &= ~kAllTracksEnded;
    for (TTrackCursor& cursor : cursors_) {
        cursor.Tick = 0;
        cursor.BytesLeft = cursor.Length;
        cursor.ReadPointer = image_ + cursor.DataOffset;
        cursor.RunningStatus = 0;
        cursor.Flags = 0;
    }
    primed_ = false;
    pendingTrack_ = -1;
}

inline uint8_t TMidiParser::DecodeNextTick(uint32_t track, uint64_t& key) {
    TTrackCursor& cursor = cursors_[track];
    uint32_t delta = 0;
    uint32_t used;
    if (cursor.BytesLeft > 0 && cursor.ReadPointer[0] < 0x80) {  // the common one-byte delta
        delta = cursor.ReadPointer[0];
        used = 1;
    } else {
        used = ReadVarLen(cursor.ReadPointer, cursor.BytesLeft, delta);
        if (used == 0) return kResultInvalidFile;
    }
    const uint64_t next = uint64_t{cursor.Tick} + delta;
    if (next > 0xFFFFFFFFu) return kResultInvalidFile;  // the absolute tick would wrap
    key = (next << 32) | track;
    cursor.NextDeltaBytes = used;
    return kResultOk;
}

// Decodes the first delta of every track, in track order as a full scan would, and builds the
// tournament tree.
uint8_t TMidiParser::PrimeMerge() {
    std::vector<uint64_t> winners(size_t{2} * leaves_, kIdle);
    for (uint32_t t = 0; t < trackCount_; ++t) {
        if (cursors_[t].Flags & TTrackCursor::kEnded) continue;
        if (DecodeNextTick(t, winners[leaves_ + t]) != kResultOk) return kResultInvalidFile;
    }
    for (uint32_t node = leaves_ - 1; node >= 1; --node) {
        const uint64_t a = winners[2 * node];
        const uint64_t b = winners[2 * node + 1];
        winners[node] = std::min(a, b);
        losers_[node] = std::max(a, b);
    }
    losers_[0] = winners[1];
    runnerUp_ = 0;  // not known yet
    primed_ = true;
    return kResultOk;
}

// Decodes the next delta of the track consumed last and plays its new key up the tree; false
// (the track stays pending) when the delta is bad.
inline bool TMidiParser::AdvancePending() {
    const uint32_t track = static_cast<uint32_t>(pendingTrack_);
    if (cursors_[track].Flags & TTrackCursor::kEnded) {
        ReplayWinner(kIdle);
    } else {
        uint64_t key;
        if (DecodeNextTick(track, key) != kResultOk) return false;
        ReplayWinner(key);
    }
    pendingTrack_ = -1;
    return true;
}

// The winner's track has a new key: play its way up from its leaf.
// A key below the runner-up keeps the winner where it is without touching the tree (a chord or a
// run of events in one track). The runner-up is known after a replay that the same track won:
// it is the smallest loser on that track's path.
inline void TMidiParser::ReplayWinner(uint64_t key) {
    if (key < runnerUp_) {
        losers_[0] = key;
        return;
    }
    const uint32_t track = static_cast<uint32_t>(losers_[0]);
    uint32_t node = (leaves_ + track) >> 1;
    uint64_t* losers = losers_.data();
    uint64_t smallestLoser = kIdle;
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
    runnerUp_ = static_cast<uint32_t>(key) == track ? smallestLoser : 0;
}

// Decodes the event at the cursor, whose delta has been consumed (at least 3 bytes remain), and
// moves the cursor past it.
inline uint8_t TMidiParser::DecodeEvent(TTrackCursor& cursor, TMidiEvent& event, bool& tempo) {
    tempo = false;
    const uint8_t* p = cursor.ReadPointer;
    const uint8_t status = p[0];
    uint32_t used;
    if (status < 0x80) {
        if (cursor.RunningStatus == 0) return kResultInvalidFile;
        event.Status = cursor.RunningStatus;
        event.Data1 = status;
        if (HasTwoDataBytes(cursor.RunningStatus)) {
            event.Data2 = p[1];
            used = 2;
        } else {
            event.Data2 = 0;
            used = 1;
        }
        event.DataLength = 0;
        event.Data = nullptr;
    } else if (status < 0xF0) {
        cursor.RunningStatus = status;
        event.Status = status;
        event.Data1 = p[1];
        if (HasTwoDataBytes(status)) {
            event.Data2 = p[2];
            used = 3;
        } else {
            event.Data2 = 0;
            used = 2;
        }
        event.DataLength = 0;
        event.Data = nullptr;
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
            return kResultInvalidFile;
        }
        uint32_t length = 0;
        const uint32_t lengthBytes = ReadVarLen(p + header, cursor.BytesLeft - 2, length);
        if (lengthBytes == 0) return kResultInvalidFile;
        const uint64_t total = uint64_t{header} + lengthBytes + length;
        if (total > cursor.BytesLeft) return kResultInvalidFile;
        event.Status = status;
        event.Data2 = 0;
        event.DataLength = length;
        event.Data = p + header + lengthBytes;
        used = static_cast<uint32_t>(total);
        if (status == 0xFF && p[1] == 0x2F) cursor.Flags |= TTrackCursor::kEnded;
        // Told apart here from the image bytes: reading the event's two bytes back as one word
        // would stall on the two byte stores.
        tempo = status == 0xFF && p[1] == 0x51;
    }
    cursor.ReadPointer += used;
    cursor.BytesLeft -= used;
    return kResultOk;
}

uint8_t TMidiParser::ReadNextEvent(TMidiEvent& event, uint32_t limitTick) {
    bool tempo;
    return ReadNext(event, limitTick, tempo);
}

inline uint8_t TMidiParser::ReadNext(TMidiEvent& event, uint32_t limitTick, bool& tempo) {
    if (flags_ & kAllTracksEnded) return kResultEndOfFile;
    if (pendingTrack_ >= 0 || !primed_) [[unlikely]] {
        if (losers_.empty()) {  // nothing loaded
            flags_ |= kAllTracksEnded;
            return kResultEndOfFile;
        }
        if (pendingTrack_ >= 0) {
            if (!AdvancePending()) return kResultInvalidFile;
        } else if (PrimeMerge() != kResultOk) {
            return kResultInvalidFile;
        }
    }

    const uint64_t winner = losers_[0];
    if (winner == kIdle) {
        flags_ |= kAllTracksEnded;
        return kResultEndOfFile;
    }
    const uint32_t tick = static_cast<uint32_t>(winner >> 32);
    if (tick >= limitTick) return kResultLimitReached;

    const uint32_t track = static_cast<uint32_t>(winner);
    TTrackCursor& cursor = cursors_[track];
    const uint32_t deltaBytes = cursor.NextDeltaBytes;
    cursor.ReadPointer += deltaBytes;
    cursor.BytesLeft -= deltaBytes;
    pendingTrack_ = track;  // from here on this track's next delta is due
    if (cursor.BytesLeft < 3) return kResultInvalidFile;
    cursor.Tick = tick;
    currentTick_ = tick;

    if (DecodeEvent(cursor, event, tempo) != kResultOk) return kResultInvalidFile;
    event.Track = static_cast<int32_t>(track);
    // Decode ahead. With more tracks than the hardware follows streams, a track's bytes are next
    // needed many events later: fetch its next line, and the next winner's bytes, now.
    if (AdvancePending() && trackCount_ > kPrefetchTracks) {
        if (cursor.BytesLeft > 64) __builtin_prefetch(cursor.ReadPointer + 64, 0, 2);
        const uint64_t next = losers_[0];
        if (next != kIdle) __builtin_prefetch(cursors_[static_cast<uint32_t>(next)].ReadPointer, 0, 3);
    }
    return kResultOk;
}

uint8_t TMidiParser::ReadEvent(TMidiEvent& event, uint32_t limitTick) {
    bool tempo;
    const uint8_t code = ReadNext(event, limitTick, tempo);
    if (code != kResultOk) return code;
    uint64_t exact = 0;  // SMPTE times need no running tempo
    if (smpte_) {
        currentTime_ = Truncate32(timeDivision_.Divide(uint64_t{currentTick_} * 1000));
    } else {
        // The exact time, truncated once; below 2^56, as every tick is below 2^32 and every
        // tempo below 2^24.
        exact = runningTempoExact_ + uint64_t{currentTick_ - runningTempoTick_} * runningTempoMicroseconds_;
        currentTime_ = Truncate32(timeDivision_.Divide(exact));
    }
    if (tempo && event.DataLength == 3) {
        runningTempoExact_ = exact;
        runningTempoTick_ = currentTick_;
        runningTempoMicroseconds_ = BigEndian24(event.Data);
    }
    return kResultOk;
}

uint32_t TMidiParser::TicksToMs(uint32_t tick) const {
    if (smpte_) return Truncate32(uint64_t{tick} * 1000 / ticksPerSecond_);
    TTempoPoint entry{0, 0, 500000};
    if (!tempoMap_.empty()) {
        auto after = std::upper_bound(tempoMap_.begin(), tempoMap_.end(), tick,
                                      [](uint32_t t, const TTempoPoint& p) { return t < p.Tick; });
        if (after != tempoMap_.begin()) entry = *(after - 1);
    }
    return Truncate32((entry.Exact + uint64_t{tick - entry.Tick} * entry.Microseconds) / divisor_);
}

}  // namespace MIDIParser
