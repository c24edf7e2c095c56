/*
 * Lets the user build a note filter from seven rules, each with an optional negation, and choose
 * what it does to the selection. Run primes the dialog, shows it and, if accepted, hands back
 * FBound, the working copy shared by the preset frame, Validate and the Clear button. ReadControls
 * carries the controls into a settings record and WriteControls carries a record into the
 * controls. While code fills rule controls, FWriting is raised to silence the change handlers,
 * which would otherwise tick the rule concerned and drop the preset name.
 */
#include "editorwindow/note_filter_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QVBoxLayout>
#include <cmath>

#include "app/preset_frame.h"
#include "controls/spin_edit.h"
#include "core/general_options.h"
#include "core/note_container.h"
#include "platform/qt/user_prompts.h"

namespace {

// The parent owns the new box, and being its descendant is what lets Validate find it with
// findChildren.
TQuorSpinEdit* Spin(QWidget* parent, const char* name, double min, double max, int precision,
                    double step, double value) {
    auto* spin = new TQuorSpinEdit(parent);
    spin->setObjectName(name);
    spin->setRange(min, max);
    spin->SetPrecision(precision);
    spin->SetIncrement(step);
    spin->SetValue(value);
    return spin;
}

QCheckBox* Check(QWidget* parent, const char* name, const char* text) {
    auto* box = new QCheckBox(text, parent);
    box->setObjectName(name);
    return box;
}

// An unreadable text counts as the lowest value of the box, so ReadControls can also run without
// Validate, as it does in the preset save handler.
double Value(const TQuorSpinEdit* spin) {
    try {
        return spin->GetValue();
    } catch (const std::invalid_argument&) {
        return spin->MinValue(); // Validate refuses such a text first
    }
}

int32_t Truncated(double v) {
    // Only NaN differs from itself. It has to be caught here because clamp would let it through to
    // the cast.
    if (!(v == v)) return 0;
    // Converting a double outside the int32_t range is undefined, so the value is limited first:
    // -3.7 gives -3 and 1e10 gives 2147483647.
    return static_cast<int32_t>(std::clamp(std::trunc(v), -2147483648.0, 2147483647.0));
}

// Samples of a bound held in a double, as whole samples.
double WholeSamples(double v) {
    return std::trunc(v);
}

} // namespace

TNENoteFilterForm::TNENoteFilterForm(QWidget* owner) : TGenOptions(owner) {
    setFixedSize(618, 387);
    setWindowTitle("Note Filter");
    SetHelpContext(HelpContextNumber);
    DefaultBtn()->setText("Clear");

    auto* layout = new QHBoxLayout(Body());
    auto* rules = new QWidget(Body());
    auto* grid = new QGridLayout(rules);
    grid->addWidget(new QLabel("From", rules), 0, 2);
    grid->addWidget(new QLabel("To", rules), 0, 3);

    TimeCheck = Check(rules, "TimeCheck", "Time");
    KeyCheck = Check(rules, "KeyCheck", "Key");
    ChannelCheck = Check(rules, "ChannelCheck", "Channel");
    VelocityCheck = Check(rules, "VelocityCheck", "Velocity");
    DurationCheck = Check(rules, "DurationCheck", "Duration");
    TrackCheck = Check(rules, "TrackCheck", "Track");
    PatchCheck = Check(rules, "PatchCheck", "Patch");
    NotTimeCheck = Check(rules, "NotTimeCheck", "not");
    NotKeyCheck = Check(rules, "NotKeyCheck", "not");
    NotChannelCheck = Check(rules, "NotChannelCheck", "not");
    NotVelocityCheck = Check(rules, "NotVelocityCheck", "not");
    NotDurationCheck = Check(rules, "NotDurationCheck", "not");
    NotTrackCheck = Check(rules, "NotTrackCheck", "not");
    NotPatchCheck = Check(rules, "NotPatchCheck", "not");

    FromTimeSpin = Spin(rules, "FromTimeSpin", 0, 10000000, 3, 1, 0);
    ToTimeSpin = Spin(rules, "ToTimeSpin", 0, 10000000, 3, 1, 0);
    FromKeyCBox = new QComboBox(rules);
    FromKeyCBox->setObjectName("FromKeyCBox");
    ToKeyCBox = new QComboBox(rules);
    ToKeyCBox->setObjectName("ToKeyCBox");
    // The naming used here is provisional, since Prime fills both boxes again on each Run. Only
    // the index enters a key number.
    FillKeyNames(true);
    FromOctaveSpin = Spin(rules, "FromOctaveSpin", 0, 6, 0, 1, 0);
    ToOctaveSpin = Spin(rules, "ToOctaveSpin", 0, 6, 0, 1, 6);
    ToKeyCBox->setCurrentIndex(0); // C of octave 6 at first
    FromChannelSpin = Spin(rules, "FromChannelSpin", 1, 16, 0, 1, 1);
    ToChannelSpin = Spin(rules, "ToChannelSpin", 1, 16, 0, 1, 16);
    FromVelocitySpin = Spin(rules, "FromVelocitySpin", 0, 127, 0, 1, 0);
    ToVelocitySpin = Spin(rules, "ToVelocitySpin", 1, 127, 0, 1, 127);
    FromDurationSpin = Spin(rules, "FromDurationSpin", 0, 1000, 3, 0.05, 0);
    ToDurationSpin = Spin(rules, "ToDurationSpin", 0, 1000, 3, 0.05, 1);
    FromTrackSpin = Spin(rules, "FromTrackSpin", 1, 128, 0, 1, 1);
    ToTrackSpin = Spin(rules, "ToTrackSpin", 1, 128, 0, 1, 31);
    GMPatchBox = new QComboBox(rules);
    GMPatchBox->setObjectName("GMPatchBox");
    // Filled before the change handlers are connected, so the first current index does not tick
    // the Patch rule.
    for (const std::string& name : PatchNames())
        GMPatchBox->addItem(QString::fromStdString(name));

    // Puts a key name and its octave side by side in one grid cell. The layout makes both children
    // of the new widget, which still leaves the octave box within reach of the recursive search in
    // Validate.
    const auto pair = [rules](QWidget* a, QWidget* b) {
        auto* w = new QWidget(rules);
        auto* h = new QHBoxLayout(w);
        h->setContentsMargins(0, 0, 0, 0);
        h->addWidget(a);
        h->addWidget(b);
        return w;
    };
    // One line of the rule grid. A null "to" marks a rule with a single value, whose "from" widget
    // then spans both value columns.
    struct Row {
        QCheckBox* rule;
        QCheckBox* negate;
        QWidget* from;
        QWidget* to;
    };
    const Row rows[] = {
        {TimeCheck, NotTimeCheck, FromTimeSpin, ToTimeSpin},
        {KeyCheck, NotKeyCheck, pair(FromKeyCBox, FromOctaveSpin), pair(ToKeyCBox, ToOctaveSpin)},
        {ChannelCheck, NotChannelCheck, FromChannelSpin, ToChannelSpin},
        {VelocityCheck, NotVelocityCheck, FromVelocitySpin, ToVelocitySpin},
        {DurationCheck, NotDurationCheck, FromDurationSpin, ToDurationSpin},
        {TrackCheck, NotTrackCheck, FromTrackSpin, ToTrackSpin},
        {PatchCheck, NotPatchCheck, GMPatchBox, nullptr}};
    // Grid row 0 holds the From and To headings.
    int r = 1;
    for (const Row& row : rows) {
        grid->addWidget(row.rule, r, 0);
        grid->addWidget(row.negate, r, 1);
        if (row.to) {
            grid->addWidget(row.from, r, 2);
            grid->addWidget(row.to, r, 3);
        } else {
            grid->addWidget(row.from, r, 2, 1, 2);
        }
        ++r;
    }
    layout->addWidget(rules, 1);

    // The three radio buttons share this group box as parent, which is enough for Qt to make them
    // mutually exclusive.
    auto* action = new QGroupBox("Action", Body());
    auto* actionLayout = new QVBoxLayout(action);
    SelectRBtn = new QRadioButton("Select", action);
    AddSelRBtn = new QRadioButton("Add to selection", action);
    NarrowSelRBtn = new QRadioButton("Narrow selection", action);
    FocusOnSelectionCheck = Check(action, "FocusOnSelectionCheck", "Focus on Selection");
    SelectRBtn->setChecked(true);
    for (QWidget* w : std::initializer_list<QWidget*>{SelectRBtn, AddSelRBtn, NarrowSelRBtn,
                                                      FocusOnSelectionCheck})
        actionLayout->addWidget(w);
    actionLayout->addStretch();
    layout->addWidget(action);

    // Change handlers.
    const auto onChange = [this](QCheckBox* rule) { return [this, rule] { Changed(rule); }; };
    // The toggled signal also fires when code sets the box, so WriteControls depends on FWriting
    // to keep these handlers quiet.
    for (const Row& row : rows)
        connect(row.negate, &QCheckBox::toggled, this, onChange(row.rule));
    for (TQuorSpinEdit* s : {FromTimeSpin, ToTimeSpin})
        connect(s, &TQuorSpinEdit::Changed, this, onChange(TimeCheck));
    for (TQuorSpinEdit* s : {FromOctaveSpin, ToOctaveSpin})
        connect(s, &TQuorSpinEdit::Changed, this, onChange(KeyCheck));
    // The activated signal comes from a user's choice and not from setCurrentIndex, so refilling
    // the names does not tick the Key rule.
    for (QComboBox* c : {FromKeyCBox, ToKeyCBox})
        connect(c, &QComboBox::activated, this, onChange(KeyCheck));
    for (TQuorSpinEdit* s : {FromChannelSpin, ToChannelSpin})
        connect(s, &TQuorSpinEdit::Changed, this, onChange(ChannelCheck));
    for (TQuorSpinEdit* s : {FromVelocitySpin, ToVelocitySpin})
        connect(s, &TQuorSpinEdit::Changed, this, onChange(VelocityCheck));
    for (TQuorSpinEdit* s : {FromDurationSpin, ToDurationSpin})
        connect(s, &TQuorSpinEdit::Changed, this, onChange(DurationCheck));
    for (TQuorSpinEdit* s : {FromTrackSpin, ToTrackSpin})
        connect(s, &TQuorSpinEdit::Changed, this, onChange(TrackCheck));
    // Unlike activated, currentIndexChanged also fires when WriteControls selects a patch;
    // FWriting stops it there.
    connect(GMPatchBox, &QComboBox::currentIndexChanged, this, onChange(PatchCheck));
    // A click may turn a rule off as well as on, so this handler leaves the box alone and only
    // drops the preset name. As clicked is not emitted by setChecked, the tick made in Changed
    // does not come back here.
    for (const Row& row : rows)
        connect(row.rule, &QCheckBox::clicked, this, [this] {
            if (!FWriting) Presets->ClearPresetName();
        });

    // The preset frame works on FBound itself: the update handler shows it in the controls, and
    // the save handler refreshes it from them.
    Presets->SetPresetObject(&FBound);
    Presets->SetFolder("/Cantabel/Tavo MIDI Editor 1.32/NE Filters");
    Presets->SetExtension("vqef");
    Presets->SetDescription("Quor Note Filter Preset");
    Presets->SetOnUpdate([this](TPresetFrame&) { WriteControls(FBound); });
    Presets->SetOnSave([this](TPresetFrame&) { ReadControls(FBound); });
    // Takes the state just built as the cleared settings, so this must come after the controls
    // have their starting values. The upper key, for example, is index 0 in octave 6, which is 0 +
    // 6 * 12 = 72.
    ReadControls(FCleared);
}

// The position in the list is the semitone within the octave, so the names must come in that
// order, twelve of them. Refilling loses the earlier choice; a caller that cares must set the
// index again.
void TNENoteFilterForm::FillKeyNames(bool useH) {
    const auto names = KeyNames(useH);
    for (QComboBox* box : {FromKeyCBox, ToKeyCBox}) {
        box->clear();
        for (const std::string& n : names)
            box->addItem(QString::fromStdString(n));
    }
}

// Editing a value or a "not" box implies that the rule is wanted, so it is ticked, even when "not"
// is being cleared. The settings then no longer match the named preset, and its name goes.
void TNENoteFilterForm::Changed(QCheckBox* rule) {
    if (FWriting) return;
    rule->setChecked(true);
    Presets->ClearPresetName();
}

// Returns false and leaves the caller's settings untouched when the dialog is cancelled.
bool TNENoteFilterForm::Run(NENoteFilterSettings& settings) {
    Prime(settings, GlobalGenData().UseHForSi);
    if (exec() != QDialog::Accepted) return false;
    // SelectionEmpty describes the caller's situation and is not a choice made in the dialog, so
    // the caller's value survives whatever a preset put into FBound.
    const bool empty = settings.SelectionEmpty;
    settings = FBound;
    settings.SelectionEmpty = empty;
    return true;
}

// Prepares the dialog without showing it. Only the action, Focus and the key names are set from
// the arguments; the other rule controls keep what they show.
void TNENoteFilterForm::Prime(const NENoteFilterSettings& settings, bool useH) {
    FWriting = true;
    FillKeyNames(useH);
    FromKeyCBox->setCurrentIndex(0);
    ToKeyCBox->setCurrentIndex(11);
    FWriting = false;
    ShowAction(settings);
    // Gives FBound this run's SelectionEmpty, which ReadControls never writes and DefaultBtnClick
    // carries over.
    FBound = settings;
}

// With nothing selected there is nothing to add to or narrow, so both choices are disabled and
// Select is ticked whatever s.Action says. A Narrow preset shown in that state is therefore read
// back as Select. These controls have no change handler, so FWriting is not needed.
void TNENoteFilterForm::ShowAction(const NENoteFilterSettings& s) {
    FocusOnSelectionCheck->setChecked(s.Focus);
    AddSelRBtn->setEnabled(!s.SelectionEmpty);
    NarrowSelRBtn->setEnabled(!s.SelectionEmpty);
    if (s.SelectionEmpty || s.Action == NENoteFilterSettings::Select)
        SelectRBtn->setChecked(true);
    else if (s.Action == NENoteFilterSettings::Add)
        AddSelRBtn->setChecked(true);
    else
        NarrowSelRBtn->setChecked(true);
}

void TNENoteFilterForm::ReadControls(NENoteFilterSettings& s) {
    // The values are given by position: velocity and duration come before channel here, unlike the
    // order on screen. The list for Not below follows the same order, and both must match the
    // fields of the flags type.
    s.Enabled = {TimeCheck->isChecked(),     KeyCheck->isChecked(),     VelocityCheck->isChecked(),
                 DurationCheck->isChecked(), ChannelCheck->isChecked(), TrackCheck->isChecked(),
                 PatchCheck->isChecked()};
    s.Not = {NotTimeCheck->isChecked(),     NotKeyCheck->isChecked(),
             NotVelocityCheck->isChecked(), NotDurationCheck->isChecked(),
             NotChannelCheck->isChecked(),  NotTrackCheck->isChecked(),
             NotPatchCheck->isChecked()};
    const NENotePropertyFlags& e = s.Enabled;
    // Kept for Validate, which calls this method first and then tests the flag.
    FSomeRule = e.Time || e.Key || e.Velocity || e.Duration || e.Channel || e.Track || e.Patch;
    // Times and durations stay whole samples in the double fields (ten million seconds do not
    // fit 32 bits; the engine saturates them to the piece).
    s.From.Time = std::trunc(Value(FromTimeSpin) * TNotes::TimeBase);
    s.To.Time = std::trunc(Value(ToTimeSpin) * TNotes::TimeBase);
    // A key is the semitone plus twelve per octave: index 4 in octave 5 gives 4 + 60 = 64. A box
    // with no current item reports -1, which max turns into 0.
    s.From.Key = std::max(0, FromKeyCBox->currentIndex()) + Truncated(Value(FromOctaveSpin)) * 12;
    s.To.Key = std::max(0, ToKeyCBox->currentIndex()) + Truncated(Value(ToOctaveSpin)) * 12;
    s.From.Channel = Truncated(Value(FromChannelSpin));
    s.To.Channel = Truncated(Value(ToChannelSpin));
    s.From.Velocity = Truncated(Value(FromVelocitySpin));
    s.To.Velocity = Truncated(Value(ToVelocitySpin));
    s.From.Duration = std::trunc(Value(FromDurationSpin) * TNotes::TimeBase);
    s.To.Duration = std::trunc(Value(ToDurationSpin) * TNotes::TimeBase);
    s.From.Track = Truncated(Value(FromTrackSpin));
    s.To.Track = Truncated(Value(ToTrackSpin));
    // There is one patch box, so the range is a single patch; WriteControls shows the From side.
    s.From.Patch = s.To.Patch = std::max(0, GMPatchBox->currentIndex());
    s.Focus = FocusOnSelectionCheck->isChecked();
    if (SelectRBtn->isChecked())
        s.Action = NENoteFilterSettings::Select;
    else if (AddSelRBtn->isChecked())
        s.Action = NENoteFilterSettings::Add;
    else if (NarrowSelRBtn->isChecked())
        s.Action = NENoteFilterSettings::Narrow;
}

void TNENoteFilterForm::WriteControls(const NENoteFilterSettings& s) {
    // Values and the not box first, the rule box last, so the change handlers never decide it.
    FWriting = true;
    NotTimeCheck->setChecked(s.Not.Time);
    FromTimeSpin->SetValue(WholeSamples(s.From.Time) / TNotes::TimeBase);
    ToTimeSpin->SetValue(WholeSamples(s.To.Time) / TNotes::TimeBase);
    TimeCheck->setChecked(s.Enabled.Time);
    NotKeyCheck->setChecked(s.Not.Key);
    // Undoes the sum made in ReadControls, using the low byte of the key: 64 / 12 gives octave 5
    // and 64 % 12 gives index 4.
    FromOctaveSpin->SetValue((s.From.Key & 0xFF) / 12);
    FromKeyCBox->setCurrentIndex((s.From.Key & 0xFF) % 12);
    ToOctaveSpin->SetValue((s.To.Key & 0xFF) / 12);
    ToKeyCBox->setCurrentIndex((s.To.Key & 0xFF) % 12);
    KeyCheck->setChecked(s.Enabled.Key);
    NotChannelCheck->setChecked(s.Not.Channel);
    FromChannelSpin->SetValue(s.From.Channel);
    ToChannelSpin->SetValue(s.To.Channel);
    ChannelCheck->setChecked(s.Enabled.Channel);
    NotVelocityCheck->setChecked(s.Not.Velocity);
    FromVelocitySpin->SetValue(s.From.Velocity);
    ToVelocitySpin->SetValue(s.To.Velocity);
    VelocityCheck->setChecked(s.Enabled.Velocity);
    NotDurationCheck->setChecked(s.Not.Duration);
    FromDurationSpin->SetValue(WholeSamples(s.From.Duration) / TNotes::TimeBase);
    ToDurationSpin->SetValue(WholeSamples(s.To.Duration) / TNotes::TimeBase);
    DurationCheck->setChecked(s.Enabled.Duration);
    NotTrackCheck->setChecked(s.Not.Track);
    FromTrackSpin->SetValue(s.From.Track);
    ToTrackSpin->SetValue(s.To.Track);
    TrackCheck->setChecked(s.Enabled.Track);
    NotPatchCheck->setChecked(s.Not.Patch);
    // A patch number outside the list selects the nearest end. The clamp needs at least one entry
    // in the box.
    GMPatchBox->setCurrentIndex(std::clamp(s.From.Patch, 0, GMPatchBox->count() - 1));
    PatchCheck->setChecked(s.Enabled.Patch);
    FWriting = false;
    FocusOnSelectionCheck->setChecked(s.Focus);
    ShowAction(s);
}

// Refuses the input while any number box in the dialog holds an unreadable text or no rule is
// ticked. FBound is updated before the rule test, so it holds the current controls even when that
// test fails.
bool TNENoteFilterForm::Validate() {
    for (TQuorSpinEdit* spin : findChildren<TQuorSpinEdit*>()) {
        double v;
        if (!spin->ReadValue(v)) return false;
    }
    ReadControls(FBound);
    if (FSomeRule) return true;
    platform::CurrentUserPrompts().ShowMessage("Selection Filter",
                                               "There are no filter rules selected.");
    return false;
}

// Returns to the settings captured by the constructor but keeps the current SelectionEmpty, so
// that ShowAction, reached through WriteControls, enables the right actions.
void TNENoteFilterForm::DefaultBtnClick() {
    const bool empty = FBound.SelectionEmpty;
    FBound = FCleared;
    FBound.SelectionEmpty = empty;
    WriteControls(FBound);
}
