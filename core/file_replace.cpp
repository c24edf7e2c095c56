/*
 * Replaces a file by filling a temporary next to it and renaming that over the target, and tells
 * whether a file has changed since it was last looked at. A TFileReplacement makes its temporary
 * in the constructor, takes bytes through Write or the descriptor, and ends in Commit or in
 * Discard, which the destructor also runs; FFd and FTemporary record what is left to close and to
 * remove. The process id in a temporary's name lets RemoveDeadTemporaries, a separate call that a
 * save makes first, judge whether its writer is gone.
 */
#include "core/file_replace.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace fs = std::filesystem;

std::string FollowLinks(const std::string& path) {
    fs::path p(path);
    std::error_code ec;
    for (int depth = 0; depth < 40; ++depth) {
        if (!fs::is_symlink(fs::symlink_status(p, ec)) || ec) break;
        const fs::path link = fs::read_symlink(p, ec);
        if (ec) break;
        // A relative link counts from the folder that holds it: "/a/x" linking to "../b/y" becomes
        // "/a/../b/y".
        p = link.is_absolute() ? link : p.parent_path() / link;
    }
    return p.string();
}

TFileIdentity FileIdentityOf(const std::string& path) {
    TFileIdentity identity;
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0) return identity;
    identity.Known = true;
    identity.Device = st.st_dev;
    identity.Inode = st.st_ino;
    identity.Size = st.st_size;
    identity.Modified = st.st_mtim;
    identity.Changed = st.st_ctim;
    return identity;
}

bool FileChangedSince(const TFileIdentity& remembered, const std::string& path) {
    if (!remembered.Known) return false;
    const TFileIdentity now = FileIdentityOf(path);
    if (!now.Known) return false;
    const auto same = [](const timespec& a, const timespec& b) {
        return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
    };
    // The status-change time also moves when a program writes the file and then sets its
    // modification time back.
    return now.Device != remembered.Device || now.Inode != remembered.Inode ||
           now.Size != remembered.Size || !same(now.Modified, remembered.Modified) ||
           !same(now.Changed, remembered.Changed);
}

mode_t FileCreationMask() {
    if (FILE* status = std::fopen("/proc/self/status", "re")) {
        char line[256];
        unsigned mask = 0;
        bool found = false;
        // The mask is printed in octal, so "Umask: 0022" is read as 022. A system without this
        // line falls through to the pair of calls below.
        while (!found && std::fgets(line, sizeof line, status))
            found = std::sscanf(line, "Umask: %o", &mask) == 1;
        std::fclose(status);
        if (found) return static_cast<mode_t>(mask & 0777);
    }
    // umask cannot be asked without setting a value, so the old mask is put back at once.
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return mask;
}

mode_t ReplacementMode(mode_t oldMode, bool groupKept) {
    // The file type bits go first. For example, 02664 stays as it is when the group was kept and
    // becomes 0604 when it was not.
    const mode_t mode = oldMode & 07777;
    return groupKept ? mode : mode & ~static_cast<mode_t>(S_ISGID | S_IRWXG);
}

namespace {

// Shared by the threads of the process, so two saves of one file at the same time get different
// names.
std::atomic<unsigned> TemporaryCounter{0};

std::string TemporaryPrefix(const std::string& name) {
    return "." + name + ".tmp-";
}

// The folder and the name of a target; an empty name for a path that names no file.
void SplitTarget(const std::string& target, std::string& folder, std::string& name) {
    const fs::path p(target);
    name = p.filename().string();
    if (name == "." || name == "..") name.clear();
    // A bare file name has no parent path; "." then puts the temporary in the current folder,
    // where the file is.
    folder = p.has_parent_path() ? p.parent_path().string() : std::string(".");
}

// The process id of a temporary's name after its prefix ("<pid>-<n>"), or 0.
pid_t TemporaryOwner(std::string_view rest) {
    // "123-4" gives 123, while "-4", "123-", "123-4x" and "123-4-5" give 0, so a file that only
    // resembles a temporary is left alone.
    const size_t dash = rest.find('-');
    if (dash == std::string_view::npos || dash == 0 || dash + 1 == rest.size()) return 0;
    for (char c : rest.substr(dash + 1))
        if (c < '0' || c > '9') return 0;
    long pid = 0;
    const auto [end, ec] = std::from_chars(rest.data(), rest.data() + dash, pid);
    if (ec != std::errc() || end != rest.data() + dash || pid <= 0 || pid > INT_MAX) return 0;
    return static_cast<pid_t>(pid);
}

bool ProcessRuns(pid_t pid) {
    // Signal 0 delivers nothing and only tests for the process. EPERM means that it exists but
    // belongs to another user.
    return ::kill(pid, 0) == 0 || errno == EPERM;
}

} // namespace

void RemoveDeadTemporaries(const std::string& target) {
    std::string folder, name;
    SplitTarget(target, folder, name);
    if (name.empty()) return;
    const std::string prefix = TemporaryPrefix(name);
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string entry = it->path().filename().string();
        if (entry.size() <= prefix.size() || entry.compare(0, prefix.size(), prefix) != 0) continue;
        const pid_t owner = TemporaryOwner(std::string_view(entry).substr(prefix.size()));
        if (owner == 0 || owner == ::getpid() || ProcessRuns(owner)) continue;
        const std::string file = it->path().string();
        // O_NOFOLLOW refuses a symbolic link under such a name, and O_NONBLOCK keeps a named pipe
        // from hanging the open.
        int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        // Commit sets the final mode before the rename, so a temporary left at that point may be
        // one its owner can write but not read.
        if (fd < 0) fd = ::open(file.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat st {};
        // The lock is only tried: when another descriptor holds it, the file is still in use and
        // stays. Closing the descriptor releases a lock taken here.
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0)
            ::unlink(file.c_str());
        ::close(fd);
    }
}

TFileReplacement::TFileReplacement(const std::string& path, const TOptions& options)
    : FTarget(FollowLinks(path)), FOptions(options) {
    std::string name;
    SplitTarget(FTarget, FFolder, name);
    if (name.empty()) return;
    FExisted = ::stat(FTarget.c_str(), &FOld) == 0;
    // Each early return leaves FFd at -1, which is what IsOpen reports to the caller.
    if (FExisted && !S_ISREG(FOld.st_mode)) return;
    // A rename needs write permission for the folder, not for the file, so without this test a
    // read-only file would be replaced.
    if (FExisted && FOptions.KeepReadOnlyFile && ::access(FTarget.c_str(), W_OK) != 0) return;
    // A name already taken, perhaps left by an earlier process that had the same id, only moves on
    // to the next counter value; another error ends the attempts.
    for (int attempt = 0; attempt < 100 && FFd < 0; ++attempt) {
        const std::string candidate =
            (fs::path(FFolder) / (TemporaryPrefix(name) + std::to_string(::getpid()) + "-" +
                                  std::to_string(TemporaryCounter.fetch_add(1))))
                .string();
        // Readable by its owner alone while the bytes go in: a private file is never readable
        // by others, not even for a moment.
        int fd;
        do {
            fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                        0600);
        } while (fd < 0 && errno == EINTR);
        if (fd >= 0) {
            FFd = fd;
            FTemporary = candidate;
        } else if (errno != EEXIST) {
            break;
        }
    }
    // Held until the rename or the removal: the mark of a write in progress.
    if (FFd >= 0) ::flock(FFd, LOCK_EX | LOCK_NB);
}

TFileReplacement::~TFileReplacement() {
    Discard();
}

bool TFileReplacement::Write(const void* data, std::size_t size) {
    if (FFd < 0) return false;
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(FFd, bytes, size);
        if (n < 0 && errno == EINTR) continue;
        // A write that takes no bytes counts as a failure, or the loop might never end.
        if (n <= 0) return false;
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool TFileReplacement::Commit() {
    if (FFd < 0) return false;
    if (FExisted) {
        // Only root can give a file away; for others -1 tells fchown to leave the owner as it is.
        const uid_t owner = ::geteuid() == 0 ? FOld.st_uid : static_cast<uid_t>(-1);
        struct stat now {};
        if (::fstat(FFd, &now) == 0 &&
            (now.st_gid != FOld.st_gid || (owner != static_cast<uid_t>(-1) && now.st_uid != owner)))
            (void)::fchown(FFd, owner, FOld.st_gid);
        // A group the user may not give is left as the system made it, without the old group's
        // rights.
        const bool groupKept = ::fstat(FFd, &now) == 0 && now.st_gid == FOld.st_gid;
        // After the owner: a change of owner clears the set-id bits.
        ::fchmod(FFd, ReplacementMode(FOld.st_mode, groupKept));
    } else {
        ::fchmod(FFd, FOptions.NewFileMode & 07777);
    }
    // EINVAL and EROFS say that this kind of file cannot be synced, not that bytes were lost.
    bool ok = ::fsync(FFd) == 0 || errno == EINVAL || errno == EROFS;
    if (::close(FFd) != 0 && errno != EINTR) ok = false;
    // Cleared before Discard can run, so the descriptor is not closed twice; its number may
    // already belong to another file.
    FFd = -1;
    // Checked once more right before: a rename would replace whatever stands at the path.
    struct stat now {};
    if (ok && ::stat(FTarget.c_str(), &now) == 0 && !S_ISREG(now.st_mode)) ok = false;
    if (!ok || ::rename(FTemporary.c_str(), FTarget.c_str()) != 0) {
        Discard();
        return false;
    }
    // The temporary's name is gone after the rename, and clearing it leaves the destructor nothing
    // to unlink.
    FTemporary.clear();
    // Make the new name durable too; a failure here loses nothing already written.
    const int folderFd = ::open(FFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd >= 0) {
        ::fsync(folderFd);
        ::close(folderFd);
    }
    return true;
}

// Both steps test and then clear their own field, so a call after Commit or a second call does
// nothing.
void TFileReplacement::Discard() {
    if (FFd >= 0) {
        ::close(FFd);
        FFd = -1;
    }
    if (!FTemporary.empty()) {
        ::unlink(FTemporary.c_str());
        FTemporary.clear();
    }
}
