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

class FallbackPrompts : public UserPrompts {
public:
    void showMessage(const std::string& caption, const std::string& text) override {
        std::cerr << caption << ": " << text << '\n';
    }
    SaveQuestionAnswer askSaveChanges(const std::string&, int) override { return SaveQuestionAnswer::Cancel; }
    bool askYesNo(const std::string&, const std::string&) override { return false; }
    std::string askOpenFileName(const FileDialogOptions&) override { return {}; }
    std::string askSaveFileName(const FileDialogOptions&) override { return {}; }
};

FallbackPrompts fallbackPrompts;
UserPrompts* installedPrompts = nullptr;

QString text(const std::string& s) { return QString::fromStdString(s); }

// A modal box must show the arrow, also when it opens inside a wait-cursor guard.
class ArrowWhileModal {
public:
    ArrowWhileModal() : active_(QGuiApplication::overrideCursor() != nullptr) {
        if (active_) QGuiApplication::setOverrideCursor(Qt::ArrowCursor);
    }
    ~ArrowWhileModal() {
        if (active_) QGuiApplication::restoreOverrideCursor();
    }
    ArrowWhileModal(const ArrowWhileModal&) = delete;
    ArrowWhileModal& operator=(const ArrowWhileModal&) = delete;

private:
    bool active_;
};

// The first extension of a Qt filter ("MIDI Files (*.mid)" gives "mid"); empty for "*.*".
QString filterSuffix(const QString& filter) {
    static const QRegularExpression pattern(QStringLiteral("\\*\\.([A-Za-z0-9_]+)"));
    const QRegularExpressionMatch match = pattern.match(filter);
    return match.hasMatch() ? match.captured(1) : QString();
}

std::string runFileDialog(const FileDialogOptions& options, bool saving) {
    ArrowWhileModal arrow;
    QFileDialog dialog(QApplication::activeWindow(), text(options.caption));
    // Qt's own dialog behaves the same on every desktop and can be driven by tests.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setAcceptMode(saving ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(saving ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    QStringList filters;
    for (const std::string& f : options.filters) filters << text(f);
    if (!filters.isEmpty()) dialog.setNameFilters(filters);
    if (!options.selectedFilter.empty()) dialog.selectNameFilter(text(options.selectedFilter));
    dialog.setDefaultSuffix(text(options.defaultSuffix));
    if (saving && options.suffixFollowsFilter) {
        QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, [&dialog, &options](const QString& f) {
            const QString suffix = filterSuffix(f);
            dialog.setDefaultSuffix(suffix.isEmpty() ? text(options.defaultSuffix) : suffix);
        });
        const QString first = options.selectedFilter.empty() ? (filters.isEmpty() ? QString() : filters.front())
                                                             : text(options.selectedFilter);
        if (!filterSuffix(first).isEmpty()) dialog.setDefaultSuffix(filterSuffix(first));
    }
    if (!options.startName.empty()) {
        const QFileInfo start(QFile::decodeName(options.startName.c_str()));
        if (start.path() != QStringLiteral(".") || options.startName.find('/') != std::string::npos)
            dialog.setDirectory(start.absolutePath());
        dialog.selectFile(start.fileName());
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return QFile::encodeName(dialog.selectedFiles().front()).toStdString();
}

}  // namespace

UserPrompts& currentUserPrompts() { return installedPrompts ? *installedPrompts : fallbackPrompts; }

void setUserPrompts(UserPrompts* prompts) { installedPrompts = prompts; }

ScopedUserPrompts::ScopedUserPrompts(UserPrompts& prompts) : previous_(installedPrompts) {
    installedPrompts = &prompts;
}

ScopedUserPrompts::~ScopedUserPrompts() { installedPrompts = previous_; }

void PromptsMessageSink::ShowMessage(const std::string& caption, const std::string& text) {
    currentUserPrompts().showMessage(caption, text);
}

void QtUserPrompts::showMessage(const std::string& caption, const std::string& message) {
    ArrowWhileModal arrow;
    QMessageBox box(QMessageBox::NoIcon, text(caption), text(message), QMessageBox::Ok,
                    QApplication::activeWindow());
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

SaveQuestionAnswer QtUserPrompts::askSaveChanges(const std::string& question, int helpContext) {
    ArrowWhileModal arrow;
    SaveChangesDialog dialog(text(question), helpContext, QApplication::activeWindow());
    dialog.exec();
    return dialog.answer();
}

bool QtUserPrompts::askYesNo(const std::string& caption, const std::string& question) {
    ArrowWhileModal arrow;
    QMessageBox box(QMessageBox::Question, text(caption), text(question), QMessageBox::Yes | QMessageBox::No,
                    QApplication::activeWindow());
    box.setTextFormat(Qt::PlainText);
    return box.exec() == QMessageBox::Yes;
}

std::string QtUserPrompts::askOpenFileName(const FileDialogOptions& options) { return runFileDialog(options, false); }

std::string QtUserPrompts::askSaveFileName(const FileDialogOptions& options) { return runFileDialog(options, true); }

void ScriptedUserPrompts::showMessage(const std::string& caption, const std::string& text) {
    calls.push_back({Kind::Message, caption, text, 0, {}});
}

SaveQuestionAnswer ScriptedUserPrompts::askSaveChanges(const std::string& text, int helpContext) {
    calls.push_back({Kind::SaveQuestion, {}, text, helpContext, {}});
    if (saveAnswers.empty()) {
        ++unanswered;
        return SaveQuestionAnswer::Cancel;
    }
    const SaveQuestionAnswer answer = saveAnswers.front();
    saveAnswers.pop_front();
    return answer;
}

bool ScriptedUserPrompts::askYesNo(const std::string& caption, const std::string& text) {
    calls.push_back({Kind::YesNo, caption, text, 0, {}});
    if (yesNoAnswers.empty()) {
        ++unanswered;
        return false;
    }
    const bool answer = yesNoAnswers.front();
    yesNoAnswers.pop_front();
    return answer;
}

namespace {
std::string take(std::deque<std::string>& queue, int& unanswered) {
    if (queue.empty()) {
        ++unanswered;
        return {};
    }
    std::string name = queue.front();
    queue.pop_front();
    return name;
}
}  // namespace

std::string ScriptedUserPrompts::askOpenFileName(const FileDialogOptions& options) {
    calls.push_back({Kind::OpenFile, options.caption, {}, 0, options});
    return take(openFileNames, unanswered);
}

std::string ScriptedUserPrompts::askSaveFileName(const FileDialogOptions& options) {
    calls.push_back({Kind::SaveFile, options.caption, {}, 0, options});
    return take(saveFileNames, unanswered);
}

std::vector<ScriptedUserPrompts::Call> ScriptedUserPrompts::callsOf(Kind kind) const {
    std::vector<Call> result;
    for (const Call& call : calls)
        if (call.kind == kind) result.push_back(call);
    return result;
}

std::vector<RecordingMessageSink::Message> ScriptedUserPrompts::messages() const {
    std::vector<RecordingMessageSink::Message> result;
    for (const Call& call : calls)
        if (call.kind == Kind::Message) result.push_back({call.caption, call.text});
    return result;
}

}  // namespace platform
