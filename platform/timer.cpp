#include "platform/timer.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>

namespace {

using Clock = std::chrono::steady_clock;

uint64_t steadyNs() {
    return uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count());
}

// The clock's zero for timeGetTime: the first use of any timer in the process.
uint64_t processStartNs() {
    static const uint64_t start = steadyNs();
    return start;
}

constexpr TIMECAPS kCaps{1, 1000000};

// A modest real-time priority, as audio programs take for their timing threads: above every
// normal thread, below the kernel's own and the sound servers'.
constexpr int kRealTimePriority = 10;

// Asks for SCHED_FIFO for the calling thread where RLIMIT_RTPRIO (or the privilege to ignore it)
// allows; a lower allowed ceiling is taken as it is. Returns the priority granted, 0 when the
// thread stays under the normal policy. Nothing is reported: playback works either way, only
// less punctually on a busy machine.
int raiseToRealTime() {
    int priority = kRealTimePriority;
    for (int attempt = 0; attempt < 2; ++attempt) {
        sched_param param{};
        param.sched_priority = priority;
        if (pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0) return priority;
        rlimit limit{};
        if (getrlimit(RLIMIT_RTPRIO, &limit) != 0 || limit.rlim_cur == 0 || limit.rlim_cur == RLIM_INFINITY ||
            static_cast<int>(limit.rlim_cur) >= priority)
            break;
        priority = static_cast<int>(limit.rlim_cur);
    }
    return 0;
}

}  // namespace

TimerService::TimerService(Mode mode) : mode_(mode) {
    processStartNs();
    if (mode_ == Mode::Manual) realTimePriority_.store(0, std::memory_order_release);
    if (mode_ == Mode::Real) thread_ = std::thread([this] { threadMain(); });
}

TimerService::~TimerService() { shutdown(); }

uint64_t TimerService::nowUnitsLocked() const {
    return mode_ == Mode::Real ? steadyNs() : manualMs_;
}

MMRESULT TimerService::getDevCaps(TIMECAPS* caps) {
    std::lock_guard lock(mutex_);
    if (failCaps_ || !caps) return kTimerNoCanDo;
    *caps = kCaps;
    return kTimerNoError;
}

MMRESULT TimerService::beginPeriod(uint32_t period) {
    std::lock_guard lock(mutex_);
    if (failBegin_ || period < kCaps.wPeriodMin || period > kCaps.wPeriodMax) return kTimerNoCanDo;
    ++periods_;
    ++begins_;
    return kTimerNoError;
}

MMRESULT TimerService::endPeriod(uint32_t period) {
    std::lock_guard lock(mutex_);
    // An end without a begin is refused and not counted, so an unbalanced caller shows up.
    if (period < kCaps.wPeriodMin || period > kCaps.wPeriodMax || periods_ == 0) return kTimerNoCanDo;
    --periods_;
    ++ends_;
    return kTimerNoError;
}

uint32_t TimerService::setEvent(uint32_t delayMs, uint32_t /*resolution*/, TimerCallback callback, void* user,
                                uint32_t flags) {
    std::unique_lock lock(mutex_);
    if (stopped_ || !callback || flags != TIME_ONESHOT) return 0;
    if (refuse_) return 0;
    if (refuseCount_ > 0) {
        if (acceptBeforeRefusing_ > 0) {
            --acceptBeforeRefusing_;
        } else {
            --refuseCount_;
            return 0;
        }
    }
    uint32_t id = nextId_++;
    while (id == 0 || pending_.count(id)) id = nextId_++;  // 32-bit ids wrap; skip live ones
    // A real event falls due on a millisecond step of timeGetTime: callers compute their delays
    // from that clock, so counting from "now" would add the fraction of the current millisecond
    // to every event.
    uint64_t due = manualMs_ + delayMs;
    if (mode_ == Mode::Real) {
        const uint64_t base = processStartNs();
        due = base + ((steadyNs() - base) / 1000000u + delayMs) * 1000000u;
    }
    const bool earliest = heap_.empty() || due < heap_.top().due;
    heap_.push(Entry{due, nextSeq_++, id});
    pending_[id] = Pending{callback, user};
    lock.unlock();
    if (earliest) wake_.notify_one();
    return id;
}

MMRESULT TimerService::killEvent(uint32_t id) {
    std::lock_guard lock(mutex_);
    // The heap entry stays behind and is skipped when it comes up.
    return pending_.erase(id) ? kTimerNoError : kTimerNoCanDo;
}

uint32_t TimerService::timeMs() const {
    if (mode_ == Mode::Real) return uint32_t((steadyNs() - processStartNs()) / 1000000u);
    std::lock_guard lock(mutex_);
    return uint32_t(manualMs_);
}

uint64_t TimerService::nowNs() const {
    if (mode_ == Mode::Real) return steadyNs() - processStartNs();
    std::lock_guard lock(mutex_);
    return manualMs_ * 1000000u;
}

void TimerService::cancelAllAndWait(void* user) {
    std::unique_lock lock(mutex_);
    const auto self = std::this_thread::get_id();
    for (;;) {
        // Again after every wait: a callback under way may have scheduled the next event of the
        // same user (as a tick does), which would otherwise run after we return.
        for (auto it = pending_.begin(); it != pending_.end();) {
            if (it->second.user == user)
                it = pending_.erase(it);
            else
                ++it;
        }
        if (std::none_of(running_.begin(), running_.end(),
                         [&](const Running& r) { return r.user == user && r.thread != self; }))
            return;
        finished_.wait(lock);
    }
}

void TimerService::shutdown() {
    {
        std::lock_guard lock(mutex_);
        if (stopped_ && !thread_.joinable()) return;
        stopped_ = true;
        pending_.clear();
        while (!heap_.empty()) heap_.pop();
    }
    wake_.notify_all();
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
    // Callbacks that a manual clock is running on other threads finish on their own; wait for them.
    std::unique_lock lock(mutex_);
    const auto self = std::this_thread::get_id();
    finished_.wait(lock, [&] {
        return std::none_of(running_.begin(), running_.end(), [&](const Running& r) { return r.thread != self; });
    });
}

std::size_t TimerService::pendingCount() const {
    std::lock_guard lock(mutex_);
    return pending_.size();
}

std::size_t TimerService::pendingCount(void* user) const {
    std::lock_guard lock(mutex_);
    return std::size_t(std::count_if(pending_.begin(), pending_.end(),
                                     [&](const auto& p) { return p.second.user == user; }));
}

int TimerService::periodBalance() const {
    std::lock_guard lock(mutex_);
    return periods_;
}

uint64_t TimerService::beginPeriodCalls() const {
    std::lock_guard lock(mutex_);
    return begins_;
}

uint64_t TimerService::endPeriodCalls() const {
    std::lock_guard lock(mutex_);
    return ends_;
}

void TimerService::failDevCaps(bool fail) {
    std::lock_guard lock(mutex_);
    failCaps_ = fail;
}

void TimerService::failBeginPeriod(bool fail) {
    std::lock_guard lock(mutex_);
    failBegin_ = fail;
}

void TimerService::refuseEvents(bool refuse) {
    std::lock_guard lock(mutex_);
    refuse_ = refuse;
}

void TimerService::refuseEventsAfter(uint32_t after, uint32_t n) {
    std::lock_guard lock(mutex_);
    acceptBeforeRefusing_ = after;
    refuseCount_ = n;
}

void TimerService::setTime(uint64_t ms) {
    std::lock_guard lock(mutex_);
    manualMs_ = ms;
}

uint64_t TimerService::manualTimeMs() const {
    std::lock_guard lock(mutex_);
    return manualMs_;
}

bool TimerService::popDueLocked(uint64_t until, uint32_t& id, Pending& what) {
    while (!heap_.empty()) {
        const Entry top = heap_.top();
        auto it = pending_.find(top.id);
        if (it == pending_.end()) {  // killed: drop the stale heap entry
            heap_.pop();
            continue;
        }
        if (top.due > until) return false;
        heap_.pop();
        id = top.id;
        what = it->second;
        pending_.erase(it);
        if (mode_ == Mode::Manual && top.due > manualMs_) manualMs_ = top.due;
        return true;
    }
    return false;
}

void TimerService::runCallback(std::unique_lock<std::mutex>& lock, uint32_t id, const Pending& what) {
    running_.push_back(Running{id, what.user, std::this_thread::get_id()});
    lock.unlock();
    what.callback(id, what.user);
    lock.lock();
    auto it = std::find_if(running_.begin(), running_.end(), [&](const Running& r) {
        return r.id == id && r.thread == std::this_thread::get_id();
    });
    if (it != running_.end()) running_.erase(it);
    finished_.notify_all();
}

void TimerService::advance(uint64_t ms) {
    std::unique_lock lock(mutex_);
    if (mode_ != Mode::Manual) return;
    const uint64_t target = manualMs_ + ms;
    uint32_t id;
    Pending what{};
    while (!stopped_ && popDueLocked(target, id, what)) runCallback(lock, id, what);
    if (manualMs_ < target) manualMs_ = target;
}

void TimerService::runDue() { advance(0); }

bool TimerService::nextDue(uint64_t& dueMs) const {
    std::lock_guard lock(mutex_);
    if (mode_ != Mode::Manual) return false;
    // Killed entries stay in the heap until they come up; look past them.
    auto copy = heap_;
    for (; !copy.empty(); copy.pop()) {
        if (pending_.count(copy.top().id)) {
            dueMs = copy.top().due;
            return true;
        }
    }
    return false;
}

bool TimerService::runNext() {
    uint64_t due;
    if (!nextDue(due)) return false;
    const uint64_t now = manualTimeMs();
    advance(due > now ? due - now : 0);
    return true;
}

void TimerService::threadMain() {
    realTimePriority_.store(raiseToRealTime(), std::memory_order_release);
    std::unique_lock lock(mutex_);
    while (!stopped_) {
        // Skip killed entries so that the wait is for a live event.
        while (!heap_.empty() && !pending_.count(heap_.top().id)) heap_.pop();
        if (heap_.empty()) {
            wake_.wait(lock);
            continue;
        }
        const uint64_t due = heap_.top().due;
        const uint64_t now = steadyNs();
        if (due > now) {
            wake_.wait_until(lock, Clock::time_point(std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(due))));
            continue;
        }
        uint32_t id;
        Pending what{};
        if (popDueLocked(now, id, what)) runCallback(lock, id, what);
    }
}

// --- the process-wide service ---

namespace {

std::atomic<TimerService*> g_installed{nullptr};

TimerService& realService() {
    // Never destroyed: players and previews that are static objects still call it at exit.
    static TimerService* service = [] {
        auto* s = new TimerService(TimerService::Mode::Real);
        std::atexit([] { shutdownTimerService(); });
        return s;
    }();
    return *service;
}

}  // namespace

TimerService& timerService() {
    if (TimerService* s = g_installed.load(std::memory_order_acquire)) return *s;
    return realService();
}

void installTimerService(TimerService* service) { g_installed.store(service, std::memory_order_release); }

void shutdownTimerService() { realService().shutdown(); }

ScopedTimerService::ScopedTimerService(TimerService& service)
    : previous_(g_installed.exchange(&service, std::memory_order_acq_rel)) {}

ScopedTimerService::~ScopedTimerService() { g_installed.store(previous_, std::memory_order_release); }

MMRESULT timeGetDevCaps(TIMECAPS* caps) { return timerService().getDevCaps(caps); }
MMRESULT timeBeginPeriod(uint32_t period) { return timerService().beginPeriod(period); }
MMRESULT timeEndPeriod(uint32_t period) { return timerService().endPeriod(period); }
uint32_t timeSetEvent(uint32_t delayMs, uint32_t resolution, TimerCallback callback, void* user, uint32_t flags) {
    return timerService().setEvent(delayMs, resolution, callback, user, flags);
}
MMRESULT timeKillEvent(uint32_t id) { return timerService().killEvent(id); }
uint32_t timeGetTime() { return timerService().timeMs(); }
