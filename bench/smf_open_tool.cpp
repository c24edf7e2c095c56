// The same whole-process figures as `tavo_file_tool open`, for libsmf reading the same file:
// the yardstick the import is set beside.  Built only where libsmf is installed.
//
//   smf_open_tool IN.mid     prints notes, open_s and peak_rss_kb, one "key value" a line

// smf.h includes glib inside its extern "C" block, which glib's C++ templates refuse.
#include <glib.h>
#include <smf.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace {

long StatusKb(const char* key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const size_t n = std::strlen(key);
    while (std::getline(status, line))
        if (line.compare(0, n, key) == 0) return std::strtol(line.c_str() + n, nullptr, 10);
    return -1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: smf_open_tool IN.mid\n");
        return 2;
    }
    const auto start = std::chrono::steady_clock::now();
    smf_t* smf = smf_load(argv[1]);
    if (smf == nullptr) {
        std::fprintf(stderr, "libsmf cannot read %s\n", argv[1]);
        return 1;
    }
    long notes = 0;
    for (int t = 1; t <= smf->number_of_tracks; ++t) {
        smf_track_t* track = smf_get_track_by_number(smf, t);
        for (int e = 1; e <= track->number_of_events; ++e) {
            const smf_event_t* event = smf_track_get_event_by_number(track, e);
            if (event->midi_buffer_length == 3 && (event->midi_buffer[0] & 0xF0) == 0x90 &&
                event->midi_buffer[2] != 0)
                ++notes;
        }
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("notes %ld\nopen_s %.3f\npeak_rss_kb %ld\n", notes, seconds, StatusKb("VmHWM:"));
    // No smf_delete: it takes the events out one at a time from the front of each track's
    // array, over a minute for a million notes, which would swamp the figure; the process ends.
    return 0;
}
