#pragma once
// A real editor window over a new 30-second composition, playing into a loopback device, with
// scripted prompts; every test ends with no note left sounding.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "documents/ne_data.h"
#include "editorwindow/editor_surface.h"
#include "editorwindow/note_editor_window.h"
#include "platform/midi_output.h"
#include "platform/midi_output_loopback.h"
#include "platform/qt/user_prompts.h"
#include "platform/qt/window_message_dispatcher.h"
#include "platform/registry.h"
#include "qt_app.h"

// The note area's row of a key at the start view (key height 8).
inline int Row(int key) {
    return 8 * (83 - key) + 4;
}

class EditorWindowFixture : public ::testing::Test {
protected:
    void SetUp() override {
        TestApp();
        platform::InstallRegistry(nullptr);
        platform::InstallWindowMessageDispatcher();
        Doc = NewComposition(30);
    }
    void TearDown() override {
        delete Window;
        Window = nullptr;
        EXPECT_EQ(device->StuckNotes(), std::vector<std::string>{});
    }
    // The screen shows 0..44000 (about 2 s) with the default height.
    void Open(int height = 400) {
        Window = static_cast<TNoteEditorForm*>(OpenNoteEditor(Doc));
        Window->NoteArea()->setFixedSize(800, height);
        Window->resize(1200, 800);
        Window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Window));
        QCoreApplication::processEvents();
    }
    int NoteOns() const {
        const auto log = device->Log();
        return int(std::count_if(log.begin(), log.end(), [](const TLoopbackMidiOutput::Entry& e) {
            return e.Kind == TLoopbackMidiOutput::Kind::Short && (e.Message & 0xF0) == 0x90 &&
                   ((e.Message >> 16) & 0xFF);
        }));
    }

    std::shared_ptr<TLoopbackMidiOutput> device = std::make_shared<TLoopbackMidiOutput>();
    TScopedMidiOutputBackend deviceScope{device};
    platform::TScriptedUserPrompts Prompts;
    platform::TScopedScriptedPrompts PromptsGuard{Prompts};
    TPtr<TNEData> Doc;
    TNoteEditorForm* Window = nullptr;
};
