#pragma once
// The song values a Standard MIDI File holds in a form its readers take. A piece may carry
// others (a malformed file or document gave them): the export writes 4/4 or C major in place of
// such a time or key signature, and the document reader bounds the metre's denominator.

#include <cstdint>

// A time signature's denominator is 2 to a power of at most this. Readers hold the denominator
// as a number (2^29 and above are refused by readers that check the power of two through a
// floating-point logarithm, and 2^31 and above overflow a 32-bit one); a bar of a whole note
// divided further than 2^28 has no musical use.
inline constexpr uint8_t MaxDenominatorExponent = 28;
// A key signature's sharps (positive) or flats (negative), and its mode (0 major, 1 minor).
inline constexpr int MaxKeyAccidentals = 7;
inline constexpr uint32_t MaxKeyMode = 1;
// Set Tempo: microseconds per quarter note in 24 bits; 0 would stop time.
inline constexpr uint32_t MinTempoMicroseconds = 1;
inline constexpr uint32_t MaxTempoMicroseconds = 0xFFFFFF;
