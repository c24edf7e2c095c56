// Build tool: writes the program's data files (the start-up colour scheme and the shipped
// presets) into a folder, as the records' own writers make them: <out>/default.vqec,
// <out>/NE Color Scheme/*.vqec, <out>/NE Filters/*.vqef.

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "noteeditor/shipped_presets.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT-FOLDER\n", argv[0]);
        return 2;
    }
    const std::filesystem::path out = argv[1];
    for (const TShippedFile& file : ShippedDataFiles()) {
        const std::filesystem::path path = out / file.Path;
        std::error_code ec;
        std::filesystem::create_directories(path.parent_path(), ec);
        std::ofstream stream(path, std::ios::binary | std::ios::trunc);
        stream.write(reinterpret_cast<const char*>(file.Bytes.data()),
                     static_cast<std::streamsize>(file.Bytes.size()));
        stream.close();
        if (!stream) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
