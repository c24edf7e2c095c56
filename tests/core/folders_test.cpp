/*
 * Checks how paths are shortened for display and made absolute, and where the data, temporary and
 * program folders are found. The folder functions take their answers from environment variables,
 * the disk and one process-wide setting, so the tests redirect the variables to scratch folders
 * and restore them through a scope object. Failure is reported as an empty string or the unchanged
 * name, not as an exception, and the tests pin that down beside the normal results.
 */
#include "core/folders.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace fs = std::filesystem;

namespace {

// Sets an environment variable for one test and puts the old value back afterwards.
class ScopedEnv {
public:
    // A null value unsets the variable, which differs from setting it to an empty string. The old
    // value is copied into a string because the pointer from getenv may stop being valid once the
    // environment changes.
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv() {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    // Only the pointer is kept, so the name has to outlive the object; string literals do.
    const char* name_;
    // Empty when the variable was not set before, so the destructor can tell that from a variable
    // set to nothing.
    std::optional<std::string> old_;
};

// Clears what an earlier run left but does not create the folder, so a test can see whether the
// tested function makes it.
std::string Scratch(const std::string& leaf) {
    const fs::path dir = fs::temp_directory_path() / "tavo-folders-test" / leaf;
    fs::remove_all(dir);
    return dir.string();
}

} // namespace

TEST(CompactPath, ShortensToHeadDotsTail) {
    struct Case {
        std::string path;
        int width;
        std::string expected;
    };
    const std::string path20 = "/music/a/b/song.mid"; // 19 characters
    const std::string path28 = "/Music/Collection/a/Song.mid";
    ASSERT_EQ(path28.size(), 28u);
    // A path that fits is returned whole. Otherwise each side gets k = (width - 3) / 2 bytes,
    // rounded down: 15 and 16 both give 6, and 4 gives 0, leaving only the dots. Below 3 the dots
    // themselves are cut.
    const Case cases[] = {
        {path20 + "x", 20, path20 + "x"},
        {path20 + "x", 40, path20 + "x"},
        {path28, 15, "/Music...ng.mid"}, // 6 + 3 + 6
        {path28, 16, "/Music...ng.mid"}, // k = 6 still
        {path28, 3, "..."},
        {path28, 4, "..."},
        {path28, 2, ".."},
        {path28, 1, "."},
        {path28, 0, ""},
        {path28, -7, ""},
        {"", 0, ""},
        {"ab", 2, "ab"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CompactPath(c.path, c.width), c.expected) << c.path << " at " << c.width;
        // Without the clamp, a negative width would turn into a huge unsigned limit and the check
        // would pass for any result.
        EXPECT_LE(CompactPath(c.path, c.width).size(),
                  static_cast<std::size_t>(std::max(c.width, 0)));
    }
}

TEST(CompactPath, NeverSplitsAUtf8Character) {
    // "/Müsik/Sammlung/Lied-ä.mid", where "ü" and "ä" are two bytes each.
    const std::string path = "/M\xC3\xBC"
                             "sik/Sammlung/Lied-\xC3\xA4.mid";
    // Widths count bytes, not characters: k is 6 here, 5 at width 13 and 3 at width 9. A cut
    // inside a character drops it whole, so results can be shorter than the width allows.
    EXPECT_EQ(CompactPath(path, 15), "/M\xC3\xBCsi...\xC3\xA4.mid"); // both cuts on boundaries
    EXPECT_EQ(CompactPath(path, 13), "/M\xC3\xBCs....mid"); // tail cut inside "ä" moves after it
    EXPECT_EQ(CompactPath(path, 9), "/M...mid");            // head cut inside "ü" moves before it
}

TEST(FullPathName, AbsoluteAndLexicallyNormal) {
    const std::string cwd = fs::current_path().string();
    EXPECT_EQ(FullPathName("x"), cwd + "/x");
    EXPECT_EQ(FullPathName("a/./b/../x.vqe"), cwd + "/a/x.vqe");
    EXPECT_EQ(FullPathName("/m//Song.Mid"), "/m/Song.Mid");
    EXPECT_EQ(FullPathName("/m/a/../B/x.MID"), "/m/B/x.MID"); // case is kept
    EXPECT_EQ(LongPathName("x"), cwd + "/x");
}

TEST(FullPathName, RejectedNamesComeBackUnchanged) {
    EXPECT_EQ(FullPathName(""), "");
    // The explicit length keeps the NUL and the "b"; built from the literal alone, the string
    // would end after "a".
    const std::string withNul("a\0b", 3);
    EXPECT_EQ(FullPathName(withNul), withNul);
    EXPECT_EQ(LongPathName(withNul), withNul);
}

TEST(Folders, AppDataFollowsXdgDataHomeAndIsCreated) {
    const std::string data = Scratch("data/deeper");
    ScopedEnv env("XDG_DATA_HOME", data.c_str());
    EXPECT_EQ(AppDataFolder(), data);
    EXPECT_TRUE(fs::is_directory(data));
    EXPECT_EQ(ProgramDataFolder(), data + "/Cantabel/Tavo MIDI Editor 1.32");
}

TEST(Folders, AppDataFallsBackToHomeWhenXdgIsUnsetOrRelative) {
    const std::string home = Scratch("home");
    // Stays in force for the whole loop, so the fallback folder is created in the scratch area and
    // not in the user's real home.
    ScopedEnv homeEnv("HOME", home.c_str());
    // The cast gives all three list elements one type; a bare nullptr beside string literals would
    // not compile.
    for (const char* xdg : {static_cast<const char*>(nullptr), "relative/data", ""}) {
        ScopedEnv env("XDG_DATA_HOME", xdg);
        EXPECT_EQ(AppDataFolder(), home + "/.local/share");
    }
}

TEST(Folders, AppDataIsEmptyWhenItCannotBeCreated) {
    const std::string base = Scratch("blocked");
    fs::create_directories(fs::path(base).parent_path());
    {
        std::FILE* f = std::fopen(base.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fclose(f);
    }
    // Creation fails here whatever the user's permissions, so the test also holds when run as
    // root.
    const std::string below = base + "/data"; // a folder below a plain file
    ScopedEnv env("XDG_DATA_HOME", below.c_str());
    EXPECT_EQ(AppDataFolder(), "");
    // The suffix alone: a path that fails harmlessly when used.
    EXPECT_EQ(ProgramDataFolder(), "/Cantabel/Tavo MIDI Editor 1.32");
}

TEST(Folders, TempFolderHasTrailingSlashAndIsEmptyOnError) {
    // Called before TMPDIR is changed, because Scratch itself builds on the system's temporary
    // folder.
    const std::string tmp = Scratch("tmp");
    fs::create_directories(tmp);
    {
        ScopedEnv env("TMPDIR", tmp.c_str());
        EXPECT_EQ(TempFolder(), tmp + "/");
    }
    {
        const std::string missing = tmp + "/missing";
        ScopedEnv env("TMPDIR", missing.c_str());
        EXPECT_EQ(TempFolder(), "");
    }
}

TEST(Folders, ProgramFolderIsDirValueOrExecutableFolder) {
    // On Linux this link leads to the running executable.
    const std::string exeFolder = fs::read_symlink("/proc/self/exe").parent_path().string();
    EXPECT_EQ(ProgramFolder(), exeFolder); // run from the build tree: no trailing '/'
    SetProgramFolder("/opt/tavo");
    EXPECT_EQ(ProgramFolder(), "/opt/tavo");
    // An empty value brings back the executable's folder. It comes last because the setting
    // belongs to the whole process and would otherwise stay for later tests.
    SetProgramFolder("");
    EXPECT_EQ(ProgramFolder(), exeFolder);
}
