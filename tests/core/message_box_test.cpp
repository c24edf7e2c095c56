/*
 * Checks the message, file question, cursor, form and array helpers without a real screen.
 * Recording sinks take the place of the display, and the tests compare what reached them, in
 * order, with an expected list. The sinks and the file question are process-wide settings, so
 * tests that install one also take it out again. The last two tests need no sink and use a fake
 * form and a small buffer.
 */
#include "core/message_box.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "platform/message_box.h"
#include "platform/wait_cursor.h"

using platform::TCursorShape;
using Message = platform::TRecordingMessageSink::Message;

TEST(MessageBoxes, CaptionsAndTexts) {
    // Declared before the guard that installs it, so it is still alive when the guard is
    // destroyed.
    platform::TRecordingMessageSink sink;
    platform::TScopedMessageSink installed(sink);
    const std::runtime_error failure("Error reading MIDI file");

    ShowMessageBox("Caption", "Text");
    ShowExceptionMessage("Error opening file", failure);
    ShowErrorText("Writing file </x> is failed.");
    ShowError(failure);
    ShowUnknownError("Error Playing MIDI");
    // A null caption or text arrives as an empty string.
    ShowMessageBox(nullptr, nullptr);
    ShowMessageBox("Only caption", nullptr);
    ReportInternalError("Bad Play Mode"); // shows nothing

    const std::vector<Message> expected = {
        {"Caption", "Text"},
        {"Error opening file", "Error reading MIDI file"},
        {"Error", "Writing file </x> is failed."},
        {"Error", "Error reading MIDI file"},
        {"Error Playing MIDI", "Unknown Error"},
        {"", ""},
        {"Only caption", ""},
    };
    EXPECT_EQ(sink.Messages, expected);
}

TEST(MessageBoxes, WithoutASinkTheMessageGoesToStandardError) {
    platform::SetMessageSink(nullptr);
    testing::internal::CaptureStderr();
    ShowErrorText("Disk full");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error: Disk full\n");
}

TEST(TOpenFileQuestion, CancelledWithoutAQuestionOtherwiseItsAnswer) {
    platform::SetOpenFileQuestion(nullptr);
    EXPECT_EQ(AskOpenFileName(), "");
    platform::SetOpenFileQuestion([] { return std::string("/m/Song.mid"); });
    EXPECT_EQ(AskOpenFileName(), "/m/Song.mid");
    // Clears the global question so that later tests do not get this answer.
    platform::SetOpenFileQuestion(nullptr);
}

TEST(WaitCursor, NestedGuardsRestoreTheOriginalCursor) {
    platform::TRecordingCursorSink sink;
    platform::SetCursorSink(&sink);
    platform::SetScreenCursor(TCursorShape::Arrow);
    {
        TWaitCursor outer;
        EXPECT_EQ(platform::ScreenCursor(), TCursorShape::HourGlass);
        {
            TWaitCursor inner;
            EXPECT_EQ(platform::ScreenCursor(), TCursorShape::HourGlass);
        }
        EXPECT_EQ(platform::ScreenCursor(), TCursorShape::HourGlass);
    }
    EXPECT_EQ(platform::ScreenCursor(), TCursorShape::Arrow);
    // One arrow from the setup, an hourglass from each guard, the hourglass the inner guard
    // restores, and the arrow the outer one restores.
    const std::vector<TCursorShape> expected = {TCursorShape::Arrow, TCursorShape::HourGlass,
                                                TCursorShape::HourGlass, TCursorShape::HourGlass,
                                                TCursorShape::Arrow};
    EXPECT_EQ(sink.Shapes, expected);

    sink.Shapes.clear();
    // The reset passes through the arrow before the default shape, even though the arrow is
    // already showing.
    ResetScreenCursor();
    EXPECT_EQ(sink.Shapes, (std::vector<TCursorShape>{TCursorShape::Arrow, TCursorShape::Default}));
    EXPECT_EQ(platform::ScreenCursor(), TCursorShape::Default);
    // The sink is a local object, so it must be unhooked before it goes out of scope.
    platform::SetCursorSink(nullptr);
}

namespace {
struct FakeForm {
    int shown = 0;
    void show() { ++shown; }
};
} // namespace

TEST(ShowForm, ShowsAFormAndIgnoresNull) {
    FakeForm form;
    ShowForm(&form);
    // The cast gives the null pointer a form type, which a bare nullptr would not supply.
    ShowForm(static_cast<FakeForm*>(nullptr));
    EXPECT_EQ(form.shown, 1);
}

TEST(AutoArray, FreesAsAnArray) {
    // The sanitizer reports a mismatched delete if the array is not freed with delete[].
    TAutoArray<char> buffer(new char[16]);
    // Index 15 is the last of the 16 elements, so the write stays inside the array.
    buffer[15] = 'x';
    EXPECT_EQ(buffer.Get()[15], 'x');
}
