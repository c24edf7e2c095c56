/*
 * Runs LoadMidiNotes on one helper thread and hands its result over once. The thread writes only
 * FNotes and FFailed, and the other methods touch these only after Wait has joined it, so no lock
 * is needed. FPath and FSpent carry the state: idle, started, then spent for good.
 */
#include "documents/document_preload.h"

#include <system_error>

#include "core/document.h"
#include "core/folders.h"
#include "core/note_container.h"
#include "documents/ne_data.h"

namespace {

TDocumentPreload* Current = nullptr;

// The same file with the same contents, as far as the file system tells.
bool SameStamp(const struct stat& a, const struct stat& b) {
    // The change time also shows a rewrite whose modification time was set back.
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
           a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

} // namespace

TDocumentPreload::~TDocumentPreload() {
    Drop();
}

bool TDocumentPreload::Start(const std::string& given) {
    if (!FPath.empty() || FSpent) return false;
    const std::string path = LongPathName(given);
    if (hFileInfo(hfile(path)).Kind != MidiFileKind) return false;
    // Stamped before the thread starts, so a write during the reading shows as a difference in
    // Take.
    struct stat st {};
    // A FIFO or a device is never read: opening the file refuses it.
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    try {
        FReader = std::thread([this, path] {
            try {
                FNotes = LoadMidiNotes(path);
            } catch (...) {
                FFailed = std::current_exception();
            }
        });
    } catch (const std::system_error&) {
        return false; // no thread to be had: the file is read when it is opened
    }
    // Set only once the thread exists: after a failed start FPath stays empty and Start may be
    // tried again.
    FPath = path;
    FStamp = st;
    return true;
}

void TDocumentPreload::Wait() {
    if (FReader.joinable()) FReader.join();
}

TPtr<TNotes> TDocumentPreload::Take(const std::string& path) {
    // Another path returns at once and leaves the reading for a later Take.
    if (FSpent || FPath.empty() || path != FPath) return nullptr;
    Wait();
    struct stat st {};
    const bool unchanged = ::stat(path.c_str(), &st) == 0 && SameStamp(st, FStamp);
    TPtr<TNotes> notes = std::move(FNotes);
    const std::exception_ptr failed = FFailed;
    FNotes = nullptr;
    FFailed = nullptr;
    FSpent = true;
    // A changed file discards the kept error along with the notes.
    if (!unchanged) return nullptr;
    if (failed) std::rethrow_exception(failed);
    return notes;
}

void TDocumentPreload::Drop() {
    Wait();
    FNotes = nullptr;
    FFailed = nullptr;
    FSpent = true;
}

void SetDocumentPreload(TDocumentPreload* preload) {
    Current = preload;
}

TDocumentPreload* DocumentPreload() {
    return Current;
}
