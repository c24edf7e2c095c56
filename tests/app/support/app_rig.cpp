#include "app/support/app_rig.h"

#include <QFile>
#include <fstream>
#include <stdexcept>

#include "core/general_options.h"
#include "core/note_container.h"
#include "core/open_documents.h"
#include "documents/ne_data.h"
#include "platform/qt/field_wheel.h"
#include "platform/qt/settings_registry.h"

namespace {

// The smallest state that can be stored: signature, version and one number. Read must take them in
// the order Write puts them.
class FakeState : public TSerial {
public:
    void Read(TBaseStream& s) override {
        ReadSignature(s, "FakeState");
        ReadVersion(s, 0);
        ReadUInt32(s, value);
    }
    void Write(TBaseStream& s) override {
        WriteSignature(s, "FakeState");
        WriteVersion(s, 0);
        WriteUInt32(s, value);
    }
    uint32_t value = 7;
};

// Judges by the extension alone; the file need not exist.
bool IsMidiTarget(const std::string& path) {
    return hFileInfo::ClassifyFileByExtension(SplitPath(path).Extension) == MidiFileKind;
}

} // namespace

int FakeEditorWindow::destroyed = 0;

// Font configuration keeps its caches for the life of the process.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig\n";
}

QApplication& TestApp() {
    // QApplication keeps references to argc and argv, so these have to live as long as it does.
    static int argc = 1;
    static char name[] = "tavo-app-test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    // As the program does, before any window.
    static const bool wheelRule = (platform::InstallFieldWheelRule(), true);
    (void)wheelRule;
    return *app;
}

FakeEditorWindow::FakeEditorWindow(const TPtr<TWinData>& document) : TMDIChild(document) {
    SaveDialog().Filters = {"Sonavera Editor files (*.vqe)", "MIDI Files (*.mid)",
                            "All Files (*.*)"};
    SaveDialog().DefaultSuffix = "vqe";
    SetHelpContext(20000);
    resize(500, 300);
}

FakeEditorWindow::~FakeEditorWindow() {
    ++destroyed;
}

// Counts each attempt, failed ones included. False does not always mean that nothing was written:
// with failSaving set no file is touched, but a MIDI target is written and still returns false,
// without reaching the base class.
bool FakeEditorWindow::SaveToFile(const std::string& path) {
    ++saves;
    if (failSaving) return false;
    SaveDocumentToPath(Document(), path);
    if (IsMidiTarget(path)) return false;
    return TMDIChild::SaveToFile(path);
}

TSerial& FakePlugin::State() {
    // Shared by all FakePlugin objects and kept until the process ends, so a value changed in one
    // test is still there in the next.
    static FakeState state;
    return state;
}

namespace {
FakePlugin& SharedPlugin() {
    static FakePlugin plugin;
    return plugin;
}
} // namespace

AppRig::AppRig() : plugin(SharedPlugin()) {
    TestApp();
    FScoped = std::make_unique<platform::TScopedScriptedPrompts>(prompts);
    platform::SetHelpService(&help);
    platform::SetUrlOpener(&urls);
    // Removed before the registry is installed, so that it cannot pick up settings stored by an
    // earlier test.
    QFile::remove(QString::fromStdString(platform::TSettingsRegistry::DefaultFilePath()));
    platform::InstallSettingsRegistry();
    OptionsWereRead = true;
    GlobalGenData() = wGenData();
    TMDIChild::SetNoToAll(false);
    TEditorHooks& hooks = AppEditorHooks();
    // Drops whatever hooks were set before; those not assigned below keep their defaults.
    hooks = TEditorHooks();
    hooks.OpenNoteEditor = [](const TPtr<TNEData>& document) -> TMDIChild* {
        if (document->Window) throw std::runtime_error("Window is already opened on this data.");
        return new FakeEditorWindow(document);
    };
    // The flag is read at each call, so a test can add or withdraw the plugin after the rig is
    // built.
    hooks.EditorPlugin = [this]() -> TPlugin* { return providePlugin ? &plugin : nullptr; };
    hooks.LoadColorPreset = [this](const std::string& path) { presetsLoaded.push_back(path); };
}

AppRig::~AppRig() {
    // Two of the hooks capture this rig, and both services are its members, so none may stay
    // installed after it.
    AppEditorHooks() = TEditorHooks();
    platform::SetUrlOpener(nullptr);
    platform::SetHelpService(nullptr);
}

std::string AppRig::path(const std::string& name) const {
    return QFile::encodeName(FDir.filePath(QString::fromStdString(name))).toStdString();
}

std::string AppRig::writeMidi(const std::string& name) const {
    // The name's extension must be of a MIDI kind (.mid, .rmi, any case): the writer exports.
    const std::string target = path(name);
    NewComposition(2)->SaveToFile(target);
    return target;
}

std::string AppRig::writeDocument(const std::string& name) const {
    // Same steps as in writeMidi; only the extension of the name differs.
    const std::string target = path(name);
    NewComposition(2)->SaveToFile(target);
    return target;
}

std::string AppRig::writeBytes(const std::string& name, const std::string& bytes) const {
    const std::string target = path(name);
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the path is returned.
    std::ofstream(target, std::ios::binary) << bytes;
    return target;
}

std::string SettingsFilePath() {
    return platform::TSettingsRegistry::DefaultFilePath();
}
