#include "core/open_documents.h"

#include <algorithm>
#include <stdexcept>

#include "core/folders.h"

namespace {

TQuorState* theRegistry = nullptr;

}  // namespace

void TQuorState::AddDocument(const TPtr<TWinData>& document) {
    if (!document) return;
    for (const auto& listed : FDocuments)
        if (listed.get() == document.get()) return;
    FDocuments.push_back(document);
}

void TQuorState::RemoveDocument(const TPtr<TWinData>& document) {
    const auto it = std::find_if(FDocuments.begin(), FDocuments.end(),
                                 [&](const TPtr<TWinData>& listed) { return listed.get() == document.get(); });
    if (it != FDocuments.end()) FDocuments.erase(it);
}

TDocumentWindow* TQuorState::FindWindowByPath(const std::string& path) const {
    if (path.empty()) return nullptr;
    // File names on Linux are case-sensitive: two paths name one file here only when their
    // absolute, normal forms are the same text.
    const std::string wanted = FullPathName(path);
    for (const auto& document : FDocuments) {
        if (document->Path.empty() || !document->Window) continue;
        if (FullPathName(document->Path) == wanted) return document->Window;
    }
    return nullptr;
}

uint32_t TQuorState::HighestNumberOfKind(uint8_t kind) const {
    uint32_t highest = 0;
    for (const auto& document : FDocuments)
        if (document->Kind() == kind) highest = std::max(highest, document->Number);
    return highest;
}

uint32_t TQuorState::NextDocumentNumber(const TWinData& document) const {
    const uint8_t kind = document.Kind();
    const uint32_t number = document.Number;
    if (number != 0) {
        const bool taken = std::any_of(FDocuments.begin(), FDocuments.end(), [&](const TPtr<TWinData>& other) {
            return other.get() != &document && other->Kind() == kind && other->Number == number;
        });
        if (!taken) return number;
    }
    return HighestNumberOfKind(kind) + 1;
}

TQuorState* OpenDocuments() { return theRegistry; }

void SetOpenDocuments(TQuorState* registry) { theRegistry = registry; }

void SaveDocumentToPath(const TPtr<TWinData>& document, const std::string& path) {
    if (const TQuorState* registry = OpenDocuments()) {
        TDocumentWindow* shown = registry->FindWindowByPath(path);
        if (shown && shown != document->Window)
            throw std::runtime_error("Some other window is associated with this file. \nPlease close it first.");
    }
    document->SaveToFile(path);
}
