#pragma once
// Per-track counts of the document's muted (Sound clear) and hidden (Visible clear) notes, kept
// from the changes the note processor makes, so that the track panel does not count every note
// after each edit. Not valid until counted over the whole document once.

#include <array>
#include <cstdint>

#include "core/note.h"

struct TTrackFlagCounts {
    bool Valid = false;
    std::array<int32_t, 256> Muted{};
    std::array<int32_t, 256> Hidden{};
    // Every note, to check against the document's own track counts: a note added or moved to
    // another track without the processor shows there, and the counts start again.
    std::array<int32_t, 256> Notes{};

    // A note entering (+1) or leaving (-1) the document with its track and flags now.
    void Count(const TNote& note, int32_t delta) {
        if (!Valid) return;
        const uint32_t flags = note.FlagWord();
        Notes[note.Track] += delta;
        if (!(flags & TNoteFlags::Sound)) Muted[note.Track] += delta;
        if (!(flags & TNoteFlags::Visible)) Hidden[note.Track] += delta;
    }
    void Invalidate() { Valid = false; }
};
