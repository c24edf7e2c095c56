#pragma once
// What the window tests share: one QApplication, a fake editor window and the editor hooks that
// open it, scripted prompts, recording help and links, a fresh settings file, and fixture files.

#include <QApplication>
#include <QList>
#include <QMenu>
#include <QTemporaryDir>
#include <memory>
#include <string>

#include "app/document_window.h"
#include "app/editor_hooks.h"
#include "core/plugin_store.h"
#include "platform/qt/help_service.h"
#include "platform/qt/url_opener.h"
#include "platform/qt/user_prompts.h"

QApplication& TestApp();

// A document window like the editor's: it asks to save, writes the document (refusing a file
// another window shows) and takes the path only for non-MIDI targets.
class FakeEditorWindow : public TMDIChild {
public:
    explicit FakeEditorWindow(const TPtr<TWinData>& document);
    ~FakeEditorWindow() override;

    bool AskToSave() const override { return true; }
    bool CanExportMidi() const override { return true; }
    bool SaveToFile(const std::string& path) override;
    QList<QMenu*> MergedMenus() const override { return menus; }

    QList<QMenu*> menus;
    bool failSaving = false;
    int saves = 0;
    static int destroyed;
};

// A plug-in with a small state record, counting its registrations through the store.
class FakePlugin : public TPlugin {
public:
    std::string Name() const override { return "Sonavera Editor"; }
    void StateRestored() override { ++restored; }
    void StateSaving() override {}
    TSerial& State() override;
    int restored = 0;
};

// Installs everything a test of the frame needs, for its lifetime.
class AppRig {
public:
    AppRig();
    ~AppRig();

    // A path inside the rig's temporary folder.
    std::string path(const std::string& name) const;
    // Fixture files: a small MIDI file made by the program's own writer, an editor document,
    // and a file of the given bytes.
    std::string writeMidi(const std::string& name) const;
    std::string writeDocument(const std::string& name) const;
    std::string writeBytes(const std::string& name, const std::string& bytes) const;

    platform::TScriptedUserPrompts prompts;
    platform::TRecordingHelpService help;
    platform::TRecordingUrlOpener urls;
    // The store keeps registered plug-ins for the whole process, so the plug-in outlives rigs.
    FakePlugin& plugin;
    bool providePlugin = false;
    std::vector<std::string> presetsLoaded;

private:
    std::unique_ptr<platform::TScopedScriptedPrompts> FScoped;
    QTemporaryDir FDir;
};

// The settings file of the test's private configuration folder.
std::string SettingsFilePath();
