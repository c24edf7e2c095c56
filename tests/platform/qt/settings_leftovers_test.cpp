// A settings write killed midway (kill -9 while the file is replaced at exit) leaves its private
// folder and the file's lock beside the settings file. The next start or exit removes them, and
// never what a running program still holds.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>

#include "platform/qt/settings_registry.h"

namespace fs = std::filesystem;
using platform::TSettingsRegistry;

namespace {

int readyPipe[2] = {-1, -1};

// In the child: says it is in the middle of the write, then waits to be killed.
void StopBeforeReplace() {
    const char byte = 'r';
    (void)!::write(readyPipe[1], &byte, 1);
    for (;;) ::pause();
}

class SettingsLeftoversTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = fs::temp_directory_path() /
                 ("settings_leftovers_" + std::to_string(::getpid()) + "_" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder);
        path = (folder / "Tavo MIDI Editor 1.32.ini").string();
        ASSERT_EQ(::pipe(readyPipe), 0);
    }
    void TearDown() override {
        ::close(readyPipe[0]);
        ::close(readyPipe[1]);
        fs::remove_all(folder);
    }

    static void Write(TSettingsRegistry& store, int value) {
        store.OpenKey("\\Software\\Cantabel\\Tavo MIDI Editor 1.32", true)->WriteInteger("Value", value);
    }

    // A process that stores its settings and stops in the middle of the write; its id.
    pid_t WriterInTheMiddle(int value) {
        const pid_t child = ::fork();
        if (child == 0) {
            TSettingsRegistry store(path);
            Write(store, value);
            TSettingsRegistry::SetBeforeReplaceHook(StopBeforeReplace);
            try {
                store.Flush();
            } catch (...) {
            }
            ::_exit(3);
        }
        char byte = 0;
        EXPECT_EQ(::read(readyPipe[0], &byte, 1), 1);
        return child;
    }
    static void Kill(pid_t child) {
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        EXPECT_TRUE(WIFSIGNALED(status));
    }

    std::set<std::string> Names() const {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
        return names;
    }

    fs::path folder;
    std::string path;
};

}  // namespace

TEST_F(SettingsLeftoversTest, AKilledWritesFilesGoAtTheNextExit) {
    {
        TSettingsRegistry first(path);
        Write(first, 1);
        first.Flush();
    }
    const std::set<std::string> clean = Names();
    ASSERT_EQ(clean, std::set<std::string>{"Tavo MIDI Editor 1.32.ini"});

    // A running program reads the file; two others are killed while they write it.
    TSettingsRegistry running(path);
    EXPECT_EQ(running.State(), TSettingsRegistry::FileState::Read);
    for (int value : {2, 3}) Kill(WriterInTheMiddle(value));
    EXPECT_GT(Names().size(), clean.size()) << "a killed write leaves nothing to remove";
    EXPECT_TRUE(Names().count("Tavo MIDI Editor 1.32.ini.lock"));

    // Its exit, with nothing of its own to store, removes them; the file is the one written last.
    running.Flush();
    EXPECT_EQ(Names(), clean);
    TSettingsRegistry after(path);
    EXPECT_EQ(after.OpenKey("\\Software\\Cantabel\\Tavo MIDI Editor 1.32", false)->ReadInteger("Value"), 1);

    // The same at an exit that stores its settings.
    Kill(WriterInTheMiddle(4));
    Write(after, 5);
    after.Flush();
    EXPECT_EQ(Names(), clean);
}

TEST_F(SettingsLeftoversTest, TheNextStartRemovesThemButNotARunningWritersFiles) {
    Kill(WriterInTheMiddle(1));
    ASSERT_FALSE(Names().empty());

    // A writer still at work: the start of another program leaves everything alone, its files
    // and the killed one's (which the lock it holds does not tell apart from its own yet).
    const pid_t busy = WriterInTheMiddle(2);
    const std::set<std::string> withBusy = Names();
    std::size_t folders = 0;
    for (const std::string& name : withBusy) folders += name.find(".tmp-" + std::to_string(busy) + "-") != std::string::npos;
    EXPECT_EQ(folders, 1u);
    {
        TSettingsRegistry start(path);
        start.State();
    }
    EXPECT_EQ(Names(), withBusy);

    // Once it is killed too, the next start removes both.
    Kill(busy);
    {
        TSettingsRegistry start(path);
        start.State();
    }
    EXPECT_TRUE(Names().empty());
}
