#pragma once
// The colours dialog: the nine colours of the sheet the calling window uses, and the spectrum
// contrast, applied to every open editor as they change; presets of the whole scheme. Cancel,
// Esc and the close box give back the scheme as it was at opening. The dialog's placement and the
// custom colours and options of its colour-choosing dialog are kept in the settings section
// "NE Colors Dialog".

#include <QStyledItemDelegate>
#include <string>

#include "app/option_dialog_base.h"
#include "noteeditor/color_scheme.h"

class QColorDialog;
class QGroupBox;
class QSlider;
class QTableWidget;
class TColorCombo;

// The colour-choosing dialog's custom colours (shared by every colour dialog of the program) as
// stored text: "ColorA=BBGGRR,ColorB=...", each a 0x00BBGGRR value in hexadecimal. Entries that
// name no slot or hold no colour are skipped: their slots keep their colours.
std::string ColorDialogCustomColorsText();
void SetColorDialogCustomColors(const std::string& text);

class TNEColors : public TGenOptions {
    Q_OBJECT
public:
    static constexpr int HelpContextNumber = 20300;
    static constexpr const char* StorageSection = "NE Colors Dialog";

    // Edits the live scheme; every change calls broadcast (ApplyColorsToAllEditors by default).
    explicit TNEColors(QWidget* owner = nullptr, NEColorStructure* live = nullptr,
                       std::function<void()> broadcast = {});

    // Prime, then modal; the dialog's result.
    int Run(bool spectrumMode);
    void Prime(bool spectrumMode);

    TColorSchemeEditor& Editing() { return FEditor; }
    int CurrentRow() const;
    void SelectRow(int row);
    void ShowCurrentColor();

    QTableWidget* ColorGrid;
    TColorCombo* ColorCombo;
    QGroupBox* ContrastGBox;
    QSlider* ContrastBar;
    // The dialog "Custom..." of the combo opens.
    QColorDialog* ColorDialog;

public slots:
    void DefaultBtnClick() override;
    void reject() override;
    void ColorComboSelect();
    void ContrastBarChange(int value);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Moves the dialog to its stored place.
    void showEvent(QShowEvent* event) override;
    // Every way of closing (OK, Cancel, Esc, the close box) stores the form.
    void done(int result) override;

private:
    void RestoreColorDialog();
    void StoreForm();
    void PlaceCombo();
    void PresetFrameUpdate();
    NEColorStructure& FLive;
    TColorSchemeEditor FEditor;
};

// Column 1 of the grid: the colour as an inset rectangle with a black outline.
class TColorCellDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
};
