// A settings write killed midway (kill -9 while the file is replaced at exit) leaves its
// temporary and the file's lock beside the settings file. The next start or exit removes them, and
// never what a running program still holds.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include <QLockFile>
#include <QString>

#include "platform/qt/settings_registry.h"

namespace fs = std::filesystem;
using platform::TSettingsRegistry;

namespace {

int readyPipe[2] = {-1, -1};

// In the child: says it is in the middle of the write, then waits to be killed.
void StopBeforeReplace() {
    const char byte = 'r';
    (void)!::write(readyPipe[1], &byte, 1);
    for (;;)
        ::pause();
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
        store.OpenKey("\\Software\\Cantabel\\Tavo MIDI Editor 1.32", true)
            ->WriteInteger("Value", value);
    }

    // A process that stores its settings and stops in the middle of the write; its id.
    pid_t WriterInTheMiddle(int value) {
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(readyPipe[0]);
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
    // A process that makes the lock file and holds it (flock) without writing into it, as a
    // program is for a moment while it takes the lock; its id.
    pid_t HolderOfAnEmptyLock(const std::string& lock) {
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(readyPipe[0]);
            const int fd = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
            if (fd < 0 || ::flock(fd, LOCK_EX) != 0) ::_exit(4);
            StopBeforeReplace();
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
        for (const auto& entry : fs::directory_iterator(folder))
            names.insert(entry.path().filename().string());
        return names;
    }

    fs::path folder;
    std::string path;
};

// The id of a process that has ended (and been reaped).
pid_t DeadProcess() {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    int status = 0;
    ::waitpid(child, &status, 0);
    return child;
}

} // namespace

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
    for (int value : {2, 3})
        Kill(WriterInTheMiddle(value));
    EXPECT_GT(Names().size(), clean.size()) << "a killed write leaves nothing to remove";
    EXPECT_TRUE(Names().count("Tavo MIDI Editor 1.32.ini.lock"));

    // Its exit, with nothing of its own to store, removes them; the file is the one written last.
    running.Flush();
    EXPECT_EQ(Names(), clean);
    TSettingsRegistry after(path);
    EXPECT_EQ(
        after.OpenKey("\\Software\\Cantabel\\Tavo MIDI Editor 1.32", false)->ReadInteger("Value"),
        1);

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
    for (const std::string& name : withBusy)
        folders += name.find(".tmp-" + std::to_string(busy) + "-") != std::string::npos;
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

// Killed after making the lock file and before writing its id into it: the lock names nobody
// and nobody holds it. The next start removes it at once, and the next exit neither waits for
// it nor writes without the lock.
TEST_F(SettingsLeftoversTest, AnEmptyLockOfAKilledProgramGoesAtOnce) {
    const std::string lock = path + ".lock";
    std::ofstream(lock).close();
    ASSERT_TRUE(fs::exists(lock));
    {
        TSettingsRegistry start(path);
        start.State();
        EXPECT_FALSE(fs::exists(lock)) << "the start left the empty lock";
    }

    std::ofstream(lock).close();
    TSettingsRegistry store(path);
    Write(store, 7);
    const auto before = std::chrono::steady_clock::now();
    store.Flush();
    const auto took = std::chrono::steady_clock::now() - before;
    EXPECT_LT(took, std::chrono::milliseconds(900)) << "the exit waited for the empty lock";
    EXPECT_EQ(Names(), std::set<std::string>{"Tavo MIDI Editor 1.32.ini"});

    // A lock that a running program holds is never taken for an empty one, however it looks.
    QLockFile held(QString::fromStdString(lock));
    ASSERT_TRUE(held.tryLock(0));
    {
        TSettingsRegistry start(path);
        start.State();
    }
    EXPECT_TRUE(fs::exists(lock));
    held.unlock();
}

// An empty lock file that another process holds (flock) is a lock being taken, not one a killed
// program left: the start leaves it, and a store waits for it (then writes without it) and
// leaves it too, the same file, still empty. Once its holder is gone, the next start removes it.
TEST_F(SettingsLeftoversTest, AnEmptyLockAnotherProcessHoldsStays) {
    {
        TSettingsRegistry first(path);
        Write(first, 1);
        first.Flush();
    }
    const std::string lock = path + ".lock";
    const pid_t holder = HolderOfAnEmptyLock(lock);
    struct stat held {};
    ASSERT_EQ(::stat(lock.c_str(), &held), 0);
    ASSERT_EQ(held.st_size, 0);
    const auto sameLock = [&] {
        struct stat now {};
        return ::stat(lock.c_str(), &now) == 0 && now.st_ino == held.st_ino &&
               now.st_dev == held.st_dev && now.st_size == 0;
    };
    {
        TSettingsRegistry start(path);
        start.State();
    }
    EXPECT_TRUE(sameLock()) << "the start removed or changed a held lock";
    {
        TSettingsRegistry store(path);
        Write(store, 2);
        try {
            store.Flush();
        } catch (const platform::TRegistryError&) {
            // Failing cleanly is as good as waiting.
        }
    }
    EXPECT_TRUE(sameLock()) << "the store removed or changed a held lock";

    Kill(holder);
    {
        TSettingsRegistry start(path);
        start.State();
    }
    EXPECT_FALSE(fs::exists(lock));
}

// A writer that holds its write's temporary locked keeps it, even where its process id names no
// running process (a program in another pid namespace): another program's start and exit leave
// it alone once they hold the settings lock themselves. Once the writer is gone, it goes.
TEST_F(SettingsLeftoversTest, AHeldWriteSurvivesAnotherProgramsStartAndExit) {
    {
        TSettingsRegistry first(path);
        Write(first, 1);
        first.Flush();
    }
    // The writer stores while a hung program holds the settings lock, so that it writes without
    // it after its second of waiting; then the hung program lets the lock go.
    QLockFile hung(QString::fromStdString(path + ".lock"));
    ASSERT_TRUE(hung.tryLock(0));
    const pid_t writer = WriterInTheMiddle(2);
    hung.unlock();
    std::string held;
    for (const std::string& name : Names())
        if (name.find(".tmp-" + std::to_string(writer) + "-") != std::string::npos) held = name;
    ASSERT_FALSE(held.empty()) << "no temporary of the writer";
    // Its id as another pid namespace would show it here: that of no running process.
    const std::string renamed =
        held.substr(0, held.find(".tmp-") + 5) + std::to_string(DeadProcess()) + "-0";
    fs::rename(folder / held, folder / renamed);

    {
        TSettingsRegistry other(path);
        EXPECT_EQ(other.State(), TSettingsRegistry::FileState::Read);
        Write(other, 3);
        other.Flush();
    }
    EXPECT_TRUE(fs::exists(folder / renamed)) << "a held write's temporary was removed";
    {
        TSettingsRegistry after(path);
        EXPECT_EQ(after.OpenKey("\\Software\\Cantabel\\Tavo MIDI Editor 1.32", false)
                      ->ReadInteger("Value"),
                  3);
    }

    Kill(writer);
    {
        TSettingsRegistry start(path);
        start.State();
    }
    EXPECT_EQ(Names(), std::set<std::string>{"Tavo MIDI Editor 1.32.ini"});
}
