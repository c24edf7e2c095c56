/*
 * Builds and runs the modal dialog that starts and stops a tapping run on the editor bound to it.
 * Execute binds the editor and its tapping object through Prime, then enters the modal loop. The
 * start, stop and tap handlers pass their calls to that object inside GuardedCall, and
 * UpdateControls sets the buttons to match whether a run is going on. Closing goes through done,
 * which stops the run and clears the binding, so the handlers test the tapping pointer before
 * using it.
 */
#include "editorwindow/tapping_dialog.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

#include "app/guarded_call.h"
#include "app/options_dialog.h"
#include "controls/spin_edit.h"
#include "core/general_options.h"
#include "noteeditor/editor_playback.h"
#include "noteeditor/editor_plugin.h"
#include "noteeditor/tapping.h"

TNETappingForm::TNETappingForm(QWidget* owner) : TTapDialog(owner, QStringLiteral("Tapping Tool")) {
    setObjectName(QStringLiteral("NETappingForm"));
    CloseBtn = new QPushButton(QStringLiteral("Close"), this);
    CloseBtn->setObjectName(QStringLiteral("CloseBtn"));
    LatencyBtn = new QPushButton(QStringLiteral("Latency..."), this);
    LatencyBtn->setObjectName(QStringLiteral("LatencyBtn"));
    LatencyBtn->setToolTip(QStringLiteral("Set playback latency"));
    // QDialog makes its push buttons auto-default, which would let Return press one of these two
    // and close the dialog or open the options.
    for (QPushButton* b : {CloseBtn, LatencyBtn})
        b->setAutoDefault(false);

    CBUpdate = new QCheckBox(QStringLiteral("Show position"), this);
    CBUpdate->setObjectName(QStringLiteral("CBUpdate"));
    CBUpdate->setChecked(true);
    GBSour = new QGroupBox(QStringLiteral(" Playback "), this);
    RBSour = new QRadioButton(QStringLiteral("Audio"), GBSour);
    RBMIDI = new QRadioButton(QStringLiteral("MIDI at"), GBSour);
    // Both radio buttons share GBSour as parent, so Qt keeps them exclusive and RBSour reads as
    // unchecked while this one is checked.
    RBMIDI->setChecked(true);
    RBSour->setEnabled(false);
    // There is no audio playback: the choice stays hidden.
    RBSour->hide();
    RBMIDI->hide();
    PlaybackSpeedLbl = new QLabel(QStringLiteral("Speed :"), GBSour);
    PlaybackSpeedLbl->setVisible(true);
    SMIDISpeed = new TQuorSpinEdit(GBSour);
    SMIDISpeed->setObjectName(QStringLiteral("SMIDISpeed"));
    SMIDISpeed->setRange(10, 100);
    SMIDISpeed->SetIncrement(5);
    SMIDISpeed->SetPrecision(0);
    SMIDISpeed->SetValue(100);
    SMIDISpeed->setMinimumWidth(70);
    Label1 = new QLabel(QStringLiteral("%"), GBSour);

    auto* playback = new QGridLayout(GBSour);
    playback->addWidget(RBSour, 0, 0, 1, 3);
    playback->addWidget(RBMIDI, 1, 0, 1, 3);
    playback->addWidget(PlaybackSpeedLbl, 2, 0);
    playback->addWidget(SMIDISpeed, 2, 1);
    playback->addWidget(Label1, 2, 2);
    playback->setColumnStretch(3, 1);

    auto* top = new QHBoxLayout;
    auto* left = new QVBoxLayout;
    left->addWidget(GBSour);
    left->addWidget(CBUpdate);
    left->addStretch(1);
    auto* right = new QVBoxLayout;
    for (QPushButton* b : {StartBtn, StopBtn, LatencyBtn, HelpBtn, CloseBtn})
        right->addWidget(b);
    right->addStretch(1);
    top->addLayout(left, 1);
    top->addLayout(right);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(AddBarBtn);
    // The hint comes from the finished layout, so this has to follow the last addWidget. A hint of
    // 280 by 240 gives 320 by 240.
    setFixedSize(sizeHint().expandedTo(QSize(320, 200)));

    // The editor comes in as an argument rather than a capture, because the binding changes from
    // one opening to the next.
    ShowLatencyOptions = [](TNoteEditorEntry* editor) {
        RunNoteEditorOptions(editor, 1, ExecuteOptionsDialog, GlobalGenData().EditorOptions);
    };
    connect(StartBtn, &QPushButton::clicked, this, &TNETappingForm::StartBtnClick);
    connect(StopBtn, &QPushButton::clicked, this, &TNETappingForm::StopBtnClick);
    connect(CloseBtn, &QPushButton::clicked, this, &TNETappingForm::CloseBtnClick);
    connect(LatencyBtn, &QPushButton::clicked, this, &TNETappingForm::LatencyBtnClick);
    UpdateControls(false);
}

// Keeps only the address of the tapping object, which must therefore live until done clears it.
// The audio flag is stored first because UpdateControls reads it.
void TNETappingForm::Prime(TNoteEditorEntry* editor, TEditorTapping& tapping, bool audio) {
    FEditor = editor;
    FTapping = &tapping;
    FAudioAvailable = audio;
    UpdateControls(false);
}

void TNETappingForm::Execute(TNoteEditorEntry* editor, TEditorTapping& tapping, bool audio) {
    Prime(editor, tapping, audio);
    exec();
}

void TNETappingForm::UpdateControls(bool running) {
    StartBtn->setEnabled(!running);
    CBUpdate->setEnabled(!running);
    SMIDISpeed->setEnabled(!running);
    RBMIDI->setEnabled(!running);
    RBSour->setEnabled(FAudioAvailable && !running);
    // Disabling a radio button does not uncheck it, so a choice of audio left from an earlier
    // opening is moved back to MIDI here.
    if (!FAudioAvailable) RBMIDI->setChecked(true);
    UpdateTapControls(running);
}

// An unreadable speed starts nothing and leaves the controls alone. The flag turns true only when
// StartTapping reports success, so a refused start shows the controls as stopped.
void TNETappingForm::StartBtnClick() {
    if (!FTapping) return;
    double value = 0;
    if (!SMIDISpeed->ReadValue(value)) return;
    const int speed = static_cast<int>(std::trunc(value));
    bool started = false;
    GuardedCall(TEditorPlayback::ErrorCaption, [&] {
        started = FTapping->StartTapping(CBUpdate->isChecked(), RBSour->isChecked(), speed);
    });
    UpdateControls(started);
}

// Also runs on every close through done, so StopTapping gets called even when no run was started.
void TNETappingForm::StopBtnClick() {
    if (FTapping) GuardedCall(TEditorPlayback::ErrorCaption, [&] { FTapping->StopTapping(); });
    UpdateControls(false);
}

void TNETappingForm::CloseBtnClick() {
    reject();
}

void TNETappingForm::LatencyBtnClick() {
    if (ShowLatencyOptions) ShowLatencyOptions(FEditor);
}

// The latency is read at each tap, so a value changed in the options counts from the next tap on.
void TNETappingForm::Tap() {
    if (FTapping)
        GuardedCall(TEditorPlayback::ErrorCaption,
                    [&] { FTapping->TapBar(GlobalGenData().MIDILatency); });
}

// The stop must come before the pointers are cleared: with FTapping null, StopBtnClick would skip
// StopTapping and the run would go on.
void TNETappingForm::done(int result) {
    StopBtnClick();
    FEditor = nullptr;
    FTapping = nullptr;
    TTapDialog::done(result);
}
