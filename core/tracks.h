#pragma once

// The track list of a note container: for every track number from 0 up, the
// track's name and how many of the container's notes are on it.  Entry 0
// always exists.  An entry is idle when its count is <= 0 and its name empty.

#include <cstdint>
#include <string>
#include <vector>

class TBaseStream;

struct TTrackInfo {
    std::string Name;
    int32_t Count = 0;

    bool Idle() const { return Count <= 0 && Name.empty(); }
    bool operator==(const TTrackInfo&) const = default;
};

class TTracks : public std::vector<TTrackInfo> {
public:
    // One entry: empty name, count 0.
    TTracks() : std::vector<TTrackInfo>(1) {}

    // Grows the list to track + 1 entries when needed, then counts the note.
    void CountNote(int track);
    // Uncounts a note; when the count drops from 1 to 0 the idle tail is trimmed.
    void UncountNote(int track);
    // Erases the trailing run of idle entries, never entry 0.
    void TrimIdle();

    // u32 number of entries, then every name (counts are not stored).
    void Write(TBaseStream& s) const;
    // Reads the names into entries 0..n-1 and leaves the list at least n + 1
    // long; counts stay as they are.  The list grows as the names arrive, so a
    // damaged count cannot ask for memory the data does not hold.
    void Read(TBaseStream& s);
};
