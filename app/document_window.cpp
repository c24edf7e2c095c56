#include "app/document_window.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFile>
#include <QIcon>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QTimer>

#include "app/document_windows.h"
#include "core/close_question.h"
#include "core/open_documents.h"
#include "platform/freed_memory.h"
#include "platform/qt/widget_text.h"

namespace {

const TPtr<TWinData>& EmptyDocument() {
    static const TPtr<TWinData> empty;
    return empty;
}

bool IsMidiPath(const std::string& path) {
    return hFileInfo::ClassifyFileByExtension(SplitPath(path).Extension) == MidiFileKind;
}

} // namespace

TMDIChild::TMDIChild(const TPtr<TWinData>& document, QWidget* parent)
    : QMainWindow(parent), FDocument(document) {
    setWindowFlags(Qt::Widget);
    setWindowTitle(QStringLiteral("Generic MDI Child"));
    setWindowIcon(QIcon(QStringLiteral(":/icons/document.png")));
    AttachDocument();
    if (FDocument) {
        UpdateCaption();
        if (!FDocument->Path.empty()) AddRecentFile(FDocument->Path);
    }
    FInited = true;
    if (FDocument) {
        if (TQuorState* registry = OpenDocuments()) {
            registry->AddDocument(FDocument);
            FRegistered = true;
        }
    }
}

TMDIChild::~TMDIChild() {
    Unregister();
    FInited = false;
    if (FDocument && FDocument->Window == static_cast<TDocumentWindow*>(this))
        FDocument->Window = nullptr;
    FDocument.Release();
    // Once the window is gone, with whatever it held alone (its document, an editor's undo
    // steps), what they freed goes back to the system.
    QTimer::singleShot(0, QCoreApplication::instance(), [] { platform::GiveFreedMemoryBack(); });
}

const TPtr<TWinData>& TMDIChild::Document() const {
    return FInited ? FDocument : EmptyDocument();
}

void TMDIChild::AttachDocument() {
    if (FDocument) FDocument->Window = this;
}

void TMDIChild::Unregister() {
    if (!FRegistered) return;
    FRegistered = false;
    if (TQuorState* registry = OpenDocuments()) registry->RemoveDocument(FDocument);
}

void TMDIChild::UpdateCaption() {
    if (!FDocument) return;
    const QString caption = FromFileName(FDocument->Title(OpenDocuments()));
    setWindowTitle(caption);
    setStatusTip(caption);
    if (QMdiSubWindow* sub = SubWindow()) sub->setWindowTitle(caption);
    emit captionChanged(caption);
}

QMdiSubWindow* TMDIChild::SubWindow() const {
    return qobject_cast<QMdiSubWindow*>(parentWidget());
}

bool TMDIChild::CloseWindow() {
    if (QMdiSubWindow* sub = SubWindow()) return sub->close();
    return close();
}

std::string TMDIChild::DefaultFileName() const {
    return FDocument ? FDocument->Name : std::string();
}

bool TMDIChild::Save() {
    if (!CanSave()) return true;
    const std::string path = FDocument ? FDocument->Path : std::string();
    // A document read from a MIDI file is saved as a document of its own (Save As), so its
    // MIDI file is never replaced by a re-export that drops what the notes do not carry.
    if (HasOwnName() && !path.empty() && !IsMidiPath(path)) {
        // What another program put at the path since is not replaced unasked; No leaves the file
        // and the window as they are.
        if (FDocument->FileChangedOnDisk() &&
            !platform::CurrentUserPrompts().AskYesNo("Confirm", ChangedOnDiskQuestion(path), true))
            return false;
        return SaveToFile(path);
    }
    return SaveAs();
}

bool TMDIChild::SaveAs() {
    if (!CanSave()) return true;
    const std::string path = FDocument ? FDocument->Path : std::string();
    FSaveDialog.StartName =
        SaveAsStartName(HasOwnName() && !path.empty() ? path : DefaultFileName());
    const std::string chosen = platform::CurrentUserPrompts().AskSaveFileName(FSaveDialog);
    if (chosen.empty()) return false;
    return SaveToFile(chosen);
}

bool TMDIChild::ExportMidi() {
    if (!CanExportMidi()) return true;
    const platform::TFileDialogOptions saved = FSaveDialog;
    FSaveDialog.Filters = {"MIDI Files (*.mid)", "All Files (*.*)"};
    FSaveDialog.SelectedFilter = FSaveDialog.Filters.front();
    FSaveDialog.DefaultSuffix = "mid";
    bool result = false;
    try {
        result = SaveAs();
    } catch (...) {
        FSaveDialog = saved;
        throw;
    }
    FSaveDialog = saved;
    return result;
}

bool TMDIChild::SaveToFile(const std::string& path) {
    if (!FDocument) return false;
    FDocument->SetPath(path);
    UpdateCaption();
    AddRecentFile(path);
    return true;
}

bool TMDIChild::QuerySaveChanges() {
    if (!CanSave() || !FDocument || FDocument->Saved || !AskToSave()) return true;
    // Asked on its own, the question is a close of its own; the exit's questions join the exit.
    const TCloseInProgress close;
    while (!TCloseInProgress::NoToAll()) {
        const std::string caption = QFile::encodeName(windowTitle()).toStdString();
        switch (
            platform::CurrentUserPrompts().AskSaveChanges("Save " + caption + " ?", FHelpContext)) {
        case platform::TSaveQuestionAnswer::Cancel:
            return false;
        case platform::TSaveQuestionAnswer::NoToAll:
            TCloseInProgress::AnswerNoToAll();
            // This window closes unsaved, whether or not a close encloses the question.
            return true;
        case platform::TSaveQuestionAnswer::Yes:
            if (Save()) return true;
            break; // saving failed or was cancelled: ask again
        case platform::TSaveQuestionAnswer::No:
            return true;
        }
    }
    return true;
}

void TMDIChild::closeEvent(QCloseEvent* event) {
    if (!FCloseConfirmed && !QuerySaveChanges()) {
        event->ignore();
        return;
    }
    event->accept();
    WindowClosing();
    emit windowClosing(this);
    Unregister();
}

bool TMDIChild::NoToAll() {
    return TCloseInProgress::NoToAll();
}

void TMDIChild::SetNoToAll(bool value) {
    if (value)
        TCloseInProgress::AnswerNoToAll();
    else
        TCloseInProgress::Reset();
}

TMDIChild* DocumentWindowOf(QWidget* window) {
    if (auto* sub = qobject_cast<QMdiSubWindow*>(window))
        return qobject_cast<TMDIChild*>(sub->widget());
    return qobject_cast<TMDIChild*>(window);
}

uint8_t DocumentKindOfWindow(const QWidget* window) {
    const TMDIChild* child = DocumentWindowOf(const_cast<QWidget*>(window));
    if (!child || !child->IsInited() || !child->Document()) return 0;
    return child->Document()->Kind();
}

QMdiSubWindow* AddDocumentWindow(QMdiArea* area, TMDIChild* window) {
    if (!area) {
        window->setAttribute(Qt::WA_DeleteOnClose);
        window->show();
        return nullptr;
    }
    auto* sub = new QMdiSubWindow;
    // Ctrl+F4 closes a document window, as multiple-document programs do; Ctrl+W is the main
    // window's Arrange, which the system menu's Close would otherwise make ambiguous.
    if (QMenu* menu = sub->systemMenu())
        for (QAction* action : menu->actions())
            if (action->shortcuts().contains(QKeySequence(Qt::CTRL | Qt::Key_W)))
                action->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F4));
    sub->setWidget(window);
    sub->setAttribute(Qt::WA_DeleteOnClose);
    sub->setWindowTitle(window->windowTitle());
    sub->setWindowIcon(window->windowIcon());
    area->addSubWindow(sub);
    sub->show();
    return sub;
}

std::string SaveAsStartName(const std::string& pathOrName) {
    const std::size_t slash = pathOrName.rfind('/');
    const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const std::size_t dot = pathOrName.rfind('.');
    if (dot == std::string::npos || dot < nameStart) return pathOrName;
    return pathOrName.substr(0, dot);
}
