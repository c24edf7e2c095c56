// Whole-process figures for the file paths: imports a MIDI file, loads a note-editor document,
// saves either, or generates a test file, and prints the time taken and the peak resident memory,
// so that one run can be set beside other tools run the same way.
//
//   tavo_file_tool generate N OUT.mid   N notes, format 1, 16 tracks (as the read benchmark's)
//   tavo_file_tool open IN              import a .mid/.rmi or load a .vqe document
//   tavo_file_tool save IN OUT          open IN, then save it as OUT (.vqe document or .mid export)
//   tavo_file_tool empty                nothing: the empty program's peak memory
//
// Each line printed is "key value"; times are seconds of the step alone, memory in KiB, and
// bytes_per_note is the peak above the program's own peak at start, per note.  Where libsmf is
// installed, smf_open_tool prints the same figures for libsmf reading the same file: run both,
// one after the other, to set the import's whole-process time beside libsmf's.

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "core/note_container.h"
#include "documents/ne_data.h"
#include "generated_midi.h"

namespace {

using Clock = std::chrono::steady_clock;

long StatusKb(const char* key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const size_t n = std::strlen(key);
    while (std::getline(status, line))
        if (line.compare(0, n, key) == 0) return std::strtol(line.c_str() + n, nullptr, 10);
    return -1;
}

double Seconds(Clock::time_point from) {
    return std::chrono::duration<double>(Clock::now() - from).count();
}

int Generate(uint64_t notes, const std::string& path) {
    const std::vector<uint8_t> content = generated_midi::File(notes);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(content.data()),
              static_cast<std::streamsize>(content.size()));
    if (!out) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        return 1;
    }
    std::printf("notes %llu\nbytes %zu\n", static_cast<unsigned long long>(notes), content.size());
    return 0;
}

void PrintMemory(long startPeakKb, int notes) {
    const long peak = StatusKb("VmHWM:");
    std::printf("peak_rss_kb %ld\nstart_peak_kb %ld\n", peak, startPeakKb);
    if (notes > 0)
        std::printf("bytes_per_note %.1f\n",
                    static_cast<double>(peak - startPeakKb) * 1024.0 / notes);
}

} // namespace

int main(int argc, char** argv) {
    const long startPeakKb = StatusKb("VmHWM:");
    const std::string command = argc > 1 ? argv[1] : "";
    try {
        if (command == "generate" && argc == 4)
            return Generate(std::strtoull(argv[2], nullptr, 10), argv[3]);
        if (command == "empty" && argc == 2) {
            PrintMemory(startPeakKb, 0);
            return 0;
        }
        if ((command == "open" && argc == 3) || (command == "save" && argc == 4)) {
            auto start = Clock::now();
            TPtr<TNEData> document = LoadNEData(argv[2]);
            const int notes = document->Notes->NoteCount();
            std::printf("notes %d\nopen_s %.3f\n", notes, Seconds(start));
            if (command == "save") {
                const long beforeKb = StatusKb("VmRSS:");
                start = Clock::now();
                document->SaveToFile(argv[3]);
                std::printf("save_s %.3f\nrss_before_save_kb %ld\n", Seconds(start), beforeKb);
            }
            PrintMemory(startPeakKb, notes);
            return 0;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    std::fprintf(stderr,
                 "usage: tavo_file_tool generate N OUT.mid | open IN | save IN OUT | empty\n");
    return 2;
}
