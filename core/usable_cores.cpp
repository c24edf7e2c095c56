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

THelperThreads::THelperThreads(std::size_t most) {
    const unsigned cores = UsableCores();
    FMost = std::min<std::size_t>(most, cores > 1 ? cores - 1 : 0);
    // Room for them all up front: a helper's start then allocates nothing but its thread.
    FThreads.reserve(std::min<std::size_t>(FMost, 64));
}

void THelperThreads::Fail(std::exception_ptr e) noexcept {
    {
        const std::lock_guard<std::mutex> lock(FMutex);
        if (!FFailure) FFailure = std::move(e);
    }
    FFailed.store(true, std::memory_order_release);
}

void THelperThreads::ThrowFailure() {
    if (!Failed()) return;
    std::exception_ptr failure;
    {
        const std::lock_guard<std::mutex> lock(FMutex);
        failure = FFailure;
    }
    std::rethrow_exception(failure);
}

void THelperThreads::Join() {
    JoinAll();
    ThrowFailure();
}

void THelperThreads::JoinAll() noexcept {
    for (std::thread& t : FThreads)
        if (t.joinable()) t.join();
}
