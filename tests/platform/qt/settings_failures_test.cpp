// The settings file when it is something else than a file, or cannot be written: start-up never
// blocks on it and the exit says, once, that the options were not kept.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <ostream>
#include <thread>

#include "core/algorithm_settings.h"
#include "core/general_options.h"
#include "core/registry_store.h"
#include "platform/message_box.h"
#include "platform/qt/settings_registry.h"

namespace platform {
// Messages as text in the failures' output.
void PrintTo(const TRecordingMessageSink::Message& m, std::ostream* out) {
    *out << m.Caption << ": " << m.Text;
}
} // namespace platform

namespace fs = std::filesystem;
using Message = platform::TRecordingMessageSink::Message;

namespace {

constexpr auto Limit = std::chrono::seconds(10);

class SettingsFailuresTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = fs::temp_directory_path() /
                 ("settings_failures_" + std::to_string(::getpid()) + "_" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder / "Cantabel");
        path = (folder / "Cantabel" / "Tavo MIDI Editor 1.32.ini").string();
        previous = platform::InstallRegistry(std::make_shared<platform::TSettingsRegistry>(path));
        ProgramRegistry.SetProgramKey();
        GlobalGenData() = wGenData();
        GlobalAlgData().ResetDefaults();
    }
    void TearDown() override {
        platform::InstallRegistry(previous);
        GlobalGenData() = wGenData();
        GlobalAlgData().ResetDefaults();
        OptionsWereRead = true;
        fs::remove_all(folder);
    }

    // Runs `step` on a thread and answers whether it ended within the limit. When it did not,
    // every pipe in the folder gets a writer that closes at once, so that a blocked read ends;
    // a step that still does not end stops the whole program rather than hang it.
    bool EndsInTime(const std::function<void()>& step) {
        std::packaged_task<void()> task(step);
        std::future<void> done = task.get_future();
        std::thread runner(std::move(task));
        const bool inTime = done.wait_for(Limit) == std::future_status::ready;
        for (int tries = 0;
             done.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready; ++tries) {
            if (tries == 100) {
                std::fprintf(stderr, "%s: blocked for good\n",
                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
                std::_Exit(1);
            }
            std::error_code ec;
            for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end;
                 it.increment(ec)) {
                if (!it->is_fifo()) continue;
                const int fd = ::open(it->path().c_str(), O_WRONLY | O_NONBLOCK);
                if (fd >= 0) ::close(fd);
            }
        }
        runner.join();
        done.get();
        return inTime;
    }

    fs::path folder;
    std::string path;
    std::shared_ptr<platform::TRegistryStore> previous;
};

} // namespace

// A pipe (or a link to one) at the settings file's place reads as an unreadable store: the
// defaults, at once; the pipe itself stays as it is.
TEST_F(SettingsFailuresTest, APipeAsTheSettingsFileLoadsTheDefaultsWithoutBlocking) {
    for (const bool throughLink : {false, true}) {
        SCOPED_TRACE(throughLink ? "link to a pipe" : "pipe");
        fs::remove_all(folder / "Cantabel");
        fs::create_directories(folder / "Cantabel");
        const std::string pipe = throughLink ? (folder / "pipe").string() : path;
        fs::remove(pipe);
        ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
        if (throughLink) fs::create_symlink(pipe, path);

        GlobalGenData().MIDIOutDevice = "Changed";
        OptionsWereRead = true;
        const auto start = std::chrono::steady_clock::now();
        ASSERT_TRUE(EndsInTime([] { LoadProgramOptions(); })) << "the start blocked on the pipe";
        const auto took = std::chrono::duration_cast<std::chrono::microseconds>(
            std::chrono::steady_clock::now() - start);
        std::printf("start with a pipe as the settings file: %lld us\n",
                    static_cast<long long>(took.count()));
        EXPECT_FALSE(OptionsWereRead);
        EXPECT_TRUE(GlobalGenData() == wGenData());
        EXPECT_TRUE(fs::is_fifo(pipe));
    }
}

// The exit with the file's place taken: by a pipe, by a folder (the write itself fails), or with
// the settings folder's place taken by a file (nothing can be made). Each time the saving ends,
// with one message naming the file, whatever number of records failed.
TEST_F(SettingsFailuresTest, OptionsThatCannotBeStoredAreReportedOnceAndTheExitGoesOn) {
    const std::string text = "Cannot write the settings file " + path;
    const std::vector<std::pair<const char*, std::function<void()>>> cases = {
        {"pipe", [&] { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }},
        {"pipe as lock file", [&] { ASSERT_EQ(::mkfifo((path + ".lock").c_str(), 0600), 0); }},
        {"folder", [&] { fs::create_directory(path); }},
        {"settings folder is a file",
         [&] {
             fs::remove_all(folder / "Cantabel");
             std::ofstream(folder / "Cantabel") << "in the way";
         }},
    };
    for (const auto& [name, makeUnwritable] : cases) {
        for (const bool withSettings : {false, true}) {
            SCOPED_TRACE(std::string(name) + (withSettings ? ", with the algorithm settings" : ""));
            fs::remove_all(folder);
            fs::create_directories(folder / "Cantabel");
            makeUnwritable();
            GlobalGenData().StoreAlgorithmSettings = withSettings;

            platform::TRecordingMessageSink sink;
            platform::TScopedMessageSink scoped(sink);
            EXPECT_TRUE(EndsInTime([] { SaveProgramOptions(); })) << "the exit blocked";
            EXPECT_EQ(sink.Messages, (std::vector<Message>{{"Error", text}}));
        }
    }
}

// With a writable file nothing is shown, and a later start reads what the exit kept.
TEST_F(SettingsFailuresTest, AWritableFileTakesTheOptionsSilently) {
    GlobalGenData().MIDIOutDevice = "Synth";
    platform::TRecordingMessageSink sink;
    {
        platform::TScopedMessageSink scoped(sink);
        SaveProgramOptions();
    }
    EXPECT_EQ(sink.Messages, std::vector<Message>{});
    GlobalGenData() = wGenData();
    LoadProgramOptions();
    EXPECT_TRUE(OptionsWereRead);
    EXPECT_EQ(GlobalGenData().MIDIOutDevice, "Synth");
}
