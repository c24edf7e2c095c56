#pragma once

// Hooks the program's posted-window-message queue to the Qt event loop: a post from any thread
// schedules one delivery on the interface thread; posts that arrive before it runs share it.

namespace platform {

// Call once on the interface thread after the QApplication exists.
void InstallWindowMessageDispatcher();
// Before the QApplication goes: drops queued messages and refuses later posts.
void ShutdownWindowMessageDispatcher();

} // namespace platform
