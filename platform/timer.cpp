#include "platform/timer.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>

#include <cerrno>
#include <csignal>

#include <pthread.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#ifdef TAVO_HAVE_SD_BUS
#include <systemd/sd-bus.h>
#endif

namespace {

using TClock = std::chrono::steady_clock;

uint64_t SteadyNs() {
    return uint64_t(
        std::chrono::duration_cast<std::chrono::nanoseconds>(TClock::now().time_since_epoch())
            .count());
}

// The clock's zero for timeGetTime: the first use of any timer in the process.
uint64_t ProcessStartNs() {
    static const uint64_t start = SteadyNs();
    return start;
}

constexpr TIMECAPS TimerCaps{1, 1000000};

// A modest real-time priority, as audio programs take for their timing threads: above every
// normal thread, below the kernel's own and the sound servers'.
constexpr int TimerThreadPriority = 10;

// The scheduler slice the thread asks for under the normal policy (the kernel's smallest): a
// thread with a shorter slice than the running one preempts it when it wakes.
constexpr uint64_t ShortSliceNs = 100000;

// CPU time a real-time thread may use without sleeping before the kernel stops it; RealtimeKit
// only serves processes that set a limit, and a tick is far below it.
constexpr uint64_t RealTimeCpuLimitUs = 200000;

// Asks for SCHED_FIFO for the calling thread where RLIMIT_RTPRIO (or the privilege to ignore it)
// allows; a lower allowed ceiling is taken as it is. Returns the priority granted, 0 when the
// thread stays under the normal policy.
int RaiseToRealTime() {
    int priority = TimerThreadPriority;
    for (int attempt = 0; attempt < 2; ++attempt) {
        sched_param param{};
        param.sched_priority = priority;
        if (pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0) return priority;
        rlimit limit{};
        if (getrlimit(RLIMIT_RTPRIO, &limit) != 0 || limit.rlim_cur == 0 ||
            limit.rlim_cur == RLIM_INFINITY || static_cast<int>(limit.rlim_cur) >= priority)
            break;
        priority = static_cast<int>(limit.rlim_cur);
    }
    return 0;
}

#ifdef TAVO_HAVE_SD_BUS
// Threads made real-time through RealtimeKit. Their CPU time is limited (RLIMIT_RTTIME): past the
// soft limit the kernel sends SIGXCPU, whose default ends the process; the handler instead puts
// these threads back under the normal policy, long before the hard limit would kill it.
constexpr int MaxDemotable = 16;
std::atomic<pid_t> g_demotable[MaxDemotable];

void DemoteRealTimeThreads(int) {
    const int saved = errno;
    for (auto& slot : g_demotable) {
        const pid_t tid = slot.load(std::memory_order_relaxed);
        if (tid == 0) continue;
        sched_param normal{};
        // The service grants with reset-on-fork, which only a privileged thread may clear.
        syscall(SYS_sched_setscheduler, tid, SCHED_OTHER | SCHED_RESET_ON_FORK,
                &normal); // async-signal-safe
    }
    errno = saved;
}

// Remembers the calling thread for DemoteRealTimeThreads; installs the handler unless the
// program handles SIGXCPU itself. False when there is no room (then the thread stays normal).
bool RegisterDemotable() {
    static const bool handler = [] {
        struct sigaction current {};
        if (sigaction(SIGXCPU, nullptr, &current) != 0) return false;
        if (current.sa_handler == DemoteRealTimeThreads) return true;
        if (current.sa_handler != SIG_DFL || (current.sa_flags & SA_SIGINFO)) return false;
        struct sigaction demote {};
        demote.sa_handler = DemoteRealTimeThreads;
        sigemptyset(&demote.sa_mask);
        demote.sa_flags = SA_RESTART;
        return sigaction(SIGXCPU, &demote, nullptr) == 0;
    }();
    if (!handler) return false;
    for (auto& slot : g_demotable) {
        pid_t free = 0;
        if (slot.compare_exchange_strong(free, pid_t(gettid()))) return true;
    }
    return false;
}

void ForgetDemotable() {
    const pid_t self = pid_t(gettid());
    for (auto& slot : g_demotable) {
        pid_t mine = self;
        if (slot.compare_exchange_strong(mine, 0)) return;
    }
}

// Asks the desktop's RealtimeKit service (system bus) to make the calling thread real-time, as
// sound servers do for their unprivileged clients. Returns the priority granted (the service
// makes it SCHED_RR), 0 when there is no system bus, no service, or it refuses. Bounded in time:
// a service that does not answer within the timeout counts as absent.
int RaiseThroughRealtimeKit() {
    const char* const service = "org.freedesktop.RealtimeKit1";
    const char* const object = "/org/freedesktop/RealtimeKit1";
    sd_bus* bus = nullptr;
    if (sd_bus_open_system(&bus) < 0) return 0;
    sd_bus_set_method_call_timeout(bus, 1000000); // us
    int granted = 0;
    sd_bus_error error{}; // SD_BUS_ERROR_NULL, without its C compound literal
    int32_t maxPriority = 0;
    int64_t maxCpuUs = 0;
    if (sd_bus_get_property_trivial(bus, service, object, service, "MaxRealtimePriority", &error,
                                    'i', &maxPriority) >= 0 &&
        maxPriority > 0) {
        sd_bus_error_free(&error);
        if (sd_bus_get_property_trivial(bus, service, object, service, "RTTimeUSecMax", &error, 'x',
                                        &maxCpuUs) < 0)
            maxCpuUs = int64_t(RealTimeCpuLimitUs);
        sd_bus_error_free(&error);
        // The service serves only a process whose real-time CPU time is limited to its maximum;
        // the soft limit at half of it leaves time to demote the thread (see above).
        rlimit limit{};
        const rlim_t wanted = rlim_t(std::min<int64_t>(maxCpuUs, int64_t(RealTimeCpuLimitUs)));
        bool limited = getrlimit(RLIMIT_RTTIME, &limit) == 0;
        if (limited && (limit.rlim_max == RLIM_INFINITY || limit.rlim_max > wanted)) {
            limit.rlim_cur = wanted / 2;
            limit.rlim_max = wanted;
            limited = setrlimit(RLIMIT_RTTIME, &limit) == 0;
        }
        const int priority = std::min<int>(TimerThreadPriority, maxPriority);
        if (limited && RegisterDemotable()) {
            if (sd_bus_call_method(bus, service, object, service, "MakeThreadRealtime", &error,
                                   nullptr, "tu", uint64_t(gettid()), uint32_t(priority)) >= 0)
                granted = priority;
            else
                ForgetDemotable();
        }
    }
    sd_bus_error_free(&error);
    sd_bus_flush_close_unref(bus);
    return granted;
}
#endif

// The nice value the thread takes under the normal policy where RLIMIT_NICE allows (desktops
// grant it to their audio group as they grant real-time priority): ahead of normal threads,
// and not so far that a busy tick starves the interface.
constexpr int TimerThreadNice = -10;

// Lowers the calling thread's nice value as far as RLIMIT_NICE allows, down to TimerThreadNice.
// Returns the nice value the thread now has (its former one when the limit allows no lower).
int LowerNiceWithinLimit() {
    errno = 0;
    const int current = getpriority(PRIO_PROCESS, 0); // the calling thread's on Linux
    if (errno != 0) return 0;
    rlimit limit{};
    int lowest = TimerThreadNice;
    // The limit's ceiling is 20 - nice; privileged threads may ignore it, so try the target first.
    if (setpriority(PRIO_PROCESS, 0, lowest) == 0) return lowest;
    if (getrlimit(RLIMIT_NICE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return current;
    lowest = std::max(TimerThreadNice, 20 - int(std::min<rlim_t>(limit.rlim_cur, 40)));
    if (lowest < current && setpriority(PRIO_PROCESS, 0, lowest) == 0) return lowest;
    return current;
}

// What any thread may ask for itself: a short slice under the normal policy (refused by kernels
// without custom slices, which then keep the default one). True when granted.
bool AskForShortSlice() {
    struct {
        uint32_t size;
        uint32_t policy;
        uint64_t flags;
        int32_t nice;
        uint32_t priority;
        uint64_t runtime;
        uint64_t deadline;
        uint64_t period;
    } attr{};
    attr.size = sizeof attr;
    attr.policy = SCHED_OTHER;
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, 0); // this thread's
    attr.nice = errno == 0 ? nice : 0;
    attr.runtime = ShortSliceNs;
    if (syscall(SYS_sched_setattr, 0, &attr, 0u) != 0) return false;
    // Kernels without custom slices accept the call and ignore the runtime; read it back.
    decltype(attr) got{};
    if (syscall(SYS_sched_getattr, 0, &got, unsigned(sizeof got), 0u) != 0) return false;
    return got.policy == SCHED_OTHER && got.runtime == ShortSliceNs;
}

} // namespace

TTimerService::TTimerService(Mode mode, Priority priority) : FMode(mode), FPriority(priority) {
    ProcessStartNs();
    if (FMode == Mode::Manual) {
        FRealTimePriority.store(0, std::memory_order_release);
        FScheduling.store(Scheduling::Manual, std::memory_order_release);
    }
    if (FMode == Mode::Real) FThread = std::thread([this] { ThreadMain(); });
}

TTimerService::~TTimerService() {
    Shutdown();
}

uint64_t TTimerService::NowUnitsLocked() const {
    return FMode == Mode::Real ? SteadyNs() : FManualMs;
}

MMRESULT TTimerService::GetDevCaps(TIMECAPS* caps) {
    std::lock_guard lock(FMutex);
    if (FFailCaps || !caps) return TimerNoCanDo;
    *caps = TimerCaps;
    return TimerNoError;
}

MMRESULT TTimerService::BeginPeriod(uint32_t period) {
    std::lock_guard lock(FMutex);
    if (FFailBegin || period < TimerCaps.wPeriodMin || period > TimerCaps.wPeriodMax)
        return TimerNoCanDo;
    ++FPeriods;
    ++FBegins;
    return TimerNoError;
}

MMRESULT TTimerService::EndPeriod(uint32_t period) {
    std::lock_guard lock(FMutex);
    // An end without a begin is refused and not counted, so an unbalanced caller shows up.
    if (period < TimerCaps.wPeriodMin || period > TimerCaps.wPeriodMax || FPeriods == 0)
        return TimerNoCanDo;
    --FPeriods;
    ++FEnds;
    return TimerNoError;
}

uint32_t TTimerService::SetEvent(uint32_t delayMs, uint32_t /*resolution*/, TTimerCallback callback,
                                 void* user, uint32_t flags) {
    std::unique_lock lock(FMutex);
    if (FStopped || !callback || flags != TimeOneShot) return 0;
    if (FRefuse) return 0;
    if (FRefuseCount > 0) {
        if (FAcceptBeforeRefusing > 0) {
            --FAcceptBeforeRefusing;
        } else {
            --FRefuseCount;
            return 0;
        }
    }
    uint32_t id = FNextId++;
    while (id == 0 || FPending.count(id))
        id = FNextId++; // 32-bit ids wrap; skip live ones
    // A real event falls due on a millisecond step of timeGetTime: callers compute their delays
    // from that clock, so counting from "now" would add the fraction of the current millisecond
    // to every event.
    uint64_t due = FManualMs + delayMs;
    if (FMode == Mode::Real) {
        const uint64_t base = ProcessStartNs();
        due = base + ((SteadyNs() - base) / 1000000u + delayMs) * 1000000u;
    }
    const bool earliest = FHeap.empty() || due < FHeap.top().Due;
    FHeap.push(Entry{due, FNextSeq++, id});
    FPending[id] = Pending{callback, user};
    lock.unlock();
    if (earliest) FWake.notify_one();
    return id;
}

MMRESULT TTimerService::KillEvent(uint32_t id) {
    std::lock_guard lock(FMutex);
    // The heap entry stays behind and is skipped when it comes up.
    return FPending.erase(id) ? TimerNoError : TimerNoCanDo;
}

uint32_t TTimerService::TimeMs() const {
    if (FMode == Mode::Real) return uint32_t((SteadyNs() - ProcessStartNs()) / 1000000u);
    std::lock_guard lock(FMutex);
    return uint32_t(FManualMs);
}

uint64_t TTimerService::NowNs() const {
    if (FMode == Mode::Real) return SteadyNs() - ProcessStartNs();
    std::lock_guard lock(FMutex);
    return FManualMs * 1000000u;
}

void TTimerService::CancelAllAndWait(void* user) {
    std::unique_lock lock(FMutex);
    const auto self = std::this_thread::get_id();
    for (;;) {
        // Again after every wait: a callback under way may have scheduled the next event of the
        // same user (as a tick does), which would otherwise run after we return.
        for (auto it = FPending.begin(); it != FPending.end();) {
            if (it->second.User == user)
                it = FPending.erase(it);
            else
                ++it;
        }
        if (std::none_of(FRunning.begin(), FRunning.end(),
                         [&](const Running& r) { return r.User == user && r.Thread != self; }))
            return;
        FFinished.wait(lock);
    }
}

void TTimerService::Shutdown() {
    {
        std::lock_guard lock(FMutex);
        if (FStopped && !FThread.joinable()) return;
        FStopped = true;
        FPending.clear();
        while (!FHeap.empty())
            FHeap.pop();
    }
    FWake.notify_all();
    if (FThread.joinable() && FThread.get_id() != std::this_thread::get_id()) FThread.join();
    // Callbacks that a manual clock is running on other threads finish on their own; wait for them.
    std::unique_lock lock(FMutex);
    const auto self = std::this_thread::get_id();
    FFinished.wait(lock, [&] {
        return std::none_of(FRunning.begin(), FRunning.end(),
                            [&](const Running& r) { return r.Thread != self; });
    });
}

std::size_t TTimerService::PendingCount() const {
    std::lock_guard lock(FMutex);
    return FPending.size();
}

std::size_t TTimerService::PendingCount(void* user) const {
    std::lock_guard lock(FMutex);
    return std::size_t(std::count_if(FPending.begin(), FPending.end(),
                                     [&](const auto& p) { return p.second.User == user; }));
}

int TTimerService::PeriodBalance() const {
    std::lock_guard lock(FMutex);
    return FPeriods;
}

uint64_t TTimerService::BeginPeriodCalls() const {
    std::lock_guard lock(FMutex);
    return FBegins;
}

uint64_t TTimerService::EndPeriodCalls() const {
    std::lock_guard lock(FMutex);
    return FEnds;
}

void TTimerService::FailDevCaps(bool fail) {
    std::lock_guard lock(FMutex);
    FFailCaps = fail;
}

void TTimerService::FailBeginPeriod(bool fail) {
    std::lock_guard lock(FMutex);
    FFailBegin = fail;
}

void TTimerService::RefuseEvents(bool refuse) {
    std::lock_guard lock(FMutex);
    FRefuse = refuse;
}

void TTimerService::RefuseEventsAfter(uint32_t after, uint32_t n) {
    std::lock_guard lock(FMutex);
    FAcceptBeforeRefusing = after;
    FRefuseCount = n;
}

void TTimerService::SetTime(uint64_t ms) {
    std::lock_guard lock(FMutex);
    FManualMs = ms;
}

uint64_t TTimerService::ManualTimeMs() const {
    std::lock_guard lock(FMutex);
    return FManualMs;
}

bool TTimerService::PopDueLocked(uint64_t until, uint32_t& id, Pending& what) {
    while (!FHeap.empty()) {
        const Entry top = FHeap.top();
        auto it = FPending.find(top.Id);
        if (it == FPending.end()) { // killed: drop the stale heap entry
            FHeap.pop();
            continue;
        }
        if (top.Due > until) return false;
        FHeap.pop();
        id = top.Id;
        what = it->second;
        FPending.erase(it);
        if (FMode == Mode::Manual && top.Due > FManualMs) FManualMs = top.Due;
        return true;
    }
    return false;
}

void TTimerService::RunCallback(std::unique_lock<std::mutex>& lock, uint32_t id,
                                const Pending& what) {
    FRunning.push_back(Running{id, what.User, std::this_thread::get_id()});
    lock.unlock();
    what.Callback(id, what.User);
    lock.lock();
    auto it = std::find_if(FRunning.begin(), FRunning.end(), [&](const Running& r) {
        return r.Id == id && r.Thread == std::this_thread::get_id();
    });
    if (it != FRunning.end()) FRunning.erase(it);
    FFinished.notify_all();
}

void TTimerService::Advance(uint64_t ms) {
    std::unique_lock lock(FMutex);
    if (FMode != Mode::Manual) return;
    const uint64_t target = FManualMs + ms;
    uint32_t id;
    Pending what{};
    while (!FStopped && PopDueLocked(target, id, what))
        RunCallback(lock, id, what);
    if (FManualMs < target) FManualMs = target;
}

void TTimerService::RunDue() {
    Advance(0);
}

bool TTimerService::NextDue(uint64_t& dueMs) const {
    std::lock_guard lock(FMutex);
    if (FMode != Mode::Manual) return false;
    // Killed entries stay in the heap until they come up; look past them.
    auto copy = FHeap;
    for (; !copy.empty(); copy.pop()) {
        if (FPending.count(copy.top().Id)) {
            dueMs = copy.top().Due;
            return true;
        }
    }
    return false;
}

bool TTimerService::RunNext() {
    uint64_t due;
    if (!NextDue(due)) return false;
    const uint64_t now = ManualTimeMs();
    Advance(due > now ? due - now : 0);
    return true;
}

void TTimerService::RaiseThreadPriority() {
    // Wake on the deadline itself, not up to 50 us after it (real-time threads have no slack).
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    int fifo = 0;
    int granted = 0;
    Scheduling scheduling = Scheduling::Normal;
    if (FPriority == Priority::RealTime) {
        fifo = granted = RaiseToRealTime();
        if (granted > 0) scheduling = Scheduling::RealTime;
#ifdef TAVO_HAVE_SD_BUS
        if (granted == 0 && (granted = RaiseThroughRealtimeKit()) > 0)
            scheduling = Scheduling::RealTimeKit;
#endif
    }
    if (scheduling == Scheduling::Normal) {
        FNice.store(LowerNiceWithinLimit(), std::memory_order_release);
        if (AskForShortSlice()) scheduling = Scheduling::ShortSlice;
    }
    FGrantedPriority.store(granted, std::memory_order_release);
    FScheduling.store(scheduling, std::memory_order_release);
    FRealTimePriority.store(fifo, std::memory_order_release);
}

std::string TTimerService::SchedulingText() const {
    const int priority = FGrantedPriority.load(std::memory_order_acquire);
    switch (GrantedScheduling()) {
    case Scheduling::Pending:
        return "not started";
    case Scheduling::Manual:
        return "manual clock";
    case Scheduling::Normal:
        return "normal policy, nice " + std::to_string(Nice());
    case Scheduling::ShortSlice:
        return "normal policy, nice " + std::to_string(Nice()) + ", with a " +
               std::to_string(ShortSliceNs / 1000) + " us slice";
    case Scheduling::RealTime:
        return "SCHED_FIFO priority " + std::to_string(priority);
    case Scheduling::RealTimeKit:
        return "SCHED_RR priority " + std::to_string(priority) + " through RealtimeKit";
    }
    return {};
}

void TTimerService::ThreadMain() {
    pthread_setname_np(pthread_self(), "tavo-timer"); // to tell it apart in ps and perf
    RaiseThreadPriority();
    std::unique_lock lock(FMutex);
    while (!FStopped) {
        // Skip killed entries so that the wait is for a live event.
        while (!FHeap.empty() && !FPending.count(FHeap.top().Id))
            FHeap.pop();
        if (FHeap.empty()) {
            FWake.wait(lock);
            continue;
        }
        const uint64_t due = FHeap.top().Due;
        const uint64_t now = SteadyNs();
        if (due > now) {
            FWake.wait_until(lock, TClock::time_point(std::chrono::duration_cast<TClock::duration>(
                                       std::chrono::nanoseconds(due))));
            continue;
        }
        uint32_t id;
        Pending what{};
        if (PopDueLocked(now, id, what)) RunCallback(lock, id, what);
    }
#ifdef TAVO_HAVE_SD_BUS
    if (GrantedScheduling() == Scheduling::RealTimeKit) ForgetDemotable();
#endif
}

// --- the process-wide service ---

namespace {

std::atomic<TTimerService*> g_installed{nullptr};

TTimerService& RealService() {
    // Never destroyed: players and previews that are static objects still call it at exit.
    static TTimerService* service = [] {
        auto* s = new TTimerService(TTimerService::Mode::Real);
        std::atexit([] { ShutdownTimerService(); });
        return s;
    }();
    return *service;
}

} // namespace

TTimerService& CurrentTimerService() {
    if (TTimerService* s = g_installed.load(std::memory_order_acquire)) return *s;
    return RealService();
}

void InstallTimerService(TTimerService* service) {
    g_installed.store(service, std::memory_order_release);
}

void ShutdownTimerService() {
    RealService().Shutdown();
}

TScopedTimerService::TScopedTimerService(TTimerService& service)
    : FPrevious(g_installed.exchange(&service, std::memory_order_acq_rel)) {}

TScopedTimerService::~TScopedTimerService() {
    g_installed.store(FPrevious, std::memory_order_release);
}

MMRESULT timeGetDevCaps(TIMECAPS* caps) {
    return CurrentTimerService().GetDevCaps(caps);
}
MMRESULT timeBeginPeriod(uint32_t period) {
    return CurrentTimerService().BeginPeriod(period);
}
MMRESULT timeEndPeriod(uint32_t period) {
    return CurrentTimerService().EndPeriod(period);
}
uint32_t timeSetEvent(uint32_t delayMs, uint32_t resolution, TTimerCallback callback, void* user,
                      uint32_t flags) {
    return CurrentTimerService().SetEvent(delayMs, resolution, callback, user, flags);
}
MMRESULT timeKillEvent(uint32_t id) {
    return CurrentTimerService().KillEvent(id);
}
uint32_t timeGetTime() {
    return CurrentTimerService().TimeMs();
}
