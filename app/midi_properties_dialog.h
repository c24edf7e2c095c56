#pragma once
// The song values of one document's notes: copyright, key with major or minor, metre, tempo.
// OK writes what the user changed straight into the notes (no undo step) and answers whether
// anything changed.

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <string>

#include "app/option_dialog_base.h"
#include "controls/spin_edit.h"
#include "core/shared_ptr.h"
#include "core/song_properties.h"

class TNotes;

// The "Key", "Meter" and "Tempo" groups of the MIDI properties and of the options dialog's
// new-file page: both dialogs hold these controls as their own.
struct TSongGroups {
    QComboBox* SMidiKey = nullptr;
    QRadioButton* SMidiMajor = nullptr;
    QRadioButton* SMidiMinor = nullptr;
    TQuorSpinEdit* SMidiMeterU = nullptr;
    QComboBox* SMidiMeterD = nullptr;
    TQuorSpinEdit* SMidiTempo = nullptr;

    // Places the three groups in a 522 x 180 area at (x, y) of parent.
    void PlaceSongGroups(QWidget* parent, int x, int y);
};
// The denominator's list index; a typed text equal to an item selects that item, any other
// text gives -1.
int MeterDenominatorIndexOf(const QComboBox& box);

class TMidiPropertyForm : public TBasicOptions, public TSongGroups {
    Q_OBJECT

public:
    static constexpr int HelpContextNumber = 20400;

    explicit TMidiPropertyForm(QWidget* owner = nullptr);

    // Shares the notes and fills the controls from them; what the controls then show is what
    // counts as unchanged.
    void Prime(const TPtr<TNotes>& notes);
    // Lets the notes go and clears the caption.
    void Release();
    // The controls' values; throws the spin edits' conversion error.
    TSongPropertyControls ReadControls() const;
    void LoadControls(const TSongPropertyControls& values);
    const TPtr<TNotes>& Notes() const { return FNotes; }

    QLineEdit* CopyrightEdit;
    // Says why a character was refused in the copyright (8-bit text).
    QLabel* CopyrightHint;

public slots:
    // Writes the changes; closes as OK when something changed, otherwise as cancelled.
    void OKBtnClick() override;
    // The new-piece defaults of the algorithm settings; the copyright stays.
    void DefaultBtnClick() override;

private:
    TPtr<TNotes> FNotes;
    TSongPropertyControls FPrimed;
};

// Caption name + " properties" (name: the window's caption, a file name); true when the user
// confirmed and a value changed.
bool ExecuteMidiPropertyDialog(const TPtr<TNotes>& notes, const std::string& name);
bool ShowMidiProperties(const TPtr<TNotes>& notes, const std::string& name);
