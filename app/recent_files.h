#pragma once

// The recent-file list of the File menu's Reopen submenu: at most seven paths, most recent
// first. Paths compare exactly (file names on Linux are case-sensitive), and adding a listed
// path moves it to the top.

#include <string>
#include <vector>

class TRecentFiles {
public:
    static constexpr std::size_t MaxEntries = 7;

    void Add(const std::string& path);
    const std::vector<std::string>& Entries() const { return FEntries; }
    // Takes a stored list: empty entries and repeats go, the rest keep their order, cut to
    // MaxEntries.
    void Assign(const std::vector<std::string>& stored);
    bool Empty() const { return FEntries.empty(); }

private:
    std::vector<std::string> FEntries;
};

// The menu text of a path: every "&" doubled so none becomes a shortcut mark.
std::string MenuTextOfPath(const std::string& path);
