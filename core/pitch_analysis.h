#pragma once

// Pitch-analysis data a document can carry: per-frame pitch estimates (hfguess, rows of
// hguess), the analysis record that owns them (TGSData) and a reference to the analysed wave
// file (TWavData: its path and sample positions, never the audio). The program analyses no
// audio: it reads, keeps, copies and writes these records. Times are rescaled to 22050 samples
// per second when read; writers always store 22050.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/document.h"
#include "core/note.h"

// A frame's level for a key it has no level for.
constexpr int16_t NoLevel = -32000;

// One analysis frame: a level per key index 0..83 (MIDI key - 24).
using hguess = std::array<int16_t, KeyCount>;

// Sets every level of the row to NoLevel.
void ClearSpectrumRow(hguess& row);

class hfguess : public TSerial {
public:
    // The "hfguess" record (written as version 0, which ends with an empty "TSelSpec"
    // record; a record of another version has none).
    void Read(TBaseStream& s) override;
    void Write(TBaseStream& s) override;

    // The largest level over all rows (NoLevel without rows); kept in Maximum.
    int32_t UpdateMaximum();

    std::vector<hguess> Rows;
    uint32_t StoredValue = 0; // kept and written back; no other use
    double FrameStep = 1.0;   // samples at 22050 per second from one row to the next
    int32_t Maximum = 0;
};

// A selection record inside "hfguess": always written empty; its entries are read and dropped.
class TSelSpec : public TSerial {
public:
    void Read(TBaseStream& s) override;
    void Write(TBaseStream& s) override;
};

// An opened wave; nothing in the program opens one.
class hwav {
public:
    virtual ~hwav() = default;
};

class TWavData : public TWinData {
public:
    TWavData() = default;
    TWavData(const TWavData&) = default;

    void Read(TBaseStream& s) override;
    void Write(TBaseStream& s) override;
    uint8_t Kind() const override { return WavDataKind; }
    std::string DefaultExtension() const override { return "wav"; }
    void SaveToFile(const std::string&) override {}

    TPtr<hwav> Wav; // not stored
    // Stored: 4, 2 and 1; position 3 becomes position 4 whenever the record is read.
    uint32_t Position1 = 0;
    uint32_t Position2 = 0;
    uint32_t Position3 = 0;
    uint32_t Position4 = 0;
};

class TGSData : public TWinData {
public:
    TGSData() = default;
    // Copies the base values and positions and shares the estimates and the wave data.
    TGSData(const TGSData&) = default;

    void Read(TBaseStream& s) override;
    void Write(TBaseStream& s) override;
    uint8_t Kind() const override { return GSDataKind; }
    std::string DefaultExtension() const override { return "gs"; }
    void SaveToFile(const std::string&) override {}

    TPtr<hfguess> Guess;
    uint32_t FirstPosition = 0;
    uint32_t SecondPosition = 0;
    TPtr<TWavData> WavData;
};
