#pragma once
// What the preset tests share: a tiny record to store as a preset, and whole-file reads and
// writes of the files around it.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "core/serial.h"

// A tiny record: signature "tiny", version 0, one string.
struct Tiny : TSerial {
    std::string Text = "start";
    void Read(TBaseStream& s) override {
        ReadSignature(s, "tiny");
        ReadVersion(s, 0);
        ReadString(s, Text);
    }
    void Write(TBaseStream& s) override {
        WriteSignature(s, "tiny");
        WriteVersion(s, 0);
        WriteString(s, Text);
    }
};

inline std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Writes the bytes, making the folders on the way.
inline void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}
