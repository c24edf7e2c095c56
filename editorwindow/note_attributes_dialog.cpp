/*
 * Moves note attributes into a form's fields and back. Run primes the fields, shows the form
 * modally and collects on OK, so Cancel leaves the caller's values alone. The first form edits the
 * values for new notes; the second derives from it, adds time, key and octave, and remembers what
 * each field showed so that an edited field can be told from an untouched one. Its Prime must
 * therefore come before Fields or Collect.
 */
#include "editorwindow/note_attributes_dialog.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <cmath>

#include "controls/spin_edit.h"
#include "core/general_options.h"
#include "core/note.h"

namespace {

TQuorSpinEdit* MakeSpin(QWidget* parent, const char* name, double min, double max, int precision,
                        double step) {
    auto* spin = new TQuorSpinEdit(parent);
    spin->setObjectName(name);
    spin->setRange(min, max);
    spin->SetPrecision(precision);
    spin->SetIncrement(step);
    return spin;
}

// Only std::invalid_argument leads to the fallback; any other exception passes on to the caller.
double ValueOr(const TQuorSpinEdit* spin, double fallback) {
    try {
        return spin->GetValue();
    } catch (const std::invalid_argument&) {
        return fallback; // Validate refuses such a text before OK
    }
}

// A blank text counts as readable; any other must satisfy ReadValue, whose number is dropped here.
bool Readable(TQuorSpinEdit* spin) {
    if (spin->text().trimmed().isEmpty()) return true;
    double v;
    return spin->ReadValue(v);
}

// An unfilled field becomes blank, which ReadField later reads as not filled.
void ShowField(TQuorSpinEdit* spin, const TPropertyField& field) {
    if (field.Filled)
        spin->SetValue(field.Value);
    else
        spin->setText(QString());
}

// Compares texts, not numbers: a field shown as 1.000 and retyped as 1 counts as changed. A blank
// field gives Value 0, so Value has a meaning only while Filled is true.
TPropertyField ReadField(const TQuorSpinEdit* spin, const QString& shown) {
    TPropertyField f;
    const QString text = spin->text();
    f.Unchanged = text == shown;
    f.Filled = !text.trimmed().isEmpty();
    f.Value = f.Filled ? ValueOr(spin, 0) : 0;
    return f;
}

// The entry the editable box names: its typed text when that is an entry, else the entry it
// had before the typing.
int EntryOf(const QComboBox* box) {
    const int typed = box->findText(box->currentText(), Qt::MatchExactly);
    return typed >= 0 ? typed : box->currentIndex();
}

} // namespace

TNEDefNoteAttributesForm::TNEDefNoteAttributesForm(QWidget* owner)
    : TNEDefNoteAttributesForm(owner, 444, 173) {
    setWindowTitle("New Note Properties");
    SetHelpContext(HelpContextNumber);
    setWindowFlags((windowFlags() & ~Qt::WindowMinMaxButtonsHint) | Qt::Tool);
    FitToFields();
}

// Activates the inner layout before the outer one, so the size hint takes in fields just added.
// The derived form calls it again after adding its own row.
void TNEDefNoteAttributesForm::FitToFields() {
    // The form keeps its design size unless its fields need more in the current font.
    Content()->layout()->activate();
    layout()->activate();
    // The present size is the lower bound in each direction: 444 by 173 with a hint of 470 by 160
    // gives 470 by 173.
    setFixedSize(size().expandedTo(minimumSizeHint()));
}

// Both forms come through here, so a derived constructor finds the common fields and FGrid ready
// to extend.
TNEDefNoteAttributesForm::TNEDefNoteAttributesForm(QWidget* owner, int width, int height)
    : TButtonBarDialog(owner, width, height, {TButton::OK, TButton::Cancel, TButton::Help},
                       TPlacement::Owner) {
    Build();
}

void TNEDefNoteAttributesForm::Build() {
    FGrid = new QGridLayout(Content());
    VelSpin = MakeSpin(Content(), "VelSpin", 1, 127, 0, 1);
    DurSpin = MakeSpin(Content(), "DurSpin", 0, 1000, 3, 0.01);
    ChnlSpin = MakeSpin(Content(), "ChnlSpin", 1, 16, 0, 1);
    TrkSpin = MakeSpin(Content(), "TrkSpin", 1, 128, 0, 1);
    GMPatchBox = new QComboBox(Content());
    GMPatchBox->setObjectName("GMPatchBox");
    GMPatchBox->setEditable(true);
    // A typed text must not become an entry, because Collect takes the entry's index as the patch
    // number.
    GMPatchBox->setInsertPolicy(QComboBox::NoInsert);
    for (const std::string& name : PatchNames())
        GMPatchBox->addItem(QString::fromStdString(name));
    GMPatchBox->setCurrentIndex(0);
    const char* labels[] = {"Vel", "Dur, s", "Chnl", "Trk", "GM Patch (Instrument)"};
    QWidget* fields[] = {VelSpin, DurSpin, ChnlSpin, TrkSpin, GMPatchBox};
    // The index pairs caption with field and is also the grid column. Row 0 stays free for the
    // derived form's fields.
    for (int i = 0; i < 5; ++i) {
        auto* label = new QLabel(labels[i], Content());
        label->setBuddy(fields[i]);
        // Each caption stands just above its field, however tall the form grows.
        FGrid->addWidget(label, 1, i, Qt::AlignLeft | Qt::AlignBottom);
        FGrid->addWidget(fields[i], 2, i);
    }
    FGrid->setColumnStretch(4, 1);
    // Height the form has beyond its fields goes below them, not between a caption and its field.
    FGrid->setRowStretch(3, 1);
}

bool TNEDefNoteAttributesForm::Run(NENoteAttributes& attributes) {
    Prime(attributes);
    if (exec() != QDialog::Accepted) return false;
    Collect(attributes);
    return true;
}

void TNEDefNoteAttributesForm::Prime(const NENoteAttributes& a) {
    VelSpin->SetValue(a.Velocity);
    DurSpin->SetValue(a.Duration);
    ChnlSpin->SetValue(a.Channel);
    TrkSpin->SetValue(a.Track);
    // Clamped to the list: with 128 entries, patch 200 selects entry 127 and patch -1 selects
    // entry 0.
    GMPatchBox->setCurrentIndex(std::clamp(a.Patch, 0, GMPatchBox->count() - 1));
}

// A field whose number cannot be read keeps the value already in a. Whole-number fields are cut
// toward zero, so 64.9 would become 64.
void TNEDefNoteAttributesForm::Collect(NENoteAttributes& a) const {
    a.Velocity = static_cast<int32_t>(std::trunc(ValueOr(VelSpin, a.Velocity)));
    a.Duration = ValueOr(DurSpin, a.Duration);
    a.Channel = static_cast<int32_t>(std::trunc(ValueOr(ChnlSpin, a.Channel)));
    a.Track = static_cast<int32_t>(std::trunc(ValueOr(TrkSpin, a.Track)));
    a.Patch = std::max(0, EntryOf(GMPatchBox));
}

bool TNEDefNoteAttributesForm::Validate() {
    // The search also finds the derived form's spin boxes, so that form needs no check of its own.
    for (TQuorSpinEdit* spin : findChildren<TQuorSpinEdit*>())
        if (!Readable(spin)) return false;
    return true;
}

void TNEDefNoteAttributesForm::done(int result) {
    // Each opening starts on OK.
    OKBtn()->setFocus();
    TButtonBarDialog::done(result);
}

TNENoteAttributesForm::TNENoteAttributesForm(QWidget* owner)
    : TNEDefNoteAttributesForm(owner, 453, 227) {
    setWindowTitle("Note Properties");
    SetHelpContext(HelpContextNumber);
    setWindowFlags(windowFlags() &
                   ~(Qt::WindowMinMaxButtonsHint | Qt::WindowContextHelpButtonHint));
    TimeSpin = MakeSpin(Content(), "TimeSpin", 0, 100000, 3, 0.01);
    KeyCBox = new QComboBox(Content());
    KeyCBox->setObjectName("KeyCBox");
    OctaveSpin = MakeSpin(Content(), "OctaveSpin", LowestOctave, HighestOctave, 0, 1);
    auto* timeLabel = new QLabel("Time, s", Content());
    timeLabel->setBuddy(TimeSpin);
    FGrid->addWidget(timeLabel, 0, 0);
    FGrid->addWidget(TimeSpin, 0, 1);
    auto* keyLabel = new QLabel("Key", Content());
    keyLabel->setBuddy(KeyCBox);
    FGrid->addWidget(keyLabel, 0, 2);
    FGrid->addWidget(KeyCBox, 0, 3);
    FGrid->addWidget(OctaveSpin, 0, 4);
    // Every field may stay empty: an empty field leaves the notes' own values.
    for (TQuorSpinEdit* spin : {TimeSpin, OctaveSpin, VelSpin, DurSpin, ChnlSpin, TrkSpin})
        spin->SetAllowEmpty(true);
    // A note's velocity shows as 0..127.
    VelSpin->setRange(0, 127);
    // Moves every patch name down by one: the name at index 0 in the base form is at index 1 here,
    // so an entry index in this form is not a patch number.
    GMPatchBox->insertItem(0, "<Undefined>");
    GMPatchBox->setCurrentIndex(0);
    // Prime fills the key names; the box follows them.
    KeyCBox->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // These entries give FitToFields something to measure; Prime replaces them before the form is
    // shown by Run.
    KeyCBox->addItem("...");
    for (const std::string& name : KeyNames(false))
        KeyCBox->addItem(QString::fromStdString(name));
    FitToFields();
}

bool TNENoteAttributesForm::Run(TSimpleNote& note, NENotePropertyFlags& flags) {
    Prime(note, flags, GlobalGenData().UseHForSi);
    if (exec() != QDialog::Accepted) return false;
    Collect(note, flags);
    return true;
}

void TNENoteAttributesForm::Prime(const TSimpleNote& note, const NENotePropertyFlags& flags,
                                  bool useH) {
    // Rebuilt on each call because the names depend on useH. The selection has to be set
    // afterwards, since clear drops it.
    KeyCBox->clear();
    KeyCBox->addItem("...");
    for (const std::string& name : KeyNames(useH))
        KeyCBox->addItem(QString::fromStdString(name));
    FShown = ShowNoteProperties(note, flags);
    ShowField(TimeSpin, FShown.Time);
    KeyCBox->setCurrentIndex(FShown.KeyName);
    ShowField(OctaveSpin, FShown.Octave);
    ShowField(VelSpin, FShown.Velocity);
    ShowField(DurSpin, FShown.Duration);
    ShowField(ChnlSpin, FShown.Channel);
    ShowField(TrkSpin, FShown.Track);
    GMPatchBox->setCurrentIndex(FShown.PatchEntry);
    // Read back from the boxes after filling them, so ReadField compares against exactly the text
    // each box produced, rounding included.
    FTimeText = TimeSpin->text();
    FOctaveText = OctaveSpin->text();
    FVelText = VelSpin->text();
    FDurText = DurSpin->text();
    FChnlText = ChnlSpin->text();
    FTrkText = TrkSpin->text();
}

TNotePropertyFields TNENoteAttributesForm::Fields() const {
    TNotePropertyFields f;
    f.Time = ReadField(TimeSpin, FTimeText);
    f.KeyName = std::max(0, KeyCBox->currentIndex());
    // Only the final entry counts: choosing another key and going back to the first one is no
    // change. The patch box works the same way.
    f.KeyNameUnchanged = f.KeyName == FShown.KeyName;
    f.Octave = ReadField(OctaveSpin, FOctaveText);
    f.Velocity = ReadField(VelSpin, FVelText);
    f.Duration = ReadField(DurSpin, FDurText);
    f.Channel = ReadField(ChnlSpin, FChnlText);
    f.Track = ReadField(TrkSpin, FTrkText);
    f.PatchEntry = std::max(0, EntryOf(GMPatchBox));
    f.PatchUnchanged = f.PatchEntry == FShown.PatchEntry;
    return f;
}

void TNENoteAttributesForm::Collect(TSimpleNote& note, NENotePropertyFlags& flags) const {
    ReadNoteProperties(Fields(), note, flags);
}
