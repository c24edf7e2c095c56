#pragma once
// How many cores this process may run on: the processors of its affinity mask (a process started
// under taskset, or in a container limited to some cores, gets fewer than the machine has), at
// least 1. Every pool of helper threads sizes itself from this, never from the machine's count.

#include <atomic>
#include <chrono>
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

// The helper threads of one walk, beside the thread that makes them (the caller), in one scope:
// no more are started than the cores the process may use less the caller's, the first failure
// of any part (a helper's, or the caller's own through Own) is kept for the caller, and every
// helper is joined before the scope is left, however it is left. A helper that cannot start
// leaves its part to the caller (Start says so); nothing ends in std::terminate.
class THelperThreads {
public:
    // At most `most` helpers.
    explicit THelperThreads(std::size_t most = std::numeric_limits<std::size_t>::max());
    THelperThreads(const THelperThreads&) = delete;
    THelperThreads& operator=(const THelperThreads&) = delete;
    // Joins every helper; a failure not taken by then is dropped (the caller is leaving by
    // its own exception already).
    ~THelperThreads() { JoinAll(); }

    // part() on a helper of its own; false when the cores are taken or no thread can start.
    template <class F> bool Start(F&& part) {
        if (FThreads.size() >= FMost) return false;
        try {
            FThreads.emplace_back([this, part = std::forward<F>(part)]() mutable {
                try {
                    FailurePoint(true);
                    part();
                } catch (...) {
                    Fail(std::current_exception());
                }
            });
        } catch (...) {
            // No thread (or no room for one): the caller does this part.
            return false;
        }
        return true;
    }
    // The caller's own part: run as it is, its failure passing on to the caller's caller once
    // the helpers are joined.
    template <class F> decltype(auto) Own(F&& part) {
        FailurePoint(false);
        return std::forward<F>(part)();
    }
    // Keeps e unless a failure is kept already.
    void Fail(std::exception_ptr e) noexcept;
    bool Failed() const noexcept { return FFailed.load(std::memory_order_acquire); }
    // Throws the first failure kept, if any; the helpers may still be running.
    void ThrowFailure();
    // Joins every helper, then throws the first failure kept.
    void Join();
    std::size_t Started() const noexcept { return FThreads.size(); }

    // For tests: called as every part starts (helper: on a helper, else the caller's own), so a
    // test can make any walk's part fail where it begins.
    static inline std::atomic<void (*)(bool helper)> TestFailure{nullptr};

private:
    static void FailurePoint(bool helper) {
        if (auto* f = TestFailure.load(std::memory_order_relaxed)) f(helper);
    }
    void JoinAll() noexcept;

    std::size_t FMost;
    std::vector<std::thread> FThreads;
    mutable std::mutex FMutex;
    std::exception_ptr FFailure;
    std::atomic<bool> FFailed{false};
};

// part(i) for every run i: run 0 on this thread, the others on helpers; a run with no helper to
// be had runs here afterwards (none once a run has failed). The first failure is thrown here
// after every helper is joined.
template <class F> void ShareOut(std::size_t runs, F&& part) {
    THelperThreads helpers;
    std::size_t i = 1;
    for (; i < runs; ++i)
        if (!helpers.Start([&part, i] { part(i); })) break;
    try {
        helpers.Own([&] { part(0); });
        for (; i < runs && !helpers.Failed(); ++i)
            part(i);
    } catch (...) {
        helpers.Fail(std::current_exception());
    }
    helpers.Join();
}

// Waits until `value` no longer holds `old`. A block of a walk is made or taken in a fraction of
// a millisecond, less than a sleeping thread may take to wake on a virtual machine, so the wait
// watches the value first: for 50 us on its own, then giving way to other threads, and only after
// a millisecond does it sleep.
template <class T> void AwaitChange(const std::atomic<T>& value, T old) {
    using std::chrono::steady_clock;
    const auto start = steady_clock::now();
    bool giveWay = false;
    for (unsigned i = 1;; ++i) {
        if (value.load(std::memory_order_acquire) != old) return;
        if (giveWay) {
            std::this_thread::yield();
        } else {
#if defined(__x86_64__) || defined(__i386__)
            __builtin_ia32_pause();
#endif
        }
        if (i % 64 != 0 && !giveWay) continue;
        const auto waited = steady_clock::now() - start;
        if (waited >= std::chrono::milliseconds(1)) break;
        giveWay = waited >= std::chrono::microseconds(50);
    }
    value.wait(old, std::memory_order_acquire);
}

// A walk made in blocks and taken in order: blocks 0..count-1 are each made by filler(block,
// slot) into slot block % ring, on whichever thread claims the block first (one of up to
// `helpers` helpers, or this one while its next block is not made yet), and taken by take(slot)
// on this thread in block order. A slot is made again only once its block was taken, so at most
// `ring` blocks are in hand; each thread claims blocks in growing order. makeFiller() gives
// each thread its own filler. A helper's exception is thrown here when this thread comes to the
// block it failed on (or to any later); whatever this thread throws, the helpers stop after the
// block in hand and are joined before it leaves.
template <class MakeFiller, class Take>
void RunBlocksInOrder(std::size_t count, std::size_t helpers, std::size_t ring,
                      MakeFiller&& makeFiller, Take&& take) {
    std::atomic<uint32_t> next{0};  // the next block to claim
    std::atomic<uint32_t> taken{0}; // the blocks taken, or Stopped
    constexpr uint32_t Stopped = std::numeric_limits<uint32_t>::max();
    // Per slot: the number of the block made there, plus one.
    const std::unique_ptr<std::atomic<uint32_t>[]> made(new std::atomic<uint32_t>[ring]);
    for (std::size_t i = 0; i < ring; ++i)
        made[i].store(0, std::memory_order_relaxed);
    THelperThreads threads(helpers);
    const auto publish = [&](uint32_t block) {
        made[block % ring].store(block + 1, std::memory_order_release);
        made[block % ring].notify_one();
    };
    const auto help = [&] {
        uint32_t block = 0;
        bool claimed = false;
        try {
            auto fill = makeFiller();
            for (;;) {
                block = next.fetch_add(1, std::memory_order_relaxed);
                if (block >= count) return;
                // The slot is free once the block `ring` before this one was taken.
                for (uint32_t t = taken.load(std::memory_order_acquire); t + ring <= block;
                     t = taken.load(std::memory_order_acquire)) {
                    if (t == Stopped) return;
                    AwaitChange(taken, t);
                }
                if (taken.load(std::memory_order_relaxed) == Stopped) return;
                claimed = true;
                fill(block, block % ring);
                claimed = false;
                publish(block);
            }
        } catch (...) {
            // Kept before the block is published: the taking thread finds the failure once it
            // finds the block.
            threads.Fail(std::current_exception());
            if (claimed) publish(block);
        }
    };
    const auto takeInOrder = [&] {
        std::optional<decltype(makeFiller())> own;
        for (uint32_t block = 0; block < count; ++block) {
            const std::size_t slot = block % ring;
            // While its next block is not made, this thread makes the next unclaimed one whose
            // slot is free.
            for (;;) {
                const uint32_t m = made[slot].load(std::memory_order_acquire);
                if (m == block + 1) break;
                uint32_t unclaimed = next.load(std::memory_order_relaxed);
                if (unclaimed < count && unclaimed < block + ring) {
                    if (next.compare_exchange_strong(unclaimed, unclaimed + 1,
                                                     std::memory_order_relaxed)) {
                        if (!own) own.emplace(makeFiller());
                        (*own)(unclaimed, unclaimed % ring);
                        made[unclaimed % ring].store(unclaimed + 1, std::memory_order_relaxed);
                    }
                    continue;
                }
                AwaitChange(made[slot], m);
            }
            threads.ThrowFailure();
            take(slot);
            taken.store(block + 1, std::memory_order_release);
            taken.notify_all();
        }
    };
    // However this thread leaves, the helpers are told to stop, then joined (threads' scope).
    struct TStop {
        std::atomic<uint32_t>& Taken;
        ~TStop() {
            Taken.store(Stopped, std::memory_order_release);
            Taken.notify_all();
        }
    };
    {
        const TStop stop{taken};
        for (std::size_t i = 0; i < helpers; ++i)
            if (!threads.Start(help)) break; // fewer helpers: this thread makes the rest
        threads.Own(takeInOrder);
    }
    threads.Join();
}
