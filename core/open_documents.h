#pragma once

// The registry of documents that have a window open: finds the window that already shows a
// file, refuses to save over a file another window shows, and numbers unsaved documents.

#include <cstdint>
#include <string>
#include <vector>

#include "core/document.h"

class TQuorState : public TDocumentNumbers {
public:
    // Appends the document unless that very object is listed already.
    void AddDocument(const TPtr<TWinData>& document);
    // Removes and releases the entry holding that object, if any.
    void RemoveDocument(const TPtr<TWinData>& document);
    // The window of the first listed document whose path reaches the same file as the given one
    // (PathsReachOneFile). Documents without a window are passed over; an empty path finds
    // nothing.
    TDocumentWindow* FindWindowByPath(const std::string& path) const;
    // The largest number among listed documents of the kind; 0 when there is none.
    uint32_t HighestNumberOfKind(uint8_t kind) const;
    // The number the document is to show: its own when it is not 0 and no other listed document
    // of its kind carries it, otherwise HighestNumberOfKind + 1.
    uint32_t NextDocumentNumber(const TWinData& document) const override;

    const std::vector<TPtr<TWinData>>& Documents() const { return FDocuments; }

private:
    std::vector<TPtr<TWinData>> FDocuments;
};

// Whether two paths lead to one file: their absolute, normal forms are the same text (letter
// case counts, as in Linux file names), they reach the same place once links are followed (the
// file a save through either would write), or both exist and are one file (device and inode), as
// a hard link is.
bool PathsReachOneFile(const std::string& a, const std::string& b);

// The program's one registry (made and destroyed by the main window); null when there is none,
// which behaves like an empty registry.
TQuorState* OpenDocuments();
void SetOpenDocuments(TQuorState* registry);

// Saves the document under the path unless another window shows that file, which throws
// runtime_error "Some other window is associated with this file. \nPlease close it first.".
void SaveDocumentToPath(const TPtr<TWinData>& document, const std::string& path);
