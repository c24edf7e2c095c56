/*
 * Answers where the program's folders are and turns file names into absolute or shortened forms.
 * The program folder sits in one optional value, filled by the setter or else by the first read,
 * and kept until the setter runs again. The other folders are asked of the platform on each call,
 * and the path functions keep no state.
 */
#include "core/folders.h"

#include <filesystem>
#include <optional>
#include <system_error>

#include "platform/folders.h"

namespace fs = std::filesystem;

namespace {

std::optional<std::string>& FixedProgramFolder() {
    static std::optional<std::string> folder;
    return folder;
}

bool IsUtf8Continuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

} // namespace

std::string ProgramFolder() {
    auto& folder = FixedProgramFolder();
    if (!folder) folder = platform::ProgramInstallFolder();
    return *folder;
}

void SetProgramFolder(const std::string& dir) {
    FixedProgramFolder() = dir.empty() ? platform::ProgramInstallFolder() : dir;
}

std::string AppDataFolder() {
    return platform::UserDataFolder();
}

std::string ProgramDataFolder() {
    return AppDataFolder() + "/Cantabel/Tavo MIDI Editor 1.32";
}

std::string TempFolder() {
    return platform::SystemTempFolder();
}

std::string FullPathName(const std::string& name) {
    // A file name can hold any byte but NUL; an empty name names nothing.
    if (name.empty() || name.find('\0') != std::string::npos) return name;
    std::error_code ec;
    const fs::path full = fs::absolute(fs::path(name), ec);
    if (ec || full.empty()) return name;
    return full.lexically_normal().string();
}

std::string LongPathName(const std::string& name) {
    return FullPathName(name);
}

std::string CompactPath(const std::string& path, int width) {
    if (width <= 0) return {};
    if (path.size() <= static_cast<std::size_t>(width)) return path;
    if (width < 3) return std::string("...", static_cast<std::size_t>(width));
    // With width 10, k is 3 and the result takes at most 3 + 3 + 3 = 9 bytes; an even width leaves
    // one byte unused.
    const std::size_t k = static_cast<std::size_t>(width - 3) / 2;
    std::size_t headEnd = k;
    // Both cuts move outwards, so a character straddling one is dropped whole and the result can
    // only get shorter.
    while (headEnd > 0 && IsUtf8Continuation(path[headEnd]))
        --headEnd;
    std::size_t tailStart = path.size() - k;
    while (tailStart < path.size() && IsUtf8Continuation(path[tailStart]))
        ++tailStart;
    return path.substr(0, headEnd) + "..." + path.substr(tailStart);
}
