/*
 * Keeps the list of open documents and finds which window already shows a file. Paths are compared
 * from cheap to costly: as text, then with links and folders resolved, then by device and inode.
 * The search by path runs that comparison over the list in order, and SaveDocumentToPath searches
 * before it writes anything. The registry is reached through one global pointer, which this code
 * neither makes nor destroys.
 */
#include "core/open_documents.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "core/file_replace.h"
#include "core/folders.h"

namespace fs = std::filesystem;

namespace {

TQuorState* theRegistry = nullptr;

// The file a save through the path writes: links of the last part followed as a save follows
// them (even to a file that does not exist yet), then the folders resolved. Empty when that fails.
std::string ReachedPath(const std::string& path) {
    std::error_code ec;
    const fs::path absolute = fs::absolute(path, ec);
    if (ec) return {};
    // weakly_canonical accepts missing trailing parts, where canonical would fail for a new file.
    // It keeps the name of a dangling link as it is, so FollowLinks has to run first.
    const fs::path reached = fs::weakly_canonical(FollowLinks(absolute.string()), ec);
    return ec ? std::string() : reached.string();
}

} // namespace

bool PathsReachOneFile(const std::string& a, const std::string& b) {
    if (a.empty() || b.empty()) return false;
    if (FullPathName(a) == FullPathName(b)) return true;
    const std::string reachedA = ReachedPath(a);
    // Two failed resolutions both come back empty and must not count as a match.
    if (!reachedA.empty() && reachedA == ReachedPath(b)) return true;
    // One file under two names: a hard link, or a folder reached two ways (a bind mount).
    struct stat sa {
    }, sb{};
    // Inode numbers repeat across devices, so both must agree. A file that does not exist yet
    // fails here and can match only through the texts above.
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

void TQuorState::AddDocument(const TPtr<TWinData>& document) {
    // No null gets into the list, so the loops below dereference its entries unchecked.
    if (!document) return;
    for (const auto& listed : FDocuments)
        if (listed.get() == document.get()) return;
    FDocuments.push_back(document);
}

void TQuorState::RemoveDocument(const TPtr<TWinData>& document) {
    const auto it =
        std::find_if(FDocuments.begin(), FDocuments.end(),
                     [&](const TPtr<TWinData>& listed) { return listed.get() == document.get(); });
    if (it != FDocuments.end()) FDocuments.erase(it);
}

TDocumentWindow* TQuorState::FindWindowByPath(const std::string& path) const {
    if (path.empty()) return nullptr;
    for (const auto& document : FDocuments) {
        if (document->Path.empty() || !document->Window) continue;
        if (PathsReachOneFile(document->Path, path)) return document->Window;
    }
    return nullptr;
}

uint32_t TQuorState::HighestNumberOfKind(uint8_t kind) const {
    uint32_t highest = 0;
    for (const auto& document : FDocuments)
        if (document->Kind() == kind) highest = std::max(highest, document->Number);
    return highest;
}

// Gaps are not filled: with 1, 2 and 5 listed for the kind, an unnumbered document gets 6.
uint32_t TQuorState::NextDocumentNumber(const TWinData& document) const {
    const uint8_t kind = document.Kind();
    const uint32_t number = document.Number;
    if (number != 0) {
        const bool taken =
            std::any_of(FDocuments.begin(), FDocuments.end(), [&](const TPtr<TWinData>& other) {
                // The document may be in the list itself and must not count as its own rival.
                return other.get() != &document && other->Kind() == kind && other->Number == number;
            });
        if (!taken) return number;
    }
    return HighestNumberOfKind(kind) + 1;
}

TQuorState* OpenDocuments() {
    return theRegistry;
}

void SetOpenDocuments(TQuorState* registry) {
    theRegistry = registry;
}

void SaveDocumentToPath(const TPtr<TWinData>& document, const std::string& path) {
    if (const TQuorState* registry = OpenDocuments()) {
        TDocumentWindow* shown = registry->FindWindowByPath(path);
        // A document saved over its own file finds its own window here and goes on.
        if (shown && shown != document->Window)
            throw std::runtime_error(
                "Some other window is associated with this file. \nPlease close it first.");
    }
    document->SaveToFile(path);
}
