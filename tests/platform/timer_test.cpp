#include "platform/timer.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/resource.h>

#include <atomic>
#include <cerrno>
#include <future>
#include <mutex>
#include <utility>
#include <vector>

namespace {

// What the callbacks saw: (id, clock in ms at the call).
struct Journal {
    TTimerService* service = nullptr;
    std::mutex mutex;
    std::vector<std::pair<uint32_t, uint64_t>> fired;

    static void record(uint32_t id, void* user) {
        auto* j = static_cast<Journal*>(user);
        std::lock_guard lock(j->mutex);
        j->fired.emplace_back(id, j->service->ManualTimeMs());
    }
    std::vector<std::pair<uint32_t, uint64_t>> snapshot() {
        std::lock_guard lock(mutex);
        return fired;
    }
};

TEST(ManualTimer, RunsEventsInDueOrderEachAtItsOwnTime) {
    TTimerService timer(TTimerService::Mode::Manual);
    timer.SetTime(1000);
    Journal j{&timer, {}, {}};
    const uint32_t late = timer.SetEvent(30, 1, Journal::record, &j);
    const uint32_t early = timer.SetEvent(10, 1, Journal::record, &j);
    const uint32_t tieA = timer.SetEvent(20, 1, Journal::record, &j);
    const uint32_t tieB =
        timer.SetEvent(20, 1, Journal::record, &j); // same time: in order of setting
    ASSERT_NE(0u, late);
    ASSERT_NE(early, late);

    timer.Advance(15);
    EXPECT_EQ((std::vector<std::pair<uint32_t, uint64_t>>{{early, 1010}}), j.snapshot());
    EXPECT_EQ(1015u, timer.TimeMs());

    timer.Advance(100);
    EXPECT_EQ((std::vector<std::pair<uint32_t, uint64_t>>{
                  {early, 1010}, {tieA, 1020}, {tieB, 1020}, {late, 1030}}),
              j.snapshot());
    EXPECT_EQ(1115u, timer.TimeMs());
    EXPECT_EQ(0u, timer.PendingCount());
}

TEST(ManualTimer, KilledEventsNeverRunAndUnknownIdsAreRefused) {
    TTimerService timer(TTimerService::Mode::Manual);
    Journal j{&timer, {}, {}};
    const uint32_t a = timer.SetEvent(5, 1, Journal::record, &j);
    const uint32_t b = timer.SetEvent(5, 1, Journal::record, &j);
    EXPECT_EQ(TimerNoError, timer.KillEvent(a));
    EXPECT_EQ(TimerNoCanDo, timer.KillEvent(a)); // twice
    EXPECT_EQ(TimerNoCanDo, timer.KillEvent(12345));
    uint64_t due = 0;
    ASSERT_TRUE(timer.NextDue(due));
    EXPECT_EQ(5u, due);
    timer.Advance(10);
    ASSERT_EQ(1u, j.snapshot().size());
    EXPECT_EQ(b, j.snapshot()[0].first);
    EXPECT_EQ(TimerNoCanDo, timer.KillEvent(b)); // a fired one-shot is no longer pending
    EXPECT_FALSE(timer.NextDue(due));
}

// A callback that reschedules itself, as the sequencer's tick does; delay 0 runs in the same
// advance.
struct Chain {
    TTimerService* service;
    std::vector<uint64_t> times;
    std::vector<uint32_t> delays; // consumed one per tick
    static void tick(uint32_t, void* user) {
        auto* c = static_cast<Chain*>(user);
        c->times.push_back(c->service->ManualTimeMs());
        if (!c->delays.empty()) {
            const uint32_t d = c->delays.front();
            c->delays.erase(c->delays.begin());
            c->service->SetEvent(d, 1, tick, c);
        }
    }
};

TEST(ManualTimer, CallbacksMayScheduleAgainAndZeroDelaysRunAtOnce) {
    TTimerService timer(TTimerService::Mode::Manual);
    Chain c{&timer, {}, {0, 7, 0, 100}};
    timer.SetEvent(3, 1, Chain::tick, &c);
    timer.Advance(10);
    EXPECT_EQ((std::vector<uint64_t>{3, 3, 10, 10}), c.times);
    EXPECT_EQ(1u, timer.PendingCount());
    EXPECT_TRUE(timer.RunNext());
    EXPECT_EQ(110u, c.times.back());
    EXPECT_FALSE(timer.RunNext());
}

TEST(ManualTimer, ClockWrapsAt32Bits) {
    TTimerService timer(TTimerService::Mode::Manual);
    timer.SetTime(0xFFFFFFF0ull);
    Journal j{&timer, {}, {}};
    timer.SetEvent(0x20, 1, Journal::record, &j);
    EXPECT_EQ(0xFFFFFFF0u, timer.TimeMs());
    timer.Advance(0x20);
    EXPECT_EQ(0x10u, timer.TimeMs());
    EXPECT_EQ(1u, j.snapshot().size());
    EXPECT_EQ(0x100000010ull * 1000000u, timer.NowNs());
}

TEST(TimerPeriods, BeginAndEndAreCountedAndMustBalance) {
    TTimerService timer(TTimerService::Mode::Manual);
    TIMECAPS caps{};
    ASSERT_EQ(TimerNoError, timer.GetDevCaps(&caps));
    EXPECT_EQ(1u, caps.wPeriodMin);
    EXPECT_EQ(1000000u, caps.wPeriodMax);
    EXPECT_EQ(TimerNoCanDo, timer.GetDevCaps(nullptr));

    EXPECT_EQ(TimerNoError, timer.BeginPeriod(1));
    EXPECT_EQ(TimerNoError, timer.BeginPeriod(1));
    EXPECT_EQ(2, timer.PeriodBalance());
    EXPECT_EQ(TimerNoError, timer.EndPeriod(1));
    EXPECT_EQ(TimerNoError, timer.EndPeriod(1));
    EXPECT_EQ(0, timer.PeriodBalance());
    // An end without a begin is refused and does not hide an imbalance.
    EXPECT_EQ(TimerNoCanDo, timer.EndPeriod(1));
    EXPECT_EQ(0, timer.PeriodBalance());
    EXPECT_EQ(2u, timer.BeginPeriodCalls());
    EXPECT_EQ(2u, timer.EndPeriodCalls());
    // Periods outside the capabilities.
    EXPECT_EQ(TimerNoCanDo, timer.BeginPeriod(0));
    EXPECT_EQ(TimerNoCanDo, timer.BeginPeriod(1000001));
}

TEST(TimerFailures, InjectedRefusals) {
    TTimerService timer(TTimerService::Mode::Manual);
    Journal j{&timer, {}, {}};
    TIMECAPS caps{};

    timer.FailDevCaps(true);
    EXPECT_EQ(TimerNoCanDo, timer.GetDevCaps(&caps));
    timer.FailDevCaps(false);
    timer.FailBeginPeriod(true);
    EXPECT_EQ(TimerNoCanDo, timer.BeginPeriod(1));
    EXPECT_EQ(0, timer.PeriodBalance());
    timer.FailBeginPeriod(false);

    timer.RefuseEvents(true);
    EXPECT_EQ(0u, timer.SetEvent(1, 1, Journal::record, &j));
    timer.RefuseEvents(false);

    timer.RefuseEventsAfter(2, 1); // accept two, refuse the third, then accept again
    EXPECT_NE(0u, timer.SetEvent(1, 1, Journal::record, &j));
    EXPECT_NE(0u, timer.SetEvent(1, 1, Journal::record, &j));
    EXPECT_EQ(0u, timer.SetEvent(1, 1, Journal::record, &j));
    EXPECT_NE(0u, timer.SetEvent(1, 1, Journal::record, &j));
    EXPECT_EQ(3u, timer.PendingCount());

    EXPECT_EQ(0u, timer.SetEvent(1, 1, nullptr, &j));             // no callback
    EXPECT_EQ(0u, timer.SetEvent(1, 1, Journal::record, &j, 1u)); // periodic events are not offered
}

TEST(TimerShutdown, DropsPendingAndRefusesLaterEvents) {
    TTimerService timer(TTimerService::Mode::Real);
    Journal j{&timer, {}, {}};
    ASSERT_NE(0u, timer.SetEvent(60000, 1, Journal::record, &j));
    timer.Shutdown();
    EXPECT_EQ(0u, timer.PendingCount());
    EXPECT_EQ(0u, timer.SetEvent(1, 1, Journal::record, &j));
    timer.Shutdown(); // twice is harmless
    timer.CancelAllAndWait(&j);
}

TEST(ProcessTimer, FreeFunctionsUseTheInstalledService) {
    TTimerService timer(TTimerService::Mode::Manual);
    timer.SetTime(77);
    Journal j{&timer, {}, {}};
    {
        TScopedTimerService use(timer);
        EXPECT_EQ(77u, timeGetTime());
        TIMECAPS caps{};
        EXPECT_EQ(TimerNoError, timeGetDevCaps(&caps));
        EXPECT_EQ(TimerNoError, timeBeginPeriod(1));
        const uint32_t id = timeSetEvent(5, 1, Journal::record, &j, TimeOneShot);
        EXPECT_NE(0u, id);
        EXPECT_EQ(1u, timer.PendingCount());
        EXPECT_EQ(TimerNoError, timeKillEvent(id));
        EXPECT_EQ(TimerNoError, timeEndPeriod(1));
    }
    EXPECT_EQ(0, timer.PeriodBalance());
    EXPECT_NE(&timer, &CurrentTimerService());
}

// --- the real timer thread ---

struct Blocker {
    std::promise<void> entered;
    std::shared_future<void> release;
    std::atomic<bool> finished{false};
    static void run(uint32_t, void* user) {
        auto* b = static_cast<Blocker*>(user);
        b->entered.set_value();
        b->release.wait();
        b->finished = true;
    }
};

TEST(RealTimer, KillNeverWaitsForARunningCallbackButCancelAllAndWaitDoes) {
    TTimerService timer(TTimerService::Mode::Real);
    std::promise<void> releasePromise;
    Blocker b;
    b.release = releasePromise.get_future().share();
    Journal other{&timer, {}, {}};

    const uint32_t id = timer.SetEvent(0, 1, Blocker::run, &b);
    b.entered.get_future().wait(); // the callback is now under way on the timer thread
    const uint32_t laterOfB = timer.SetEvent(60000, 1, Blocker::run, &b);
    const uint32_t ofOther = timer.SetEvent(60000, 1, Journal::record, &other);

    // Killing the running event (or any other) returns at once.
    EXPECT_EQ(TimerNoCanDo, timer.KillEvent(id));
    EXPECT_EQ(TimerNoError, timer.KillEvent(ofOther));

    std::atomic<bool> cancelled{false};
    std::atomic<bool> finishedFirst{false};
    std::thread canceller([&] {
        timer.CancelAllAndWait(&b);
        finishedFirst = b.finished.load();
        cancelled = true;
    });
    // CancelAllAndWait must still be waiting while the callback is blocked.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(cancelled.load());
    releasePromise.set_value();
    canceller.join();
    EXPECT_TRUE(finishedFirst.load());
    EXPECT_EQ(0u, timer.PendingCount(&b)); // the later event of the same target is gone too
    EXPECT_EQ(TimerNoCanDo, timer.KillEvent(laterOfB));
}

// A tick that schedules its successor, and does so only after a canceller has already removed
// the pending events of its target.
struct Rescheduler {
    TTimerService* service;
    std::promise<void> entered;
    static void run(uint32_t, void* user) {
        auto* r = static_cast<Rescheduler*>(user);
        r->entered.set_value();
        while (r->service->PendingCount(r) != 0)
            std::this_thread::yield();
        r->service->SetEvent(60000, 1, run, r);
    }
};

TEST(RealTimer, CancelAllAndWaitAlsoRemovesWhatTheRunningCallbackScheduled) {
    TTimerService timer(TTimerService::Mode::Real);
    Rescheduler r{&timer, {}};
    ASSERT_NE(0u, timer.SetEvent(60000, 1, Rescheduler::run, &r)); // removed by the cancel
    ASSERT_NE(0u, timer.SetEvent(0, 1, Rescheduler::run, &r));
    r.entered.get_future().wait();
    std::thread canceller([&] { timer.CancelAllAndWait(&r); });
    canceller.join();
    // Nothing may be left to run on the object once its destructor has passed this point.
    EXPECT_EQ(0u, timer.PendingCount(&r));
}

struct SelfCancel {
    TTimerService* service;
    std::promise<void> done;
    static void run(uint32_t, void* user) {
        auto* s = static_cast<SelfCancel*>(user);
        s->service->CancelAllAndWait(s); // from inside its own callback: must not deadlock
        s->done.set_value();
    }
};

TEST(RealTimer, CancelAllAndWaitFromTheCallbackItselfReturns) {
    TTimerService timer(TTimerService::Mode::Real);
    SelfCancel s{&timer, {}};
    auto done = s.done.get_future();
    ASSERT_NE(0u, timer.SetEvent(0, 1, SelfCancel::run, &s));
    EXPECT_EQ(std::future_status::ready, done.wait_for(std::chrono::seconds(10)));
}

struct Stamps {
    TTimerService* service;
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<std::pair<uint32_t, uint32_t>> fired; // (id, TimeMs)
    static void run(uint32_t id, void* user) {
        auto* s = static_cast<Stamps*>(user);
        std::lock_guard lock(s->mutex);
        s->fired.emplace_back(id, s->service->TimeMs());
        s->cv.notify_all();
    }
};

TEST(RealTimer, EventsFireAfterTheirDelayInDueOrder) {
    TTimerService timer(TTimerService::Mode::Real);
    Stamps s{&timer, {}, {}, {}};
    const uint32_t start = timer.TimeMs();
    const uint32_t c = timer.SetEvent(60, 1, Stamps::run, &s);
    const uint32_t a = timer.SetEvent(20, 1, Stamps::run, &s);
    const uint32_t b = timer.SetEvent(40, 1, Stamps::run, &s);
    std::unique_lock lock(s.mutex);
    ASSERT_TRUE(s.cv.wait_for(lock, std::chrono::seconds(10), [&] { return s.fired.size() == 3; }));
    EXPECT_EQ(a, s.fired[0].first);
    EXPECT_EQ(b, s.fired[1].first);
    EXPECT_EQ(c, s.fired[2].first);
    // Never early (the clock is in whole ms); lateness is only bounded loosely here.
    EXPECT_GE(s.fired[0].second - start, 19u);
    EXPECT_GE(s.fired[2].second - start, 59u);
    EXPECT_LT(s.fired[2].second - start, 2000u);
}

} // namespace

namespace {

TEST(RealTimer, MillisecondsAndNanosecondsReadOneClock) {
    TTimerService timer(TTimerService::Mode::Real);
    for (int i = 0; i < 100; ++i) {
        const uint64_t before = timer.NowNs();
        const uint32_t ms = timer.TimeMs();
        const uint64_t after = timer.NowNs();
        EXPECT_GE(ms, uint32_t(before / 1000000u));
        EXPECT_LE(ms, uint32_t(after / 1000000u));
    }
}

} // namespace

namespace {

struct Counter {
    std::atomic<int> runs{0};
    static void run(uint32_t, void* user) { static_cast<Counter*>(user)->runs++; }
};

// A successful kill means the callback never runs; every other event runs exactly once.
TEST(RealTimer, KillsRacingWithTheTimerThreadAreExact) {
    TTimerService timer(TTimerService::Mode::Real);
    Counter counter;
    std::atomic<int> killed{0};
    constexpr int Threads = 4, Events = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < Events; ++i) {
                const uint32_t id =
                    timer.SetEvent(uint32_t((i + t) % 3), 1, Counter::run, &counter);
                ASSERT_NE(0u, id);
                if (i % 2 && timer.KillEvent(id) == TimerNoError) killed++;
            }
        });
    for (auto& th : threads)
        th.join();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (timer.PendingCount() != 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    timer.CancelAllAndWait(&counter); // the last callback may still be under way
    EXPECT_EQ(Threads * Events, counter.runs.load() + killed.load());
    EXPECT_GT(killed.load(), 0);
}

} // namespace

namespace {

void ReportPolicy(uint32_t, void* user) {
    int policy = -1;
    sched_param param{};
    pthread_getschedparam(pthread_self(), &policy, &param);
    static_cast<std::promise<std::pair<int, int>>*>(user)->set_value(
        {policy, param.sched_priority});
}

// The timer thread runs under the scheduling it reports: SCHED_FIFO at its priority where the
// system granted it, the normal policy otherwise; a manual clock has no thread of its own.
TEST(RealTimer, CallbacksRunUnderTheSchedulingTheServiceReports) {
    EXPECT_EQ(TTimerService(TTimerService::Mode::Manual).RealTimePriority(), 0);
    TTimerService timers(TTimerService::Mode::Real);
    std::promise<std::pair<int, int>> seen;
    ASSERT_NE(timers.SetEvent(0, 1, ReportPolicy, &seen), 0u);
    const auto [policy, priority] = seen.get_future().get();
    const int reported = timers.RealTimePriority();
    ASSERT_GE(reported, 0);
    if (reported > 0) {
        EXPECT_EQ(policy, SCHED_FIFO);
        EXPECT_EQ(priority, reported);
    } else {
        EXPECT_EQ(policy, SCHED_OTHER);
    }
}

} // namespace

namespace {

// Whatever the system grants, the thread runs under the scheduling the service names, and a
// service told not to ask for real-time priority never runs real-time.
TEST(RealTimer, GrantedSchedulingMatchesTheThreadsPolicy) {
    EXPECT_EQ(TTimerService(TTimerService::Mode::Manual).GrantedScheduling(),
              TTimerService::Scheduling::Manual);
    for (const auto asked : {TTimerService::Priority::RealTime, TTimerService::Priority::Normal}) {
        TTimerService timers(TTimerService::Mode::Real, asked);
        std::promise<std::pair<int, int>> seen;
        ASSERT_NE(timers.SetEvent(0, 1, ReportPolicy, &seen), 0u);
        const auto [policy, priority] = seen.get_future().get();
        const TTimerService::Scheduling granted = timers.GrantedScheduling();
        SCOPED_TRACE(timers.SchedulingText());
        switch (granted) {
        case TTimerService::Scheduling::RealTime:
            EXPECT_EQ(policy, SCHED_FIFO);
            EXPECT_EQ(priority, timers.RealTimePriority());
            break;
        case TTimerService::Scheduling::RealTimeKit:
            EXPECT_EQ(policy & ~SCHED_RESET_ON_FORK, SCHED_RR); // granted with reset-on-fork
            EXPECT_GT(priority, 0);
            EXPECT_EQ(timers.RealTimePriority(), 0);
            break;
        case TTimerService::Scheduling::Normal:
        case TTimerService::Scheduling::ShortSlice:
            EXPECT_EQ(policy, SCHED_OTHER);
            EXPECT_EQ(timers.RealTimePriority(), 0);
            break;
        default:
            ADD_FAILURE() << "a started real thread reports " << int(granted);
        }
        if (asked == TTimerService::Priority::Normal) {
            EXPECT_NE(granted, TTimerService::Scheduling::RealTime);
            EXPECT_NE(granted, TTimerService::Scheduling::RealTimeKit);
        }
    }
}

} // namespace

namespace {

struct TThreadSettings {
    int Nice = 99;
    unsigned long SlackNs = 0;
};

void ReportNiceAndSlack(uint32_t, void* user) {
    TThreadSettings seen;
    errno = 0;
    seen.Nice = getpriority(PRIO_PROCESS, 0); // the calling thread's
    seen.SlackNs = static_cast<unsigned long>(prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0));
    static_cast<std::promise<TThreadSettings>*>(user)->set_value(seen);
}

// Under the normal policy the thread runs at the nice value the service reports, never below
// -10 and never below what RLIMIT_NICE lets an unprivileged thread take; under any policy it has
// the least timer slack, so it wakes on its deadline rather than up to 50 us after it.
TEST(RealTimer, CallbacksRunWithTheReportedNiceValueAndNoTimerSlack) {
    for (const auto asked : {TTimerService::Priority::RealTime, TTimerService::Priority::Normal}) {
        TTimerService timers(TTimerService::Mode::Real, asked);
        std::promise<TThreadSettings> seen;
        ASSERT_NE(timers.SetEvent(0, 1, ReportNiceAndSlack, &seen), 0u);
        const TThreadSettings got = seen.get_future().get();
        SCOPED_TRACE(timers.SchedulingText());
        EXPECT_LE(got.SlackNs, 1u); // real-time threads have none at all
        const auto granted = timers.GrantedScheduling();
        if (granted == TTimerService::Scheduling::Normal ||
            granted == TTimerService::Scheduling::ShortSlice) {
            EXPECT_EQ(got.Nice, timers.Nice());
            EXPECT_GE(got.Nice, -10);
            // A thread that may not lower its nice value (no RLIMIT_NICE, no privilege) keeps the
            // one it was started with.
            rlimit limit{};
            errno = 0;
            const int mine = getpriority(PRIO_PROCESS, 0);
            if (getrlimit(RLIMIT_NICE, &limit) == 0 && limit.rlim_cur == 0 &&
                setpriority(PRIO_PROCESS, 0, mine - 1) != 0)
                EXPECT_EQ(got.Nice, mine);
            else
                setpriority(PRIO_PROCESS, 0, mine); // undo the probe (privileged)
        } else {
            EXPECT_EQ(timers.Nice(), 0);
        }
    }
}

} // namespace
