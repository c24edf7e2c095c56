/*
 * Maps preset names to files in one folder and moves a record between memory and such a file.
 * SetFolder has to run first, together with SetExtension, because List and PathOfName build on the
 * two strings these leave behind. File system errors are taken as error codes rather than
 * exceptions, so a bad folder leads to a fallback or a shorter list. The free functions work on
 * path text alone, except LoadPresetInto, which reads the file.
 */
#include "app/preset_store.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "core/folders.h"
#include "core/serial.h"

namespace fs = std::filesystem;

namespace {

std::string WithDelimiter(std::string folder) {
    if (folder.empty() || folder.back() != '/') folder += '/';
    return folder;
}

std::string LastComponent(const std::string& path) {
    std::string trimmed = path;
    // Trailing separators go first, or the search below would find the last one and return an
    // empty name: "/A/B/" gives "B".
    while (!trimmed.empty() && (trimmed.back() == '/' || trimmed.back() == '\\'))
        trimmed.pop_back();
    const size_t slash = trimmed.find_last_of("/\\");
    return slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
}

size_t FileNameStart(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? 0 : slash + 1;
}

} // namespace

void TPresetStore::SetFolder(const std::string& subfolder) {
    std::string base = AppDataFolder();
    if (base.empty()) {
        const char* home = std::getenv("HOME");
        if (home && *home) base = std::string(home) + "/.local/share";
    }
    bool seed = !base.empty();
    FFolder = WithDelimiter(base + subfolder);
    std::error_code ec;
    // An existing folder skips the whole block, so presets the user has deleted from it do not
    // come back.
    if (!seed || !fs::exists(FFolder, ec)) {
        // create_directories also returns false without an error when it had nothing to make, so
        // is_directory has the last word on failure.
        if (!seed || (!fs::create_directories(FFolder, ec) && !fs::is_directory(FFolder, ec))) {
            // The current folder serves; it is never filled with the program's presets.
            FFolder = WithDelimiter(fs::current_path(ec).string());
            return;
        }
        const fs::path source = fs::path(WithDelimiter(ProgramFolder())) / LastComponent(subfolder);
        if (fs::is_directory(source, ec))
            fs::copy(source, FFolder, fs::copy_options::recursive | fs::copy_options::skip_existing,
                     ec);
    }
}

std::vector<std::string> TPresetStore::List() const {
    std::vector<std::string> names;
    if (FFolder.empty() || FExtension.empty()) return names;
    const std::string wanted = "." + FExtension;
    std::error_code ec;
    for (fs::directory_iterator it(FFolder, ec), end; !ec && it != end; it.increment(ec)) {
        // A separate error code keeps one entry of unreadable type from ending the loop, which
        // stops on ec. If advancing fails, the names found so far are still returned.
        std::error_code typeError;
        if (!it->is_regular_file(typeError)) continue;
        const fs::path& path = it->path();
        if (path.extension().string() == wanted) names.push_back(path.stem().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string TPresetStore::PathOfName(const std::string& name) const {
    return FFolder + ChangeFileExtension(name, "." + FExtension);
}

std::string ChangeFileExtension(const std::string& path, const std::string& extensionWithDot) {
    const size_t start = FileNameStart(path);
    const size_t dot = path.find_last_of('.');
    // A dot before the file name belongs to a folder: in "a.b/c" the dot is at 1 and the name
    // starts at 4, so ".x" is appended and gives "a.b/c.x".
    if (dot == std::string::npos || dot < start) return path + extensionWithDot;
    return path.substr(0, dot) + extensionWithDot;
}

std::string PresetNameOfPath(const std::string& path) {
    const std::string name = path.substr(FileNameStart(path));
    const size_t dot = name.find_last_of('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

bool IsValidPresetFileName(const std::string& path) {
    const size_t start = FileNameStart(path);
    return start < path.size() && path[start] != '.';
}

bool IsSafePresetName(const std::string& name) {
    return name.find_first_of("/\\") == std::string::npos;
}

std::string InvalidPresetFileNameText(const std::string& path) {
    return "\"" + path + "\" is not a valid filename.";
}

bool LoadPresetInto(const std::string& path, TSerial& record, std::string& text) {
    // The record is read in place, so a failure halfway could leave it with a mix of old and new
    // values; these bytes undo that.
    std::vector<uint8_t> snapshot;
    {
        TMemStream out(snapshot);
        record.Write(out);
    }
    if (LoadSerialFromFile(path, record, text)) return true;
    TMemStream in(snapshot);
    record.Read(in);
    return false;
}
