/*
 * Keeps the list unique and within MaxEntries on each change, whether a path is added or a stored
 * list is taken over.
 */
#include "app/recent_files.h"

#include <algorithm>

void TRecentFiles::Add(const std::string& path) {
    if (path.empty()) return;
    // Removing the old entry first makes this a move: adding c to a, b, c gives c, a, b.
    FEntries.erase(std::remove(FEntries.begin(), FEntries.end(), path), FEntries.end());
    FEntries.insert(FEntries.begin(), path);
    if (FEntries.size() > MaxEntries) FEntries.resize(MaxEntries);
}

void TRecentFiles::Assign(const std::vector<std::string>& stored) {
    FEntries.clear();
    for (const std::string& path : stored) {
        if (path.empty() || std::find(FEntries.begin(), FEntries.end(), path) != FEntries.end())
            continue;
        FEntries.push_back(path);
        if (FEntries.size() == MaxEntries) break;
    }
}

std::string MenuTextOfPath(const std::string& path) {
    std::string text;
    text.reserve(path.size());
    for (char c : path) {
        text += c;
        if (c == '&') text += '&';
    }
    return text;
}
