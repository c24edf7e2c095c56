// The buffered file stream and the whole-file save and load.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/file_replace.h"
#include "core/serial.h"

namespace {

// Write empties a file that exists, Update needs one to exist, and CreateNew fails when one does.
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

// Writes n bytes at the file offset, through short writes and interruptions.
bool WriteAllAt(int fd, const uint8_t* data, size_t n, int64_t at) {
    // Both the data and the offset advance by done: after 300 of 1000 bytes, the next call writes
    // the other 700 at at + 300.
    size_t done = 0;
    while (done < n) {
        const ssize_t w = ::pwrite(fd, data + done, n - done,
                                   static_cast<off_t>(at + static_cast<int64_t>(done)));
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        done += static_cast<size_t>(w);
    }
    return true;
}

} // namespace

// The minimum keeps the buffer from being empty, which PutByte relies on when it stores a byte
// right after moving the window.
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
        // Set after the close, which may itself change errno.
        errno = EINVAL;
        return;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags != -1) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    FFd = fd;
}

// The descriptor stays the caller's: Close flushes and lets go of it without closing it, so it
// must remain open until then.
TFStream::TFStream(int fd, size_t bufferSize)
    : FFd(fd), FOwnsFile(false), FBuffer(std::max<size_t>(bufferSize, 512)) {}

TFStream::~TFStream() {
    // The result is lost here, so a writer that must know whether its bytes arrived has to call
    // Close itself.
    if (FFd >= 0) Close(false);
}

// The buffer is a window on the file: FBuffer[0] lies at offset FOrigin, FCursor is the next byte,
// FValid the end of the bytes held, and FDirty the end of the part to write. Flush writes from the
// window's start up to FDirty, including unchanged bytes that were read before a changed one, and
// leaves the window where it is.
void TFStream::Flush() {
    if (FDirty == 0) return;
    if (FFd < 0) {
        FFailed = true;
        FDirty = 0;
        return;
    }
    // After a failure the bytes are given up as well, and FFailed keeps the loss for Close to
    // report.
    if (!WriteAllAt(FFd, FBuffer.data(), FDirty, FOrigin)) FFailed = true;
    FDirty = 0;
}

void TFStream::FillBuffer(int64_t p) {
    // Pending bytes must go out before FOrigin moves and the buffer is refilled, or they would be
    // lost.
    Flush();
    FOrigin = std::max<int64_t>(p, 0);
    FCursor = 0;
    FValid = 0;
    if (FFd < 0) {
        FFailed = true;
        return;
    }
    // One pread may bring less than asked for, so only a full buffer, the end of the file or an
    // error stops the loop.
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
    if (FOwnsFile) {
        if (sync && ::fsync(FFd) != 0 && errno != EINVAL && errno != EROFS) FFailed = true;
        if (::close(FFd) != 0 && errno != EINTR) FFailed = true;
    }
    FFd = -1;
    // This covers the stream's earlier reads and writes too, not just the last flush.
    return !FFailed;
}

void TFStream::PutByte(uint8_t b) {
    if (FCursor == FBuffer.size()) {
        Flush();
        // With a 512-byte buffer at origin 0, the 513th byte moves the origin to 512 and goes into
        // slot 0.
        FOrigin += static_cast<int64_t>(FBuffer.size());
        FCursor = 0;
        FValid = 0;
    }
    FBuffer[FCursor++] = b;
    // After a seek back, the cursor may stand before the end of the held bytes; the maximum keeps
    // those behind it valid.
    FValid = std::max(FValid, FCursor);
    FDirty = std::max(FDirty, FCursor);
}

void TFStream::PutBytes(const uint8_t* data, size_t n) {
    if (n >= FBuffer.size() && FFd >= 0) {
        // A block as large as the buffer goes to the file as it is, not copied through the
        // buffer a piece at a time; what the buffer held is written first and then dropped.
        Flush();
        // With origin 1000 and cursor 24, a block of 4096 bytes is written at 1024, and the empty
        // window then starts at 5120.
        const int64_t at = FOrigin + static_cast<int64_t>(FCursor);
        if (!WriteAllAt(FFd, data, n, at)) FFailed = true;
        FOrigin = at + static_cast<int64_t>(n);
        FCursor = 0;
        FValid = 0;
        return;
    }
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
        // This offset is right both for a used-up window and for the empty one that Seek leaves.
        FillBuffer(FOrigin + static_cast<int64_t>(FCursor));
        // The end of the file and a read error both give false; FHitEnd and FFailed tell them
        // apart.
        if (FValid == 0) return false;
    }
    b = FBuffer[FCursor++];
    return true;
}

// Returns fewer than n bytes only when the file ends or a read fails, and the bytes copied until
// then still count.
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
    // With origin 1000 and 200 bytes held, a seek to 1199 only moves the cursor, while 1200
    // flushes and starts an empty window there.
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
    // Flushed first, so that the size asked for below includes the bytes still in the buffer.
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

bool SaveStreamToFile(const std::string& path, const std::function<void(TBaseStream&)>& write,
                      std::string& text) {
    const std::string cannotOpen = "Cannot open file <" + path + "> for writing.";
    const std::string writeFailed = "Writing file <" + path + "> is failed.";
    // Links are followed here because the temporaries lie beside the link's target, not beside the
    // link.
    RemoveDeadTemporaries(FollowLinks(path));
    // Commit sets the mode with fchmod, which ignores the process's mask, so the mask is applied
    // here: 022 turns 0666 into 0644.
    TFileReplacement replacement(path, {0666 & ~FileCreationMask(), true});
    if (!replacement.IsOpen()) {
        text = cannotOpen;
        return false;
    }
    // Declared after the replacement and so destroyed before it: on an early return the stream's
    // last flush still finds the descriptor open, and the temporary is removed afterwards.
    TFStream stream(replacement.Descriptor());
    try {
        write(stream);
    } catch (const std::exception& e) {
        text = std::string(e.what()) + " <" + path + ">";
        return false;
    }
    // Close has to come first, as it moves the last buffered bytes into the temporary. If it
    // fails, Commit is not called and the old file stays.
    if (!stream.Close() || !replacement.Commit()) {
        text = writeFailed;
        return false;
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
        // The record is filled in place, so a load that fails may leave it partly read.
        record.Read(stream);
    } catch (const std::exception& e) {
        text = std::string(e.what()) + " <" + path + ">";
        return false;
    }
    // GetBytes shows a read error only as missing bytes, so the stream is asked even when the
    // record raised nothing.
    if (stream.Failed()) {
        text = "Reading file <" + path + "> is failed.";
        return false;
    }
    text.clear();
    return true;
}
