#pragma once

// The per-user settings store: keys holding named integer, binary and string
// values, in the manner of a registry.  Key paths are written with '\' between
// their parts ("\Software\Cantabel\Tavo MIDI Editor 1.32\Main Toolbar").
//
// The application installs the real store (settings file) at start-up; until
// then, and in tests, an in-memory store serves.  Core code reaches the store
// only through this interface.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

namespace platform {

// An error of the store itself (a value missing or of another type, a write
// that did not reach the store).  Deliberately not a std::exception: callers
// tell it apart from the failures of the records stored in it.
class TRegistryError {
public:
    explicit TRegistryError(std::string message) : FMessage(std::move(message)) {}
    const std::string& Message() const noexcept { return FMessage; }
    const char* what() const noexcept { return FMessage.c_str(); }

private:
    std::string FMessage;
};

// One open key.  Reads of a missing value or of a value of another type, and
// writes that fail, throw TRegistryError.
class TRegistryKey {
public:
    virtual ~TRegistryKey() = default;

    virtual bool ValueExists(const std::string& name) = 0;

    virtual int32_t ReadInteger(const std::string& name) = 0;
    virtual void WriteInteger(const std::string& name, int32_t value) = 0;

    virtual std::vector<uint8_t> ReadBinaryData(const std::string& name) = 0;
    virtual void WriteBinaryData(const std::string& name, const std::vector<uint8_t>& data) = 0;

    // A missing value reads as the empty string; a value of another type throws.
    virtual std::string ReadString(const std::string& name) = 0;
    virtual void WriteString(const std::string& name, const std::string& value) = 0;

    // A missing value reads as an empty list, a single string as a list of one; a value of
    // another type throws.
    virtual std::vector<std::string> ReadStringList(const std::string& name) = 0;
    virtual void WriteStringList(const std::string& name,
                                 const std::vector<std::string>& values) = 0;
};

class TRegistryStore {
public:
    virtual ~TRegistryStore() = default;

    // Opens the key; with create, makes it when missing.  Null when the key is
    // missing (without create) or cannot be made.
    virtual std::unique_ptr<TRegistryKey> OpenKey(const std::string& path, bool create) = 0;
    virtual bool KeyExists(const std::string& path) = 0;
    // The store's own words for a key that OpenKey could not make, for a message (a settings
    // file names itself).
    virtual std::string CannotCreateText(const std::string& path) const;
    // Makes every value written so far reach the store's medium (a store that writes at once has
    // nothing to do). Throws TRegistryError when that fails; the values stay for a later try.
    virtual void Flush() {}
};

// The installed store (an in-memory one until another is installed).
TRegistryStore& Registry();
// Installs a store; null puts a fresh in-memory store back.  Answers the store
// that was installed before.
std::shared_ptr<TRegistryStore> InstallRegistry(std::shared_ptr<TRegistryStore> store);

// The canonical form of a key path: parts separated by single '\', no leading
// or trailing separator ("\Software\\X\" -> "Software\X").
std::string NormalizeKeyPath(const std::string& path);

// A store in memory, with typed values.  Tests can make its writes fail.
class TMemoryRegistry : public TRegistryStore {
public:
    using Value =
        std::variant<int32_t, std::vector<uint8_t>, std::string, std::vector<std::string>>;
    using Values = std::map<std::string, Value>;

    std::unique_ptr<TRegistryKey> OpenKey(const std::string& path, bool create) override;
    bool KeyExists(const std::string& path) override;

    // Every later write throws TRegistryError (and stores nothing) while set.
    void SetFailWrites(bool fail);
    // Keys that cannot be created while set (OpenKey with create answers null for new keys).
    void SetFailCreate(bool fail);

    // Direct access for tests: the values of a key (empty when missing).
    Values KeyValues(const std::string& path) const;
    void SetValue(const std::string& path, const std::string& name, Value value);
    void RemoveKey(const std::string& path);

private:
    friend class TMemoryRegistryKey;
    mutable std::mutex FMutex;
    std::map<std::string, Values> FKeys;
    bool FFailWrites = false;
    bool FFailCreate = false;
};

} // namespace platform
