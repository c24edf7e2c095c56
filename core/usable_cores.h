#pragma once
// How many cores this process may run on: the processors of its affinity mask (a process started
// under taskset, or in a container limited to some cores, gets fewer than the machine has), at
// least 1. Every pool of helper threads sizes itself from this, never from the machine's count.

#include <cstddef>
#include <system_error>
#include <thread>
#include <vector>

unsigned UsableCores();

// The runs a long walk over the notes is shared out in: half the usable cores, 2 to 4 (the others
// are left to the rest of the machine and to threads faulting fresh memory in), or 1 on one core.
std::size_t SharedRuns();

// part(i) for every run i: run 0 on this thread, the others on threads of their own; a run whose
// thread cannot start runs here afterwards.
template <class F> void ShareOut(std::size_t runs, F&& part) {
    std::vector<std::thread> helpers;
    std::size_t i = 1;
    try {
        for (; i < runs; ++i)
            helpers.emplace_back(part, i);
    } catch (const std::system_error&) {
        // Fewer threads: the rest on this one.
    }
    part(0);
    for (std::thread& t : helpers)
        t.join();
    for (; i < runs; ++i)
        part(i);
}
