#pragma once

// Applying the options at start-up: what they ask of the player and of the folders. It lives
// above the MIDI layer because it selects the player's output device.

// Selects the MIDI output device by name and fills an empty work folder with the temporary
// folder; a failure is shown under "Error setting Options".
void ApplyProgramOptions();
