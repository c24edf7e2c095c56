// The preset frame with a tiny record and scripted prompts in a temporary data folder: add,
// overwrite, remove, select, import, export, name clearing and refused names.

#include "app/preset_frame.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QLineEdit>
#include <QTest>
#include <filesystem>
#include <fstream>

#include "app/dialog_forms.h"
#include "app/input_string_dialog.h"
#include "app/support/preset_files.h"
#include "core/folders.h"
#include "core/serial.h"
#include "platform/qt/user_prompts.h"
#include "support/qt_app.h"

namespace fs = std::filesystem;
using platform::TScriptedUserPrompts;
using Message = platform::TRecordingMessageSink::Message;

namespace {

// Drives the preset frame as an owning dialog would, with real files in a temporary tree and
// prompts answered from queues. Saving runs the OnSave callback, which copies dialogValue into the
// record, and then writes the record to the preset folder. Loading goes the other way, from file
// to record, and then runs OnUpdate, which counts the call. The program folder holds one preset,
// "Wide", which the frame copies into the new data folder, so each test starts with a one-entry
// list.
class PresetFrameTest : public ::testing::Test {
protected:
    void SetUp() override {
        TestApplication();
        // Process id and test name keep parallel runs and neighbouring tests out of each other's
        // folders.
        root = fs::temp_directory_path() /
               ("frame_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        // Both roots and the seed file must be in place before SetFolder below, since that call
        // works out the data folder and fills it from the program folder.
        setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
        SetProgramFolder((root / "program").string());
        WriteFile(root / "program/NE Filters/Wide.vqef", Saved("wide"));
        frame = new TPresetFrame(&owner);
        // The owner's order of calls.
        frame->SetPresetObject(&record);
        frame->SetFolder("/Cantabel/Tavo MIDI Editor 1.32/NE Filters");
        frame->SetExtension("vqef");
        frame->SetDescription("Quor Note Filter Preset");
        frame->SetOnUpdate([this](TPresetFrame&) {
            ++updates;
            // The owner refills its controls; its change handlers try to clear the name.
            frame->ClearPresetName();
        });
        // Without this copy a save would write the record's old text, so finding dialogValue in a
        // file shows that the callback ran before the write.
        frame->SetOnSave([this](TPresetFrame&) { record.Text = dialogValue; });
        folder = frame->GetFolder();
    }
    void TearDown() override {
        DestroyDialogForms();
        SetProgramFolder("");
        fs::remove_all(root);
    }
    // The exact bytes of a preset file holding this text, made with the record's own Write, so
    // tests can both plant files and compare saved ones byte for byte.
    std::string Saved(const std::string& text) {
        Tiny t;
        t.Text = text;
        std::vector<uint8_t> bytes;
        TMemStream s(bytes);
        t.Write(s);
        return std::string(bytes.begin(), bytes.end());
    }
    std::vector<std::string> Listed() const {
        std::vector<std::string> names;
        for (int i = 0; i < frame->PresetsCBox->count(); ++i)
            names.push_back(frame->PresetsCBox->itemText(i).toStdString());
        return names;
    }
    std::string Shown() const { return frame->PresetsCBox->currentText().toStdString(); }
    // Picks an entry as a user would. Qt sends activated only for user actions, so setCurrentIndex
    // alone would not trigger the load and the signal is emitted by hand. A failed ASSERT_GE
    // leaves just this helper; the calling test goes on.
    void Choose(const std::string& name) {
        const int index = frame->PresetsCBox->findText(QString::fromStdString(name));
        ASSERT_GE(index, 0) << name;
        frame->PresetsCBox->setCurrentIndex(index);
        emit frame->PresetsCBox->activated(index);
    }

    fs::path root;
    std::string folder;
    // Declared before owner because a QWidget can't be constructed until a QApplication exists,
    // and members are built before SetUp runs.
    QApplication& app = TestApplication();
    QWidget owner;
    TPresetFrame* frame = nullptr;
    Tiny record;
    std::string dialogValue = "dialog";
    int updates = 0;
    TScriptedUserPrompts prompts;
    platform::TScopedScriptedPrompts installed{prompts};
};

} // namespace

TEST_F(PresetFrameTest, SeededListFiltersAndSelection) {
    // The folder ends in a slash, so the tests append file names to it directly.
    EXPECT_EQ(folder, (root / "data/Cantabel/Tavo MIDI Editor 1.32/NE Filters").string() + "/");
    EXPECT_EQ(Listed(), std::vector<std::string>{"Wide"});
    EXPECT_EQ(frame->DialogFilters(),
              (std::vector<std::string>{"Quor Note Filter Preset (*.vqef)", "All files (*)"}));
    Choose("Wide");
    EXPECT_EQ(record.Text, "wide");
    EXPECT_EQ(updates, 1);
    EXPECT_EQ(Shown(), "Wide"); // loading keeps the name
    frame->ClearPresetName();   // an edit in the owner clears it
    EXPECT_EQ(Shown(), "");
}

TEST_F(PresetFrameTest, AddAsksForANameAndOverwritesOnlyOnYes) {
    // Empty text: the name question; cancelled, nothing is saved.
    WhenModalShown([](QWidget& w) { static_cast<TInputStringForm&>(w).CancelBtn()->click(); });
    frame->AddPresetBtnClick();
    EXPECT_EQ(Listed(), std::vector<std::string>{"Wide"});

    WhenModalShown([](QWidget& w) {
        auto& form = static_cast<TInputStringForm&>(w);
        EXPECT_EQ(form.windowTitle(), "Add Preset");
        EXPECT_EQ(form.HelpContext(), 30500);
        // The part after the last dot gives way to the preset extension, so "a.b" is saved as
        // "a.vqef" and listed as "a", while the box keeps the text as typed.
        form.EditString->setText("a.b");
        form.OKBtnClick();
    });
    frame->AddPresetBtnClick();
    EXPECT_EQ(ReadFile(folder + "a.vqef"), Saved("dialog"));
    // Capitals sort before small letters, hence "Wide" ahead of "a".
    EXPECT_EQ(Listed(), (std::vector<std::string>{"Wide", "a"}));
    EXPECT_EQ(Shown(), "a.b");

    // Over an existing preset: No keeps the file and clears the name.
    dialogValue = "newer";
    frame->PresetsCBox->setEditText("Wide");
    // One answer is queued for the one overwrite question the next click should ask.
    prompts.YesNoAnswers = {false};
    frame->AddPresetBtnClick();
    EXPECT_EQ(prompts.CallsOf(TScriptedUserPrompts::Kind::YesNo).at(0).Text,
              "This preset already exists. Overwrite it?");
    EXPECT_EQ(prompts.CallsOf(TScriptedUserPrompts::Kind::YesNo).at(0).Caption, "Save Preset");
    EXPECT_EQ(ReadFile(folder + "Wide.vqef"), Saved("wide"));
    EXPECT_EQ(Shown(), "");
    frame->PresetsCBox->setEditText("Wide");
    prompts.YesNoAnswers = {true};
    frame->AddPresetBtnClick();
    EXPECT_EQ(ReadFile(folder + "Wide.vqef"), Saved("newer"));
}

TEST_F(PresetFrameTest, NamesThatLeaveTheFolderOrAreEmptyAreRefused) {
    WriteFile(root / "data/outside.vqef", Saved("keep"));
    for (const char* name : {"../../outside", "a/b", "a\\b"}) {
        // The name is typed anew before each button, so Add and Remove both face the same text
        // whatever the earlier click left in the box.
        frame->PresetsCBox->setEditText(name);
        frame->AddPresetBtnClick();
        frame->PresetsCBox->setEditText(name);
        frame->RemovePresetBtnClick();
    }
    EXPECT_EQ(ReadFile(root / "data/outside.vqef"), Saved("keep"));
    // The refusal comes before any overwrite or delete question.
    EXPECT_TRUE(prompts.CallsOf(TScriptedUserPrompts::Kind::YesNo).empty());
    const std::vector<Message> messages = prompts.Messages();
    // Three names times two buttons, with one error for each click.
    ASSERT_EQ(messages.size(), 6u);
    EXPECT_EQ(messages[0],
              (Message{"Error", "\"" + folder + "../../outside.vqef\" is not a valid filename."}));

    // An empty name typed into the question gives ".vqef".
    WhenModalShown([](QWidget& w) { static_cast<TInputStringForm&>(w).OKBtnClick(); });
    frame->PresetsCBox->setEditText("");
    frame->AddPresetBtnClick();
    EXPECT_EQ(prompts.Messages().back(),
              (Message{"Error", "\"" + folder + ".vqef\" is not a valid filename."}));
    EXPECT_FALSE(fs::exists(folder + ".vqef"));
}

TEST_F(PresetFrameTest, RemoveAsksOnlyForAnExistingFile) {
    frame->PresetsCBox->setEditText("Nothing");
    frame->RemovePresetBtnClick();
    // A name without a file ends silently, with neither a question nor an error.
    EXPECT_TRUE(prompts.Calls.empty());
    Choose("Wide");
    prompts.YesNoAnswers = {true};
    frame->RemovePresetBtnClick();
    const auto question = prompts.CallsOf(TScriptedUserPrompts::Kind::YesNo).at(0);
    EXPECT_EQ(question.Caption, "Delete preset");
    EXPECT_EQ(question.Text, "Delete preset \"Wide\"?");
    EXPECT_FALSE(fs::exists(folder + "Wide.vqef"));
    EXPECT_TRUE(Listed().empty());
    EXPECT_EQ(Shown(), "");
}

TEST_F(PresetFrameTest, ABrokenPresetLeavesTheRecordAsItWas) {
    // The signature of this record is "tiny"; the wrong last letter makes the load fail at its
    // first check.
    WriteFile(folder + "Broken.vqef", "tinx");
    // The file was written behind the frame's back, so the list must be read again before "Broken"
    // can be chosen.
    frame->RefreshPresetList(false);
    record.Text = "live";
    Choose("Broken");
    EXPECT_EQ(record.Text, "live");
    EXPECT_EQ(updates, 1); // the owner is updated all the same
    ASSERT_EQ(prompts.Messages().size(), 1u);
    EXPECT_EQ(prompts.Messages()[0].Caption, "Error loading preset");
    EXPECT_NE(prompts.Messages()[0].Text.find("Unknown data format signature"), std::string::npos)
        << prompts.Messages()[0].Text;
    // The box still names "Broken" after its file is gone, so loading it again meets a missing
    // file instead of a bad one and reports a different reason.
    fs::remove(folder + "Broken.vqef");
    EXPECT_FALSE(frame->LoadSelectedPreset());
    EXPECT_EQ(prompts.Messages().back(),
              (Message{"Error loading preset", "The file does not exist."}));
}

TEST_F(PresetFrameTest, ImportCopiesOnlyAReadablePresetAndExportWrites) {
    WriteFile(root / "elsewhere/Deep.vqef", Saved("deep"));
    WriteFile(root / "elsewhere/notes.txt", "not a preset");
    WriteFile(root / "elsewhere/Other.tiny", Saved("other"));
    // Each import click takes the next name: first a file that is no preset, then a good one, then
    // a good one with a foreign extension.
    prompts.OpenFileNames = {(root / "elsewhere/notes.txt").string(),
                             (root / "elsewhere/Deep.vqef").string(),
                             (root / "elsewhere/Other.tiny").string()};
    frame->ImportPresetBtnClick();
    // The unreadable file is turned down before anything is copied.
    EXPECT_EQ(Listed(), std::vector<std::string>{"Wide"});
    EXPECT_FALSE(fs::exists(folder + "notes.txt"));
    EXPECT_EQ(prompts.Messages().at(0).Caption, "Error loading preset");
    frame->ImportPresetBtnClick();
    EXPECT_EQ(record.Text, "deep");
    EXPECT_EQ(ReadFile(folder + "Deep.vqef"), Saved("deep"));
    EXPECT_EQ(Shown(), "Deep");
    // Another extension is copied under the preset extension, so the list shows it.
    frame->ImportPresetBtnClick();
    EXPECT_EQ(Listed(), (std::vector<std::string>{"Deep", "Other", "Wide"}));
    EXPECT_EQ(prompts.CallsOf(TScriptedUserPrompts::Kind::OpenFile).at(0).File.Filters,
              frame->DialogFilters());

    prompts.SaveFileNames = {(root / "out/Mine.vqef").string()};
    fs::create_directories(root / "out");
    // An existing target shows that export replaces it without a question of its own.
    WriteFile(root / "out/Mine.vqef", "old");
    frame->ExportPresetBtnClick();
    // The export also runs OnSave first, so the file holds the dialog's text and not that of an
    // imported preset.
    EXPECT_EQ(ReadFile(root / "out/Mine.vqef"), Saved("dialog"));
    EXPECT_TRUE(
        prompts.CallsOf(TScriptedUserPrompts::Kind::YesNo).empty()); // the save dialog asked
    EXPECT_EQ(prompts.CallsOf(TScriptedUserPrompts::Kind::SaveFile).at(0).File.DefaultSuffix,
              "vqef");
}

// A preset's name typed into the box loads nothing when the editing ends (Tab, or the press on
// Add that takes the focus): Add saves what the dialog shows. Only a choice from the list loads.
TEST_F(PresetFrameTest, ATypedNameLoadsNothingAndAddSavesTheDialog) {
    owner.show();
    owner.activateWindow();
    // Focus changes and key handling need an active window; without one the checks below would
    // prove nothing.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&owner));
    QLineEdit* edit = frame->PresetsCBox->lineEdit();
    edit->setFocus();
    QTest::keyClicks(edit, "Wide");
    QTest::keyClick(edit, Qt::Key_Tab);
    EXPECT_FALSE(edit->hasFocus());
    EXPECT_EQ(updates, 0);
    EXPECT_EQ(record.Text, "start");
    EXPECT_EQ(Shown(), "Wide");
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(updates, 0) << "nor does Return";

    // Differs from the "wide" in the file, so a load slipping in before the save would show in the
    // saved bytes.
    dialogValue = "typed over";
    prompts.YesNoAnswers = {true};
    edit->setFocus();
    // The press moves the focus out of the box, which ends the editing, before the release clicks
    // Add. The focus check after it confirms that this path was really taken.
    QTest::mouseClick(frame->AddPresetBtn, Qt::LeftButton);
    EXPECT_TRUE(frame->AddPresetBtn->hasFocus());
    EXPECT_EQ(updates, 0);
    ASSERT_EQ(prompts.CallsOf(TScriptedUserPrompts::Kind::YesNo).size(), 1u);
    EXPECT_EQ(ReadFile(folder + "Wide.vqef"), Saved("typed over"));
    EXPECT_EQ(Shown(), "Wide");

    // The list by the keyboard still loads: Down in the box chooses the entry.
    WriteFile(folder + "Wide.vqef", Saved("wide"));
    // With no entry current, Down moves to the first one, "Wide", which counts as a choice from
    // the list. That load is the first update in the whole test.
    frame->PresetsCBox->setCurrentIndex(-1);
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_Down);
    EXPECT_EQ(updates, 1);
    EXPECT_EQ(record.Text, "wide");
}
