#pragma once
// Files the MIDI tests need on disk (the reader's file paths, special files, missing files): paths
// in the test's own TMPDIR, and a file that is removed when it goes out of scope.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace miditest {

inline std::string TempPath(const std::string& name) {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir && *dir ? dir : "/tmp") + "/tavo_midi_test_" +
           std::to_string(::getpid()) + "_" + name;
}

class TTempFile {
public:
    TTempFile(const std::string& name, const std::vector<uint8_t>& bytes) : path_(TempPath(name)) {
        std::ofstream out(path_, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
    }
    ~TTempFile() { std::remove(path_.c_str()); }
    TTempFile(const TTempFile&) = delete;
    TTempFile& operator=(const TTempFile&) = delete;
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

} // namespace miditest
