#pragma once
// States of the editor that files besides the core read: the command rules, the window's
// switches, the playback control and the operations.

#include <cstdint>

// Playing: the player's timer thread reads the document's notes, so no note may change.
enum class TBusyState : uint8_t { Editing = 0, Playing = 1 };

// What a click or a band does to the selection there is: Replace empties it first, Add keeps it.
enum class TSelectionMode : uint8_t { Replace = 0, Add = 1 };

// Editor modes: tools chosen by command (Edit, Delete, NewNote, Play) and the gestures entered
// from a tool (RubberBand, NoteDrag, BarDrag), which return to the tool when they end.
enum class TEditorMode : uint8_t {
    Edit = 0,
    RubberBand = 1,
    NoteDrag = 2,
    Delete = 3,
    NewNote = 4,
    BarDrag = 5,
    Play = 6
};

// What a note drag changes: the whole note (Move) or the edge a resize moves (Onset, End); None:
// no drag is under way.
enum class TDragKind : uint8_t { None = 0, Move = 1, Onset = 2, End = 3 };

// Index of the note area's cursor table.
enum class TCursorState : uint8_t {
    Outside = 0,
    Idle = 1,
    Onset = 2,
    Body = 3,
    End = 4,
    Moving = 5,
    Sizing = 6,
    Delete = 7,
    Playing = 8
};

// Play states of a window; also the Start/Stop mode (All, Screen or Selection). As a request,
// None is the end of playback (a loop replays) and Stop stops without a replay.
enum class TPlayState : uint8_t {
    None = 0,
    All = 1,
    Screen = 2,
    Selection = 3,
    FromScreenStart = 4,
    Stop = 6
};

// How the window plays. The audio types belong to documents with analysis data; this program
// plays no audio, so their commands only show the choice.
enum class TPlayType : uint8_t { Normal = 0, Slow = 1, Audio = 2, AudioAndMidi = 3 };
