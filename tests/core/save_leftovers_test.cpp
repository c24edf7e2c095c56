// A save killed midway leaves its temporary file beside the document; the next save of the same
// target removes such files of processes that no longer run, and nothing else.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "core/serial.h"

namespace fs = std::filesystem;

namespace {

class SaveLeftoversTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = fs::temp_directory_path() /
                 ("save_leftovers_" + std::to_string(::getpid()) + "_" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder);
        target = (folder / "doc.vqe").string();
    }
    void TearDown() override { fs::remove_all(folder); }

    std::set<std::string> Names() const {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder))
            names.insert(entry.path().filename().string());
        return names;
    }

    static bool Save(const std::string& path, size_t bytes) {
        std::string text;
        return SaveStreamToFile(
            path,
            [bytes](TBaseStream& s) {
                for (size_t i = 0; i < bytes; ++i)
                    WriteByte(s, static_cast<uint8_t>(i));
            },
            text);
    }

    fs::path folder;
    std::string target;
};

// The id of a process that has ended (and been reaped).
pid_t DeadProcess() {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    int status = 0;
    ::waitpid(child, &status, 0);
    return child;
}

void Touch(const fs::path& path) {
    std::ofstream(path) << "partial";
}

} // namespace

// As under `ulimit -f 8`: the file size limit kills the saving process with SIGXFSZ.
TEST_F(SaveLeftoversTest, ASaveKilledMidwayLeavesATemporaryThatTheNextSaveRemoves) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const rlimit noCore{0, 0};
        ::setrlimit(RLIMIT_CORE, &noCore);
        const rlimit eightBlocks{8 * 1024, 8 * 1024};
        ::setrlimit(RLIMIT_FSIZE, &eightBlocks);
        ::signal(SIGXFSZ, SIG_DFL);
        Save(target, 256 * 1024);
        ::_exit(0); // not reached: the limit kills the save
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << "status " << status;
    const std::string leftover = ".doc.vqe.tmp-" + std::to_string(child) + "-0";
    ASSERT_EQ(Names(), std::set<std::string>{leftover});

    ASSERT_TRUE(Save(target, 100));
    EXPECT_EQ(Names(), std::set<std::string>{"doc.vqe"});
    EXPECT_EQ(fs::file_size(target), 100u);
}

// Only temporaries of this target, named as a save names them, of a process that has ended and
// whose lock nobody holds, go.
TEST_F(SaveLeftoversTest, OnlyTheTemporariesOfEndedSavesOfTheSameTargetGo) {
    const std::string dead = std::to_string(DeadProcess());
    const std::string live = std::to_string(::getppid());
    const std::string self = std::to_string(::getpid());
    const std::vector<std::string> removed = {".doc.vqe.tmp-" + dead + "-0",
                                              ".doc.vqe.tmp-" + dead + "-17"};
    const std::vector<std::string> kept = {
        ".doc.vqe.tmp-" + live + "-0",   // its process runs
        ".doc.vqe.tmp-" + self + "-99",  // this process's own
        ".other.vqe.tmp-" + dead + "-0", // another target's
        ".doc.vqe.tmp-" + dead + "-0x",  // not a save's name
        ".doc.vqe.tmp-" + dead,          // not a save's name
        ".doc.vqe.tmp--1-0",             // not a save's name
        "doc.vqe.tmp-" + dead + "-0",    // not hidden: the user's
        ".doc.vqe.tmp-" + dead + "-1",   // locked: a save in progress
        ".doc.vqe.tmp-" + dead + "-2",   // a folder
        ".doc.vqe.tmp-" + dead + "-3",   // a link
    };
    for (const std::string& name : removed)
        Touch(folder / name);
    for (const std::string& name : kept)
        Touch(folder / name);
    fs::remove(folder / kept[8]);
    fs::create_directory(folder / kept[8]);
    fs::remove(folder / kept[9]);
    fs::create_symlink(folder / kept[0], folder / kept[9]);
    const int locked = ::open((folder / kept[7]).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(locked, 0);
    ASSERT_EQ(::flock(locked, LOCK_EX), 0);

    ASSERT_TRUE(Save(target, 10));
    ::close(locked);
    std::set<std::string> expected(kept.begin(), kept.end());
    expected.insert("doc.vqe");
    EXPECT_EQ(Names(), expected);
}

// A save holds its temporary locked while it writes, so that no other save takes it for a dead
// one's, whatever its process id says.
TEST_F(SaveLeftoversTest, ASaveInProgressHoldsItsTemporaryLocked) {
    std::string text;
    bool checked = false;
    ASSERT_TRUE(SaveStreamToFile(
        target,
        [&](TBaseStream& s) {
            WriteByte(s, 1);
            for (const auto& entry : fs::directory_iterator(folder)) {
                const int fd = ::open(entry.path().c_str(), O_RDONLY | O_CLOEXEC);
                ASSERT_GE(fd, 0);
                EXPECT_NE(::flock(fd, LOCK_EX | LOCK_NB), 0) << entry.path();
                ::close(fd);
                checked = true;
            }
        },
        text));
    EXPECT_TRUE(checked);
}
