#pragma once
// States of the editor that files besides the core read: the command rules, the window's
// switches, the playback control and the operations.

#include <cstdint>

// Playing: the player's timer thread reads the document's notes, so no note may change.
enum class TBusyState : uint8_t { Editing = 0, Playing = 1 };

// What a click or a band does to the selection there is: Replace empties it first, Add keeps it.
enum class TSelectionMode : uint8_t { Replace = 0, Add = 1 };

// The edge of the note a resize drag moves (None: no resize drag is under way).
enum class TDragEdge : uint8_t { Onset = 0, End = 1, None = 2 };
