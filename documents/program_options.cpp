/*
 * Selects the MIDI output device named in the global options and then fills an empty work folder;
 * both steps share one try, so a failed device selection also leaves the folder as it was.
 */
#include "documents/program_options.h"

#include <exception>
#include <string>

#include "core/folders.h"
#include "core/general_options.h"
#include "core/message_box.h"
#include "midi/global_player.h"

void ApplyProgramOptions() {
    wGenData& options = GlobalGenData();
    try {
        MidiPlayer.SelectDevice(options.MIDIOutDevice);
        if (options.WorkFolder.empty()) {
            const std::string temp = TempFolder();
            if (!temp.empty()) options.WorkFolder = temp;
        }
    } catch (const std::exception& e) {
        ShowExceptionMessage("Error setting Options", e);
    } catch (...) {
        ShowUnknownError("Error setting Options");
    }
}
