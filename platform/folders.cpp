/*
 * Works out the user data, temporary, executable and install folders from the environment, the
 * password database and /proc. The filesystem calls use the std::error_code overloads, so a failed
 * lookup ends in an empty string rather than a filesystem exception. The install folder is derived
 * from the executable's folder, so it is empty whenever that one is.
 */
#include "platform/folders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace platform {
namespace {

std::string HomeFolder() {
    const char* home = std::getenv("HOME");
    if (home && *home) return home;
    const passwd* entry = getpwuid(getuid());
    if (entry && entry->pw_dir && *entry->pw_dir) return entry->pw_dir;
    return {};
}

std::string WithoutTrailingSlash(std::string path) {
    // Stopping at one character keeps the root: "/data//" becomes "/data", but "/" stays "/".
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

} // namespace

std::string UserDataFolder() {
    std::string folder;
    const char* xdg = std::getenv("XDG_DATA_HOME");
    // Relative values are invalid and must be ignored.
    if (xdg && xdg[0] == '/') {
        folder = xdg;
    } else {
        const std::string home = HomeFolder();
        if (home.empty()) return {};
        folder = home + "/.local/share";
    }
    folder = WithoutTrailingSlash(folder);
    std::error_code ec;
    fs::create_directories(folder, ec);
    // This test decides, not the error of create_directories: a folder that already existed
    // passes, while a failed creation or a plain file of that name gives an empty string.
    if (!fs::is_directory(folder, ec)) return {};
    return folder;
}

std::string SystemTempFolder() {
    std::error_code ec;
    const fs::path temp = fs::temp_directory_path(ec);
    if (ec || temp.empty()) return {};
    std::string folder = temp.string();
    if (folder.back() != '/') folder += '/';
    return folder;
}

std::string ExecutableFolder() {
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec || exe.empty()) return {};
    return WithoutTrailingSlash(exe.parent_path().string());
}

std::string ProgramInstallFolder() {
    const std::string exeFolder = ExecutableFolder();
    if (exeFolder.empty()) return {};
    const fs::path exe(exeFolder);
    // For /usr/bin/app the folder is /usr/bin, so the data folder tried is
    // /usr/share/tavo-midi-editor.
    if (exe.filename() == "bin") {
        const fs::path data = exe.parent_path() / "share" / "tavo-midi-editor";
        std::error_code ec;
        if (fs::is_directory(data, ec)) return WithoutTrailingSlash(data.string());
    }
    return exeFolder;
}

} // namespace platform
