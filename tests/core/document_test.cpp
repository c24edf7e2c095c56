/*
 * Checks path splitting, file kinds and the document base class: how SetPath, Title and Read set
 * its name, number, path and saved mark, how it notices a file changed on disk, and how it is
 * stored. The numbers of unsaved documents come from a process-wide registry of open documents,
 * which a guard object installs for a test and clears afterwards. The record tests compare written
 * bytes with a layout spelled out by hand, then damage good records at fixed offsets, so a change
 * in field order or width shows up here.
 */
#include "core/document.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/algorithm_settings.h"
#include "core/open_documents.h"
#include "support/record_bytes.h"

namespace {

// The smallest concrete document: kind and extension of a note-editor document.
class TestDocument : public TWinData {
public:
    uint8_t Kind() const override { return NEDataKind; }
    // Given without a dot, since Title puts one between name and extension, as in "New
    // Composition.vqe".
    std::string DefaultExtension() const override { return "vqe"; }
    // Writes nothing. The tests that need a file on disk create it themselves and call SetPath to
    // stand for a finished save or read.
    void SaveToFile(const std::string&) override {}
};

std::vector<uint8_t> Ascii(const std::string& text) {
    return {text.begin(), text.end()};
}

// Returns the message of the exception that Read throws, or an empty string when it succeeds, so a
// test can compare both outcomes in one expectation. The bytes are copied first because the stream
// is built on a vector that is not const.
std::string ReadError(const std::vector<uint8_t>& bytes, TSerial& record) {
    std::vector<uint8_t> data = bytes;
    TMemStream s(data);
    try {
        record.Read(s);
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

// Installs a registry for one test.
struct RegistryGuard {
    // The destructor body runs before members are destroyed, so the global pointer is cleared
    // while the registry still exists.
    TQuorState registry;
    RegistryGuard() { SetOpenDocuments(&registry); }
    ~RegistryGuard() { SetOpenDocuments(nullptr); }
};

} // namespace

TEST(SplitPath, LinuxPathsSplitOnSlashOnly) {
    struct Case {
        std::string path, folder, name, extension;
    };
    // Folder keeps its closing slash and extension its dot, so folder, name and extension joined
    // give back the whole path in each case. The lone ".mid" differs from std::filesystem, which
    // would call it a stem without extension.
    const Case cases[] = {
        {"/m/Song.Mid", "/m/", "Song", ".Mid"},
        {"Song.mid", "", "Song", ".mid"},
        {"/a.b/c", "/a.b/", "c", ""},           // a dot in a folder is no extension
        {"/m/x.tar.gz", "/m/", "x.tar", ".gz"}, // the last dot
        {"/m/.mid", "/m/", "", ".mid"},         // a lone extension counts as one
        {"/m/dir/", "/m/dir/", "", ""},
        {"", "", "", ""},
        {"C:\\Music\\Song.Mid", "", "C:\\Music\\Song", ".Mid"}, // a backslash is a name character
    };
    for (const Case& c : cases) {
        const TPathParts parts = SplitPath(c.path);
        EXPECT_EQ(parts.Drive, "") << c.path;
        EXPECT_EQ(parts.Folder, c.folder) << c.path;
        EXPECT_EQ(parts.Name, c.name) << c.path;
        EXPECT_EQ(parts.Extension, c.extension) << c.path;
    }
}

TEST(FileKinds, ByLowerCasedExtension) {
    struct Case {
        std::string path;
        int32_t kind;
    };
    // Kind is decided by the last extension of the last path component: "/m/a.mid.bak" is judged
    // by ".bak", and the dot in "/m.mid/a" belongs to a folder.
    const Case cases[] = {
        {"/m/a.mid", MidiFileKind},    {"/m/a.MID", MidiFileKind},
        {"/m/a.Rmi", MidiFileKind},    {"/m/a.gs", GSFileKind},
        {"/m/a.nt", NTFileKind},       {"/m/a.VQE", NEFileKind},
        {"/m/a.sce", SCEFileKind},     {"/m/a.midi", MidiFileKind},
        {"/m/a.Kar", MidiFileKind},    {"/m/a", UnknownFileKind},
        {"/m.mid/a", UnknownFileKind}, {"/m/a.mid.bak", UnknownFileKind},
    };
    for (const Case& c : cases) {
        const hFileInfo info{hfile(c.path)};
        EXPECT_EQ(info.Kind, c.kind) << c.path;
        // Lower-casing serves the lookup only; the path itself keeps its spelling.
        EXPECT_EQ(info.Path, c.path);
    }
}

TEST(FileKinds, ExistsOnlyForAnEntryOnDisk) {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "tavo-document-test";
    std::filesystem::create_directories(dir);
    const std::string file = (dir / "present.vqe").string();
    // Opening for writing and closing at once leaves an empty file, which is enough to exist.
    std::FILE* f = std::fopen(file.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    EXPECT_TRUE(hfile(file).Exists());
    EXPECT_TRUE(hfile(dir.string()).Exists());
    EXPECT_FALSE(hfile((dir / "missing.vqe").string()).Exists());
    EXPECT_FALSE(hfile("").Exists());
}

TEST(WinData, StartsEmptyWithAPrivateCopyOfTheSettings) {
    TestDocument a, b;
    EXPECT_EQ(a.Path, "");
    EXPECT_EQ(a.Saved, 0);
    EXPECT_EQ(a.Number, 0u);
    EXPECT_EQ(a.Window, nullptr);
    ASSERT_TRUE(a.AlgData);
    EXPECT_NE(a.AlgData.get(), &GlobalAlgData());
    EXPECT_NE(a.AlgData.get(), b.AlgData.get());
}

TEST(WinData, SetPathNamesTheDocumentAndMarksItSaved) {
    TestDocument d;
    // A number is set beforehand so that the reset to 0 by SetPath can be seen.
    d.Number = 7;
    d.SetPath("/m/Song.Mid");
    EXPECT_EQ(d.Name, "Song");
    EXPECT_EQ(d.Number, 0u);
    EXPECT_EQ(d.Saved, 1);
    EXPECT_EQ(d.Title(OpenDocuments()), "/m/Song.Mid");
    EXPECT_EQ(d.Number, 0u); // a saved document takes no number
}

// A save must not replace what another program put at the document's path: the file the path
// reaches is compared with the one the document was last read from or saved to (SetPath).
TEST(WinData, FileChangedOnDiskTellsAnotherOrAChangedFileFromTheOneRemembered) {
    namespace fs = std::filesystem;
    // The process id keeps test runs going on at the same time out of each other's folder, and the
    // removal below clears what an earlier run with the same id may have left.
    const fs::path dir =
        fs::temp_directory_path() / ("tavo-changed-on-disk-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const auto write = [](const fs::path& path, const std::string& bytes) {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    };
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> change;
        bool changed;
    };
    const Case cases[] = {
        {"untouched", [](const fs::path&) {}, false},
        {"the same bytes renamed over it",
         [&](const fs::path& file) {
             // Content, and so size, stay the same here. The rename puts a different file at the
             // path, and that alone has to count as a change.
             write(dir / "other", "document");
             fs::rename(dir / "other", file);
         },
         true},
        {"written over in place", [&](const fs::path& file) { write(file, "a longer text"); },
         true},
        {"only its modification time changed",
         [](const fs::path& file) {
             // Same file, same eight bytes, only an hour older: an earlier time counts as much as
             // a later one, so a test for "newer than remembered" would not be enough.
             fs::last_write_time(file, fs::last_write_time(file) - std::chrono::hours(1));
         },
         true},
        {"deleted: nothing is lost by writing", [](const fs::path& file) { fs::remove(file); },
         false},
        {"deleted and another file made there",
         [&](const fs::path& file) {
             fs::remove(file);
             write(file, "someone else's");
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = dir / "x.vqe";
        write(file, "document");
        TestDocument d;
        // SetPath remembers the file as it is now, so it has to come after the write and before
        // the change.
        d.SetPath(file.string());
        EXPECT_FALSE(d.FileChangedOnDisk());
        c.change(file);
        EXPECT_EQ(d.FileChangedOnDisk(), c.changed);
        // A save (or a new read) takes the file now there as the document's.
        if (fs::exists(file)) {
            // Skipped for the deleted case, where no file is left to remember. For the others it
            // shows that the comparison restarts from the new file instead of reporting the old
            // change again.
            d.SetPath(file.string());
            EXPECT_FALSE(d.FileChangedOnDisk());
        }
        fs::remove(file);
    }
    // A document that never had a file at its path asks nothing.
    TestDocument fresh;
    // SetPath runs before the file exists, so nothing is remembered, and the file made afterwards
    // has nothing to be compared with.
    fresh.SetPath((dir / "new.vqe").string());
    write(dir / "new.vqe", "made later");
    EXPECT_FALSE(fresh.FileChangedOnDisk());
    EXPECT_EQ(ChangedOnDiskQuestion("/m/x.vqe"),
              "/m/x.vqe has been changed by another program since it was opened. Overwrite it?");
    fs::remove_all(dir);
}

TEST(WinData, UnsavedTitleWithoutRegistry) {
    TestDocument d;
    d.Name = "New Composition";
    // Title is more than a getter: for an unsaved document without a number it also stores the one
    // it picks, here 1 because no registry is installed.
    EXPECT_EQ(d.Title(OpenDocuments()), "Unsaved \"New Composition.vqe\" #1");
    EXPECT_EQ(d.Number, 1u);
}

TEST(WinData, UnsavedTitleTakesTheNextFreeNumberAndKeepsIt) {
    RegistryGuard guard;
    TPtr<TestDocument> open;
    open.Create();
    // Number 1 is taken by a listed document, which forces the fresh one to 2.
    open->Number = 1;
    guard.registry.AddDocument(open);

    TestDocument fresh;
    fresh.Name = "New Composition";
    EXPECT_EQ(fresh.Title(OpenDocuments()), "Unsaved \"New Composition.vqe\" #2");
    EXPECT_EQ(fresh.Number, 2u);
    // The second call must find the stored 2 and reuse it, otherwise the title would change each
    // time it is drawn.
    EXPECT_EQ(fresh.Title(OpenDocuments()), "Unsaved \"New Composition.vqe\" #2");
    // The listed document keeps its own number.
    EXPECT_EQ(open->Title(OpenDocuments()), "Unsaved \".vqe\" #1");
}

TEST(WinData, RecordBytes) {
    TestDocument d;
    d.Name = "Song";
    d.Number = 3;
    d.Path = "/m/Song.vqe";
    // Integers are big-endian and four bytes wide, and strings are a count followed by their
    // characters without a terminator.
    const std::vector<uint8_t> bytes = Bytes(d);
    std::vector<uint8_t> expected = Ascii("TWinData");
    const std::vector<uint8_t> rest = {
        // clang-format off
        0x00, 0x00, 0x00, 0x00,              // version 0
        0x00, 0x00, 0x00, 0x04, 'S', 'o', 'n', 'g',  // name
        0x00, 0x00, 0x00, 0x03,              // number
        0x00, 0x00, 0x00, 0x0B,              // path count
        // clang-format on
    };
    expected.insert(expected.end(), rest.begin(), rest.end());
    const std::vector<uint8_t> path = Ascii("/m/Song.vqe");
    expected.insert(expected.end(), path.begin(), path.end());
    const std::vector<uint8_t> field = Ascii("TPtr<halgdat>");
    expected.insert(expected.end(), field.begin(), field.end());
    // Two flag bytes precede the settings: the first says the pointer is not null, the second that
    // the object follows in full.
    expected.push_back(0x00); // present
    expected.push_back(0x00); // a new object
    const std::vector<uint8_t> settings = Bytes(*d.AlgData);
    ASSERT_EQ(settings.size(), 271u);
    expected.insert(expected.end(), settings.begin(), settings.end());
    EXPECT_EQ(bytes, expected);

    TestDocument empty;
    // With empty name and path: 8 signature, 4 version, 4 name count, 4 number, 4 path count, 13
    // field name, 2 flags and 271 settings bytes make 310.
    EXPECT_EQ(Bytes(empty).size(), 310u);
}

TEST(WinData, ReadSetsSavedFromThePathAndLeavesTheWindow) {
    TDocumentWindow window;
    for (const std::string path : {"", "/m/a.vqe"}) {
        TestDocument written;
        written.Name = "a";
        written.Number = 9;
        written.Path = path;
        const std::vector<uint8_t> bytes = Bytes(written);

        TestDocument read;
        read.Window = &window;
        // Starts as saved so that reading a record with an empty path has to clear it. Saved is
        // not in the record; Read derives it from the path.
        read.Saved = 1;
        // Kept from before the read, to tell afterwards whether the document points to another
        // settings object.
        const TPtr<halgdat> before = read.AlgData;
        ASSERT_EQ(ReadError(bytes, read), "");
        EXPECT_EQ(read.Name, "a");
        EXPECT_EQ(read.Number, 9u);
        EXPECT_EQ(read.Path, path);
        EXPECT_EQ(read.Saved, path.empty() ? 0 : 1);
        EXPECT_EQ(read.Window, &window);
        ASSERT_TRUE(read.AlgData);
        EXPECT_NE(read.AlgData.get(), before.get()); // the stored copy replaces the own one
    }
}

TEST(WinData, NullSettingsFieldRoundTrips) {
    TestDocument d;
    d.AlgData.Release();
    const std::vector<uint8_t> bytes = Bytes(d);
    // A null pointer ends the record after a single flag byte, 38 bytes in all: the second flag
    // and the settings are left out.
    EXPECT_EQ(bytes.size(), 8u + 4 + 4 + 4 + 4 + 13 + 1);
    TestDocument read;
    ASSERT_EQ(ReadError(bytes, read), "");
    EXPECT_FALSE(read.AlgData);
}

TEST(WinData, ReadErrors) {
    TestDocument d;
    std::vector<uint8_t> bytes = Bytes(d);
    TestDocument read;

    std::vector<uint8_t> version1 = bytes;
    // The version fills bytes 8 to 11 after the eight-letter signature, so byte 11 is its lowest
    // and this makes it 1.
    version1[11] = 0x01;
    EXPECT_EQ(ReadError(version1, read), "Unknown data format version");

    std::vector<uint8_t> signature = bytes;
    signature[1] = 'X';
    EXPECT_EQ(ReadError(signature, read), "Unknown data format signature");

    // The settings start at offset 39, so 40 bytes leave just one of theirs and the error has to
    // come up from the nested record.
    std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + 40);
    EXPECT_EQ(ReadError(cut, read), "Can't read byte from stream.");

    // A name count of 4 GiB in a short record fails at once.
    std::vector<uint8_t> huge = bytes;
    // Bytes 12 to 15 hold the name count.
    huge[12] = huge[13] = huge[14] = huge[15] = 0xFF;
    EXPECT_EQ(ReadError(huge, read), "Can't read byte from stream.");
}
