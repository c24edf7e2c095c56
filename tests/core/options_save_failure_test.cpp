// The exit's options save over a store that fails: the failure is shown once, in the store's
// words, and the saving ends normally (the settings file's own cases are in the platform tests).

#include <gtest/gtest.h>

#include <ostream>

#include "core/algorithm_settings.h"
#include "core/general_options.h"
#include "core/registry_store.h"
#include "platform/message_box.h"
#include "platform/registry.h"
#include "support/memory_registry.h"

namespace platform {
void PrintTo(const TRecordingMessageSink::Message& m, std::ostream* out) {
    *out << m.Caption << ": " << m.Text;
}
} // namespace platform

using Message = platform::TRecordingMessageSink::Message;

TEST(OptionsSaveFailure, AFailingStoreIsReportedOnceAndTheExitGoesOn) {
    struct Case {
        const char* name;
        bool failCreate; // the program key cannot be made: nothing is written at all
        bool storeSettings;
        std::string text;
    };
    const std::string cannotCreate =
        "Cannot create the registry key Software\\Cantabel\\Tavo MIDI Editor 1.32";
    const Case cases[] = {
        {"writes fail", false, false, "Failed to write registry value Options Size"},
        {"writes fail, with settings", false, true, "Failed to write registry value Settings Size"},
        {"key cannot be made", true, false, cannotCreate},
        {"key cannot be made, with settings", true, true, cannotCreate},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedMemoryRegistry registry;
        ProgramRegistry.SetProgramKey();
        if (c.failCreate)
            registry.mem->SetFailCreate(true);
        else
            registry.mem->SetFailWrites(true);
        GlobalGenData() = wGenData();
        GlobalGenData().StoreAlgorithmSettings = c.storeSettings;

        platform::TRecordingMessageSink sink;
        platform::TScopedMessageSink scoped(sink);
        EXPECT_NO_THROW(SaveProgramOptions());
        EXPECT_EQ(sink.Messages, (std::vector<Message>{{"Error", c.text}}));
        EXPECT_TRUE(registry.mem->KeyValues(ProgramRegistryKey).empty());
    }
    GlobalGenData() = wGenData();
}
