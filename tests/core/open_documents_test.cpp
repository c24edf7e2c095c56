#include "core/open_documents.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// A document of any kind that records where it was saved.
class TestDocument : public TWinData {
public:
    explicit TestDocument(uint8_t kind = NEDataKind) : FKind(kind) {}
    uint8_t Kind() const override { return FKind; }
    std::string DefaultExtension() const override { return "vqe"; }
    void SaveToFile(const std::string& path) override { savedTo.push_back(path); }

    std::vector<std::string> savedTo;

private:
    uint8_t FKind;
};

TPtr<TestDocument> Document(const std::string& path, TDocumentWindow* window, uint32_t number = 0,
                            uint8_t kind = NEDataKind) {
    auto d = TPtr<TestDocument>::Make(kind);
    d->Path = path;
    d->Window = window;
    d->Number = number;
    return d;
}

struct RegistryGuard {
    TQuorState registry;
    RegistryGuard() { SetOpenDocuments(&registry); }
    ~RegistryGuard() { SetOpenDocuments(nullptr); }
};

} // namespace

TEST(OpenDocuments, AddsEachObjectOnceAndRemovesOnlyListedOnes) {
    TQuorState registry;
    auto a = Document("/a.vqe", nullptr);
    auto b = Document("/a.vqe", nullptr); // an equal but separate document
    registry.AddDocument(a);
    registry.AddDocument(TPtr<TWinData>(a));
    registry.AddDocument(b);
    EXPECT_EQ(registry.Documents().size(), 2u);
    EXPECT_EQ(a.UseCount(), 2);

    registry.RemoveDocument(Document("/a.vqe", nullptr));
    EXPECT_EQ(registry.Documents().size(), 2u);
    registry.RemoveDocument(a);
    ASSERT_EQ(registry.Documents().size(), 1u);
    EXPECT_EQ(registry.Documents()[0].get(), b.get());
    EXPECT_EQ(a.UseCount(), 1); // the registry's share is released
}

TEST(OpenDocuments, FindWindowByPath) {
    TDocumentWindow first, second, third;
    TQuorState registry;
    registry.AddDocument(Document("", &first));          // unsaved: never found
    registry.AddDocument(Document("/a/x.mid", nullptr)); // no window: passed over
    registry.AddDocument(Document("/a/x.mid", &second));
    registry.AddDocument(Document("/a/X.MID", &third));
    registry.AddDocument(Document("/a/x.mid", &first)); // later one with the same path

    EXPECT_EQ(registry.FindWindowByPath(""), nullptr);
    EXPECT_EQ(registry.FindWindowByPath("/a/x.mid"), &second);
    EXPECT_EQ(registry.FindWindowByPath("/a/./b/../x.mid"), &second); // same file, other spelling
    EXPECT_EQ(registry.FindWindowByPath("//a//x.mid"), &second);
    // Linux file names are case-sensitive: X.MID is another file.
    EXPECT_EQ(registry.FindWindowByPath("/a/X.MID"), &third);
    EXPECT_EQ(registry.FindWindowByPath("/A/x.mid"), nullptr);
    EXPECT_EQ(registry.FindWindowByPath("/a/y.mid"), nullptr);
}

TEST(OpenDocuments, RelativePathsMatchTheirAbsoluteForm) {
    TDocumentWindow window;
    TQuorState registry;
    const std::string absolute = (std::filesystem::current_path() / "song.vqe").string();
    registry.AddDocument(Document(absolute, &window));
    EXPECT_EQ(registry.FindWindowByPath("song.vqe"), &window);
    EXPECT_EQ(registry.FindWindowByPath("./song.vqe"), &window);
}

TEST(OpenDocuments, Numbering) {
    TQuorState registry;
    auto one = Document("", nullptr, 1);
    auto three = Document("", nullptr, 3);
    registry.AddDocument(one);
    registry.AddDocument(three);
    registry.AddDocument(Document("/saved.vqe", nullptr, 0));
    registry.AddDocument(Document("", nullptr, 9, MidDataKind)); // other kinds do not count

    EXPECT_EQ(registry.HighestNumberOfKind(NEDataKind), 3u);
    EXPECT_EQ(registry.HighestNumberOfKind(GSDataKind), 0u);

    auto fresh = Document("", nullptr, 0);
    EXPECT_EQ(registry.NextDocumentNumber(*fresh), 4u);
    fresh->Number = 4;
    registry.AddDocument(fresh);
    // A document carrying a number another listed one shows gets a new one...
    auto clash = Document("", nullptr, 3);
    EXPECT_EQ(registry.NextDocumentNumber(*clash), 5u);
    // ...while a listed document keeps its own.
    EXPECT_EQ(registry.NextDocumentNumber(*three), 3u);
    EXPECT_EQ(registry.NextDocumentNumber(*Document("", nullptr, 2)), 2u);

    // Kinds number apart: a MIDI document and a note-editor document may both show 1.
    TQuorState kinds;
    auto midi = Document("", nullptr, 1, MidDataKind);
    kinds.AddDocument(midi);
    auto editor = Document("", nullptr, 1, NEDataKind);
    EXPECT_EQ(kinds.NextDocumentNumber(*editor), 1u);
    EXPECT_EQ(kinds.NextDocumentNumber(*Document("", nullptr, 1, MidDataKind)), 2u);
}

TEST(SaveDocumentToPath, RefusesAFileAnotherWindowShows) {
    RegistryGuard guard;
    TDocumentWindow mine, other;
    auto document = Document("/m/mine.vqe", &mine);
    guard.registry.AddDocument(document);
    guard.registry.AddDocument(Document("/m/other.vqe", &other));

    SaveDocumentToPath(document, "/m/mine.vqe");  // its own file
    SaveDocumentToPath(document, "/m/new.vqe");   // nobody's file
    SaveDocumentToPath(document, "/m/OTHER.vqe"); // another file on Linux
    EXPECT_EQ(document->savedTo,
              (std::vector<std::string>{"/m/mine.vqe", "/m/new.vqe", "/m/OTHER.vqe"}));

    try {
        SaveDocumentToPath(document, "/m/../m/other.vqe");
        FAIL() << "saved over another window's file";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(),
                     "Some other window is associated with this file. \nPlease close it first.");
    }
    EXPECT_EQ(document->savedTo.size(), 3u);
}

TEST(SaveDocumentToPath, WithoutRegistryJustSaves) {
    SetOpenDocuments(nullptr);
    auto document = Document("", nullptr);
    SaveDocumentToPath(document, "/m/x.vqe");
    EXPECT_EQ(document->savedTo, std::vector<std::string>{"/m/x.vqe"});
}

// A path that reaches a file another window shows is refused however it gets there: a symbolic
// link (also one to a file not written yet, or a chain of them), a link to the folder, a hard
// link, "./" and "sub/../". Letter case still counts, and a link to a third file is no clash.
TEST(SaveDocumentToPath, RefusesEveryPathThatReachesAnotherWindowsFile) {
    namespace fs = std::filesystem;
    const fs::path dir =
        fs::temp_directory_path() / ("open_documents_links_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "sub");
    const std::string x = (dir / "x.vqe").string();
    const std::string unsaved = (dir / "later.vqe").string(); // shown, not on disk (yet)
    { std::ofstream(x) << "x"; }
    { std::ofstream(dir / "third.vqe") << "3"; }
    fs::create_symlink(x, dir / "xlink.vqe");
    fs::create_symlink("xlink.vqe", dir / "chain.vqe");
    fs::create_symlink(unsaved, dir / "laterlink.vqe");
    fs::create_symlink(dir, dir / "dirlink");
    fs::create_hard_link(x, dir / "xhard.vqe");
    fs::create_symlink(dir / "third.vqe", dir / "thirdlink.vqe");

    RegistryGuard guard;
    TDocumentWindow one, two, three;
    auto first = Document(x, &one);
    auto later = Document(unsaved, &three);
    auto second = Document((dir / "y.vqe").string(), &two);
    guard.registry.AddDocument(first);
    guard.registry.AddDocument(later);
    guard.registry.AddDocument(second);

    const std::string clash =
        "Some other window is associated with this file. \nPlease close it first.";
    const std::string refused[] = {(dir / "xlink.vqe").string(),
                                   (dir / "chain.vqe").string(),
                                   (dir / "xhard.vqe").string(),
                                   (dir / "dirlink" / "x.vqe").string(),
                                   (dir / "sub" / ".." / "x.vqe").string(),
                                   (dir / "." / "x.vqe").string(),
                                   (dir / "laterlink.vqe").string()};
    for (const std::string& path : refused) {
        SCOPED_TRACE(path);
        try {
            SaveDocumentToPath(second, path);
            ADD_FAILURE() << "saved over another window's file";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(e.what(), clash);
        }
    }
    EXPECT_TRUE(second->savedTo.empty());
    EXPECT_EQ(guard.registry.FindWindowByPath((dir / "xhard.vqe").string()), &one);
    EXPECT_EQ(guard.registry.FindWindowByPath((dir / "laterlink.vqe").string()), &three);

    // Its own file through a link, a file nobody shows, another spelling of the case, a link to
    // a third file: saved.
    SaveDocumentToPath(first, (dir / "xhard.vqe").string());
    SaveDocumentToPath(second, (dir / "X.vqe").string());
    SaveDocumentToPath(second, (dir / "thirdlink.vqe").string());
    EXPECT_EQ(first->savedTo.size(), 1u);
    EXPECT_EQ(second->savedTo.size(), 2u);
    fs::remove_all(dir);
}
