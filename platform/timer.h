#pragma once
// One-shot millisecond timers and the millisecond clock of the player and the preview.
//
// A TTimerService keeps a min-heap of pending one-shot events. In real mode one thread of its own
// waits on steady_clock and runs each due callback; in manual mode nothing runs by itself: a test
// moves the clock with Advance() and the due callbacks run on the calling thread, in due order.
// Callbacks always run without the service's lock held, so they may schedule and kill timers.
// The real thread asks for real-time scheduling at a modest priority, so that playback stays on
// time while other programs keep every core busy: SCHED_FIFO directly where RLIMIT_RTPRIO (or
// the privilege) allows, else SCHED_RR through the desktop's RealtimeKit service over the system
// bus where that runs. Without either it stays under the normal policy, at a lower nice value
// where RLIMIT_NICE allows one, and asks for a short scheduler slice, which lets it preempt busy
// threads as soon as it wakes (Linux 6.12 and later; ignored before). Every thread asks for the
// least timer slack and sleeps to an absolute deadline, so it wakes on its deadline.
// Killing never waits for a callback under way; CancelAllAndWait does, for destructors.
//
// The free functions (timeSetEvent, ...) go to the process-wide service: the real one, or the
// one a test installed with TScopedTimerService.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <queue>
#include <string>
#include <thread>
#include <vector>

#include "platform/midi_output.h" // MMRESULT

enum : MMRESULT {
    TimerNoError = 0,
    TimerNoCanDo = 97, // refused: bad period, unknown id, or the service is shut down
};

constexpr uint32_t TimeOneShot = 0; // the only kind of event supported

struct TIMECAPS {
    uint32_t wPeriodMin = 1;
    uint32_t wPeriodMax = 1000000;
};

// Callback of one event: the event's id and the user pointer given to timeSetEvent.
using TTimerCallback = void (*)(uint32_t timerId, void* user);

class TTimerService {
public:
    enum class Mode { Real, Manual };
    // What the real thread asks for: real-time scheduling where it can be had (the program), or
    // only what any thread may take for itself (a benchmark's comparison).
    enum class Priority { RealTime, Normal };
    // What the real thread got.
    enum class Scheduling { Pending, Manual, Normal, ShortSlice, RealTime, RealTimeKit };

    explicit TTimerService(Mode mode = Mode::Real, Priority priority = Priority::RealTime);
    ~TTimerService(); // Shutdown()
    TTimerService(const TTimerService&) = delete;
    TTimerService& operator=(const TTimerService&) = delete;

    // --- the multimedia-timer calls ---
    MMRESULT GetDevCaps(TIMECAPS* caps);
    MMRESULT BeginPeriod(uint32_t period);
    MMRESULT EndPeriod(uint32_t period);
    // A one-shot event delayMs from now (any delay >= 0 is accepted); 0 when refused.
    uint32_t SetEvent(uint32_t delayMs, uint32_t resolution, TTimerCallback callback, void* user,
                      uint32_t flags = TimeOneShot);
    // Removes a pending event; never blocks. TimerNoCanDo when the id is not pending.
    MMRESULT KillEvent(uint32_t id);
    // Milliseconds of the clock, cut to 32 bits (wraps after 49.7 days).
    uint32_t TimeMs() const;
    // Nanoseconds of the same clock, not cut (TimeMs() == NowNs() / 10^6 modulo 2^32): steady_clock
    // since the first timer of the process in real mode, the manual time x 10^6 in manual mode.
    uint64_t NowNs() const;

    // Removes every pending event of user and waits until no callback for user is under way
    // (except one on the calling thread, which it cannot wait for); events such a callback
    // schedules meanwhile are removed too. Call it with no lock held that such a callback takes.
    void CancelAllAndWait(void* user);
    // Stops the thread and drops every pending event; later events are refused. Idempotent.
    void Shutdown();

    // --- inspection ---
    std::size_t PendingCount() const;
    std::size_t PendingCount(void* user) const;
    // Number of periods begun and not ended (0 when begin and end balance).
    int PeriodBalance() const;
    uint64_t BeginPeriodCalls() const;
    uint64_t EndPeriodCalls() const;

    // --- failure injection ---
    void FailDevCaps(bool fail);
    void FailBeginPeriod(bool fail);
    // Refuses every timeSetEvent while set.
    void RefuseEvents(bool refuse);
    // Refuses the next n timeSetEvent calls (after accepting `after` more).
    void RefuseEventsAfter(uint32_t after, uint32_t n = 1);

    // --- manual clock (Mode::Manual only) ---
    // Sets the clock (milliseconds, 64-bit so that tests can run over the 32-bit wrap).
    void SetTime(uint64_t ms);
    uint64_t ManualTimeMs() const;
    // Moves the clock forward by ms, running every callback that falls due on the way, each at
    // its own due time (the clock reads that time during the callback). Events due at the end
    // time, including ones scheduled by callbacks with delay 0, run too.
    void Advance(uint64_t ms);
    // Runs the callbacks due now (Advance(0)).
    void RunDue();
    // Due time of the earliest pending event (ms of the manual clock); false when none.
    bool NextDue(uint64_t& dueMs) const;
    // The timer thread's real-time priority under SCHED_FIFO, 0 when it runs under another
    // policy (real-time refused or not asked for, granted as SCHED_RR by RealtimeKit, or a manual
    // clock), -1 before the thread has asked.
    int RealTimePriority() const { return FRealTimePriority.load(std::memory_order_acquire); }
    // How the timer thread is scheduled (Pending before it has asked).
    Scheduling GrantedScheduling() const { return FScheduling.load(std::memory_order_acquire); }
    // The timer thread's nice value under the normal policy (0 under a real-time one, before
    // it has asked, or with a manual clock).
    int Nice() const { return FNice.load(std::memory_order_acquire); }
    // The same in words, for logs and benchmarks ("SCHED_FIFO priority 10", ...).
    std::string SchedulingText() const;

    // Advances to the next pending event and runs it and whatever falls due at the same time;
    // false when nothing is pending.
    bool RunNext();

private:
    struct Entry {
        uint64_t Due; // real: steady_clock nanoseconds; manual: milliseconds
        uint64_t Seq;
        uint32_t Id;
        bool operator>(const Entry& o) const { return Due != o.Due ? Due > o.Due : Seq > o.Seq; }
    };
    struct Pending {
        TTimerCallback Callback;
        void* User;
    };
    struct Running {
        uint32_t Id;
        void* User;
        std::thread::id Thread;
    };

    uint64_t NowUnitsLocked() const;
    // Pops the earliest live entry due at or before `until` (lock held); false when none.
    bool PopDueLocked(uint64_t until, uint32_t& id, Pending& what);
    void RunCallback(std::unique_lock<std::mutex>& lock, uint32_t id, const Pending& what);
    void RaiseThreadPriority();
    void ThreadMain();

    const Mode FMode;
    const Priority FPriority;
    mutable std::mutex FMutex;
    std::condition_variable FWake;     // the timer thread
    std::condition_variable FFinished; // CancelAllAndWait
    std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> FHeap;
    std::map<uint32_t, Pending> FPending;
    std::vector<Running> FRunning;
    uint32_t FNextId = 1;
    uint64_t FNextSeq = 0;
    uint64_t FManualMs = 0;
    bool FStopped = false;
    int FPeriods = 0;
    uint64_t FBegins = 0;
    uint64_t FEnds = 0;
    bool FFailCaps = false;
    bool FFailBegin = false;
    bool FRefuse = false;
    uint32_t FAcceptBeforeRefusing = 0;
    uint32_t FRefuseCount = 0;
    std::atomic<int> FRealTimePriority{-1};
    std::atomic<int> FGrantedPriority{0}; // under SCHED_FIFO or SCHED_RR
    std::atomic<Scheduling> FScheduling{Scheduling::Pending};
    std::atomic<int> FNice{0};
    std::thread FThread;
};

// The process-wide service: the one installed by a test, else the real one (created on first
// use, never destroyed; ShutdownTimerService stops its thread at the end of the program).
TTimerService& CurrentTimerService();
void InstallTimerService(TTimerService* service); // nullptr: back to the real one
void ShutdownTimerService();

class TScopedTimerService {
public:
    explicit TScopedTimerService(TTimerService& service);
    ~TScopedTimerService();
    TScopedTimerService(const TScopedTimerService&) = delete;
    TScopedTimerService& operator=(const TScopedTimerService&) = delete;

private:
    TTimerService* FPrevious;
};

// The multimedia-timer calls, on CurrentTimerService().
MMRESULT timeGetDevCaps(TIMECAPS* caps);
MMRESULT timeBeginPeriod(uint32_t period);
MMRESULT timeEndPeriod(uint32_t period);
uint32_t timeSetEvent(uint32_t delayMs, uint32_t resolution, TTimerCallback callback, void* user,
                      uint32_t flags = TimeOneShot);
MMRESULT timeKillEvent(uint32_t id);
uint32_t timeGetTime();
