#include "platform/qt/settings_registry.h"

#include <sys/stat.h>

#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QString>
#include <QVariant>

namespace platform {

namespace {

const std::string ProgramKeyPath = "Software\\Cantabel\\Tavo MIDI Editor 1.32";

QString Q(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// QSettings opens its file whenever it is made or synced, and its lock file on every write: a
// pipe there blocks it for good, a device feeds it without end. Only a regular file (after
// links), or none at all, can be a settings file.
bool IsSpecialFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode);
}

bool CanHoldSettings(const std::string& path) { return !IsSpecialFile(path); }

bool CanWriteSettings(const std::string& path) {
    return CanHoldSettings(path) && !IsSpecialFile(path + ".lock");
}

std::string CannotWriteText(const std::string& path) { return "Cannot write the settings file " + path; }

bool HoldsAnything(QSettings& settings) {
    return !settings.childKeys().isEmpty() || !settings.childGroups().isEmpty();
}

class SettingsKey : public RegistryKey {
public:
    SettingsKey(const std::string& file, std::string group)
        : FSettings(Q(file), QSettings::IniFormat), FGroup(std::move(group)) {
        if (!FGroup.empty()) FSettings.beginGroup(Q(FGroup));
    }

    bool ValueExists(const std::string& name) override { return FSettings.contains(Q(name)); }

    int32_t ReadInteger(const std::string& name) override {
        const QVariant v = Get(name);
        bool ok = false;
        const int value = v.typeId() == QMetaType::QByteArray ? 0 : v.toInt(&ok);
        if (!ok) throw RegistryError("Settings value " + name + " is not an integer");
        return value;
    }
    void WriteInteger(const std::string& name, int32_t value) override { Put(name, QVariant(value)); }

    std::vector<uint8_t> ReadBinaryData(const std::string& name) override {
        const QVariant v = Get(name);
        if (v.typeId() != QMetaType::QByteArray)
            throw RegistryError("Settings value " + name + " is not binary data");
        const QByteArray bytes = v.toByteArray();
        return std::vector<uint8_t>(bytes.begin(), bytes.end());
    }
    void WriteBinaryData(const std::string& name, const std::vector<uint8_t>& data) override {
        Put(name, QVariant(QByteArray(reinterpret_cast<const char*>(data.data()),
                                      static_cast<qsizetype>(data.size()))));
    }

    std::string ReadString(const std::string& name) override {
        if (!FSettings.contains(Q(name))) return {};
        const QVariant v = FSettings.value(Q(name));
        if (v.typeId() == QMetaType::QByteArray || v.typeId() == QMetaType::QStringList ||
            !v.canConvert<QString>())
            throw RegistryError("Settings value " + name + " is not a string");
        return v.toString().toStdString();
    }
    void WriteString(const std::string& name, const std::string& value) override { Put(name, QVariant(Q(value))); }

private:
    QVariant Get(const std::string& name) {
        if (!FSettings.contains(Q(name))) throw RegistryError("Settings value " + name + " does not exist");
        return FSettings.value(Q(name));
    }

    void Put(const std::string& name, const QVariant& value) {
        const std::string file = FSettings.fileName().toStdString();
        if (!CanWriteSettings(file)) throw RegistryError(CannotWriteText(file));
        FSettings.setValue(Q(name), value);
        FSettings.sync();  // every write reaches the file at once
        if (FSettings.status() != QSettings::NoError) throw RegistryError(CannotWriteText(file));
    }

    QSettings FSettings;
    std::string FGroup;
};

}  // namespace

SettingsRegistry::SettingsRegistry() : FPath(DefaultFilePath()) {}

SettingsRegistry::SettingsRegistry(std::string iniPath) : FPath(std::move(iniPath)) {}

std::string SettingsRegistry::DefaultFilePath() {
    QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (folder.isEmpty()) folder = QDir::homePath() + QStringLiteral("/.config");
    return (folder + QStringLiteral("/Cantabel/Tavo MIDI Editor 1.32.ini")).toStdString();
}

std::string SettingsRegistry::GroupOf(const std::string& keyPath) {
    const std::string key = NormalizeKeyPath(keyPath);
    std::string group;
    if (key == ProgramKeyPath)
        return {};
    if (key.size() > ProgramKeyPath.size() && key.compare(0, ProgramKeyPath.size(), ProgramKeyPath) == 0 &&
        key[ProgramKeyPath.size()] == '\\')
        group = key.substr(ProgramKeyPath.size() + 1);
    else
        group = key;
    for (char& c : group)
        if (c == '\\') c = '/';
    return group;
}

bool SettingsRegistry::KeyExists(const std::string& path) {
    if (NormalizeKeyPath(path).empty()) return false;
    if (!CanHoldSettings(FPath)) return false;  // unreadable, as a damaged file would be
    QSettings settings(Q(FPath), QSettings::IniFormat);
    const std::string group = GroupOf(path);
    if (!group.empty()) settings.beginGroup(Q(group));
    return HoldsAnything(settings);
}

std::unique_ptr<RegistryKey> SettingsRegistry::OpenKey(const std::string& path, bool create) {
    if (NormalizeKeyPath(path).empty()) return nullptr;
    if (!create) {
        if (!KeyExists(path)) return nullptr;
    } else {
        // A key is made with its first value; here only check that the file can be written.
        const QFileInfo file(Q(FPath));
        if (!QDir().mkpath(file.absolutePath()) || !CanWriteSettings(FPath)) return nullptr;
        QSettings settings(Q(FPath), QSettings::IniFormat);
        if (!settings.isWritable()) return nullptr;
    }
    return std::make_unique<SettingsKey>(FPath, GroupOf(path));
}

std::string SettingsRegistry::CannotCreateText(const std::string&) const { return CannotWriteText(FPath); }

void InstallSettingsRegistry() { InstallRegistry(std::make_shared<SettingsRegistry>()); }

}  // namespace platform
