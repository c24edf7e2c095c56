#pragma once
// "New Note Properties" (the attributes the New Note tool gives) and "Note Properties" (the
// attributes of the selected notes: a field shows a value only when every selected note shares
// it, and an empty field leaves every note's own value).

#include <QString>

#include "app/dialog_base.h"
#include "noteeditor/note_attributes.h"

class QComboBox;
class QGridLayout;
class TQuorSpinEdit;

class TNEDefNoteAttributesForm : public TButtonBarDialog {
    Q_OBJECT
public:
    static constexpr int HelpContextNumber = 20100;
    explicit TNEDefNoteAttributesForm(QWidget* owner = nullptr);

    bool Run(NENoteAttributes& attributes);
    void Prime(const NENoteAttributes& attributes);
    void Collect(NENoteAttributes& attributes) const;

    TQuorSpinEdit* VelSpin;
    TQuorSpinEdit* DurSpin;
    TQuorSpinEdit* ChnlSpin;
    TQuorSpinEdit* TrkSpin;
    QComboBox* GMPatchBox;

protected:
    TNEDefNoteAttributesForm(QWidget* owner, int width, int height);
    bool Validate() override;
    void done(int result) override;
    // Widens the fixed-size form when its fields need more than the design size.
    void FitToFields();
    QGridLayout* FGrid;

private:
    void Build();
};

class TNENoteAttributesForm : public TNEDefNoteAttributesForm {
    Q_OBJECT
public:
    static constexpr int HelpContextNumber = 20200;
    explicit TNENoteAttributesForm(QWidget* owner = nullptr);

    bool Run(TSimpleNote& note, NENotePropertyFlags& flags);
    void Prime(const TSimpleNote& note, const NENotePropertyFlags& flags, bool useH);
    // The fields as the user left them, compared with what Prime showed.
    TNotePropertyFields Fields() const;
    void Collect(TSimpleNote& note, NENotePropertyFlags& flags) const;

    TQuorSpinEdit* TimeSpin;
    QComboBox* KeyCBox;
    TQuorSpinEdit* OctaveSpin;

private:
    TNotePropertyFields FShown;
    QString FTimeText, FOctaveText, FVelText, FDurText, FChnlText, FTrkText;
};
