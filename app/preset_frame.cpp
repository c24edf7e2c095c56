/*
 * Runs the Presets box: a list of the preset files in one folder, with buttons to add, remove,
 * import and export them. The owner supplies the object to be filled or saved and two callbacks:
 * FOnSave runs before the object is written, FOnUpdate after a preset was chosen or imported.
 * Folder, extension and object have to be set before presets can be used. Each change of the
 * folder's files is followed by RefreshPresetList, which rebuilds the list from FStore.
 * FSaveFileName remembers where the next export starts.
 */
#include "app/preset_frame.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <filesystem>
#include <system_error>

#include "app/input_string_dialog.h"
#include "core/message_box.h"
#include "core/serial.h"
#include "platform/qt/help_service.h"
#include "platform/qt/user_prompts.h"
#include "platform/qt/widget_text.h"

namespace fs = std::filesystem;

TPresetFrame::TPresetFrame(QWidget* parent) : QGroupBox("Presets", parent) {
    setFixedHeight(48);
    platform::SetHelpContextOf(this, HelpContextNumber);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 2, 8, 4);
    PresetsCBox = new QComboBox(this);
    // An editable box also reports `activated` when its typed text matches an entry as the
    // editing ends (Return, Tab, or a press on Add taking the focus), which would load the
    // stored preset over what the dialog shows. A preset loads only when chosen from the list,
    // so the activations inside an end of editing are let pass: our handler is connected before
    // the box's own (setLineEdit connects it) and marks that time, a second one after it ends it.
    auto* edit = new QLineEdit(PresetsCBox);
    connect(edit, &QLineEdit::editingFinished, this, [this] { FEditingEnds = true; });
    PresetsCBox->setLineEdit(edit);
    connect(edit, &QLineEdit::editingFinished, this, [this] { FEditingEnds = false; });
    // Only an editable box takes a completer, so this comes after setLineEdit. Without it, Qt's
    // completion could turn a newly typed name into that of an existing preset.
    PresetsCBox->setCompleter(nullptr);
    // Otherwise Return would add the typed text to the list although no such file exists.
    PresetsCBox->setInsertPolicy(QComboBox::NoInsert);
    row->addWidget(PresetsCBox, 1);
    AddPresetBtn = new QPushButton("Add", this);
    RemovePresetBtn = new QPushButton("Remove", this);
    ImportPresetBtn = new QPushButton("Import", this);
    ExportPresetBtn = new QPushButton("Export", this);
    for (QPushButton* b : {AddPresetBtn, RemovePresetBtn, ImportPresetBtn, ExportPresetBtn}) {
        b->setAutoDefault(false);
        row->addWidget(b);
    }
    connect(PresetsCBox, qOverload<int>(&QComboBox::activated), this, [this] {
        if (!FEditingEnds) PresetsCBoxSelect();
    });
    connect(AddPresetBtn, &QPushButton::clicked, this, &TPresetFrame::AddPresetBtnClick);
    connect(RemovePresetBtn, &QPushButton::clicked, this, &TPresetFrame::RemovePresetBtnClick);
    connect(ImportPresetBtn, &QPushButton::clicked, this, &TPresetFrame::ImportPresetBtnClick);
    connect(ExportPresetBtn, &QPushButton::clicked, this, &TPresetFrame::ExportPresetBtnClick);
    RefreshPresetList(true);
}

std::string TPresetFrame::Text() const {
    return ToFileName(PresetsCBox->currentText());
}

void TPresetFrame::SetText(const std::string& text) {
    PresetsCBox->setEditText(FromFileName(text));
}

// The object is not owned and must live as long as presets can be loaded or saved. With null, both
// return false without a message.
void TPresetFrame::SetPresetObject(TSerial* object) {
    FObject = object;
    FNameClearing = true;
}

void TPresetFrame::SetFolder(const std::string& subfolder) {
    FStore.SetFolder(subfolder);
    // The next export starts in the new folder and not at a file of the old one.
    FSaveFileName = FStore.Folder();
    RefreshPresetList(true);
}

void TPresetFrame::SetExtension(const std::string& extension) {
    if (extension == FStore.Extension()) return;
    FStore.SetExtension(extension);
    UpdateDialogFilters();
    RefreshPresetList(true);
}

void TPresetFrame::SetDescription(const std::string& text) {
    if (text == FDescription) return;
    FDescription = text;
    UpdateDialogFilters();
}

void TPresetFrame::UpdateDialogFilters() {
    // The pattern is written in lower case: description "Presets" with extension "PST" gives
    // "Presets (*.pst)".
    const QString lower = QString::fromStdString(FStore.Extension()).toLower();
    FFilters = {FDescription + " (*." + lower.toStdString() + ")", "All files (*)"};
}

// For the owner to call when a setting changes and the shown name no longer fits. It does nothing
// during DoUpdate.
void TPresetFrame::ClearPresetName() {
    if (FNameClearing) SetText("");
}

void TPresetFrame::DoUpdate() {
    if (!FOnUpdate) return;
    // The owner's change handlers run while its controls are refilled; they must keep the name.
    FNameClearing = false;
    FOnUpdate(*this);
    FNameClearing = true;
}

void TPresetFrame::RefreshPresetList(bool keepText) {
    // Read before clear, which empties the edit text too.
    const std::string text = Text();
    PresetsCBox->clear();
    for (const std::string& name : FStore.List())
        PresetsCBox->addItem(FromFileName(name));
    // Adding to an empty box makes Qt select the first entry; taking the selection away keeps that
    // name from showing as if it were loaded.
    PresetsCBox->setCurrentIndex(-1);
    SetText(keepText ? text : std::string());
}

bool TPresetFrame::LoadPreset(const std::string& path) {
    if (!FObject) return false;
    // With an error code, a file system failure does not throw but counts as a missing file.
    std::error_code ec;
    if (!fs::exists(path, ec)) {
        platform::CurrentUserPrompts().ShowMessage("Error loading preset",
                                                   "The file does not exist.");
        return false;
    }
    std::string text;
    if (LoadPresetInto(path, *FObject, text)) return true;
    platform::CurrentUserPrompts().ShowMessage("Error loading preset", text);
    return false;
}

// The name is checked before the overwrite question, and nothing is written until both have
// passed. FSaveFileName moves on only after a successful save.
bool TPresetFrame::SavePreset(const std::string& path, bool askOverwrite) {
    if (!FObject) return false;
    if (!IsValidPresetFileName(path)) {
        ShowErrorText(InvalidPresetFileNameText(path));
        return false;
    }
    std::error_code ec;
    if (askOverwrite && fs::exists(path, ec) &&
        !platform::CurrentUserPrompts().AskYesNo("Save Preset",
                                                 "This preset already exists. Overwrite it?"))
        return false;
    std::string text;
    if (!SaveSerialToFile(path, *FObject, text)) {
        platform::CurrentUserPrompts().ShowMessage("Error saving preset", text);
        return false;
    }
    FSaveFileName = path;
    return true;
}

bool TPresetFrame::DeletePresetFile(const std::string& fileName) {
    const std::string path = FStore.Folder() + fileName;
    std::error_code ec;
    // A name without a file ends here quietly, with no question asked.
    if (!fs::exists(path, ec)) return false;
    if (!platform::CurrentUserPrompts().AskYesNo("Delete preset",
                                                 "Delete preset \"" + Text() + "\"?"))
        return false;
    return fs::remove(path, ec);
}

bool TPresetFrame::LoadSelectedPreset() {
    const bool loaded = LoadPreset(FStore.PathOfName(Text()));
    // Has no extension; Export passes the extension to the save dialog as its default suffix.
    if (loaded) FSaveFileName = FStore.Folder() + Text();
    return loaded;
}

bool TPresetFrame::CheckSafeName(const std::string& name) {
    if (IsSafePresetName(name)) return true;
    ShowErrorText(InvalidPresetFileNameText(FStore.PathOfName(name)));
    return false;
}

void TPresetFrame::PresetsCBoxSelect() {
    LoadSelectedPreset();
    // Runs after a failed load too, so the owner's controls show the object as it now is.
    DoUpdate();
}

void TPresetFrame::AddPresetBtnClick() {
    std::string name = Text();
    if (name.empty() && !ExecuteInputStringDialog("Add Preset", "Enter preset name:", name,
                                                  HelpContextNumber, TInputTextKind::FileName))
        return;
    // Comes before the object is written, so the owner can first bring it up to date from its
    // controls.
    if (FOnSave) FOnSave(*this);
    if (!CheckSafeName(name) || !SavePreset(FStore.PathOfName(name))) {
        SetText("");
        return;
    }
    RefreshPresetList(true);
    // The name may come from the input dialog and not from the box, so the refresh alone would not
    // show it.
    SetText(name);
}

void TPresetFrame::RemovePresetBtnClick() {
    const std::string name = Text();
    if (name.empty() || !CheckSafeName(name)) return;
    // The name is cleared with the refresh, because its preset is gone.
    if (DeletePresetFile(ChangeFileExtension(name, "." + FStore.Extension())))
        RefreshPresetList(false);
}

void TPresetFrame::ImportPresetBtnClick() {
    platform::TFileDialogOptions options;
    options.StartName = FStore.Folder();
    options.Filters = FFilters;
    const std::string chosen = platform::CurrentUserPrompts().AskOpenFileName(options);
    if (chosen.empty()) return;
    const bool loaded = LoadPreset(chosen);
    if (loaded) {
        // Copied only once it proved readable, under a name the list shows; never overwriting.
        const std::string name = PresetNameOfPath(chosen);
        const std::string ownName = fs::path(chosen).filename().string();
        // A file that already has the store's extension keeps its own name; any other is stored
        // under the path built from its preset name. The comparison is case-sensitive.
        const std::string target = fs::path(chosen).extension().string() == "." + FStore.Extension()
                                       ? FStore.Folder() + ownName
                                       : FStore.PathOfName(name);
        std::error_code ec;
        // With no overwrite option, an existing target only sets the error code. The import then
        // goes on with the preset loaded and the old file intact, which also covers a file chosen
        // from the preset folder itself.
        fs::copy_file(chosen, target, fs::copy_options::none, ec);
    }
    RefreshPresetList(true);
    if (loaded) SetText(PresetNameOfPath(chosen));
    // Comes after SetText and holds back ClearPresetName, so the imported name survives the refill
    // of the owner's controls.
    DoUpdate();
}

void TPresetFrame::ExportPresetBtnClick() {
    platform::TFileDialogOptions options;
    options.StartName = FSaveFileName;
    options.Filters = FFilters;
    options.DefaultSuffix = FStore.Extension();
    const std::string chosen = platform::CurrentUserPrompts().AskSaveFileName(options);
    if (chosen.empty()) return;
    if (FOnSave) FOnSave(*this);
    // The save dialog asked about overwriting already.
    SavePreset(chosen, false);
    // The chosen path may lie in the preset folder, so the list is read again.
    RefreshPresetList(true);
}
