// The document-window base: caption, back pointer, registry entry, the save protocol and the
// close question with its four answers.

#include <gtest/gtest.h>

#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <filesystem>
#include <fstream>
#include <functional>

#include "app/document_windows.h"
#include "app/support/app_rig.h"
#include "core/open_documents.h"
#include "documents/ne_data.h"

using platform::TSaveQuestionAnswer;
using Kind = platform::TScriptedUserPrompts::Kind;

namespace {

// Checks what a document window does for its document: title, back pointer, registry entry, and
// the questions asked before closing or overwriting. The fixture installs its own registry and
// puts FakeEditorWindow objects into a bare QMdiArea, with no main window. Tests queue answers in
// rig.prompts, then save, export or close, and compare the recorded calls, the files on disk and
// the document's Saved, Path and Window fields. Windows register on construction and leave the
// registry on destruction, so they have to live wholly within the time the registry is installed.
class DocumentWindowTest : public ::testing::Test {
protected:
    DocumentWindowTest() { SetOpenDocuments(&registry); }
    ~DocumentWindowTest() override {
        // The area goes first: it deletes its windows, and each takes its document out of the
        // registry. Only then may the pointer to the registry be cleared, before that member is
        // destroyed.
        area.reset();
        SetOpenDocuments(nullptr);
    }

    // A modified new document in a window of the MDI area.
    FakeEditorWindow* open(TPtr<TNEData> document = NewComposition(1)) {
        // Marks the document as edited, even one just loaded from a file, so that closing asks. A
        // test that wants a saved document has to set Saved again after this call.
        document->Saved = 0;
        auto* window = new FakeEditorWindow(document);
        AddDocumentWindow(area.get(), window);
        // The area owns the window, so the pointer is good only until the window is closed or
        // deleted. Tests that close it hold a QPointer.
        return window;
    }

    AppRig rig;
    TQuorState registry;
    std::unique_ptr<QMdiArea> area = std::make_unique<QMdiArea>();
};

// Compares by identity, since several new compositions can be open under the same name.
bool Registered(const TQuorState& registry, const TPtr<TWinData>& document) {
    for (const auto& listed : registry.Documents())
        if (listed.get() == document.get()) return true;
    return false;
}

TEST_F(DocumentWindowTest, ConstructionSharesTitlesAndRegistersTheDocument) {
    TPtr<TNEData> document = NewComposition(1);
    FakeEditorWindow* window = open(document);
    EXPECT_EQ(document->Window, static_cast<TDocumentWindow*>(window));
    EXPECT_EQ(window->windowTitle().toStdString(), "Unsaved \"New Composition.vqe\" #1");
    EXPECT_EQ(window->statusTip(), window->windowTitle());
    EXPECT_EQ(window->SubWindow()->windowTitle(), window->windowTitle());
    EXPECT_TRUE(Registered(registry, document));
    EXPECT_EQ(DocumentKindOfWindow(window->SubWindow()), NEDataKind);
    // A widget that is no document window has kind 0.
    EXPECT_EQ(DocumentKindOfWindow(area.get()), 0);
}

TEST_F(DocumentWindowTest, TheCloseQuestionAnswers) {
    // Answers and save names are taken from the front in order. A Yes whose save fails or is
    // cancelled leads back to the question, so those cases need a second answer and count two
    // questions.
    struct Case {
        const char* name;
        std::vector<TSaveQuestionAnswer> answers;
        std::vector<std::string> saveNames; // "" cancels the save dialog
        bool failSaving;
        bool closes;
        int questions;
    };
    const std::vector<Case> cases = {
        {"cancel keeps the window", {TSaveQuestionAnswer::Cancel}, {}, false, false, 1},
        {"no closes unsaved", {TSaveQuestionAnswer::No}, {}, false, true, 1},
        {"yes saves and closes", {TSaveQuestionAnswer::Yes}, {"tune"}, false, true, 1},
        {"yes with a failing save asks again",
         {TSaveQuestionAnswer::Yes, TSaveQuestionAnswer::No},
         {"tune"},
         true,
         true,
         2},
        {"yes with the dialog cancelled asks again",
         {TSaveQuestionAnswer::Yes, TSaveQuestionAnswer::Cancel},
         {""},
         false,
         false,
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rig.prompts.Calls.clear();
        // Replaces the whole queue, so an answer the previous case did not use cannot slip into
        // this one.
        rig.prompts.SaveAnswers.assign(c.answers.begin(), c.answers.end());
        rig.prompts.SaveFileNames.clear();
        for (const std::string& name : c.saveNames)
            rig.prompts.SaveFileNames.push_back(name.empty() ? "" : rig.path(name + ".vqe"));
        TPtr<TNEData> document = NewComposition(1);
        // Both pointers turn null when their object is destroyed, which is how the checks below
        // see whether the window closed.
        QPointer<FakeEditorWindow> window = open(document);
        window->failSaving = c.failSaving;
        QPointer<QMdiSubWindow> sub = window->SubWindow();
        sub->close();
        // A window that deletes itself on close only posts the deletion. No event loop runs here,
        // so the posted event has to be delivered by hand before the checks.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(sub.isNull(), c.closes);
        EXPECT_EQ(Registered(registry, document), !c.closes);
        const auto questions = rig.prompts.CallsOf(Kind::SaveQuestion);
        ASSERT_EQ(static_cast<int>(questions.size()), c.questions);
        EXPECT_EQ(questions.front().Text, "Save Unsaved \"New Composition.vqe\" #1 ?");
        EXPECT_EQ(questions.front().HelpContext, 20000);
        // A case that ended in Cancel leaves its window open. Deleting it directly asks nothing
        // and takes its document out of the registry before the next case.
        if (sub) sub->setAttribute(Qt::WA_DeleteOnClose, false), delete sub;
    }
}

TEST_F(DocumentWindowTest, NoToAllClosesThisWindowAndTheNextCloseAsksAgain) {
    QPointer<FakeEditorWindow> first = open();
    QPointer<FakeEditorWindow> second = open();
    // The second window takes Cancel from the queue. If "no to all" outlived the first close, that
    // window would close without asking and the question count would be 1.
    rig.prompts.SaveAnswers = {TSaveQuestionAnswer::NoToAll, TSaveQuestionAnswer::Cancel};
    EXPECT_TRUE(first->CloseWindow());
    EXPECT_FALSE(TMDIChild::NoToAll()) << "the answer ended with its close";
    EXPECT_FALSE(second->CloseWindow());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull());
    EXPECT_FALSE(second.isNull());
    EXPECT_EQ(rig.prompts.CallsOf(Kind::SaveQuestion).size(), 2u);
    EXPECT_EQ(registry.Documents().size(), 1u);
}

TEST_F(DocumentWindowTest, ASavedDocumentOrAWindowThatDoesNotAskClosesWithoutAQuestion) {
    TPtr<TNEData> document = NewComposition(1);
    FakeEditorWindow* window = open(document);
    // Set after open(), which clears it.
    document->Saved = 1;
    EXPECT_TRUE(window->QuerySaveChanges());
    EXPECT_TRUE(rig.prompts.Calls.empty());
}

TEST_F(DocumentWindowTest, SaveWithoutAPathRunsSaveAsFromTheName) {
    FakeEditorWindow* window = open();
    rig.prompts.SaveFileNames = {rig.path("tune.vqe")};
    EXPECT_TRUE(window->Save());
    const auto dialogs = rig.prompts.CallsOf(Kind::SaveFile);
    ASSERT_EQ(dialogs.size(), 1u);
    // The document has no path, so the dialog starts from its name, "New Composition.vqe", without
    // the extension.
    EXPECT_EQ(dialogs[0].File.StartName, "New Composition");
    EXPECT_EQ(dialogs[0].File.DefaultSuffix, "vqe");
    EXPECT_EQ(window->windowTitle().toStdString(), rig.path("tune.vqe"));
    EXPECT_TRUE(std::ifstream(rig.path("tune.vqe")).good());
    // Now it has its own name: Save writes there without a dialog.
    EXPECT_TRUE(window->Save());
    EXPECT_EQ(rig.prompts.CallsOf(Kind::SaveFile).size(), 1u);
}

namespace {

// Reads in binary, byte for byte. A file that cannot be opened gives an empty string, not an
// error.
std::string FileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

} // namespace

// Save never replaces unasked a file that is no longer the one the window read or last saved:
// it asks (No the default), and No leaves both the file and the window as they are. A file that
// is gone is simply written; after a save, the file written is the window's own again.
TEST_F(DocumentWindowTest, SaveAsksBeforeReplacingAFileChangedOnDisk) {
    const std::string other = "someone else's bytes";
    // The change is made to the file after the window has saved it. The yes field is the queued
    // answer and matters only when asks is true.
    struct Case {
        const char* name;
        std::function<void(const std::string&)> change;
        bool asks;
        bool yes;
    };
    const Case cases[] = {
        {"untouched", [](const std::string&) {}, false, false},
        {"renamed over, No",
         [&](const std::string& path) {
             // Renaming puts a different file under the same path, whereas the in-place case below
             // keeps the file and changes its contents. Save has to notice both.
             std::filesystem::rename(rig.writeBytes("other.vqe", other), path);
         },
         true, false},
        {"renamed over, Yes",
         [&](const std::string& path) {
             std::filesystem::rename(rig.writeBytes("other.vqe", other), path);
         },
         true, true},
        {"written over in place, No",
         [&](const std::string& path) { std::ofstream(path, std::ios::trunc) << other; }, true,
         false},
        {"deleted", [](const std::string& path) { std::filesystem::remove(path); }, false, false},
    };
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rig.prompts.Calls.clear();
        // Each case has its own path because windows of earlier cases stay open in the area until
        // the test ends.
        const std::string path = rig.path("tune" + std::to_string(++number) + ".vqe");
        FakeEditorWindow* window = open();
        // This save makes the file the window's own and is the state that later changes are
        // measured against.
        ASSERT_TRUE(window->SaveToFile(path));
        const TPtr<TWinData> document = window->Document();
        document->Saved = 0; // edited since
        c.change(path);
        // Assigned anew each time, so the answer left over from a case that asks nothing is
        // dropped.
        rig.prompts.YesNoAnswers = {c.yes};
        // The file is written unless the question is asked and answered No: "deleted" gives true
        // without a question, "renamed over, No" gives false.
        const bool written = !c.asks || c.yes;
        EXPECT_EQ(window->Save(), written);
        const auto questions = rig.prompts.CallsOf(Kind::YesNo);
        ASSERT_EQ(questions.size(), c.asks ? 1u : 0u);
        if (c.asks) {
            EXPECT_EQ(questions[0].Caption, "Confirm");
            EXPECT_EQ(questions[0].Text, path + " has been changed by another program since it "
                                                "was opened. Overwrite it?");
            EXPECT_TRUE(questions[0].NoIsDefault);
        }
        // The foreign bytes are still there exactly when nothing was written. In the cases without
        // a question the file holds the document, or the renewed copy of it.
        EXPECT_EQ(FileText(path) == other, !written);
        EXPECT_EQ(document->Saved, written ? 1 : 0);
        EXPECT_EQ(document->Path, path);
        if (written) {
            // The file just written is the window's own: the next save asks nothing.
            document->Saved = 0;
            EXPECT_TRUE(window->Save());
            EXPECT_EQ(rig.prompts.CallsOf(Kind::YesNo).size(), questions.size());
        }
        document->Saved = 1; // the area closes it without a question
    }
}

// Save As to a new name writes there without the question, whatever became of the old file.
TEST_F(DocumentWindowTest, SaveAsToANewNameAsksNothingOfTheOldFile) {
    FakeEditorWindow* window = open();
    ASSERT_TRUE(window->SaveToFile(rig.path("old.vqe")));
    // Puts a foreign file at the window's current path. A plain Save would now ask, so the empty
    // list of questions shows that Save As looks at the new name.
    std::filesystem::rename(rig.writeBytes("other.vqe", "other"), rig.path("old.vqe"));
    rig.prompts.SaveFileNames = {rig.path("new.vqe")};
    EXPECT_TRUE(window->SaveAs());
    EXPECT_TRUE(rig.prompts.CallsOf(Kind::YesNo).empty());
    EXPECT_EQ(FileText(rig.path("old.vqe")), "other");
    EXPECT_EQ(window->Document()->Path, rig.path("new.vqe"));
}

TEST_F(DocumentWindowTest, SaveOnAMidiPathAsksForANameAndLeavesTheMidiFileAlone) {
    const std::string midi = rig.writeMidi("song.mid");
    std::ifstream before(midi, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(before)), {});
    // The document's path is now the MIDI file, which Save does not accept as a target: it goes to
    // the Save As dialog instead.
    TPtr<TNEData> document = LoadNEData(midi);
    FakeEditorWindow* window = open(document);
    rig.prompts.SaveFileNames = {""};
    // The empty name cancels the dialog, so Save reports failure and nothing may be written.
    EXPECT_FALSE(window->Save());
    const auto dialogs = rig.prompts.CallsOf(Kind::SaveFile);
    ASSERT_EQ(dialogs.size(), 1u);
    // Four characters are the length of ".mid", so song.mid is offered as song in the same folder.
    EXPECT_EQ(dialogs[0].File.StartName, midi.substr(0, midi.size() - 4));
    std::ifstream after(midi, std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(after)), {}), bytes);
    EXPECT_EQ(window->saves, 0);
}

TEST_F(DocumentWindowTest, ExportUsesTheMidiFilterAndPutsTheDialogBack) {
    FakeEditorWindow* window = open();
    rig.prompts.SaveFileNames = {rig.path("out.mid")};
    EXPECT_FALSE(window->ExportMidi()); // a MIDI target keeps the document's own path
    const auto dialogs = rig.prompts.CallsOf(Kind::SaveFile);
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].File.Filters,
              (std::vector<std::string>{"MIDI Files (*.mid)", "All Files (*.*)"}));
    EXPECT_EQ(dialogs[0].File.DefaultSuffix, "mid");
    // The export used "mid" as its suffix. Unless "vqe" is put back, the next Save As would offer
    // the wrong type.
    EXPECT_EQ(window->SaveDialog().DefaultSuffix, "vqe");
    EXPECT_EQ(window->windowTitle().toStdString(), "Unsaved \"New Composition.vqe\" #1");
    EXPECT_TRUE(std::ifstream(rig.path("out.mid")).good());
}

TEST_F(DocumentWindowTest, SaveAsStartNameDropsTheExtensionOfTheFileNameOnly) {
    // Only the last dot after the last slash starts an extension: "x.tar.vqe" loses ".vqe" alone,
    // and the dot in the folder "/a.b" is left as it is.
    EXPECT_EQ(SaveAsStartName("/a/b/song.mid"), "/a/b/song");
    EXPECT_EQ(SaveAsStartName("/a.b/song"), "/a.b/song");
    EXPECT_EQ(SaveAsStartName("New Composition"), "New Composition");
    EXPECT_EQ(SaveAsStartName("x.tar.vqe"), "x.tar");
}

TEST_F(DocumentWindowTest, TheBackPointerIsClearedOnlyWhenItStillPointsHere) {
    TPtr<TNEData> document = NewComposition(1);
    // This window is never put into the area, so nothing else owns it and the test deletes it
    // itself.
    auto* window = new FakeEditorWindow(document);
    TDocumentWindow other;
    // Stands for a document that another window has taken over. The first window must still leave
    // the registry but may not clear a pointer that is no longer its own.
    document->Window = &other;
    delete window;
    EXPECT_EQ(document->Window, &other);
    EXPECT_FALSE(Registered(registry, document));
    // The local window is destroyed before the document, which would otherwise be left with a
    // dangling pointer.
    document->Window = nullptr;
}

TEST_F(DocumentWindowTest, DestroyingAWindowTakesItsDocumentOutOfTheRegistry) {
    TPtr<TNEData> document = NewComposition(1);
    FakeEditorWindow* window = open(document);
    // Deleting the sub window destroys the editor inside it at once, so no deferred event needs to
    // be sent before the checks.
    delete window->SubWindow();
    EXPECT_FALSE(Registered(registry, document));
    EXPECT_EQ(document->Window, nullptr);
}

} // namespace
