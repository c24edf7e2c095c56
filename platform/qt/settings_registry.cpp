#include "platform/qt/settings_registry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>
#include <set>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSettings>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QVariant>

#include "core/file_replace.h"
#include "platform/message_box.h"

namespace platform {

namespace {

const std::string ProgramKeyPath = "Software\\Cantabel\\Tavo MIDI Editor 1.32";

QString Q(const std::string& s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

std::string CannotWriteText(const std::string& path) {
    return "Cannot write the settings file " + path;
}

std::string TooLargeText(const std::string& path) {
    return "The settings file " + path + " is larger than " +
           std::to_string(TSettingsRegistry::MaxFileSize >> 10) +
           " KB and was not read. The program starts with its default settings and replaces the "
           "file when it ends.";
}

using TValues = std::map<QString, QVariant>;

// Which file was read: a write merges again when another instance has replaced it since.
struct TFileIdentity {
    dev_t Device = 0;
    ino_t Inode = 0;
    off_t Size = -1;
    int64_t ModifiedNs = -1;
    bool operator==(const TFileIdentity&) const = default;
};

TFileIdentity IdentityOf(const struct stat& st) {
    return {st.st_dev, st.st_ino, st.st_size,
            int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec};
}

// True when something other than a regular file (after links) is at the path.
bool IsSpecialFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode);
}

// Parses INI text with Qt's own reader, from a private copy: Qt's reader opens whatever is at
// the path it is given, so it only ever gets a file we made.
bool ParseIni(const QByteArray& text, TValues& out) {
    QTemporaryFile copy;
    if (!copy.open() || copy.write(text) != text.size() || !copy.flush()) return false;
    QSettings settings(copy.fileName(), QSettings::IniFormat);
    out.clear();
    for (const QString& key : settings.allKeys())
        out[key] = settings.value(key);
    return true;
}

// Reads the settings file, bounded: the file is opened only when it is a regular file (after
// links), never blocking, and checked again once open; at most MaxFileSize bytes are read.
TSettingsRegistry::FileState ReadSettingsFile(const std::string& path, TValues& out,
                                              TFileIdentity& identity) {
    using State = TSettingsRegistry::FileState;
    out.clear();
    identity = {};
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return errno == ENOENT || errno == ENOTDIR ? State::Missing : State::Unreadable;
    if (!S_ISREG(st.st_mode)) return State::NotAFile;
    if (st.st_size > TSettingsRegistry::MaxFileSize) return State::TooLarge;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return State::Unreadable;
    struct stat opened {};
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode) || opened.st_ino != st.st_ino ||
        opened.st_dev != st.st_dev) {
        ::close(fd);
        return S_ISREG(opened.st_mode) ? State::Unreadable : State::NotAFile;
    }
    QByteArray text;
    text.resize(
        static_cast<qsizetype>(std::min<int64_t>(opened.st_size, TSettingsRegistry::MaxFileSize)) +
        1);
    qsizetype got = 0;
    while (got < text.size()) {
        const ssize_t n = ::read(fd, text.data() + got, static_cast<size_t>(text.size() - got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            return State::Unreadable;
        }
        if (n == 0) break;
        got += n;
        if (got == text.size() && got <= TSettingsRegistry::MaxFileSize) text.resize(got + 4096);
        if (got > TSettingsRegistry::MaxFileSize) { // grew since the check
            ::close(fd);
            return State::TooLarge;
        }
    }
    ::close(fd);
    text.resize(got);
    if (!ParseIni(text, out)) return State::Unreadable;
    identity = IdentityOf(opened);
    return State::Read;
}

} // namespace

struct TSettingsRegistry::TCache {
    std::mutex Mutex;
    bool Loaded = false;
    FileState State = FileState::Missing;
    TFileIdentity Identity;
    TValues Entries;
    std::set<QString> Changed; // written since the file was read or last written
};

namespace {

QString FullKey(const std::string& group, const std::string& name) {
    return group.empty() ? Q(name) : Q(group) + QLatin1Char('/') + Q(name);
}

class TSettingsKey : public TRegistryKey {
public:
    TSettingsKey(std::shared_ptr<TSettingsRegistry::TCache> cache, std::string group)
        : FCache(std::move(cache)), FGroup(std::move(group)) {}

    bool ValueExists(const std::string& name) override {
        std::lock_guard<std::mutex> lock(FCache->Mutex);
        return FCache->Entries.count(FullKey(FGroup, name)) != 0;
    }

    int32_t ReadInteger(const std::string& name) override {
        const QVariant v = Get(name);
        bool ok = false;
        const int value = v.typeId() == QMetaType::QByteArray ? 0 : v.toInt(&ok);
        if (!ok) throw TRegistryError("Settings value " + name + " is not an integer");
        return value;
    }
    void WriteInteger(const std::string& name, int32_t value) override {
        Put(name, QVariant(value));
    }

    std::vector<uint8_t> ReadBinaryData(const std::string& name) override {
        const QVariant v = Get(name);
        if (v.typeId() != QMetaType::QByteArray)
            throw TRegistryError("Settings value " + name + " is not binary data");
        const QByteArray bytes = v.toByteArray();
        return std::vector<uint8_t>(bytes.begin(), bytes.end());
    }
    void WriteBinaryData(const std::string& name, const std::vector<uint8_t>& data) override {
        Put(name, QVariant(QByteArray(reinterpret_cast<const char*>(data.data()),
                                      static_cast<qsizetype>(data.size()))));
    }

    std::string ReadString(const std::string& name) override {
        if (!ValueExists(name)) return {};
        const QVariant v = Get(name);
        if (v.typeId() == QMetaType::QByteArray || v.typeId() == QMetaType::QStringList ||
            !v.canConvert<QString>())
            throw TRegistryError("Settings value " + name + " is not a string");
        return v.toString().toStdString();
    }
    void WriteString(const std::string& name, const std::string& value) override {
        Put(name, QVariant(Q(value)));
    }

    std::vector<std::string> ReadStringList(const std::string& name) override {
        if (!ValueExists(name)) return {};
        const QVariant v = Get(name);
        // INI keeps a list of one as a plain string, and an empty one as no value.
        if (!v.isValid()) return {};
        if (v.typeId() != QMetaType::QStringList && v.typeId() != QMetaType::QString)
            throw TRegistryError("Settings value " + name + " is not a list of strings");
        std::vector<std::string> out;
        for (const QString& s : v.toStringList())
            out.push_back(s.toStdString());
        return out;
    }
    void WriteStringList(const std::string& name, const std::vector<std::string>& values) override {
        QStringList list;
        for (const std::string& s : values)
            list << Q(s);
        Put(name, QVariant(list));
    }

private:
    QVariant Get(const std::string& name) {
        std::lock_guard<std::mutex> lock(FCache->Mutex);
        const auto found = FCache->Entries.find(FullKey(FGroup, name));
        if (found == FCache->Entries.end())
            throw TRegistryError("Settings value " + name + " does not exist");
        return found->second;
    }

    void Put(const std::string& name, const QVariant& value) {
        std::lock_guard<std::mutex> lock(FCache->Mutex);
        const QString key = FullKey(FGroup, name);
        FCache->Entries[key] = value;
        FCache->Changed.insert(key);
    }

    std::shared_ptr<TSettingsRegistry::TCache> FCache;
    std::string FGroup;
};

// Where a write goes: the file itself, or the file its links lead to, found as a document save
// finds it (a link that leads to no file yet takes the write there).
std::string WriteTarget(const std::string& path) {
    return FollowLinks(path);
}

// ---- the write's own files and their leftovers

// A write replaces the settings file as a document save replaces a document (core/file_replace.h):
// through a temporary beside it, which a write killed midway (kill -9, a crash) leaves behind
// together with the settings file's lock; the next start or exit removes what no running program
// holds.

void (*BeforeReplaceHook)() = nullptr;

// A lock file nobody holds that names no process: the program that made it was killed before it
// could write its id. QLockFile would take it for a live lock until it has aged (it cannot tell
// who made it), so it goes here. A live lock is held (flock) from its creation on and has its id
// written at once.
void RemoveEmptyDeadLock(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return;
    struct stat st {
    }, now{};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0 &&
        ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &st) == 0 && st.st_size == 0 &&
        ::lstat(path.c_str(), &now) == 0 && now.st_ino == st.st_ino && now.st_dev == st.st_dev)
        ::unlink(path.c_str());
    ::close(fd);
}

// A lock file of a program that no longer runs goes; QLockFile knows one (the process named in
// it is gone), and taking the lock and giving it back removes the file. A lock a running
// program holds stays, however old.
void RemoveDeadLock(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
    RemoveEmptyDeadLock(path);
    QLockFile lock(Q(path));
    lock.setStaleLockTime(0);
    if (lock.tryLock(0)) lock.unlock();
}

void RemoveSettingsLeftovers(const std::string& target, const std::string& lockPath) {
    // QLockFile's own lock for removing a stale lock first.
    RemoveDeadLock(lockPath + ".rmlock");
    struct stat st {};
    if (::lstat(lockPath.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return;
    // A writer holds the lock from before its temporary exists until it is gone: with the lock
    // held here, what is left is a killed write's. Taking the lock also removes one that a dead
    // program left, and giving it back removes the file.
    RemoveEmptyDeadLock(lockPath);
    QLockFile lock(Q(lockPath));
    lock.setStaleLockTime(0);
    if (!lock.tryLock(0)) return;
    RemoveDeadTemporaries(target);
    lock.unlock();
}

// The values as the settings file's text, written by Qt's own writer into a private folder of
// the system's temporary folder (Qt's writer makes its lock and its own temporary beside the
// file it writes).
bool IniText(const TValues& values, QByteArray& text) {
    QTemporaryDir folder;
    if (!folder.isValid()) return false;
    const QString file = folder.filePath(QStringLiteral("settings.ini"));
    {
        QSettings writer(file, QSettings::IniFormat);
        for (const auto& [key, value] : values)
            writer.setValue(key, value);
        writer.sync();
        if (writer.status() != QSettings::NoError) return false;
    }
    QFile written(file);
    if (!written.open(QIODevice::ReadOnly)) return false;
    text = written.readAll();
    return written.error() == QFileDevice::NoError;
}

} // namespace

void TSettingsRegistry::SetBeforeReplaceHook(void (*hook)()) {
    BeforeReplaceHook = hook;
}

TSettingsRegistry::TSettingsRegistry() : TSettingsRegistry(DefaultFilePath()) {}

TSettingsRegistry::TSettingsRegistry(std::string iniPath)
    : FPath(std::move(iniPath)), FCache(std::make_shared<TCache>()) {}

TSettingsRegistry::~TSettingsRegistry() = default;

std::string TSettingsRegistry::DefaultFilePath() {
    QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (folder.isEmpty()) folder = QDir::homePath() + QStringLiteral("/.config");
    return (folder + QStringLiteral("/Cantabel/Tavo MIDI Editor 1.32.ini")).toStdString();
}

std::string TSettingsRegistry::GroupOf(const std::string& keyPath) {
    const std::string key = NormalizeKeyPath(keyPath);
    std::string group;
    if (key == ProgramKeyPath) return {};
    if (key.size() > ProgramKeyPath.size() &&
        key.compare(0, ProgramKeyPath.size(), ProgramKeyPath) == 0 &&
        key[ProgramKeyPath.size()] == '\\')
        group = key.substr(ProgramKeyPath.size() + 1);
    else
        group = key;
    for (char& c : group)
        if (c == '\\') c = '/';
    return group;
}

void TSettingsRegistry::Load() {
    bool tooLarge = false;
    {
        std::lock_guard<std::mutex> lock(FCache->Mutex);
        if (FCache->Loaded) return;
        FCache->Loaded = true;
        FCache->State = ReadSettingsFile(FPath, FCache->Entries, FCache->Identity);
        tooLarge = FCache->State == FileState::TooLarge;
        RemoveLeftovers();
    }
    // Treated like a damaged file, but said: its size alone would cost the start (and every
    // exit) seconds and memory in proportion.
    if (tooLarge) CurrentMessageSink().ShowMessage("Error", TooLargeText(FPath));
}

TSettingsRegistry::FileState TSettingsRegistry::State() {
    Load();
    std::lock_guard<std::mutex> lock(FCache->Mutex);
    return FCache->State;
}

bool TSettingsRegistry::KeyExists(const std::string& path) {
    if (NormalizeKeyPath(path).empty()) return false;
    Load();
    const std::string group = GroupOf(path);
    std::lock_guard<std::mutex> lock(FCache->Mutex);
    if (group.empty()) return !FCache->Entries.empty();
    const QString prefix = Q(group) + QLatin1Char('/');
    const auto next = FCache->Entries.lower_bound(prefix);
    return next != FCache->Entries.end() && next->first.startsWith(prefix);
}

std::unique_ptr<TRegistryKey> TSettingsRegistry::OpenKey(const std::string& path, bool create) {
    if (NormalizeKeyPath(path).empty()) return nullptr;
    // A key is made with its first value, and values reach the file at the flush, which reports
    // a file that cannot be written.
    if (!create && !KeyExists(path)) return nullptr;
    Load();
    return std::make_unique<TSettingsKey>(FCache, GroupOf(path));
}

std::string TSettingsRegistry::CannotCreateText(const std::string&) const {
    return CannotWriteText(FPath);
}

void TSettingsRegistry::RemoveLeftovers() const {
    RemoveSettingsLeftovers(WriteTarget(FPath), FPath + ".lock");
}

void TSettingsRegistry::Flush() {
    Load();
    std::lock_guard<std::mutex> guard(FCache->Mutex);
    if (FCache->Changed.empty()) {
        RemoveLeftovers();
        return;
    }
    const std::string lockPath = FPath + ".lock";
    const std::string target = WriteTarget(FPath);
    if (IsSpecialFile(target) || IsSpecialFile(lockPath))
        throw TRegistryError(CannotWriteText(FPath));
    const QString folder = QFileInfo(Q(target)).absolutePath();
    if (!QDir().mkpath(folder)) throw TRegistryError(CannotWriteText(FPath));

    // Another instance may store its settings at the same moment: the lock keeps the two
    // writes apart. A lock that cannot be had within a second (an instance that hangs) does
    // not keep these settings from being stored.
    RemoveDeadLock(lockPath + ".rmlock");
    RemoveEmptyDeadLock(lockPath);
    QLockFile lock(Q(lockPath));
    const bool locked = lock.tryLock(1000);

    // What another instance stored since the file was read stays, under the values written here.
    TValues merged = FCache->Entries;
    struct stat now {};
    if (::stat(target.c_str(), &now) == 0 && S_ISREG(now.st_mode) &&
        IdentityOf(now) != FCache->Identity) {
        TValues stored;
        TFileIdentity identity;
        if (ReadSettingsFile(target, stored, identity) == FileState::Read) {
            for (const QString& key : FCache->Changed)
                stored[key] = FCache->Entries[key];
            merged = std::move(stored);
        }
    }

    // Leftovers of killed writes go while the lock keeps other writers out.
    if (locked) RemoveDeadTemporaries(target);
    bool replaced = false;
    QByteArray text;
    if (IniText(merged, text)) {
        // A settings file made read-only is replaced all the same, as the folder allows.
        TFileReplacement replacement(target, {0600, false});
        if (replacement.Write(text.constData(), static_cast<std::size_t>(text.size()))) {
            if (BeforeReplaceHook) BeforeReplaceHook();
            replaced = replacement.Commit();
        }
    }
    if (!replaced) throw TRegistryError(CannotWriteText(FPath));
    if (locked) lock.unlock();

    FCache->Entries = std::move(merged);
    FCache->Changed.clear();
    FCache->State = FileState::Read;
    struct stat written {};
    if (::stat(target.c_str(), &written) == 0) FCache->Identity = IdentityOf(written);
}

void InstallSettingsRegistry() {
    InstallRegistry(std::make_shared<TSettingsRegistry>());
}

} // namespace platform
