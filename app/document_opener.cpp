#include "app/document_opener.h"

#include <sys/stat.h>

#include <QMdiArea>
#include <QMdiSubWindow>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "app/document_window.h"
#include "app/editor_hooks.h"
#include "app/guarded_call.h"
#include "core/document.h"
#include "core/folders.h"
#include "core/message_box.h"
#include "core/open_documents.h"
#include "documents/document_preload.h"
#include "documents/ne_data.h"

namespace {

// Only regular files open (after following links), so reading can never block on a FIFO or a
// device. Such an entry exists, though, and is refused as what it is.
void CheckOpenableFile(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) throw std::runtime_error("File does not exist");
    if (!S_ISREG(st.st_mode)) throw std::runtime_error("File cannot be read as a document");
}

void OpenFile(const std::string& path) {
    if (TMDIChild* shown = FindDocumentWindowByPath(path)) {
        BringDocumentWindowForward(shown);
        return;
    }
    CheckOpenableFile(path);
    TPtr<TNEData> document;
    switch (hFileInfo(hfile(path)).Kind) {
    case MidiFileKind:
        // The file named at start may have been read while the program started up.
        if (TDocumentPreload* preload = DocumentPreload())
            if (TPtr<TNotes> notes = preload->Take(path)) {
                document = NEDataOfMidiNotes(path, std::move(notes));
                break;
            }
        document = LoadNEData(path);
        break;
    case NEFileKind:
        document = LoadNEData(path);
        break;
    case GSFileKind:
        throw std::runtime_error("GS files are no longer supported.");
    default:
        throw std::runtime_error("Unknown file type");
    }
    if (!document) throw std::runtime_error("Unknown file type");
    const std::string cut = NotesCutOnReadingText(*document);
    OpenDocumentWindow(document);
    // Told once, over the window that shows what was kept.
    if (!cut.empty()) ShowMessageBox("Tavo MIDI Editor", cut);
}

} // namespace

TMDIChild* FindDocumentWindowByPath(const std::string& path) {
    const TQuorState* registry = OpenDocuments();
    return registry ? dynamic_cast<TMDIChild*>(registry->FindWindowByPath(path)) : nullptr;
}

void BringDocumentWindowForward(TMDIChild* window) {
    if (!window) return;
    if (QMdiSubWindow* sub = window->SubWindow()) {
        if (sub->isMinimized()) sub->showNormal();
        if (QMdiArea* area = sub->mdiArea()) area->setActiveSubWindow(sub);
        sub->raise();
    } else {
        window->show();
        window->raise();
        window->activateWindow();
    }
}

void OpenDocumentFile(const std::string& given) {
    const std::string path = LongPathName(given);
    GuardedCall("Error opening file", [&] { OpenFile(path); });
}

void OpenCommandLineFiles(const std::vector<std::string>& parameters,
                          const std::function<void()>& newDocument,
                          const std::function<void()>& arrange) {
    if (parameters.empty()) {
        if (newDocument) newDocument();
        return;
    }
    for (const std::string& parameter : parameters) {
        std::error_code ec;
        // Whatever the file system finds is opened, so a folder named like a document says
        // why it cannot open; a missing name is passed over.
        if (!std::filesystem::exists(parameter, ec) || ec) continue;
        TWaitCursor wait;
        OpenDocumentFile(parameter);
    }
    if (arrange) arrange();
}
