#pragma once
// Which of a note's seven attributes a note-attribute dialog shows or writes: on the way in, the
// attributes every selected note shares; on the way out, the fields the user filled.

struct NENotePropertyFlags {
    bool Time = false;
    bool Key = false;
    bool Velocity = false;
    bool Duration = false;
    bool Channel = false;
    bool Track = false;
    bool Patch = false;

    bool operator==(const NENotePropertyFlags&) const = default;
};
