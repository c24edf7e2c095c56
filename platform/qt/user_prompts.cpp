/*
 * Routes messages, questions and file dialogs to whichever prompts object is installed, or to a
 * silent fallback that declines each question. The Qt prompts run modal dialogs under an arrow
 * cursor, and both file questions share RunFileDialog. The scripted prompts record each call and
 * answer from queues filled beforehand. One file-wide pointer selects the object in use; it is
 * read anew at each request, so a change takes effect with the next one.
 */
#include "platform/qt/user_prompts.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMessageBox>
#include <QRegularExpression>
#include <iostream>

#include "platform/qt/save_changes_dialog.h"

namespace platform {
namespace {

// Serves while nothing is installed: messages go to the error stream, and questions get the answer
// that changes nothing (Cancel, no, or an empty file name).
class TFallbackPrompts : public TUserPrompts {
public:
    void ShowMessage(const std::string& caption, const std::string& text) override {
        std::cerr << caption << ": " << text << '\n';
    }
    TSaveQuestionAnswer AskSaveChanges(const std::string&, int) override {
        return TSaveQuestionAnswer::Cancel;
    }
    using TUserPrompts::AskYesNo;
    bool AskYesNo(const std::string&, const std::string&, bool) override { return false; }
    std::string AskOpenFileName(const TFileDialogOptions&) override { return {}; }
    std::string AskSaveFileName(const TFileDialogOptions&) override { return {}; }
};

TFallbackPrompts fallbackPrompts;
TUserPrompts* installedPrompts = nullptr;

QString QText(const std::string& s) {
    return QString::fromStdString(s);
}

// A modal box must show the arrow, also when it opens inside a wait-cursor guard.
class TArrowWhileModal {
public:
    // The choice made here is kept for the destructor: a restore without a push of its own would
    // pop the cursor that an outer guard set.
    TArrowWhileModal() : FActive(QGuiApplication::overrideCursor() != nullptr) {
        if (FActive) QGuiApplication::setOverrideCursor(Qt::ArrowCursor);
    }
    ~TArrowWhileModal() {
        if (FActive) QGuiApplication::restoreOverrideCursor();
    }
    // A copy would restore a second time for a single push.
    TArrowWhileModal(const TArrowWhileModal&) = delete;
    TArrowWhileModal& operator=(const TArrowWhileModal&) = delete;

private:
    bool FActive;
};

// The first extension of a Qt filter ("MIDI Files (*.mid)" gives "mid"); empty for "*.*".
QString FilterSuffix(const QString& filter) {
    // At least one letter, digit or underscore must follow "*.", so "*.*" has no match; of "(*.mid
    // *.midi)" only the first, "mid", is taken.
    static const QRegularExpression pattern(QStringLiteral("\\*\\.([A-Za-z0-9_]+)"));
    const QRegularExpressionMatch match = pattern.match(filter);
    return match.hasMatch() ? match.captured(1) : QString();
}

// Returns an empty string when the user cancels, so callers take empty as no choice. The options
// are held by reference in the filter handler, which is sound because exec() ends before this
// function does.
std::string RunFileDialog(const TFileDialogOptions& options, bool saving) {
    TArrowWhileModal arrow;
    QFileDialog dialog(QApplication::activeWindow(), QText(options.Caption));
    // Qt's own dialog behaves the same on every desktop and can be driven by tests.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setAcceptMode(saving ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(saving ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    QStringList filters;
    for (const std::string& f : options.Filters)
        filters << QText(f);
    if (!filters.isEmpty()) dialog.setNameFilters(filters);
    if (!options.SelectedFilter.empty()) dialog.selectNameFilter(QText(options.SelectedFilter));
    dialog.setDefaultSuffix(QText(options.DefaultSuffix));
    if (saving && options.SuffixFollowsFilter) {
        // The default suffix is added to a typed name without an extension, so it must change with
        // the filter. A filter such as "*.*" gives no suffix and falls back to the one in the
        // options.
        QObject::connect(
            &dialog, &QFileDialog::filterSelected, &dialog, [&dialog, &options](const QString& f) {
                const QString suffix = FilterSuffix(f);
                dialog.setDefaultSuffix(suffix.isEmpty() ? QText(options.DefaultSuffix) : suffix);
            });
        // filterSelected reports only a choice made by the user, so the suffix for the filter
        // shown at the start is set here: the selected filter, else the first in the list.
        const QString first = options.SelectedFilter.empty()
                                  ? (filters.isEmpty() ? QString() : filters.front())
                                  : QText(options.SelectedFilter);
        if (!FilterSuffix(first).isEmpty()) dialog.setDefaultSuffix(FilterSuffix(first));
    }
    if (!options.StartName.empty()) {
        const QFileInfo start(QFile::decodeName(options.StartName.c_str()));
        // A bare "song.mid" has the path "." and leaves the dialog's folder alone. "./song.mid"
        // has the same path, but its slash shows that a folder was meant, so the folder is set.
        if (start.path() != QStringLiteral(".") || options.StartName.find('/') != std::string::npos)
            dialog.setDirectory(start.absolutePath());
        dialog.selectFile(start.fileName());
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    // File names cross as bytes in the file system's encoding, the reverse of decodeName above,
    // unlike captions and filters, which are UTF-8.
    return QFile::encodeName(dialog.selectedFiles().front()).toStdString();
}

} // namespace

TUserPrompts& CurrentUserPrompts() {
    return installedPrompts ? *installedPrompts : fallbackPrompts;
}

// Only the pointer is kept and nothing here deletes it, so the object must live until it is
// replaced; null brings the fallback back.
void SetUserPrompts(TUserPrompts* prompts) {
    installedPrompts = prompts;
}

// Saves the raw pointer, which may be null, so the fallback state is restored too. Nested scopes
// must end in reverse order, or an outer object's pointer would be put back after its scope is
// over.
TScopedUserPrompts::TScopedUserPrompts(TUserPrompts& prompts) : FPrevious(installedPrompts) {
    installedPrompts = &prompts;
}

TScopedUserPrompts::~TScopedUserPrompts() {
    installedPrompts = FPrevious;
}

void TPromptsMessageSink::ShowMessage(const std::string& caption, const std::string& text) {
    // Looks up the prompts at each message, so one sink keeps working when other prompts are
    // installed later.
    CurrentUserPrompts().ShowMessage(caption, text);
}

void TQtUserPrompts::ShowMessage(const std::string& caption, const std::string& message) {
    TArrowWhileModal arrow;
    QMessageBox box(QMessageBox::NoIcon, QText(caption), QText(message), QMessageBox::Ok,
                    QApplication::activeWindow());
    // Keeps a text that happens to look like HTML from being shown as markup.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

TSaveQuestionAnswer TQtUserPrompts::AskSaveChanges(const std::string& question, int helpContext) {
    TArrowWhileModal arrow;
    TSaveChangesDialog dialog(QText(question), helpContext, QApplication::activeWindow());
    dialog.exec();
    // The result of exec() is not used, as it cannot tell Yes from No.
    return dialog.Answer();
}

bool TQtUserPrompts::AskYesNo(const std::string& caption, const std::string& question,
                              bool noIsDefault) {
    TArrowWhileModal arrow;
    QMessageBox box(QMessageBox::Question, QText(caption), QText(question),
                    QMessageBox::Yes | QMessageBox::No, QApplication::activeWindow());
    box.setTextFormat(Qt::PlainText);
    if (noIsDefault) box.setDefaultButton(QMessageBox::No);
    // Closing the box with Esc counts as no, since only Yes gives true.
    return box.exec() == QMessageBox::Yes;
}

std::string TQtUserPrompts::AskOpenFileName(const TFileDialogOptions& options) {
    return RunFileDialog(options, false);
}

std::string TQtUserPrompts::AskSaveFileName(const TFileDialogOptions& options) {
    return RunFileDialog(options, true);
}

void TScriptedUserPrompts::ShowMessage(const std::string& caption, const std::string& text) {
    Calls.push_back({Kind::Message, caption, text, 0, {}});
}

TSaveQuestionAnswer TScriptedUserPrompts::AskSaveChanges(const std::string& text, int helpContext) {
    // The call is recorded before the queue is looked at, so an unanswered question appears in
    // Calls too.
    Calls.push_back({Kind::SaveQuestion, {}, text, helpContext, {}});
    if (SaveAnswers.empty()) {
        // Counts questions the script had no answer for, so a test can notice them although it
        // gets a harmless Cancel.
        ++Unanswered;
        return TSaveQuestionAnswer::Cancel;
    }
    const TSaveQuestionAnswer answer = SaveAnswers.front();
    SaveAnswers.pop_front();
    return answer;
}

bool TScriptedUserPrompts::AskYesNo(const std::string& caption, const std::string& text,
                                    bool noIsDefault) {
    Calls.push_back({Kind::YesNo, caption, text, 0, {}, noIsDefault});
    if (YesNoAnswers.empty()) {
        ++Unanswered;
        return false;
    }
    const bool answer = YesNoAnswers.front();
    YesNoAnswers.pop_front();
    return answer;
}

namespace {
// Takes the oldest name. An empty queue raises the count and gives an empty name, the same as a
// cancelled dialog; a queued empty name gives a cancel without being counted.
std::string Take(std::deque<std::string>& queue, int& unanswered) {
    if (queue.empty()) {
        ++unanswered;
        return {};
    }
    std::string name = queue.front();
    queue.pop_front();
    return name;
}
} // namespace

std::string TScriptedUserPrompts::AskOpenFileName(const TFileDialogOptions& options) {
    Calls.push_back({Kind::OpenFile, options.Caption, {}, 0, options});
    return Take(OpenFileNames, Unanswered);
}

std::string TScriptedUserPrompts::AskSaveFileName(const TFileDialogOptions& options) {
    Calls.push_back({Kind::SaveFile, options.Caption, {}, 0, options});
    return Take(SaveFileNames, Unanswered);
}

// The result holds copies in the order of the calls, so later calls do not alter it.
std::vector<TScriptedUserPrompts::Call> TScriptedUserPrompts::CallsOf(Kind kind) const {
    std::vector<Call> result;
    for (const Call& call : Calls)
        if (call.Kind == kind) result.push_back(call);
    return result;
}

// Reduces the recorded messages to caption and text, the form the recording message sink uses.
std::vector<TRecordingMessageSink::Message> TScriptedUserPrompts::Messages() const {
    std::vector<TRecordingMessageSink::Message> result;
    for (const Call& call : Calls)
        if (call.Kind == Kind::Message) result.push_back({call.Caption, call.Text});
    return result;
}

} // namespace platform
