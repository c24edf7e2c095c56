#pragma once

// Algorithm settings: 22 validated integer parameters and 84 equaliser values,
// one per key index.  Only the new-piece defaults (tempo, metre, key) mean
// anything to the user; the rest are validated, kept and stored unchanged.

#include <array>
#include <cstdint>

#include "core/note.h"
#include "core/serial.h"

struct TAlgorithmParameter {
    int32_t Id;
    int32_t Default;
    int32_t Minimum;
    int32_t Maximum;
    const char* Message; // the range error's text
};

inline constexpr int AlgorithmParameterCount = 22;
inline constexpr int EqualiserBandCount = KeyCount; // one band per key

extern const std::array<TAlgorithmParameter, AlgorithmParameterCount> AlgorithmParameterTable;

// Ids of the parameters a new piece takes its defaults from.
enum TAlgorithmParameterId : int32_t {
    AlgParamMidiTempo = 17,        // quarter notes per minute, 30..250
    AlgParamMetreNumerator = 18,   // 1..32
    AlgParamMetreDenominator = 19, // exponent of 2, 0..4
    AlgParamMidiKey = 20,          // sharps (positive) or flats (negative), -7..7
    AlgParamMidiKeyMinor = 21,     // 1 minor, 0 major
};

// One parameter; its record is the bare 32-bit value.
class DataItem : public TSerial {
public:
    DataItem() = default;

    // Binds the item to the parameter and takes its default; an id without a
    // row throws invalid_argument "Unknown parameter in Algorithm Data".
    void SetParameter(int32_t id);
    // Takes the value when it is inside the parameter's range; otherwise throws
    // range_error with the parameter's message and keeps the old value.
    void SetValue(int32_t value);

    int32_t Value() const { return FValue; }
    int32_t Id() const { return FId; }

    void Read(TBaseStream& s) override;
    void Write(TBaseStream& s) override;

private:
    int32_t FValue = 0;
    int32_t FId = -1;
};

class halgdat : public TSerial {
public:
    halgdat() { ResetDefaults(); }

    // Every parameter at its default, every equaliser value 1000.
    void ResetDefaults();

    // All 84 values must lie in 0..1000, else range_error
    // "EQ coefficients must be in range 0..1000" and nothing changes.
    void SetEqCurve(const std::array<int32_t, EqualiserBandCount>& values);
    const std::array<int16_t, EqualiserBandCount>& EqCurve() const { return FEQ; }

    // Parameter by id (0..21); throws invalid_argument for another id.
    const DataItem& Item(int32_t id) const;
    DataItem& Item(int32_t id);
    int32_t Parameter(int32_t id) const { return Item(id).Value(); }
    void SetParameter(int32_t id, int32_t value) { Item(id).SetValue(value); }

    // Reads versions 0 and 1; stops at the first failure, keeping the values
    // taken before it.
    void Read(TBaseStream& s) override;
    void Write(TBaseStream& s) override;

    bool operator==(const halgdat& other) const;

private:
    std::array<DataItem, AlgorithmParameterCount> FItems; // indexed by id
    std::array<int16_t, EqualiserBandCount> FEQ{};
};

// The user's settings, made with the defaults on the first call.
halgdat& GlobalAlgData();
