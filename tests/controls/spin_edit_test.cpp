// The spin edit as a widget: keys, arrows, leaving the field, the range and the dialog keys.

#include "controls/spin_edit.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include "platform/message_box.h"
#include "support/qt_app.h"

namespace {

// Uses a real dialog on screen, since focus changes, key events and the default button depend on
// an active window.
class SpinEditTest : public ::testing::Test {
protected:
    void SetUp() override {
        dialog.setLayout(new QVBoxLayout);
        // The children have the dialog as parent, so they are deleted with it and the fixture
        // frees nothing.
        spin = new TQuorSpinEdit(&dialog);
        other = new QPushButton("Other", &dialog);
        ok = new QPushButton("OK", &dialog);
        ok->setDefault(true);
        dialog.layout()->addWidget(spin);
        dialog.layout()->addWidget(other);
        dialog.layout()->addWidget(ok);
        QObject::connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
        dialog.show();
        spin->setFocus();
        // A fatal failure in SetUp makes the test body be skipped, so no test sends keys to a
        // dialog that never became active.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    }
    // Types through key events rather than setText(), so the character filter of the control sees
    // each key.
    void Retype(const char* text) {
        spin->lineEdit()->clear();
        QTest::keyClicks(spin, text);
    }

    // Must come before the dialog: members are built in order, and a QWidget needs the application
    // to exist.
    QApplication& app = TestApplication();
    QDialog dialog;
    TQuorSpinEdit* spin = nullptr;
    QPushButton* other = nullptr;
    QPushButton* ok = nullptr;
};

} // namespace

TEST_F(SpinEditTest, Defaults) {
    // The starting text is a plain "0" although the precision is 2; the decimals appear once a
    // value is set.
    EXPECT_EQ(spin->text(), "0");
    EXPECT_EQ(spin->Increment(), 1);
    EXPECT_EQ(spin->Precision(), 2);
    EXPECT_EQ(spin->MinValue(), 0);
    EXPECT_EQ(spin->MaxValue(), 0);
    EXPECT_TRUE(spin->EditorEnabled());
    EXPECT_FALSE(spin->AllowEmpty());
    Retype("-12345.5");
    EXPECT_EQ(spin->GetValue(), -12345.5); // no limits while Min == Max
}

// Typing is not limited, so 40 may stand in the field while it has the focus; losing the focus
// brings it down to the maximum of 32.
TEST_F(SpinEditTest, LeavingTheFieldRewritesTheLimitedValue) {
    spin->setRange(1, 32);
    spin->SetPrecision(0);
    Retype("40");
    EXPECT_EQ(spin->text(), "40");
    other->setFocus();
    EXPECT_EQ(spin->text(), "32");
}

TEST_F(SpinEditTest, PrecisionAndSettersInEitherOrder) {
    spin->SetValue(10);
    EXPECT_EQ(spin->text(), "10.00");
    spin->SetPrecision(0);
    EXPECT_EQ(spin->text(), "10");
    // The single setters keep their clamping: Min before Max loses the minimum ...
    TQuorSpinEdit single;
    // The maximum is still 0 here, so 10 is clamped to 0.
    single.SetMinValue(10);
    single.SetMaxValue(600);
    EXPECT_EQ(single.MinValue(), 0);
    // ... setRange does not, and moves a value left outside.
    TQuorSpinEdit ranged;
    ranged.setRange(10, 600);
    EXPECT_EQ(ranged.MinValue(), 10);
    EXPECT_EQ(ranged.MaxValue(), 600);
    // The value was 0, below the new minimum, so it is raised to 10 and written with the default
    // precision of 2.
    EXPECT_EQ(ranged.text(), "10.00");
}

TEST_F(SpinEditTest, ArrowsStepWithinTheRangeAndReadOnlyChangesNothing) {
    spin->setRange(-36, 36);
    spin->SetPrecision(0);
    spin->SetValue(35);
    QTest::keyClick(spin, Qt::Key_Up);
    EXPECT_EQ(spin->text(), "36");
    QTest::keyClick(spin, Qt::Key_Up);
    // At the maximum a further step is absorbed, and the next Down starts from 36 and not from 37.
    EXPECT_EQ(spin->text(), "36");
    QTest::keyClick(spin, Qt::Key_Down);
    EXPECT_EQ(spin->text(), "35");
    // Two steps of the default increment of 1: 35 becomes 33.
    spin->stepBy(-2);
    EXPECT_EQ(spin->text(), "33");
    // Read-only stops the arrows as well as typing, so the value stays at 33.
    spin->setReadOnly(true);
    QTest::keyClick(spin, Qt::Key_Up);
    EXPECT_EQ(spin->text(), "33");
}

TEST_F(SpinEditTest, TypedCharactersFollowTheFilter) {
    spin->lineEdit()->clear();
    QTest::keyClicks(spin, "1a,5,");
    // The letter is refused; "," becomes the separator once only.
    const QString point = spin->locale().decimalPoint();
    EXPECT_EQ(spin->text(), "1" + point + "5");
    QTest::keyClick(spin, Qt::Key_Space);
    EXPECT_EQ(spin->text(), "1" + point + "5");
    spin->SetAllowEmpty(true);
    spin->lineEdit()->clear();
    // MinValue is 0 here because no range was set.
    EXPECT_EQ(spin->GetValue(), 0); // empty reads as MinValue
    QTest::keyClick(spin, Qt::Key_Space);
    EXPECT_EQ(spin->text(), " ");
}

// Turning the editor off differs from read-only: typed digits and Backspace are dropped, but the
// arrows still step from 5 to 6.
TEST_F(SpinEditTest, WithoutTheEditorOnlyTheArrowsChangeTheValue) {
    spin->SetPrecision(0);
    spin->SetValue(5);
    spin->SetEditorEnabled(false);
    QTest::keyClicks(spin, "7");
    QTest::keyClick(spin, Qt::Key_Backspace);
    EXPECT_EQ(spin->text(), "5");
    QTest::keyClick(spin, Qt::Key_Up);
    EXPECT_EQ(spin->text(), "6");
    EXPECT_TRUE(spin->lineEdit()->isReadOnly()); // no paste or cut from its menu either
}

// The control must let Return through to the dialog, whose default button then accepts and closes
// it.
TEST_F(SpinEditTest, EnterPressesTheDefaultButton) {
    Retype("5");
    QTest::keyClick(spin, Qt::Key_Return);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_FALSE(dialog.isVisible());
}

TEST_F(SpinEditTest, BadTextStaysAfterLeavingAndIsReportedWhenRead) {
    spin->setRange(1, 32);
    // A lone minus passes the character filter, as it may begin a number, yet it does not parse as
    // one.
    Retype("-");
    other->setFocus();
    EXPECT_EQ(spin->text(), "-");
    platform::TRecordingMessageSink sink;
    // Catches the message in the sink while in scope, so no message box holds up the test.
    platform::TScopedMessageSink installed(sink);
    // A value no failed read would produce by itself, to show that ReadValue leaves its argument
    // alone when it returns false.
    double value = 7;
    EXPECT_FALSE(spin->ReadValue(value));
    EXPECT_EQ(value, 7);
    ASSERT_EQ(sink.Messages.size(), 1u);
    EXPECT_EQ(sink.Messages[0].Caption, "Error");
    EXPECT_EQ(sink.Messages[0].Text, "'-' is not a valid floating point value");
}
