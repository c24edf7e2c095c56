// The colour combo: the colour encoding, selection, and the custom colour dialog.

#include "controls/color_combo.h"

#include <gtest/gtest.h>

#include <QColorDialog>
#include <QSignalSpy>

#include "support/qt_app.h"

namespace {

// Answers the colour dialog as a user would.
class ScriptedColorCombo : public TColorCombo {
public:
    // True answers as OK, false as Cancel.
    bool confirm = true;
    // The colour the user picks; it is ignored when confirm is false.
    QColor pick;
    // The colour the dialog showed on opening, noted before the pick replaces it.
    QColor primedWith;

protected:
    // Stands in for the modal loop, so no test waits for a real user.
    bool ExecColorDialog(QColorDialog& dialog) override {
        primedWith = dialog.currentColor();
        if (confirm) dialog.setCurrentColor(pick);
        return confirm;
    }
};

} // namespace

// Red is the lowest byte: 0x00332211 holds blue 0x33, green 0x22 and red 0x11.
TEST(ColorCombo, ValuesAreBlueGreenRed) {
    EXPECT_EQ(ColorFromValue(0x00332211), QColor(0x11, 0x22, 0x33));
    EXPECT_EQ(ValueFromColor(QColor(0x11, 0x22, 0x33)), 0x00332211u);
}

TEST(ColorCombo, StandardAndCustomColours) {
    TestApplication();
    TColorCombo combo;
    combo.SetSelectedColor(0x0000FF); // red
    EXPECT_EQ(combo.currentText(), "Red");
    EXPECT_EQ(combo.GetSelectedColor(), 0x0000FFu);
    combo.SetSelectedColor(0x123456);
    // A colour outside the standard list selects entry 0, "Custom...", and its value is kept.
    EXPECT_EQ(combo.currentIndex(), 0);
    EXPECT_EQ(combo.GetSelectedColor(), 0x123456u);
}

TEST(ColorCombo, CustomConfirmedOrCancelled) {
    TestApplication();
    QWidget owner;
    auto* combo = new ScriptedColorCombo;
    // The owner now deletes the combo.
    combo->setParent(&owner);
    combo->SetSelectedColor(0x00FF00); // lime
    // Created after the first selection, so it counts only what the dialog causes.
    QSignalSpy selected(combo, &TColorCombo::Select);

    combo->pick = QColor(1, 2, 3);
    // Emitted by hand because setCurrentIndex() does not send activated.
    emit combo->activated(0); // the user chose "Custom..."
    EXPECT_EQ(combo->primedWith, ColorFromValue(0x00FF00));
    EXPECT_EQ(combo->GetSelectedColor(), 0x030201u);
    EXPECT_EQ(selected.count(), 1);
    ASSERT_NE(combo->ColorDialog(), nullptr);
    EXPECT_EQ(combo->ColorDialog()->parent(), &owner);

    QColorDialog* first = combo->ColorDialog();
    combo->confirm = false;
    combo->setCurrentIndex(0);
    emit combo->activated(0);
    EXPECT_EQ(combo->GetSelectedColor(), 0x030201u); // the old colour is shown again
    // Still one: cancelling sends no Select.
    EXPECT_EQ(selected.count(), 1);
    EXPECT_EQ(combo->ColorDialog(), first); // made once, reused
}
