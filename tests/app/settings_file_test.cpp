// The settings file as the real main window meets it at start-up and exit: something else than
// a file at its place or at its lock file's, and a file of absurd size. The start and the exit
// end in time, whatever is there, and nothing but a regular file is ever replaced.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <QFile>
#include <QSettings>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "app/main_window.h"
#include "app/support/app_rig.h"
#include "app/support/wait.h"
#include "core/general_options.h"
#include "platform/qt/settings_registry.h"

namespace fs = std::filesystem;

namespace {

// Ends the whole test program when the guarded steps do not finish in time: a start or exit
// blocked for good on a pipe would otherwise hang the test run.
class Watchdog {
public:
    explicit Watchdog(std::chrono::seconds limit)
        : FThread([this, limit] {
              std::unique_lock<std::mutex> lock(FMutex);
              if (!FDone.wait_for(lock, limit, [this] { return FDisarmed; })) {
                  std::fprintf(stderr, "%s: blocked for good\n",
                               ::testing::UnitTest::GetInstance()->current_test_info()->name());
                  std::_Exit(1);
              }
          }) {}
    ~Watchdog() {
        {
            std::lock_guard<std::mutex> lock(FMutex);
            FDisarmed = true;
        }
        FDone.notify_all();
        FThread.join();
    }

private:
    std::mutex FMutex;
    std::condition_variable FDone;
    bool FDisarmed = false;
    std::thread FThread;
};

long ProcStatusKb(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::strlen(field)));
    return -1;
}

// Resets the peak resident size, so the next reading is the peak from here on (Linux).
bool ResetPeakMemory() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    return static_cast<bool>(clear);
}

class SettingsFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        path = SettingsFilePath();
        fs::create_directories(fs::path(path).parent_path());
        Clear();
    }
    void TearDown() override { Clear(); }

    void Clear() {
        std::error_code ec;
        fs::remove(path, ec);
        fs::remove(path + ".lock", ec);
        fs::remove_all(fs::path(path).parent_path() / "aside", ec);
    }

    // The real start (construction, first show) and exit (close) of the main window, each timed.
    struct Times {
        double startMs = 0, exitMs = 0;
    };
    Times StartAndExit() {
        Times t;
        platform::InstallSettingsRegistry(); // a new run reads the file afresh
        OptionsWereRead = true;
        GlobalGenData() = wGenData();
        Watchdog watchdog(std::chrono::seconds(20));
        auto begin = std::chrono::steady_clock::now();
        {
            TMainWindow window({QStringLiteral("missing.mid")});
            window.show();
            EXPECT_TRUE(WaitUntil([&] { return window.CommandLineRuns() == 1; }, 10000));
            auto shown = std::chrono::steady_clock::now();
            t.startMs = std::chrono::duration<double, std::milli>(shown - begin).count();
            begin = std::chrono::steady_clock::now();
            EXPECT_TRUE(window.close());
        }
        t.exitMs =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin)
                .count();
        return t;
    }

    std::vector<std::string> Messages() {
        std::vector<std::string> texts;
        for (const auto& m : rig.prompts.Messages())
            if (m.Caption != "Error opening file")
                texts.push_back(m.Caption + ": " + m.Text); // missing.mid
        return texts;
    }

    AppRig rig;
    std::string path;
};

} // namespace

// A pipe at the settings file's place, a pipe at the lock file's, a link to a device: the start
// reads no settings, the exit stores none and says so once, and each thing stays what it was.
TEST_F(SettingsFileTest, SpecialFilesNeverBlockTheStartOrTheExitAndAreNeverReplaced) {
    const std::string aside = (fs::path(path).parent_path() / "aside").string();
    struct Case {
        const char* name;
        std::function<void()> make;
        std::function<bool()> unchanged;
    };
    const auto isFifo = [](const std::string& p) { return fs::is_fifo(fs::symlink_status(p)); };
    const auto isDevice = [](const std::string& p) { return fs::is_character_file(fs::status(p)); };
    const std::vector<Case> cases = {
        {"pipe as the settings file", [&] { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); },
         [&] { return isFifo(path); }},
        {"pipe as the lock file", [&] { ASSERT_EQ(::mkfifo((path + ".lock").c_str(), 0600), 0); },
         [&] { return isFifo(path + ".lock") && !fs::exists(path); }},
        {"link to a device",
         [&] {
             // Our own device node when we may make one (as root the old write replaced the
             // node); else the endless /dev/zero, which no user may replace.
             fs::create_directories(aside);
             std::string device = "/dev/zero";
             if (::geteuid() == 0 &&
                 ::mknod((aside + "/null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0)
                 device = aside + "/null";
             fs::create_symlink(device, path);
         },
         [&] { return fs::is_symlink(fs::symlink_status(path)) && isDevice(path); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Clear();
        rig.prompts.Calls.clear();
        c.make();
        const Times t = StartAndExit();
        std::printf("%s: start %.0f ms, exit %.0f ms\n", c.name, t.startMs, t.exitMs);
        EXPECT_TRUE(c.unchanged());
        EXPECT_EQ(Messages(),
                  std::vector<std::string>{"Error: Cannot write the settings file " + path});
        EXPECT_FALSE(OptionsWereRead);
        EXPECT_EQ(GlobalGenData().MIDIOutDevice, wGenData().MIDIOutDevice);
    }
}

// A settings file of 200 MB (sparse: it costs no disk) is not read: the start says so and
// starts with the defaults, the exit replaces it with the settings of this run. Both take well
// under two seconds and next to no memory.
TEST_F(SettingsFileTest, AHugeSettingsFileCostsNeitherTimeNorMemory) {
    {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, off_t{200} << 20), 0);
        ::close(fd);
    }
    const bool peakReset = ResetPeakMemory();
    const long before = ProcStatusKb("VmRSS:");
    const Times t = StartAndExit();
    const long peak = ProcStatusKb("VmHWM:");
    std::printf(
        "200 MB settings file: start %.0f ms, exit %.0f ms, peak %ld KB over %ld KB before\n",
        t.startMs, t.exitMs, peak, before);
    EXPECT_LT(t.startMs, 2000);
    EXPECT_LT(t.exitMs, 2000);
    if (peakReset) {
        EXPECT_LT(peak - before, 100 * 1024) << "the file was read";
    }
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_NE(Messages()[0].find("is larger than 256 KB"), std::string::npos) << Messages()[0];
    EXPECT_LT(fs::file_size(path), 64u * 1024) << "the exit did not replace the file";
    QSettings ini(QString::fromStdString(path), QSettings::IniFormat);
    EXPECT_TRUE(ini.value(QStringLiteral("Options")).toByteArray().startsWith("wGenData"));
}

// 10,000 foreign keys, below the size bound: read at the start, kept at the exit, which writes
// the file once (a write per value took seconds).
TEST_F(SettingsFileTest, ManyKeysStartAndExitInTimeAndStay) {
    {
        std::ofstream ini(path);
        ini << "[Junk]\n";
        for (int i = 0; i < 10000; ++i)
            ini << "k" << i << "=v" << i << "\n";
    }
    ASSERT_LT(fs::file_size(path),
              static_cast<uintmax_t>(platform::TSettingsRegistry::MaxFileSize));
    const Times t = StartAndExit();
    std::printf("10,000 keys: start %.0f ms, exit %.0f ms\n", t.startMs, t.exitMs);
    EXPECT_LT(t.startMs, 2000);
    EXPECT_LT(t.exitMs, 2000);
    EXPECT_TRUE(Messages().empty());
    QSettings ini(QString::fromStdString(path), QSettings::IniFormat);
    EXPECT_EQ(ini.value(QStringLiteral("Junk/k9999")).toString(), QStringLiteral("v9999"));
    EXPECT_TRUE(ini.value(QStringLiteral("Options")).toByteArray().startsWith("wGenData"));
}
