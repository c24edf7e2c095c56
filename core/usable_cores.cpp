#include "core/usable_cores.h"

#include <algorithm>
#include <thread>

#if defined(__linux__)
#include <sched.h>
#endif

unsigned UsableCores() {
#if defined(__linux__)
    // Asked each time: the mask may change while the program runs, and the call is cheap next
    // to starting a thread.
    cpu_set_t mask;
    CPU_ZERO(&mask);
    if (sched_getaffinity(0, sizeof mask, &mask) == 0) {
        const int count = CPU_COUNT(&mask);
        if (count > 0) return static_cast<unsigned>(count);
    }
#endif
    return std::max(std::thread::hardware_concurrency(), 1u);
}

std::size_t SharedRuns() {
    const unsigned cores = UsableCores();
    return cores < 2 ? 1 : std::clamp<std::size_t>(cores / 2, 2, 4);
}
