/*
 * Holds the process-wide settings store and an in-memory implementation of it. Registry and
 * InstallRegistry share one pointer under InstalledMutex, while each memory store guards its own
 * keys with FMutex. OpenKey normalizes the path and hands out a TMemoryRegistryKey, whose reads go
 * through Get and whose writes go through Put, back into the store's map.
 */
#include "platform/registry.h"

namespace platform {

namespace {

std::mutex InstalledMutex;

std::shared_ptr<TRegistryStore>& Installed() {
    static std::shared_ptr<TRegistryStore> store = std::make_shared<TMemoryRegistry>();
    return store;
}

} // namespace

// The lock covers only the lookup, and the reference does not keep the store alive: whoever
// replaces the store must hold on to the returned one while callers may still use it.
TRegistryStore& Registry() {
    std::lock_guard<std::mutex> lock(InstalledMutex);
    return *Installed();
}

std::shared_ptr<TRegistryStore> InstallRegistry(std::shared_ptr<TRegistryStore> store) {
    std::lock_guard<std::mutex> lock(InstalledMutex);
    if (!store) store = std::make_shared<TMemoryRegistry>();
    // After the swap the parameter holds the former store, which is what gets returned.
    std::swap(Installed(), store);
    return store;
}

std::string TRegistryStore::CannotCreateText(const std::string& path) const {
    return "Cannot create the registry key " + NormalizeKeyPath(path);
}

std::string NormalizeKeyPath(const std::string& path) {
    std::string out;
    bool separator = false;
    for (char c : path) {
        if (c == '\\') {
            // A separator is only remembered here and written when an ordinary character follows,
            // so leading, repeated and trailing ones vanish. For "\A\\B\" the first finds out
            // empty, the middle pair yields one '\' before B, and the last stays pending: "A\B". A
            // path of separators alone gives "".
            separator = !out.empty();
            continue;
        }
        if (separator) out.push_back('\\');
        separator = false;
        out.push_back(c);
    }
    return out;
}

// Keeps a reference to the store and a path, not the values, so each call looks the key up afresh.
// The store must outlive it; after RemoveKey a plain read throws, and a write makes the key again.
class TMemoryRegistryKey : public TRegistryKey {
public:
    TMemoryRegistryKey(TMemoryRegistry& store, std::string path)
        : FStore(store), FPath(std::move(path)) {}

    bool ValueExists(const std::string& name) override {
        std::lock_guard<std::mutex> lock(FStore.FMutex);
        const auto key = FStore.FKeys.find(FPath);
        return key != FStore.FKeys.end() && key->second.count(name) != 0;
    }

    int32_t ReadInteger(const std::string& name) override {
        return Get<int32_t>(name, "an integer");
    }
    void WriteInteger(const std::string& name, int32_t value) override { Put(name, value); }

    std::vector<uint8_t> ReadBinaryData(const std::string& name) override {
        return Get<std::vector<uint8_t>>(name, "binary data");
    }
    void WriteBinaryData(const std::string& name, const std::vector<uint8_t>& data) override {
        Put(name, data);
    }

    std::string ReadString(const std::string& name) override {
        // ValueExists is also false when the whole key is gone, so that case reads as empty
        // instead of throwing in Get.
        if (!ValueExists(name)) return {};
        return Get<std::string>(name, "a string");
    }
    void WriteString(const std::string& name, const std::string& value) override {
        Put(name, value);
    }

    std::vector<std::string> ReadStringList(const std::string& name) override {
        if (!ValueExists(name)) return {};
        {
            // This lock must end with the block: Get below locks the same mutex, which is not
            // recursive.
            std::lock_guard<std::mutex> lock(FStore.FMutex);
            const auto& values = FStore.FKeys[FPath];
            const auto value = values.find(name);
            if (value != values.end())
                if (const std::string* one = std::get_if<std::string>(&value->second))
                    return {*one};
        }
        return Get<std::vector<std::string>>(name, "a list of strings");
    }
    void WriteStringList(const std::string& name, const std::vector<std::string>& values) override {
        Put(name, values);
    }

private:
    template <class T> T Get(const std::string& name, const char* kind) {
        std::lock_guard<std::mutex> lock(FStore.FMutex);
        const auto key = FStore.FKeys.find(FPath);
        if (key == FStore.FKeys.end())
            throw TRegistryError("Registry key " + FPath + " does not exist");
        const auto value = key->second.find(name);
        if (value == key->second.end())
            throw TRegistryError("Registry value " + name + " does not exist");
        // The stored type must match exactly; nothing is converted, so an integer 5 read as a
        // string throws.
        if (const T* v = std::get_if<T>(&value->second)) return *v;
        throw TRegistryError("Registry value " + name + " is not " + kind);
    }

    void Put(const std::string& name, TMemoryRegistry::Value value) {
        std::lock_guard<std::mutex> lock(FStore.FMutex);
        // Tested before the map is touched, so a refused write creates neither key nor value.
        if (FStore.FFailWrites) throw TRegistryError("Failed to write registry value " + name);
        FStore.FKeys[FPath][name] = std::move(value);
    }

    TMemoryRegistry& FStore;
    std::string FPath;
};

std::unique_ptr<TRegistryKey> TMemoryRegistry::OpenKey(const std::string& path, bool create) {
    const std::string key = NormalizeKeyPath(path);
    // The empty path, or one of separators only, names no key and gives null even with create.
    if (key.empty()) return nullptr;
    {
        std::lock_guard<std::mutex> lock(FMutex);
        if (FKeys.count(key) == 0) {
            // SetFailCreate affects only missing keys; existing ones still open.
            if (!create || FFailCreate) return nullptr;
            // The lookup alone inserts an empty key, so KeyExists answers true before any value is
            // written.
            FKeys[key];
        }
    }
    return std::make_unique<TMemoryRegistryKey>(*this, key);
}

bool TMemoryRegistry::KeyExists(const std::string& path) {
    std::lock_guard<std::mutex> lock(FMutex);
    return FKeys.count(NormalizeKeyPath(path)) != 0;
}

void TMemoryRegistry::SetFailWrites(bool fail) {
    std::lock_guard<std::mutex> lock(FMutex);
    FFailWrites = fail;
}

void TMemoryRegistry::SetFailCreate(bool fail) {
    std::lock_guard<std::mutex> lock(FMutex);
    FFailCreate = fail;
}

TMemoryRegistry::Values TMemoryRegistry::KeyValues(const std::string& path) const {
    std::lock_guard<std::mutex> lock(FMutex);
    const auto key = FKeys.find(NormalizeKeyPath(path));
    return key == FKeys.end() ? Values{} : key->second;
}

void TMemoryRegistry::SetValue(const std::string& path, const std::string& name, Value value) {
    std::lock_guard<std::mutex> lock(FMutex);
    // Bypasses FFailWrites and creates a missing key, so a test can prepare values while writes
    // are set to fail.
    FKeys[NormalizeKeyPath(path)][name] = std::move(value);
}

void TMemoryRegistry::RemoveKey(const std::string& path) {
    std::lock_guard<std::mutex> lock(FMutex);
    FKeys.erase(NormalizeKeyPath(path));
}

} // namespace platform
