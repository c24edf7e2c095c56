#pragma once
// Installs an in-memory settings store for the life of a test, and puts the earlier one back.

#include <memory>

#include "platform/registry.h"

struct ScopedMemoryRegistry {
    ScopedMemoryRegistry() : previous(platform::InstallRegistry(mem)) {}
    ~ScopedMemoryRegistry() { platform::InstallRegistry(previous); }
    ScopedMemoryRegistry(const ScopedMemoryRegistry&) = delete;
    ScopedMemoryRegistry& operator=(const ScopedMemoryRegistry&) = delete;

    std::shared_ptr<platform::TMemoryRegistry> mem = std::make_shared<platform::TMemoryRegistry>();
    std::shared_ptr<platform::TRegistryStore> previous;
};
