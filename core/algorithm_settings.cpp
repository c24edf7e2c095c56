/*
 * Keeps a set of range-checked integer parameters and an equaliser curve, and stores both as a
 * versioned record. One table supplies the default, limits and error text of each parameter; items
 * look up their row by id whenever they are bound or set. Values from a stream take the same
 * checked setters as values from callers, so a bad record throws instead of entering the settings.
 * Reading starts from the defaults, then follows the id order of the record's version.
 */
#include "core/algorithm_settings.h"

#include <stdexcept>

// Each id from 0 to 21 needs a row, because constructing halgdat binds an item to every one of
// them and throws if a row is missing.
const std::array<TAlgorithmParameter, AlgorithmParameterCount> AlgorithmParameterTable = {{
    {0, 3, 1, 5, "Incorrect WAVE->Pitch processing method set"},
    {1, 10, 7, 200, "Time Tick must be in range 7..200"},
    {2, 60, 0, 100, "Bass Shift for FFT must be in range 0..100"},
    {3, 0, 0, 100, "Bass Shift for Sensors must be in range 0..100"},
    {4, 0, 0, 100, "Bass Shift for Adv. Sensors must be in range 0..100"},
    {5, 1, 0, 1, "Autotune for Adv. Sensors must be either 1(true) or 0(false)"},
    {6, 1, 0, 1, "Harmonic Filter for Adv. Sensors must be either 1(true) or 0(false)"},
    {7, 0, 0, 1, "Monophonic for Adv. Sensors must be either 1(true) or 0(false)"},
    {8, 0, 0, 100, "Bass Shift for Adv. Sensors must be in range 0..100"},
    {9, 0, 0, 1, "Autotune for Adv. Sensors must be either 1(true) or 0(false)"},
    {10, 2, 1, 2, "Incorrect Pitch->MIDI processing method set"},
    {11, 40, 7, 2000, "Minimal note duration must be in range 7..2000"},
    {12, 10, 1, 127, "Minimal velocity must be in range 1..127"},
    {13, 0, 0, 1, "Single track must be either 1(true) or 0(false)"},
    {14, 0, 0, 127, "Music Patch must be in range 0..127"},
    {15, 9, 1, 18, "Polyphony for Peak must be in range 1..18"},
    {16, 0, -15, 15, "Incorrect Velocity Range"},
    {17, 120, 30, 250, "MIDI Tempo must be in range 30..250"},
    {18, 4, 1, 32, "Incorrect MIDI Metre set"},
    {19, 2, 0, 4, "Incorrect MIDI Metre set"},
    {20, 0, -7, 7, "Incorrect MIDI Key set"},
    {21, 0, 0, 1, "MIDI Key Minor must be either 1(minor) or 0(major)"},
}};

namespace {

// An item not yet bound has id -1, which matches no row, so setting its value ends in this throw.
const TAlgorithmParameter& RowOf(int32_t id) {
    for (const auto& row : AlgorithmParameterTable)
        if (row.Id == id) return row;
    throw std::invalid_argument("Unknown parameter in Algorithm Data");
}

// Record order of the current version, and of version 0 (-1 = a value read and dropped).
constexpr int32_t RecordOrderV1[AlgorithmParameterCount] = {
    0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 14, 15, 12, 16, 17, 18, 19, 20, 21};
// Version 0 holds nothing for parameters 12 and 16; after a read they stand at their defaults, 10
// and 0.
constexpr int32_t RecordOrderV0[] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9, 10,
                                     11, 13, 14, -1, 15, 17, 18, 19, 20, 21};

constexpr int16_t FirstEqKey = LowestMidiKey;
constexpr int32_t EqMaximum = 1000;

} // namespace

void DataItem::SetParameter(int32_t id) {
    const TAlgorithmParameter& row = RowOf(id);
    FId = id;
    FValue = row.Default;
}

void DataItem::SetValue(int32_t value) {
    const TAlgorithmParameter& row = RowOf(FId);
    if (value < row.Minimum || value > row.Maximum) throw std::range_error(row.Message);
    FValue = value;
}

// The record carries no id, so the item must be bound before it is read.
void DataItem::Read(TBaseStream& s) {
    int32_t value = 0;
    ReadUInt32(s, value);
    SetValue(value);
}

void DataItem::Write(TBaseStream& s) {
    // A negative value is stored as its two's complement: -3 goes out as 4294967293.
    WriteUInt32(s, static_cast<uint32_t>(FValue));
}

void halgdat::ResetDefaults() {
    // Binding item n to id n is what lets Item() use the id as an index.
    for (int32_t id = 0; id < AlgorithmParameterCount; ++id)
        FItems[static_cast<size_t>(id)].SetParameter(id);
    FEQ.fill(EqMaximum);
}

void halgdat::SetEqCurve(const std::array<int32_t, EqualiserBandCount>& values) {
    // All values are checked before the first is stored, so a throw leaves the old curve whole.
    // The limit of 1000 also makes the narrowing to 16 bits lossless.
    for (int32_t v : values)
        if (v < 0 || v > EqMaximum)
            throw std::range_error("EQ coefficients must be in range 0..1000");
    for (size_t i = 0; i < values.size(); ++i)
        FEQ[i] = static_cast<int16_t>(values[i]);
}

const DataItem& halgdat::Item(int32_t id) const {
    if (id < 0 || id >= AlgorithmParameterCount)
        throw std::invalid_argument("Unknown parameter in Algorithm Data");
    return FItems[static_cast<size_t>(id)];
}

DataItem& halgdat::Item(int32_t id) {
    return const_cast<DataItem&>(static_cast<const halgdat&>(*this).Item(id));
}

void halgdat::Write(TBaseStream& s) {
    WriteSignature(s, "halgdat");
    WriteVersion(s, 1);
    // Parameter 12 is written after 15, not in id order; Read walks the same array, so changing it
    // would misread records already stored.
    for (int32_t id : RecordOrderV1)
        Item(id).Write(s);
    WriteInt16(s, FirstEqKey);
    WriteInt16(s, EqualiserBandCount);
    for (int16_t v : FEQ)
        WriteInt16(s, v);
}

void halgdat::Read(TBaseStream& s) {
    // Clears earlier values first, so parameters the record lacks get defaults; a wrong signature
    // therefore also leaves the defaults behind.
    ResetDefaults();
    ReadSignature(s, "halgdat");
    const uint32_t version = ReadVersionNumber(s);
    if (version >= 2)
        throw std::runtime_error("Cannot read file: newer or incompatible file format.");
    if (version == 1) {
        for (int32_t id : RecordOrderV1)
            Item(id).Read(s);
    } else {
        for (int32_t id : RecordOrderV0) {
            // The dropped value must still be consumed, or each later parameter would take its
            // neighbour's value.
            if (id < 0)
                ReadUInt32(s);
            else
                Item(id).Read(s);
        }
    }
    const int16_t firstKey = ReadInt16(s);
    const int16_t count = ReadInt16(s);
    if (firstKey < 0 || count <= 0) throw std::runtime_error("Invalid data format");
    std::array<int32_t, EqualiserBandCount> bands{}; // bands the record does not cover stay 0
    for (int i = 0; i < count; ++i) {
        const int16_t v = ReadInt16(s);
        // Shifts the record's keys onto the bands: if it starts 3 keys above FirstEqKey, its first
        // value lands in band 3; if 2 below, its first two values are read and dropped.
        const int band = firstKey - FirstEqKey + i;
        if (band >= 0 && band < EqualiserBandCount) bands[static_cast<size_t>(band)] = v;
    }
    // Range checking happens here, so values dropped above are not checked.
    SetEqCurve(bands);
}

bool halgdat::operator==(const halgdat& other) const {
    for (int32_t id = 0; id < AlgorithmParameterCount; ++id)
        if (Parameter(id) != other.Parameter(id)) return false;
    return FEQ == other.FEQ;
}

halgdat& GlobalAlgData() {
    // Every caller shares this one object, so a change made through the reference is seen by all.
    static halgdat AlgorithmSettings;
    return AlgorithmSettings;
}
