// The buffered file stream and the whole-file save and load.

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string_view>

#include "core/serial.h"

namespace fs = std::filesystem;

namespace {

int OpenFlags(TFStream::TMode mode) {
    switch (mode) {
    case TFStream::TMode::Read:
        return O_RDONLY;
    case TFStream::TMode::Write:
        return O_WRONLY | O_CREAT | O_TRUNC;
    case TFStream::TMode::Update:
        return O_RDWR;
    case TFStream::TMode::CreateNew:
        return O_WRONLY | O_CREAT | O_EXCL;
    }
    return O_RDONLY;
}

} // namespace

TFStream::TFStream(const std::string& path, TMode mode, size_t bufferSize)
    : FBuffer(std::max<size_t>(bufferSize, 512)) {
    int fd;
    // Non-blocking only for the open itself, so that a named pipe cannot hang it.
    do {
        fd = ::open(path.c_str(), OpenFlags(mode) | O_CLOEXEC | O_NONBLOCK,
                    mode == TMode::CreateNew ? 0600 : 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return;
    // Only regular files are documents: a folder, a pipe or a device is "not
    // open", except character devices for output (/dev/null and the like).
    struct stat st {};
    const bool usable = ::fstat(fd, &st) == 0 &&
                        (S_ISREG(st.st_mode) || (mode == TMode::Write && S_ISCHR(st.st_mode)));
    if (!usable) {
        ::close(fd);
        errno = EINVAL;
        return;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags != -1) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    FFd = fd;
}

TFStream::~TFStream() {
    if (FFd >= 0) Close(false);
}

void TFStream::Flush() {
    if (FDirty == 0) return;
    if (FFd < 0) {
        FFailed = true;
        FDirty = 0;
        return;
    }
    size_t done = 0;
    while (done < FDirty) {
        const ssize_t n = ::pwrite(FFd, FBuffer.data() + done, FDirty - done,
                                   static_cast<off_t>(FOrigin + static_cast<int64_t>(done)));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            FFailed = true;
            break;
        }
        done += static_cast<size_t>(n);
    }
    FDirty = 0;
}

void TFStream::FillBuffer(int64_t p) {
    Flush();
    FOrigin = std::max<int64_t>(p, 0);
    FCursor = 0;
    FValid = 0;
    if (FFd < 0) {
        FFailed = true;
        return;
    }
    while (FValid < FBuffer.size()) {
        const ssize_t n = ::pread(FFd, FBuffer.data() + FValid, FBuffer.size() - FValid,
                                  static_cast<off_t>(FOrigin + static_cast<int64_t>(FValid)));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            FFailed = true;
            break;
        }
        if (n == 0) {
            FHitEnd = true;
            break;
        }
        FValid += static_cast<size_t>(n);
    }
}

bool TFStream::Close(bool sync) {
    if (FFd < 0) return false;
    Flush();
    if (sync && ::fsync(FFd) != 0 && errno != EINVAL && errno != EROFS) FFailed = true;
    if (::close(FFd) != 0 && errno != EINTR) FFailed = true;
    FFd = -1;
    return !FFailed;
}

void TFStream::PutByte(uint8_t b) {
    if (FCursor == FBuffer.size()) {
        Flush();
        FOrigin += static_cast<int64_t>(FBuffer.size());
        FCursor = 0;
        FValid = 0;
    }
    FBuffer[FCursor++] = b;
    FValid = std::max(FValid, FCursor);
    FDirty = std::max(FDirty, FCursor);
}

void TFStream::PutBytes(const uint8_t* data, size_t n) {
    while (n > 0) {
        if (FCursor == FBuffer.size()) {
            Flush();
            FOrigin += static_cast<int64_t>(FBuffer.size());
            FCursor = 0;
            FValid = 0;
        }
        const size_t step = std::min(n, FBuffer.size() - FCursor);
        std::memcpy(FBuffer.data() + FCursor, data, step);
        FCursor += step;
        data += step;
        n -= step;
        FValid = std::max(FValid, FCursor);
        FDirty = std::max(FDirty, FCursor);
    }
}

bool TFStream::GetByte(uint8_t& b) {
    if (FCursor >= FValid) {
        FillBuffer(FOrigin + static_cast<int64_t>(FCursor));
        if (FValid == 0) return false;
    }
    b = FBuffer[FCursor++];
    return true;
}

size_t TFStream::GetBytes(uint8_t* data, size_t n) {
    size_t got = 0;
    while (got < n) {
        if (FCursor >= FValid) {
            FillBuffer(FOrigin + static_cast<int64_t>(FCursor));
            if (FValid == 0) break;
        }
        const size_t step = std::min(n - got, FValid - FCursor);
        std::memcpy(data + got, FBuffer.data() + FCursor, step);
        FCursor += step;
        got += step;
    }
    return got;
}

int64_t TFStream::Position() const {
    return FOrigin + static_cast<int64_t>(FCursor);
}

void TFStream::Seek(int64_t p) {
    const int64_t target = std::max<int64_t>(p, 0);
    if (target >= FOrigin && target < FOrigin + static_cast<int64_t>(FValid)) {
        FCursor = static_cast<size_t>(target - FOrigin);
        return;
    }
    Flush();
    FOrigin = target;
    FCursor = 0;
    FValid = 0;
}

int64_t TFStream::Size() const {
    int64_t size = 0;
    struct stat st {};
    if (FFd >= 0 && ::fstat(FFd, &st) == 0) size = static_cast<int64_t>(st.st_size);
    // Bytes still in the buffer count as well.
    size = std::max(size, FOrigin + static_cast<int64_t>(FValid));
    return size;
}

void TFStream::SeekToEnd() {
    Flush();
    struct stat st {};
    FOrigin = (FFd >= 0 && ::fstat(FFd, &st) == 0) ? static_cast<int64_t>(st.st_size) : 0;
    FCursor = 0;
    FValid = 0;
}

bool TFStream::AtEnd() const {
    return Position() >= Size();
}

// ---- whole files --------------------------------------------------------------------

namespace {

// The file a save must replace: a symbolic link is followed to its target.
fs::path ResolveTarget(const std::string& path) {
    fs::path p(path);
    std::error_code ec;
    for (int depth = 0; depth < 40; ++depth) {
        if (!fs::is_symlink(fs::symlink_status(p, ec)) || ec) break;
        fs::path link = fs::read_symlink(p, ec);
        if (ec) break;
        p = link.is_absolute() ? link : p.parent_path() / link;
    }
    return p;
}

std::atomic<unsigned> TempCounter{0};

std::string TempPrefix(const std::string& name) {
    return "." + name + ".tmp-";
}

// The process id of a temporary's name after its prefix ("<pid>-<n>"), or 0.
pid_t TempOwner(std::string_view rest) {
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
    return ::kill(pid, 0) == 0 || errno == EPERM;
}

// A save killed midway (a signal, a file size limit) leaves its temporary beside the target.
// Such a file goes when the process named in it no longer runs and nobody holds its lock (a
// save keeps its temporary locked, which also covers a process that the id cannot name, as in
// another pid namespace). Never this process's own files: another thread may be saving.
void RemoveDeadSavesTemporaries(const fs::path& folder, const std::string& name) {
    const std::string prefix = TempPrefix(name);
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string entry = it->path().filename().string();
        if (entry.size() <= prefix.size() || entry.compare(0, prefix.size(), prefix) != 0) continue;
        const pid_t owner = TempOwner(std::string_view(entry).substr(prefix.size()));
        if (owner == 0 || owner == ::getpid() || ProcessRuns(owner)) continue;
        const std::string file = it->path().string();
        int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) fd = ::open(file.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat st {};
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0)
            ::unlink(file.c_str());
        ::close(fd);
    }
}

// The process's file-mode creation mask, read without changing it where the system tells.
mode_t CurrentUmask() {
    if (FILE* status = std::fopen("/proc/self/status", "re")) {
        char line[256];
        unsigned mask = 0;
        bool found = false;
        while (!found && std::fgets(line, sizeof line, status))
            found = std::sscanf(line, "Umask: %o", &mask) == 1;
        std::fclose(status);
        if (found) return static_cast<mode_t>(mask & 0777);
    }
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return mask;
}

// What the new file is to be: the old file's mode, group and (for root) owner, or a new file's
// mode. A group or owner the user may not give is left as it is.
void GiveFinalMode(int fd, bool replacing, const struct stat& old) {
    if (replacing) {
        const uid_t owner = ::geteuid() == 0 ? old.st_uid : static_cast<uid_t>(-1);
        struct stat now {};
        if (::fstat(fd, &now) == 0 &&
            (now.st_gid != old.st_gid || (owner != static_cast<uid_t>(-1) && now.st_uid != owner)))
            (void)::fchown(fd, owner, old.st_gid);
        // After the owner: a change of owner clears the set-id bits.
        ::fchmod(fd, old.st_mode & 07777);
    } else {
        ::fchmod(fd, 0666 & ~CurrentUmask());
    }
}

} // namespace

bool SaveStreamToFile(const std::string& path, const std::function<void(TBaseStream&)>& write,
                      std::string& text) {
    const std::string cannotOpen = "Cannot open file <" + path + "> for writing.";
    const std::string writeFailed = "Writing file <" + path + "> is failed.";
    const fs::path target = ResolveTarget(path);
    const std::string name = target.filename().string();
    if (name.empty() || name == "." || name == "..") {
        text = cannotOpen;
        return false;
    }

    // A file the user may not write stays protected, as an in-place write would.
    struct stat old {};
    const bool exists = ::stat(target.c_str(), &old) == 0;
    if (exists && (!S_ISREG(old.st_mode) || ::access(target.c_str(), W_OK) != 0)) {
        text = cannotOpen;
        return false;
    }

    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    RemoveDeadSavesTemporaries(folder, name);
    std::string tempPath;
    std::unique_ptr<TFStream> stream;
    for (int attempt = 0; attempt < 100 && !stream; ++attempt) {
        tempPath = (folder / (TempPrefix(name) + std::to_string(::getpid()) + "-" +
                              std::to_string(TempCounter.fetch_add(1))))
                       .string();
        auto candidate = std::make_unique<TFStream>(tempPath, TFStream::TMode::CreateNew);
        if (candidate->IsOpen()) {
            stream = std::move(candidate);
        } else if (errno != EEXIST) {
            break;
        }
    }
    if (!stream) {
        text = cannotOpen;
        return false;
    }
    // Held until the close: the mark of a save in progress for any later save's clean-up.
    ::flock(stream->Descriptor(), LOCK_EX | LOCK_NB);
    // The temporary stays readable by its owner alone while the document's bytes go into it: a
    // private document is never readable by others, not even for a moment.

    auto discard = [&] {
        if (stream->IsOpen()) stream->Close(false);
        ::unlink(tempPath.c_str());
    };
    try {
        write(*stream);
    } catch (const std::exception& e) {
        discard();
        text = std::string(e.what()) + " <" + path + ">";
        return false;
    } catch (...) {
        discard();
        throw;
    }
    if (!stream->Failed()) GiveFinalMode(stream->Descriptor(), exists, old);
    if (stream->Failed() || !stream->Close(true) ||
        ::rename(tempPath.c_str(), target.c_str()) != 0) {
        discard();
        text = writeFailed;
        return false;
    }
    // Make the new name durable too; a failure here loses nothing already written.
    const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    text.clear();
    return true;
}

bool SaveSerialToFile(const std::string& path, TSerial& record, std::string& text) {
    return SaveStreamToFile(
        path, [&record](TBaseStream& s) { record.Write(s); }, text);
}

bool LoadSerialFromFile(const std::string& path, TSerial& record, std::string& text) {
    TFStream stream(path, TFStream::TMode::Read);
    if (!stream.IsOpen()) {
        text = "Cannot open file <" + path + "> for reading.";
        return false;
    }
    try {
        record.Read(stream);
    } catch (const std::exception& e) {
        text = std::string(e.what()) + " <" + path + ">";
        return false;
    }
    if (stream.Failed()) {
        text = "Reading file <" + path + "> is failed.";
        return false;
    }
    text.clear();
    return true;
}
