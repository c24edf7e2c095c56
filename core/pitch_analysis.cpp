/*
 * Reads and writes pitch-analysis records, converting times to the program's own time base on the
 * way in and writing that base on the way out. Each record starts with its signature and version,
 * and its fields must be read in the order they are written. The analysis record holds its
 * estimates and wave data as pointer fields, so an object shared within one stream is written
 * once. Counts and time bases are checked before they are used, and bad ones end in a
 * runtime_error.
 */
#include "core/pitch_analysis.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "core/note_container.h"

namespace {

[[noreturn]] void ThrowInvalidData() {
    throw std::runtime_error("Invalid data format");
}

// A stored position at time base b, taken as signed, at 22050 per second (truncated).
uint32_t RescalePosition(uint32_t position, uint32_t base) {
    // 64 bits keep the product from overflowing. At base 44100, position 1001 gives 500.5 and
    // becomes 500; 0xFFFFFFFD is taken as -3, gives -1.5 and becomes -1.
    const int64_t p = static_cast<int32_t>(position);
    return static_cast<uint32_t>(p * TNotes::TimeBase / static_cast<int64_t>(base));
}

// The TSelSpec values the program writes (it never keeps a selection).
constexpr uint32_t SelSpecFirstValue = 7;
constexpr double SelSpecSecondValue = 7.0;

} // namespace

void ClearSpectrumRow(hguess& row) {
    row.fill(NoLevel);
}

int32_t hfguess::UpdateMaximum() {
    // Starting at NoLevel also sets a floor: a level below -32000 does not show in the result.
    int32_t maximum = NoLevel;
    for (const hguess& row : Rows)
        for (int16_t level : row)
            maximum = std::max<int32_t>(maximum, level);
    Maximum = maximum;
    return maximum;
}

void hfguess::Read(TBaseStream& s) {
    ReadSignature(s, "hfguess");
    const uint32_t version = ReadVersionNumber(s); // any version is read; only 0 has a TSelSpec
    const uint32_t storedValue = ReadUInt32(s);
    const uint32_t base = ReadUInt32(s);
    const int16_t firstKey = ReadInt16(s);
    const int16_t perRow = ReadInt16(s);
    const double step = ReadDouble(s);
    const int32_t rowCount = static_cast<int32_t>(ReadUInt32(s));
    // With neither count negative, the byte count worked out below stays under 2^47 and cannot
    // overflow its 64 bits.
    if (base == 0 || firstKey < 0 || rowCount < 0 || !(step > 0) || perRow <= 0) ThrowInvalidData();
    // Our own time base is taken as it stands: step * 22050 / 22050 is not always step (255.814),
    // and a saved document must read back to the same bytes.
    const double frameStep = base == TNotes::TimeBase ? step : step * TNotes::TimeBase / base;
    // Later code divides by the step: it must stay a positive number after rescaling.
    if (!std::isfinite(frameStep) || !(frameStep > 0)) ThrowInvalidData();

    // The rows must all be in the data before any is made.
    CheckBytesLeft(s, static_cast<uint64_t>(rowCount) * static_cast<uint64_t>(perRow) * 2);
    // Members change only from here on, so a failed header or size check leaves the old estimates
    // whole.
    StoredValue = storedValue;
    FrameStep = frameStep;
    Rows.clear();
    Rows.reserve(static_cast<std::size_t>(rowCount));
    const int offset = KeyOfMidiKey(firstKey);
    for (int32_t r = 0; r < rowCount; ++r) {
        hguess row{};
        for (int i = 0; i < perRow; ++i) {
            const int16_t level = ReadInt16(s);
            // Levels outside the key range are still read, to keep the stream in step, and then
            // dropped. A record that starts at MIDI key 21 has offset -3, so the first three
            // levels of each row go.
            const int key = offset + i;
            if (key >= 0 && key < KeyCount) row[static_cast<std::size_t>(key)] = level;
        }
        Rows.push_back(row);
    }
    if (version == 0) {
        // The record must be consumed although nothing of it is kept, or whatever follows the
        // estimates would be read from its bytes.
        TSelSpec selection;
        selection.Read(s);
    }
    // Maximum is not in the stream and has to be worked out from the new rows.
    UpdateMaximum();
}

void hfguess::Write(TBaseStream& s) {
    WriteSignature(s, "hfguess");
    WriteVersion(s, 0);
    WriteUInt32(s, StoredValue);
    WriteUInt32(s, TNotes::TimeBase);
    WriteInt16(s, LowestMidiKey);
    WriteInt16(s, KeyCount);
    WriteDouble(s, FrameStep);
    WriteUInt32(s, static_cast<uint32_t>(Rows.size()));
    for (const hguess& row : Rows)
        for (int16_t level : row)
            WriteInt16(s, level);
    TSelSpec().Write(s);
}

void TSelSpec::Read(TBaseStream& s) {
    ReadSignature(s, "TSelSpec");
    ReadVersion(s, 0);
    const uint32_t first = ReadUInt32(s);
    const double second = ReadDouble(s);
    const int32_t count = static_cast<int32_t>(ReadUInt32(s));
    if (first == 0 || count < 0 || !(second > 0)) ThrowInvalidData();
    // An entry takes 4 + 1 + 2 = 7 bytes, so a false count fails here instead of partway through
    // the loop.
    CheckBytesLeft(s, static_cast<uint64_t>(count) * 7);
    for (int32_t i = 0; i < count; ++i) {
        ReadUInt32(s);
        ReadByte(s);
        ReadInt16(s);
    }
}

void TSelSpec::Write(TBaseStream& s) {
    WriteSignature(s, "TSelSpec");
    WriteVersion(s, 0);
    WriteUInt32(s, SelSpecFirstValue);
    WriteDouble(s, SelSpecSecondValue);
    WriteUInt32(s, 0);
}

void TWavData::Read(TBaseStream& s) {
    ReadSignature(s, "TWavData");
    ReadVersion(s, 0);
    TWinData::Read(s);
    const uint32_t base = ReadUInt32(s);
    const uint32_t position4 = ReadUInt32(s);
    const uint32_t position2 = ReadUInt32(s);
    const uint32_t position1 = ReadUInt32(s);
    // RescalePosition divides by the base. When this throws, the positions keep their old values,
    // but the TWinData part has already been read.
    if (base == 0) ThrowInvalidData();
    Position4 = RescalePosition(position4, base);
    Position3 = Position4;
    Position2 = RescalePosition(position2, base);
    Position1 = RescalePosition(position1, base);
}

void TWavData::Write(TBaseStream& s) {
    WriteSignature(s, "TWavData");
    WriteVersion(s, 0);
    TWinData::Write(s);
    WriteUInt32(s, TNotes::TimeBase);
    WriteUInt32(s, Position4);
    WriteUInt32(s, Position2);
    WriteUInt32(s, Position1);
}

void TGSData::Read(TBaseStream& s) {
    ReadSignature(s, "TGSData");
    ReadVersion(s, 0);
    TWinData::Read(s);
    ReadPtr(s, Guess, "hfguess");
    const uint32_t base = ReadUInt32(s);
    const uint32_t first = ReadUInt32(s);
    const uint32_t second = ReadUInt32(s);
    if (base == 0) ThrowInvalidData();
    FirstPosition = RescalePosition(first, base);
    SecondPosition = RescalePosition(second, base);
    ReadPtr(s, WavData, "TWavData");
}

void TGSData::Write(TBaseStream& s) {
    WriteSignature(s, "TGSData");
    WriteVersion(s, 0);
    TWinData::Write(s);
    // Both pointer fields share the stream's reference table, which numbers objects in writing
    // order, so Read and Write must keep them in the same order.
    WritePtr(s, Guess, "hfguess");
    WriteUInt32(s, TNotes::TimeBase);
    WriteUInt32(s, FirstPosition);
    WriteUInt32(s, SecondPosition);
    WritePtr(s, WavData, "TWavData");
}
