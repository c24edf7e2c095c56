// A save writes a temporary file beside the document and renames it over the old one. The
// temporary is readable by its owner alone from its creation until it has all its bytes; then it
// takes the old file's permission bits, group and (for root) owner, or a new file's mode.

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/file_replace.h"
#include "core/serial.h"

namespace fs = std::filesystem;

namespace {

class SavePermissionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = fs::temp_directory_path() /
                 ("save_permissions_" + std::to_string(::getpid()) + "_" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder);
        target = (folder / "doc.vqe").string();
        // No mask, so that a temporary made with a wide mode would show it.
        savedMask = ::umask(0);
    }
    void TearDown() override {
        ::umask(savedMask);
        fs::remove_all(folder);
    }

    void MakeOld(mode_t mode) {
        std::ofstream(target) << "old contents";
        ASSERT_EQ(::chmod(target.c_str(), mode), 0);
    }

    // The temporaries beside the target with their modes, as the save's writer sees them.
    std::vector<mode_t> TemporaryModes() const {
        std::vector<mode_t> modes;
        for (const auto& entry : fs::directory_iterator(folder)) {
            if (entry.path().filename().string().rfind(".doc.vqe.tmp-", 0) != 0) continue;
            struct stat st {};
            if (::lstat(entry.path().c_str(), &st) == 0) modes.push_back(st.st_mode & 07777);
        }
        return modes;
    }

    // Saves 200 KB (more than the stream's buffer), looking at the temporary before the first
    // byte and after the last one.
    bool Save(std::vector<mode_t>& atCreation, std::vector<mode_t>& whenWritten) {
        std::string text;
        const bool ok = SaveStreamToFile(
            target,
            [&](TBaseStream& s) {
                atCreation = TemporaryModes();
                for (int i = 0; i < 200000; ++i)
                    WriteByte(s, static_cast<uint8_t>(i));
                whenWritten = TemporaryModes();
            },
            text);
        EXPECT_EQ(text, "");
        return ok;
    }

    struct stat Stat() const {
        struct stat st {};
        EXPECT_EQ(::stat(target.c_str(), &st), 0);
        return st;
    }

    fs::path folder;
    std::string target;
    mode_t savedMask = 022;
};

} // namespace

TEST_F(SavePermissionsTest, TheTemporaryIsPrivateUntilItHasTheOldFilesMode) {
    for (const mode_t mode :
         {mode_t{0600}, mode_t{0640}, mode_t{0644}, mode_t{0666}, mode_t{0700}, mode_t{02750}}) {
        SCOPED_TRACE(std::to_string(mode));
        MakeOld(mode);
        std::vector<mode_t> atCreation, whenWritten;
        ASSERT_TRUE(Save(atCreation, whenWritten));
        EXPECT_EQ(atCreation, std::vector<mode_t>{0600});
        EXPECT_EQ(whenWritten, std::vector<mode_t>{0600});
        EXPECT_EQ(Stat().st_mode & 07777, mode);
        EXPECT_EQ(fs::file_size(target), 200000u);
        EXPECT_TRUE(TemporaryModes().empty());
    }
}

TEST_F(SavePermissionsTest, ANewFileGetsTheModeTheMaskGives) {
    for (const mode_t mask : {mode_t{022}, mode_t{077}, mode_t{0}}) {
        SCOPED_TRACE(std::to_string(mask));
        fs::remove(target);
        ::umask(mask);
        std::vector<mode_t> atCreation, whenWritten;
        ASSERT_TRUE(Save(atCreation, whenWritten));
        EXPECT_EQ(atCreation, std::vector<mode_t>{0600});
        EXPECT_EQ(Stat().st_mode & 07777, 0666 & ~mask);
    }
}

// The group of the old file stays where the user belongs to it (root: any group, and the owner).
TEST_F(SavePermissionsTest, TheOldFilesGroupIsKeptWhereTheUserMayGiveIt) {
    gid_t group = static_cast<gid_t>(-1);
    if (::geteuid() == 0) {
        group = 4242;
    } else {
        std::vector<gid_t> groups(static_cast<std::size_t>(std::max(::getgroups(0, nullptr), 0)));
        if (!groups.empty() && ::getgroups(static_cast<int>(groups.size()), groups.data()) > 0)
            for (gid_t g : groups)
                if (g != ::getegid()) group = g;
    }
    if (group == static_cast<gid_t>(-1)) GTEST_SKIP() << "the user belongs to no second group";
    MakeOld(0640);
    const uid_t owner = ::geteuid() == 0 ? 4343 : ::geteuid();
    ASSERT_EQ(::chown(target.c_str(), owner, group), 0);
    std::vector<mode_t> atCreation, whenWritten;
    ASSERT_TRUE(Save(atCreation, whenWritten));
    EXPECT_EQ(atCreation, std::vector<mode_t>{0600});
    const struct stat st = Stat();
    EXPECT_EQ(st.st_gid, group);
    EXPECT_EQ(st.st_uid, owner);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// Where the old file's group cannot be given (the user is not in it), the new file has the user's
// group instead, and that group must not gain what the old group had.
TEST(ReplacementMode, TheGroupsBitsGoWithTheGroup) {
    struct Case {
        mode_t old;
        bool groupKept;
        mode_t expected;
    };
    for (const Case& c :
         {Case{0640, true, 0640}, Case{0640, false, 0600}, Case{0664, false, 0604},
          Case{0777, false, 0707}, Case{02750, false, 0700}, Case{02750, true, 02750},
          Case{04755, false, 04705}, Case{0100644, true, 0644}}) {
        SCOPED_TRACE(std::to_string(c.old) + (c.groupKept ? " kept" : " not kept"));
        EXPECT_EQ(ReplacementMode(c.old, c.groupKept), c.expected);
    }
}

// As a user who is not in the file's group: the file keeps its owner and mode but for the group's
// bits, which the user's own group does not get.
TEST_F(SavePermissionsTest, AGroupTheUserIsNotInTakesItsBitsAlong) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to make a file of another user and group";
    constexpr uid_t user = 4343;
    constexpr gid_t userGroup = 4344, fileGroup = 4242;
    MakeOld(0640);
    ASSERT_EQ(::chown(target.c_str(), user, fileGroup), 0);
    ASSERT_EQ(::chown(folder.c_str(), user, userGroup), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        bool saved = false;
        if (::setgroups(0, nullptr) == 0 && ::setgid(userGroup) == 0 && ::setuid(user) == 0) {
            std::string text;
            saved = SaveStreamToFile(
                target, [](TBaseStream& s) { WriteByte(s, 1); }, text);
        }
        ::_exit(saved ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the save failed";
    const struct stat st = Stat();
    EXPECT_EQ(st.st_uid, user);
    EXPECT_EQ(st.st_gid, userGroup);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(fs::file_size(target), 1u);
}
