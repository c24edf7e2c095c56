#include "app/recent_files.h"

#include <algorithm>

void RecentFiles::add(const std::string& path) {
    if (path.empty()) return;
    entries_.erase(std::remove(entries_.begin(), entries_.end(), path), entries_.end());
    entries_.insert(entries_.begin(), path);
    if (entries_.size() > MaxEntries) entries_.resize(MaxEntries);
}

void RecentFiles::assign(const std::vector<std::string>& stored) {
    entries_.clear();
    for (const std::string& path : stored) {
        if (path.empty() || std::find(entries_.begin(), entries_.end(), path) != entries_.end()) continue;
        entries_.push_back(path);
        if (entries_.size() == MaxEntries) break;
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
