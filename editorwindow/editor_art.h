#pragma once
// The note editor's own pictures, drawn at run time like the main window's: one image per
// command that shows one on a tool bar or beside its menu caption, and the track panel's six
// toggle images. Each image holds the small and the large tool-bar size, both also at twice the
// pixels, so the bars stay sharp at a device pixel ratio of 2.

#include <QIcon>

#include "noteeditor/editor_commands.h"

inline constexpr int EditorSmallIconSize = 16;
inline constexpr int EditorLargeIconSize = 24;

// The command's image; a null icon for the commands that show none (the view switches keep
// their check marks in the menus).
QIcon CommandImage(TCommandId id);

// The track panel's toggles: 0 mute, 1 hide, 2 select for all or none of a track's notes,
// 3, 4 and 5 the same for some but not all.
QIcon TrackToggleImage(int index);
