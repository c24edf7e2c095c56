// The entry functions over the main window's MDI area: editor windows found in creation order
// among other document windows, the active one, the frame's plug-in hooks, and a colour preset
// loaded whole or not at all.

#include <gtest/gtest.h>

#include <QMdiArea>
#include <QMdiSubWindow>
#include <fstream>

#include "app/document_window.h"
#include "app/document_windows.h"
#include "app/editor_hooks.h"
#include "documents/ne_data.h"
#include "editorwindow/editor_entries.h"
#include "support/error_text.h"
#include <support/qt_app.h> // the tests' shared one, whatever this folder's support holds

namespace {

struct FakeEditorWindow : TMDIChild, TNoteEditorEntry {
    explicit FakeEditorWindow(std::vector<std::string>* log)
        : TMDIChild(TPtr<TWinData>()), Log(log) {}
    void ApplyColors() override { Log->push_back("colors"); }
    void UpdateClipboardActions() override {}
    void ApplyLargeIcons() override {}
    void LoadViewOptions() override { Log->push_back("load"); }
    void StoreViewOptions() override {}
    void EditColors() override {}
    void CustomizeToolbars() override {}
    std::vector<std::string>* Log;
};

// The application exists before the fixture's widgets.
struct WithApplication : ::testing::Test {
    WithApplication() { TestApplication(); }
};

struct EntriesTest : WithApplication {
    // Both globals point at members of this fixture, so they are cleared here, before the members
    // are destroyed.
    ~EntriesTest() override {
        SetEditorRegistry(nullptr);
        SetMainMdiArea(nullptr);
    }
    // The area takes ownership, so windows made with new go when Area does. Log is declared
    // earlier and outlives them.
    QMdiSubWindow* Add(TMDIChild* window) { return Area.addSubWindow(window); }
    std::vector<std::string> Log;
    QMdiArea Area;
    TMdiEditorRegistry Registry;
};

} // namespace

TEST_F(EntriesTest, RegistryWalksDocumentWindowsInCreationOrder) {
    SetMainMdiArea(&Area);
    auto* a = new FakeEditorWindow(&Log);
    auto* other = new TMDIChild(TPtr<TWinData>());
    auto* b = new FakeEditorWindow(&Log);
    Add(a);
    QMdiSubWindow* otherSub = Add(other);
    QMdiSubWindow* bSub = Add(b);
    // A document window that is no editor keeps its place as a null entry.
    EXPECT_EQ(Registry.DocumentWindows(), (std::vector<TNoteEditorEntry*>{a, nullptr, b}));

    SetEditorRegistry(&Registry);
    // The result counts all three windows walked, while only the two editors log a call.
    EXPECT_EQ(ForEachNoteEditor(&TNoteEditorEntry::ApplyColors), 3);
    EXPECT_EQ(Log.size(), 2u);

    Area.setActiveSubWindow(bSub);
    EXPECT_EQ(ActiveNoteEditor(), b);
    ReloadActiveEditorOptions();
    EXPECT_EQ(Log.back(), "load");
    Area.setActiveSubWindow(otherSub);
    EXPECT_EQ(ActiveNoteEditor(), nullptr);
}

TEST_F(EntriesTest, FrameHooksReachThePlugIn) {
    TEditorHooks hooks;
    InstallEditorPluginHooks(hooks);
    ASSERT_TRUE(hooks.EditorPlugin);
    EXPECT_EQ(hooks.EditorPlugin(), &GetNEPlugin());
    EXPECT_EQ(hooks.EditorPlugin()->Name(), "Sonavera Editor");
    GlobalGenData().EditorOptions.NewFileLength = -5;
    // A negative stored length gives 1.0 instead, while 30 passes through unchanged.
    EXPECT_EQ(hooks.NewFileLength(), 1.0);
    GlobalGenData().EditorOptions.NewFileLength = 30;
    EXPECT_EQ(hooks.NewFileLength(), 30.0);
    EXPECT_TRUE(hooks.LoadColorPreset && hooks.CreateEditorForms && hooks.RunEditorOptions);
    // Installing the hooks also sets a registry; the fixture's destructor takes it away again.
    EXPECT_NE(CurrentEditorRegistry(), nullptr);
}

TEST_F(EntriesTest, ColorPresetLoadsWholeOrNotAtAll) {
    const std::string path =
        std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/scheme.vqec";
    NEColorStructure scheme = DefaultColorScheme();
    // The change is in the second sheet, so a load that stopped after the first would be noticed.
    scheme.MidiOnly.Slots[NEColorSheet::Background] = 0x102030;
    std::string text;
    ASSERT_TRUE(SaveSerialToFile(path, scheme, text)) << text;
    CurrentColorStructure() = DefaultColorScheme();
    LoadColorPreset(path);
    EXPECT_EQ(CurrentColorStructure(), scheme);

    // A preset cut inside its second sheet changes nothing.
    CurrentColorStructure() = DefaultColorScheme();
    {
        // The whole file is in memory before it is opened again for truncation; only its first 100
        // bytes go back.
        std::ifstream in(path, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes.substr(0, 100);
    }
    EXPECT_NE(ErrorOf([&] { LoadColorPreset(path); }), "<no error>");
    EXPECT_EQ(CurrentColorStructure(), DefaultColorScheme());
}
