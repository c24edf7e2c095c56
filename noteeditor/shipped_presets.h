#pragma once
// The files the program ships in its data folder: the start-up colour scheme "default.vqec" and
// a few colour-scheme and note-filter presets in "NE Color Scheme" and "NE Filters", which seed
// each user's preset folders. Made here by the records' own writers; the build writes them
// (tavo-write-presets) and installs them beside the program.

#include <cstdint>
#include <string>
#include <vector>

struct TShippedFile {
    std::string Path; // relative to the data folder, '/' between parts
    std::vector<uint8_t> Bytes;
};

std::vector<TShippedFile> ShippedDataFiles();
