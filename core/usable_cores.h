#pragma once
// How many cores this process may run on: the processors of its affinity mask (a process started
// under taskset, or in a container limited to some cores, gets fewer than the machine has), at
// least 1. Every pool of helper threads sizes itself from this, never from the machine's count.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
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

// A walk made in blocks and taken in order: blocks 0..count-1 are each made by filler(block,
// slot) into slot block % slots, on whichever thread claims the block first (one of `helpers`
// threads of their own, or this one while its next block is not made yet), and taken by
// take(slot) on this thread in block order. A slot is made again only once its block was taken,
// so at most `slots` blocks are in hand; each thread claims blocks in growing order.
// makeFiller() gives each thread its own filler. A helper's exception is thrown here when this
// thread comes to the block it failed on (or to any later); whatever this thread throws, the
// helpers stop after the block in hand and are joined before it leaves.
template <class MakeFiller, class Take>
void RunBlocksInOrder(std::size_t count, std::size_t helpers, std::size_t slots,
                      MakeFiller&& makeFiller, Take&& take) {
    std::atomic<uint32_t> next{0};  // the next block to claim
    std::atomic<uint32_t> taken{0}; // the blocks taken, or Stopped
    constexpr uint32_t Stopped = std::numeric_limits<uint32_t>::max();
    // Per slot: the number of the block made there, plus one.
    const std::unique_ptr<std::atomic<uint32_t>[]> made(new std::atomic<uint32_t>[slots]);
    for (std::size_t i = 0; i < slots; ++i)
        made[i].store(0, std::memory_order_relaxed);
    // A helper's failure (no memory for its filler, or for ordering a long run) reaches this
    // thread, which throws it when it comes to a block that helper had claimed, or to any later.
    std::mutex failureMutex;
    std::exception_ptr failure;
    std::atomic<bool> failed{false};
    const auto publish = [&](uint32_t block) {
        made[block % slots].store(block + 1, std::memory_order_release);
        made[block % slots].notify_one();
    };
    const auto help = [&] {
        uint32_t block = 0;
        bool claimed = false;
        try {
            auto fill = makeFiller();
            for (;;) {
                block = next.fetch_add(1, std::memory_order_relaxed);
                if (block >= count) return;
                // The slot is free once the block `slots` before this one was taken.
                for (uint32_t t = taken.load(std::memory_order_acquire); t + slots <= block;
                     t = taken.load(std::memory_order_acquire)) {
                    if (t == Stopped) return;
                    taken.wait(t, std::memory_order_acquire);
                }
                if (taken.load(std::memory_order_relaxed) == Stopped) return;
                claimed = true;
                fill(block, block % slots);
                claimed = false;
                publish(block);
            }
        } catch (...) {
            {
                const std::lock_guard<std::mutex> lock(failureMutex);
                if (!failure) failure = std::current_exception();
            }
            failed.store(true, std::memory_order_release);
            if (claimed) publish(block);
        }
    };
    std::vector<std::thread> threads;
    // However this thread leaves, the helpers stop and are joined.
    struct TJoin {
        std::vector<std::thread>& Threads;
        std::atomic<uint32_t>& Taken;
        ~TJoin() {
            Taken.store(Stopped, std::memory_order_release);
            Taken.notify_all();
            for (std::thread& t : Threads)
                t.join();
        }
    } join{threads, taken};
    try {
        for (std::size_t i = 0; i < helpers; ++i)
            threads.emplace_back(help);
    } catch (const std::system_error&) {
        // Fewer helpers: this thread makes the rest.
    }
    std::optional<decltype(makeFiller())> own;
    for (uint32_t block = 0; block < count; ++block) {
        const std::size_t slot = block % slots;
        // While its next block is not made, this thread makes the next unclaimed one whose
        // slot is free.
        for (;;) {
            const uint32_t m = made[slot].load(std::memory_order_acquire);
            if (m == block + 1) break;
            uint32_t unclaimed = next.load(std::memory_order_relaxed);
            if (unclaimed < count && unclaimed < block + slots) {
                if (next.compare_exchange_strong(unclaimed, unclaimed + 1,
                                                 std::memory_order_relaxed)) {
                    if (!own) own.emplace(makeFiller());
                    (*own)(unclaimed, unclaimed % slots);
                    made[unclaimed % slots].store(unclaimed + 1, std::memory_order_relaxed);
                }
                continue;
            }
            made[slot].wait(m, std::memory_order_acquire);
        }
        if (failed.load(std::memory_order_acquire)) {
            const std::lock_guard<std::mutex> lock(failureMutex);
            std::rethrow_exception(failure);
        }
        take(slot);
        taken.store(block + 1, std::memory_order_release);
        taken.notify_all();
    }
}
