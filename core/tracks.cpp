/*
 * Keeps a name and a note count per track number, growing the list on demand and trimming idle
 * entries from its end. Only names pass through the stream; counts change through CountNote and
 * UncountNote.
 */
#include "core/tracks.h"

#include <utility>

#include "core/serial.h"

void TTracks::CountNote(int track) {
    if (track < 0) return;
    if (static_cast<size_t>(track) >= size()) resize(static_cast<size_t>(track) + 1);
    ++(*this)[static_cast<size_t>(track)].Count;
}

void TTracks::UncountNote(int track) {
    if (track < 0 || static_cast<size_t>(track) >= size()) return;
    TTrackInfo& info = (*this)[static_cast<size_t>(track)];
    const int32_t was = info.Count--;
    // Trimming comes last because it may erase the entry that info refers to.
    if (was == 1) TrimIdle();
}

void TTracks::TrimIdle() {
    if (size() < 2) return;
    size_t keep = size();
    // Stops at the last entry in use: idle entries before it stay, since an entry's index is its
    // track number.
    while (keep > 1 && (*this)[keep - 1].Idle())
        --keep;
    resize(keep);
}

void TTracks::Write(TBaseStream& s) const {
    WriteUInt32(s, static_cast<uint32_t>(size()));
    for (const TTrackInfo& info : *this)
        WriteString(s, info.Name);
}

void TTracks::Read(TBaseStream& s) {
    const uint32_t n = ReadUInt32(s);
    // The names are taken one at a time as they arrive; the list grows only
    // for names actually read.
    for (uint32_t i = 0; i < n; ++i) {
        std::string name = ReadString(s);
        if (i >= size()) resize(static_cast<size_t>(i) + 1);
        (*this)[i].Name = std::move(name);
    }
    if (size() < static_cast<size_t>(n) + 1) resize(static_cast<size_t>(n) + 1);
}
