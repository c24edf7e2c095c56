/*
 * Runs a modal tapping session that ends in a MIDI latency. CalibrateMidiLatency resets the form,
 * shows it and hands out the result. The player's messages arrive under a window id registered in
 * the constructor, pass through Dispatch into FCalibration, and lead to FinishCalibration once the
 * run is over. OK stays disabled until a run has succeeded.
 */
#include "editorwindow/latency_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <exception>

#include "app/guarded_call.h"
#include "core/message_box.h"

TNELatencyForm::TNELatencyForm(QWidget* owner)
    : TTapDialog(owner, QStringLiteral("Calibrating Tapping Delay")) {
    setObjectName(QStringLiteral("NELatencyForm"));
    Label1 = new QLabel(QStringLiteral("Latency:"), this);
    LabelLatency = new QLabel(QStringLiteral("0"), this);
    LabelLatency->setObjectName(QStringLiteral("LabelLatency"));
    QFont bold = LabelLatency->font();
    bold.setBold(true);
    LabelLatency->setFont(bold);
    LabelLatency->setMinimumWidth(40);
    LabelLatency->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    Label2 = new QLabel(QStringLiteral("ms"), this);
    ButtonOK = new QPushButton(QStringLiteral("OK"), this);
    ButtonOK->setObjectName(QStringLiteral("ButtonOK"));
    CloseBtn = new QPushButton(QStringLiteral("Cancel"), this);
    CloseBtn->setObjectName(QStringLiteral("CloseBtn"));
    // Auto-default buttons in a dialog react to Enter; with this off, an Enter pressed while
    // tapping does not press OK or Cancel.
    for (QPushButton* b : {ButtonOK, CloseBtn})
        b->setAutoDefault(false);

    auto* controls = new QHBoxLayout;
    controls->addWidget(StartBtn);
    controls->addWidget(StopBtn);
    controls->addStretch(1);
    controls->addWidget(Label1);
    controls->addWidget(LabelLatency);
    controls->addWidget(Label2);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    for (QPushButton* b : {ButtonOK, CloseBtn, HelpBtn})
        buttons->addWidget(b);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(controls);
    layout->addWidget(AddBarBtn);
    layout->addLayout(buttons);
    // The hint counts only above 360 by 150: a hint of 300 by 170 gives 360 by 170.
    setFixedSize(sizeHint().expandedTo(QSize(360, 150)));

    // The id must exist before FCalibration, which is built with it.
    FWindow = ProgramWindowMessageQueue().RegisterWindow(
        [this](const TWindowMessage& m) { Dispatch(m); });
    FCalibration = std::make_unique<TLatencyCalibration>(FWindow);
    connect(StartBtn, &QPushButton::clicked, this, &TNELatencyForm::StartBtnClick);
    connect(StopBtn, &QPushButton::clicked, this, &TNELatencyForm::StopBtnClick);
    connect(ButtonOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(CloseBtn, &QPushButton::clicked, this, &QDialog::reject);
    SetMode(MidiMode);
}

TNELatencyForm::~TNELatencyForm() {
    // Unregistering comes first, so no message reaches Dispatch after FCalibration is gone.
    ProgramWindowMessageQueue().UnregisterWindow(FWindow);
    FCalibration.reset();
}

void TNELatencyForm::SetMode(int mode) {
    FMode = mode;
    LabelLatency->setText(QStringLiteral("0"));
    ButtonOK->setEnabled(false);
    UpdateControls(false);
}

void TNELatencyForm::UpdateControls(bool running) {
    UpdateTapControls(running);
}

bool TNELatencyForm::CalibrateMidiLatency(int& latency) {
    SetMode(MidiMode);
    // On Cancel or without a successful run, latency keeps the caller's value.
    if (exec() != QDialog::Accepted || !FCalibration->Succeeded()) return false;
    latency = FCalibration->Latency();
    return true;
}

void TNELatencyForm::StartBtnClick() {
    if (FMode != MidiMode) return;
    try {
        // Started before any control changes, so a playback error leaves the label and buttons as
        // they were.
        FCalibration->Start();
    } catch (const std::exception& e) {
        ShowExceptionMessage(PlaybackErrorCaption, e);
        return;
    } catch (...) {
        ShowUnknownError(PlaybackErrorCaption);
        return;
    }
    LabelLatency->setText(QStringLiteral("0"));
    ButtonOK->setEnabled(false);
    UpdateControls(true);
}

void TNELatencyForm::StopCalibrationPlayback() {
    // Also reached when the dialog closes, so Stop may be called with no run in progress.
    if (FMode == MidiMode) FCalibration->Stop();
    UpdateControls(false);
}

void TNELatencyForm::StopBtnClick() {
    StopCalibrationPlayback();
}

void TNELatencyForm::Tap() {
    int32_t offset = 0;
    // A tap that RecordTap turns down leaves the former offset on show.
    if (FMode == MidiMode && FCalibration->RecordTap(offset))
        LabelLatency->setText(QString::number(offset));
}

void TNELatencyForm::Dispatch(const TWindowMessage& message) {
    GuardedCall(PlaybackErrorCaption, [&] {
        if (FCalibration->HandleMessage(message)) FinishCalibration();
    });
}

void TNELatencyForm::FinishCalibration() {
    // The calibration has stopped and computed; the controls follow.
    StopCalibrationPlayback();
    const bool ok = FCalibration->Succeeded();
    // After a failed run the label keeps its last text and OK remains disabled.
    if (ok)
        LabelLatency->setText(QString::number(FCalibration->Latency()));
    else
        ShowMessageBox(ResultErrorCaption, ResultErrorText);
    ButtonOK->setEnabled(ok);
}

void TNELatencyForm::done(int result) {
    // QDialog leads accept, reject and closing by the window frame through done, so one stop
    // covers them.
    StopCalibrationPlayback();
    TTapDialog::done(result);
}
