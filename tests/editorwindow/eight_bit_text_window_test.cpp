// Song texts and track names are 8-bit bytes without a code page. A file whose copyright holds
// 0xA9 and whose track name holds 0xE5 is opened in a real editor window, both texts are edited
// through the MIDI properties dialog and Set Track Name, and the saved bytes keep every byte
// the user did not change; a character that 8-bit text cannot hold is refused in the field.

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <algorithm>
#include <fstream>
#include <iterator>

#include "app/dialog_forms.h"
#include "app/input_string_dialog.h"
#include "app/midi_properties_dialog.h"
#include "core/note_container.h"
#include "editorwindow/editor_actions.h"
#include "editorwindow/support/editor_window_fixture.h"
#include "editorwindow/track_panel.h"
#include "noteeditor/editor_commands.h"
#include <support/hex_bytes.h>
#include <support/qt_app.h>

namespace {

using hexbytes::Bytes;
using hexbytes::Hex;

// Format 1, two tracks, 120 ticks per quarter note.
const char* const FixtureHex = R"(
    4D 54 68 64 00 00 00 06 00 01 00 02 00 78
    4D 54 72 6B 00 00 00 0E
      00 FF 02 06 A9 20 32 30 31 30      // copyright "\xA9 2010"
      00 FF 2F 00
    4D 54 72 6B 00 00 00 15
      00 FF 03 05 46 6C E5 74 65         // track name "Fl\xE5te"
      00 90 3C 64  78 80 3C 40           // one quarter note on middle C
      00 FF 2F 00
)";

Bytes FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

bool Holds(const Bytes& haystack, const Bytes& needle) {
    return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) !=
           haystack.end();
}

// A key press carrying one character, as a keyboard layout or an input method delivers it.
void TypeCharacter(QWidget* w, char16_t c) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(QChar(c)));
    QApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(QChar(c)));
    QApplication::sendEvent(w, &release);
}

// At the end of the field: one character refused by key and one by paste, then " X" typed.
void EditField(QLineEdit& edit, QLabel& hint, const QString& typed) {
    edit.setFocus();
    edit.end(false);
    const QString before = edit.text();
    EXPECT_TRUE(hint.isHidden());
    TypeCharacter(&edit, u'\u20AC'); // the euro sign: no 8-bit byte holds it
    EXPECT_EQ(edit.text(), before) << "refused, not replaced";
    EXPECT_FALSE(hint.isHidden()) << "and the field says why";
    EXPECT_NE(hint.text().indexOf("Latin-1"), -1);
    QApplication::clipboard()->setText(QStringLiteral("a\u03A9b"));
    edit.paste();
    EXPECT_EQ(edit.text(), before) << "a paste with such a character is refused whole";
    QTest::keyClicks(&edit, typed);
    EXPECT_EQ(edit.text(), before + typed);
    EXPECT_TRUE(hint.isHidden()) << "an accepted edit takes the hint away";
}

class EightBitTextWindowTest : public EditorWindowFixture {
protected:
    void TearDown() override {
        EditorWindowFixture::TearDown();
        DestroyDialogForms();
    }
};

} // namespace

TEST_F(EightBitTextWindowTest, CopyrightAndTrackNameKeepTheirBytesThroughTheDialogs) {
    const std::string dir = ::testing::TempDir();
    const std::string source = dir + "/eight_bit.mid";
    {
        const Bytes bytes = Hex(FixtureHex);
        std::ofstream(source, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
    }
    Doc = LoadNEData(source);
    TNotes& notes = *Doc->Notes;
    ASSERT_EQ(notes.Copyright, "\xA9 2010");
    int track = -1;
    for (std::size_t t = 0; t < notes.Tracks.size(); ++t)
        if (notes.Tracks[t].Name == "Fl\xE5te") track = static_cast<int>(t);
    ASSERT_GT(track, 0);
    Open();

    // The track panel shows the byte as the character it stands for.
    auto* panel = Window->findChild<TTrackPanel*>();
    ASSERT_NE(panel, nullptr);
    Window->RebuildTrackPanel();
    ASSERT_NE(panel->Row(track), nullptr);
    EXPECT_EQ(panel->Row(track)->NameLabel->text(), QStringLiteral("Fl\u00E5te"));

    bool shown = false;
    WhenModalShown([&](QWidget& w) {
        auto* form = qobject_cast<TMidiPropertyForm*>(&w);
        ASSERT_NE(form, nullptr);
        shown = true;
        EXPECT_EQ(form->CopyrightEdit->text(), QStringLiteral("\u00A9 2010"));
        EditField(*form->CopyrightEdit, *form->CopyrightHint, QStringLiteral(" X"));
        form->OKBtnClick();
    });
    ASSERT_TRUE(Window->Commands().Execute(TCommandId::MIDIProperties));
    ASSERT_TRUE(shown);
    EXPECT_EQ(notes.Copyright, "\xA9 2010 X");

    shown = false;
    WhenModalShown([&](QWidget& w) {
        auto* form = qobject_cast<TInputStringForm*>(&w);
        ASSERT_NE(form, nullptr);
        shown = true;
        EXPECT_EQ(form->EditString->text(), QStringLiteral("Fl\u00E5te"));
        EditField(*form->EditString, *form->HintLabel, QStringLiteral("!"));
        form->OKBtnClick();
    });
    panel->Row(track)->TrackNameButton->click();
    ASSERT_TRUE(shown);
    EXPECT_EQ(notes.Tracks[static_cast<std::size_t>(track)].Name, "Fl\xE5te!");
    EXPECT_EQ(panel->Row(track)->NameLabel->text(), QStringLiteral("Fl\u00E5te!"));

    // Both files carry the bytes: the MIDI file as meta events, the document as its strings.
    const std::string exported = dir + "/eight_bit_out.mid";
    const std::string document = dir + "/eight_bit_out.vqe";
    Window->SaveToFile(exported);
    Window->SaveToFile(document);
    const Bytes midi = FileBytes(exported);
    EXPECT_TRUE(Holds(midi, Hex("FF 02 08 A9 20 32 30 31 30 20 58"))) << "copyright";
    EXPECT_TRUE(Holds(midi, Hex("FF 03 06 46 6C E5 74 65 21"))) << "track name";
    EXPECT_FALSE(Holds(midi, Hex("EF BF BD"))) << "no replacement character";
    const Bytes vqe = FileBytes(document);
    EXPECT_TRUE(Holds(vqe, Hex("00 00 00 08 A9 20 32 30 31 30 20 58")));
    EXPECT_TRUE(Holds(vqe, Hex("00 00 00 06 46 6C E5 74 65 21")));
    const TPtr<TNEData> back = LoadNEData(document);
    EXPECT_EQ(back->Notes->Copyright, "\xA9 2010 X");
    EXPECT_EQ(back->Notes->Tracks[static_cast<std::size_t>(track)].Name, "Fl\xE5te!");
}

// Preset names are file names: the same dialog keeps their characters as the file system does.
TEST_F(EightBitTextWindowTest, AFileNameInTheInputDialogIsNotLimitedTo8Bits) {
    std::string name = "Gr\xC3\xB6\xC3\x9F"
                       "e"; // "Größe" as the file system stores it
    WhenModalShown([](QWidget& w) {
        auto& form = static_cast<TInputStringForm&>(w);
        EXPECT_EQ(form.EditString->text(), QStringLiteral("Gr\u00F6\u00DFe"));
        form.EditString->end(false);
        TypeCharacter(form.EditString, u'\u20AC');
        EXPECT_TRUE(form.HintLabel->isHidden());
        form.OKBtnClick();
    });
    ASSERT_TRUE(ExecuteInputStringDialog("Add Preset", "Enter preset name:", name, 30500,
                                         TInputTextKind::FileName));
    EXPECT_EQ(name, "Gr\xC3\xB6\xC3\x9F"
                    "e\xE2\x82\xAC");
}
