#pragma once
// The "Presets" box of a settings dialog: a list of named presets of one settings record, with
// Add, Remove, Import and Export. The dialog binds the record and gives two handlers: one copies
// the record into its controls, one copies its controls into the record.

#include <QComboBox>
#include <QGroupBox>
#include <QPushButton>
#include <functional>
#include <string>

#include "app/preset_store.h"

class TSerial;

class TPresetFrame : public QGroupBox {
    Q_OBJECT

public:
    static constexpr int HelpContextNumber = 30500;
    using THandler = std::function<void(TPresetFrame&)>;

    explicit TPresetFrame(QWidget* parent = nullptr);

    void SetPresetObject(TSerial* object);
    void SetFolder(const std::string& subfolder);
    std::string GetFolder() const { return FStore.Folder(); }
    void SetExtension(const std::string& extension);
    void SetDescription(const std::string& text);
    void SetOnUpdate(THandler handler) { FOnUpdate = std::move(handler); }
    void SetOnSave(THandler handler) { FOnSave = std::move(handler); }

    // The owner dialog calls it whenever the user changes one of its values.
    void ClearPresetName();
    void DoUpdate();
    void RefreshPresetList(bool keepText);
    bool LoadPreset(const std::string& path);
    // askOverwrite is false when a file dialog has asked already.
    bool SavePreset(const std::string& path, bool askOverwrite = true);
    bool DeletePresetFile(const std::string& fileName);
    bool LoadSelectedPreset();

    // The file dialogs' filters: the description with the extension, then all files.
    const std::vector<std::string>& DialogFilters() const { return FFilters; }

    QComboBox* PresetsCBox;
    QPushButton* AddPresetBtn;
    QPushButton* RemovePresetBtn;
    QPushButton* ImportPresetBtn;
    QPushButton* ExportPresetBtn;

public slots:
    void PresetsCBoxSelect();
    void AddPresetBtnClick();
    void RemovePresetBtnClick();
    void ImportPresetBtnClick();
    void ExportPresetBtnClick();

protected:
    virtual void UpdateDialogFilters();

private:
    std::string Text() const;
    void SetText(const std::string& text);
    // Shows the refusal of a name that would leave the preset folder; false for such names.
    bool CheckSafeName(const std::string& name);

    TPresetStore FStore;
    std::string FDescription;
    TSerial* FObject = nullptr;
    THandler FOnUpdate;
    THandler FOnSave;
    bool FNameClearing = true;
    bool FEditingEnds = false; // the combo box's editing is ending: its activations are no choice
    std::vector<std::string> FFilters;
    std::string FSaveFileName; // where the save dialog starts
};
