#pragma once

// Replacing a file whole, for the document save and the settings write: the new bytes go into a
// private temporary beside the file, which then takes the file's place by one rename. Whoever
// reads the file, and a crash or a kill at any moment, finds the old file or the new one, never
// a part of either.
//
// A temporary is named "." + name + ".tmp-<pid>-<n>" and is held locked (flock) by the process
// that writes it until it is renamed or removed. A write killed midway leaves its temporary; a
// later write of the same file removes such temporaries once their process no longer runs and
// nobody holds their lock (which also covers a process that the id cannot name, as in another
// pid namespace).

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <ctime>
#include <string>

// The file a write through the path replaces: a symbolic link is followed to its target (at most
// 40 links, also to a file that does not exist yet); the folders on the way stay as written.
std::string FollowLinks(const std::string& path);

// The process's file-mode creation mask, read without changing it where the system tells.
mode_t FileCreationMask();

// The permission bits a replacement takes from the file it replaces: the old file's bits, less
// the group's (and set-group-id) when the replacement could not be given the old file's group, so
// that the group it has instead gains no access the old file did not give it.
mode_t ReplacementMode(mode_t oldMode, bool groupKept);

// Removes the temporaries that replacements of target (a path FollowLinks has reached) left
// behind: those whose process no longer runs and that nobody holds locked. Never this process's
// own (another thread may be writing), never anything but regular files named as above.
void RemoveDeadTemporaries(const std::string& target);

// Which file stands at a path, and as it was: its device and inode tell one file from another
// that took its place (renamed over it), and its size and its modification and status-change
// times tell the file from itself changed since (written over in place).
struct TFileIdentity {
    bool Known = false; // false: no file stood at the path
    dev_t Device = 0;
    ino_t Inode = 0;
    off_t Size = 0;
    timespec Modified{};
    timespec Changed{};
};

// The identity of the file the path reaches now (links followed); not known when there is none.
TFileIdentity FileIdentityOf(const std::string& path);

// True when the file the path reaches now is not the remembered one as it was: another file, or
// the same one changed. False when nothing was remembered, or when no file stands there now (a
// file that is gone loses nothing by being written).
bool FileChangedSince(const TFileIdentity& remembered, const std::string& path);

class TFileReplacement {
public:
    struct TOptions {
        // The mode a file that did not exist before gets.
        mode_t NewFileMode = 0600;
        // A file the user may not write stays protected, as an in-place write would leave it;
        // false replaces it all the same (the folder decides).
        bool KeepReadOnlyFile = true;
    };

    // Makes the temporary beside the file the path reaches (links followed), readable by its
    // owner alone and locked. Not open when that file is something else than a regular file,
    // stays protected, or no temporary can be made beside it.
    TFileReplacement(const std::string& path, const TOptions& options);
    // A replacement not committed removes its temporary; the old file stays.
    ~TFileReplacement();
    TFileReplacement(const TFileReplacement&) = delete;
    TFileReplacement& operator=(const TFileReplacement&) = delete;

    bool IsOpen() const { return FFd >= 0; }
    // The temporary's descriptor, open for writing (-1 when not open).
    int Descriptor() const { return FFd; }
    // The file that is replaced, links followed.
    const std::string& Target() const { return FTarget; }

    // Writes every byte at the end of what is written so far; false when a write fails.
    bool Write(const void* data, std::size_t size);

    // The temporary takes the old file's group, (for root) owner and mode, or the new file's
    // mode; reaches the disk; takes the file's place; and the folder's new entry reaches the disk
    // too. False, with the old file as it was and the temporary gone, when a step up to the
    // rename fails.
    bool Commit();
    // Removes the temporary; the old file stays.
    void Discard();

private:
    std::string FTarget;
    std::string FFolder;
    std::string FTemporary;
    TOptions FOptions;
    bool FExisted = false;
    struct stat FOld {}; // the old file as it was when the replacement began
    int FFd = -1;
};
