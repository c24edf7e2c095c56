// Playback timing with the real timer thread and the loopback device.
//
// First a 10 s piece is played in real time: on each of 16 channels a note every 10 ms, and every
// 250 ms a chord of 64 notes. Every message the device receives is compared with its due time
// (the moment the player's millisecond clock reaches the event's play time), and the time each
// tick holds the player's lock is recorded. The piece plays in six settings: with the timer thread
// asking for real-time priority (what the program does) and without (what any thread may take
// for itself: a nice value within RLIMIT_NICE, a short scheduler slice and no timer slack), each
// on the machine as it is, with every core kept busy by other programs (spinning processes in
// sessions of their own), and with every core kept busy by spinning threads of this process (the
// worst case: the kernel then shares this process's part of the processor among them and the
// timer thread). Each of these plays three times: to an output that sends every message when the
// player hands it over, to one that takes timestamped messages ahead of time and sounds them at
// their time, as the ALSA sequencer's queue does (the loopback standing in for it), and to the
// built-in synthesizer, which does the same in its audio rendering (when a SoundFont is
// installed). The synthesizer is rendered without a sound device: a thread of this process stands
// in for the audio driver's, waking every 256 frames on the pace of a sound card (an absolute
// deadline on the steady clock) and rendering them as the driver's callback does, mapping the
// timer clock to samples from its wake-ups. A message's time is the time of the sample where it
// takes effect on that mapping; a real device adds its constant output latency, which is not
// lateness. The stand-in runs at normal priority, as the driver's thread does for an ordinary user
// without RealtimeKit; a wake-up later than one period counts as an underrun of a two-period
// buffer. TAVO_PLAYBACK_RUNS picks some of the runs. Run it as an ordinary user to see what such a
// user gets when asking for real-time priority. The figures are printed, never checked.
// Then Google Benchmark measures the sequencer's own cost per event on a manual clock.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <csignal>
#include <ctime>

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/note_container.h"
#include "midi/midi_ports.h"
#include "midi/note_sequencer.h"
#include "platform/midi_output.h"
#include "platform/midi_output_loopback.h"
#include "platform/timer.h"
#include "platform/window_messages.h"

namespace {

constexpr uint32_t Rate = 22050;
constexpr TWindowId Window = 1;

TPtr<TNotes> MakePiece(uint32_t seconds) {
    auto notes = TPtr<TNotes>::Make();
    const uint32_t steps = seconds * 100; // 10 ms steps
    for (uint32_t k = 0; k < steps; ++k) {
        const uint32_t start = uint32_t(uint64_t(k) * Rate / 100);
        for (uint8_t c = 0; c < 16; ++c) // keys 64..79: apart from the chords' keys
            notes->AddNote(start, start + 132, uint8_t(64 + c), 0, 200, 0, uint8_t(c + 1));
    }
    for (uint32_t chord = 0; chord < seconds * 4; ++chord) {
        const uint32_t start = chord * Rate / 4 + 55; // between two steps of the running notes
        for (uint8_t key = 0; key < 64; ++key)
            notes->AddNote(start, start + Rate / 5, key, -1548, 200, 0, uint8_t(chord % 16 + 1));
    }
    return notes;
}

struct Stats {
    double p50 = 0, p99 = 0, max = 0, mean = 0;
    std::size_t count = 0;
};

Stats Summarise(std::vector<double> v) {
    Stats s;
    if (v.empty()) return s;
    std::sort(v.begin(), v.end());
    auto at = [&](double q) {
        return v[std::min(v.size() - 1, std::size_t(q * double(v.size() - 1) + 0.5))];
    };
    s.p50 = at(0.50);
    s.p99 = at(0.99);
    s.max = v.back();
    double sum = 0;
    for (double x : v)
        sum += x;
    s.mean = sum / double(v.size());
    s.count = v.size();
    return s;
}

void Print(const char* what, const Stats& s, const char* unit) {
    std::printf("  %-44s n=%-6zu p50 %8.3f  p99 %8.3f  max %8.3f  mean %8.3f %s\n", what, s.count,
                s.p50, s.p99, s.max, s.mean, unit);
}

void HoldProbe(void* context, uint64_t heldNs) {
    static_cast<std::vector<uint64_t>*>(context)->push_back(heldNs);
}

// Keeps every core busy (plain threads spinning, normal policy) while it lives, for at most a
// minute whatever happens to the measurement.
class CompetingLoad {
public:
    CompetingLoad() {
        const unsigned n = std::max(1u, std::thread::hardware_concurrency());
        const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        for (unsigned i = 0; i < n; ++i)
            FThreads.emplace_back([this, until] {
                volatile uint64_t x = 0;
                while (!FStop.load(std::memory_order_relaxed)) {
                    x = x + 1;
                    if ((x & 0xFFFFF) == 0 && std::chrono::steady_clock::now() > until) break;
                }
            });
    }
    ~CompetingLoad() {
        FStop = true;
        for (auto& t : FThreads)
            t.join();
    }
    std::size_t Threads() const { return FThreads.size(); }

private:
    std::atomic<bool> FStop{false};
    std::vector<std::thread> FThreads;
};

// Keeps every core busy with other programs while it lives: one spinning process per core, each
// in a session of its own as programs started from a desktop or a terminal are (the kernel
// shares the processor fairly between sessions, or between the desktop's per-program groups,
// before it does between their threads). Each ends after a minute whatever happens, and with
// this process.
class CompetingPrograms {
public:
    CompetingPrograms() {
        const unsigned n = std::max(1u, std::thread::hardware_concurrency());
        for (unsigned i = 0; i < n; ++i) {
            const pid_t pid = fork();
            if (pid == 0) {
                prctl(PR_SET_PDEATHSIG, SIGKILL);
                setsid();
                timespec start{}, now{};
                clock_gettime(CLOCK_MONOTONIC, &start);
                volatile uint64_t x = 0;
                for (;;) {
                    x = x + 1;
                    if ((x & 0xFFFFF) != 0) continue;
                    clock_gettime(CLOCK_MONOTONIC, &now);
                    if (now.tv_sec - start.tv_sec > 60) _exit(0);
                }
            }
            if (pid > 0) FChildren.push_back(pid);
        }
    }
    ~CompetingPrograms() {
        for (pid_t pid : FChildren)
            kill(pid, SIGKILL);
        for (pid_t pid : FChildren)
            waitpid(pid, nullptr, 0);
    }
    std::size_t Processes() const { return FChildren.size(); }

private:
    std::vector<pid_t> FChildren;
};

// The first line of /proc/loadavg, with its newline ("unknown" without one).
std::string LoadAverage() {
    char text[128] = {};
    if (std::FILE* f = std::fopen("/proc/loadavg", "r")) {
        if (!std::fgets(text, sizeof text, f)) text[0] = 0;
        std::fclose(f);
    }
    return text[0] ? text : "unknown\n";
}

// The lead of an output that schedules timestamped messages itself, as the ALSA sequencer's
// queue does (the ALSA back end's own lead).
constexpr uint64_t QueueLeadNs = 100000000;

// Where the piece plays.
enum class Output { Direct, Queue, Synth };

// The messages as the built-in synthesizer applied them, with the time of their sample, recorded
// on the rendering thread into room reserved beforehand.
struct SynthLog {
    struct Entry {
        uint32_t Message;
        uint64_t TimeNs;
    };
    explicit SynthLog(std::size_t capacity) : Entries(new Entry[capacity]), Capacity(capacity) {}
    static void Probe(void* context, uint32_t message, uint64_t soundNs) {
        auto* log = static_cast<SynthLog*>(context);
        const std::size_t n = log->Count.load(std::memory_order_relaxed);
        if (n == log->Capacity) return;
        log->Entries[n] = {message, soundNs};
        log->Count.store(n + 1, std::memory_order_release);
    }
    std::unique_ptr<Entry[]> Entries;
    const std::size_t Capacity;
    std::atomic<std::size_t> Count{0};
};

// Stands in for the audio driver's thread: renders the synthesizer in callbacks of Period frames
// at a sound card's pace, from its construction until its destruction.
class PacedRenderer {
public:
    static constexpr std::size_t Period = 256;

    explicit PacedRenderer(TBuiltInSynthOutput& synth) : FSynth(synth) {
        FWakeLateUs.reserve(1 << 16);
        FThread = std::thread([this] { Run(); });
    }
    ~PacedRenderer() { Stop(); }
    void Stop() {
        FStop = true;
        if (FThread.joinable()) FThread.join();
    }
    // After Stop.
    const std::vector<double>& WakeLateUs() const { return FWakeLateUs; }
    double PeriodUs() const { return double(Period) * 1e6 / FSynth.SampleRate(); }

private:
    void Run() {
        prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);
        std::vector<float> left(Period), right(Period);
        const auto start = std::chrono::steady_clock::now();
        const double periodNs = double(Period) * 1e9 / FSynth.SampleRate();
        for (uint64_t k = 0; !FStop.load(std::memory_order_relaxed); ++k) {
            const auto deadline = start + std::chrono::nanoseconds(int64_t(double(k) * periodNs));
            std::this_thread::sleep_until(deadline);
            const double late = double(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                           std::chrono::steady_clock::now() - deadline)
                                           .count()) /
                                1000.0;
            if (FWakeLateUs.size() < FWakeLateUs.capacity()) FWakeLateUs.push_back(late);
            FSynth.RenderOffline(left.data(), right.data(), Period);
        }
    }

    TBuiltInSynthOutput& FSynth;
    std::atomic<bool> FStop{false};
    std::vector<double> FWakeLateUs;
    std::thread FThread;
};

void RealTimePlayback(const char* condition, TTimerService::Priority asked, Output output) {
    const bool queue = output != Output::Direct;
    TTimerService timers(TTimerService::Mode::Real, asked);
    TScopedTimerService timerScope(timers);
    auto device = std::make_shared<TLoopbackMidiOutput>(std::vector<std::string>{"Bench"});
    if (output == Output::Queue) device->SetScheduleLead(0, QueueLeadNs);
    std::shared_ptr<TBuiltInSynthOutput> synth;
    if (output == Output::Synth) {
        const std::string soundFont = FindDefaultSoundFont();
        if (!soundFont.empty()) synth = TBuiltInSynthOutput::Create(soundFont, false);
        if (!synth) {
            std::printf(
                "Real-time playback to the built-in synthesizer, %s: skipped, no SoundFont\n",
                condition);
            return;
        }
    }
    TScopedMidiOutputBackend deviceScope(synth ? std::shared_ptr<TMidiOutputBackend>(synth)
                                               : std::shared_ptr<TMidiOutputBackend>(device));
    TWindowMessageRecorder posts;
    TScopedWindowMessageSink postScope(posts);

    const uint32_t seconds = 10;
    const TPtr<TNotes> notes = MakePiece(seconds);
    std::vector<uint64_t> holds;
    holds.reserve(4096);

    device->ReserveLog(std::size_t(notes->Events().Size()) + 4096);
    SynthLog synthLog(std::size_t(notes->Events().Size()) + 4096);
    std::unique_ptr<PacedRenderer> renderer;
    if (synth) {
        synth->SetSoundProbe(&SynthLog::Probe, &synthLog);
        renderer = std::make_unique<PacedRenderer>(*synth);
    }

    TNotesPlayer player;
    player.Open(notes, Rate);
    player.SetNotify(Window, WM_MIDI_PLAY_END);
    player.SetTickProbe(HoldProbe, &holds);
    player.Pause(); // port and period held: the measured play starts with the first event
    device->ClearLog();
    if (renderer) {
        // What the pause sent has been applied once a few callbacks have run; the log then starts
        // with the measured play.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const std::size_t synthLogStart = synthLog.Count.load(std::memory_order_acquire);
    const uint64_t synthLeadNs =
        synth ? synth->ScheduleLeadNs(1) : 0; // the player's handle, the first

    const std::string loadBefore = LoadAverage();
    // Start right after the millisecond clock steps, so that Play most likely reads the same
    // millisecond. The clock steps exactly on whole milliseconds of NowNs, so an event due at
    // play time d falls due at (clock + d) ms of NowNs; reading NowNs here instead would count a
    // preemption of this thread as lateness of the player.
    const uint32_t m0 = timeGetTime();
    uint32_t clock = m0;
    while ((clock = timeGetTime()) == m0) {
    }
    const uint64_t gridNs = uint64_t(clock) * 1000000u;
    if (!player.Play()) {
        std::printf("player: Play failed: %s\n", player.ErrorText().c_str());
        return;
    }
    const uint32_t clockAfter = timeGetTime();
    posts.WaitFor([](const std::vector<TWindowMessage>& m) { return !m.empty(); },
                  std::chrono::seconds(seconds + 10));
    const uint32_t scaledRate = player.ScaledRate();
    player.Close(); // takes the lock: the last tick is over
    std::vector<double> wakeLateUs;
    double periodUs = 0;
    if (renderer) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50)); // the close is applied
        renderer->Stop();
        wakeLateUs = renderer->WakeLateUs();
        periodUs = renderer->PeriodUs();
        renderer.reset();
        synth->SetSoundProbe(nullptr, nullptr);
    }

    // One message per event (no program changes), in event order, then the silencing sequence.
    struct Delivered {
        uint32_t Message;
        uint64_t TimeNs;
        bool ByTimerThread;
    };
    std::vector<Delivered> log;
    const std::thread::id playThread = std::this_thread::get_id();
    if (synth) {
        for (std::size_t i = synthLogStart; i < synthLog.Count.load(std::memory_order_acquire); ++i)
            log.push_back({synthLog.Entries[i].Message, synthLog.Entries[i].TimeNs, false});
    } else {
        for (const auto& m : device->ShortMessages())
            log.push_back({m.Message, m.TimeNs, m.Thread != playThread});
    }
    const auto& events = notes->Events();
    std::vector<double> lateness, firstOfTick;
    std::size_t worst = 0;
    uint32_t worstDueMs = 0;
    std::size_t mismatched = 0;
    uint32_t lastDue = UINT32_MAX;
    for (int i = 0; i < events.Size() && std::size_t(i) < log.size(); ++i) {
        const TNoteEvent* e = events[i];
        const auto& m = log[std::size_t(i)];
        const uint8_t status = uint8_t((e->IsStart() ? 0x90 : 0x80) + e->Note()->Channel - 1);
        if (uint8_t(m.Message) != status ||
            uint8_t(m.Message >> 8) != uint8_t(MidiKeyOf(e->Note()->Key)))
            ++mismatched;
        const uint32_t dueMs = uint32_t(uint64_t(e->Time) * 1000u / scaledRate);
        const double dueNs = double(gridNs) + double(dueMs) * 1e6;
        const double late = (double(m.TimeNs) - dueNs) / 1e6;
        if (lateness.empty() || late > lateness[worst]) {
            worst = lateness.size();
            worstDueMs = dueMs;
        }
        lateness.push_back(late);
        if (dueMs != lastDue) firstOfTick.push_back(late);
        lastDue = dueMs;
    }
    std::vector<double> heldUs;
    std::size_t longHolds = 0;
    for (uint64_t ns : holds) {
        heldUs.push_back(double(ns) / 1000.0);
        longHolds += ns > 200000;
    }

    std::printf(
        "Real-time playback, %s, real-time priority %s: %u s, 16 channels with a note every 10 ms, "
        "64-note chords every 250 ms\n",
        condition, asked == TTimerService::Priority::RealTime ? "asked for" : "not asked for",
        seconds);
    std::printf("  timer thread: %s\n", timers.SchedulingText().c_str());
    if (output == Output::Synth)
        std::printf("  output: the built-in synthesizer, handed timestamped messages up to %u ms "
                    "ahead and applying\n"
                    "   them at their sample positions; rendered by a stand-in for the audio "
                    "driver's thread, %zu\n"
                    "   frames a callback (the time of a message is the time of its sample on the "
                    "callbacks' clock)\n",
                    unsigned(synthLeadNs / 1000000u), PacedRenderer::Period);
    else if (queue)
        std::printf("  output: schedules timestamped messages itself, handed over up to %u ms "
                    "ahead (the loopback\n"
                    "   standing in for the ALSA sequencer's queue: a message sounds at its time, "
                    "or when handed\n"
                    "   over if that is later)\n",
                    unsigned(QueueLeadNs / 1000000u));
    else
        std::printf("  output: sends each message when the player hands it over\n");
    std::printf("  load average before: %s  load average after:  %s", loadBefore.c_str(),
                LoadAverage().c_str());
    std::printf("  events %d, messages %zu, ticks %zu, messages not matching their event %zu%s\n",
                events.Size(), log.size(), holds.size(), mismatched,
                clockAfter == clock
                    ? ""
                    : " (clock stepped during Play: first due times may be off by 1 ms)");
    std::printf("  (aims: lateness p99 <= 2 ms and max <= 10 ms on an idle machine, p99 <= 10 ms "
                "and max <= 30 ms\n"
                "   with every core busy, without real-time priority; with it p99 <= 1 ms, max <= "
                "3 ms; lock held\n"
                "   per tick p99 <= 50 us, max <= 200 us)\n");
    Print("lateness of every message (ms)", Summarise(lateness), "ms");
    Print("lateness of the first message of a tick (ms)", Summarise(firstOfTick), "ms");
    if (!lateness.empty())
        std::printf("  latest message: number %zu, due %u ms after Play, sent by %s\n", worst,
                    worstDueMs,
                    output == Output::Synth    ? "the synthesizer's rendering"
                    : queue                    ? "the output's queue"
                    : log[worst].ByTimerThread ? "the timer thread"
                                               : "Play itself");
    Print("lock held per tick (us)", Summarise(heldUs), "us");
    if (output == Output::Synth) {
        std::size_t underruns = 0;
        for (double us : wakeLateUs)
            underruns += us > periodUs;
        Print("rendering thread's wake-up after its deadline (us)", Summarise(wakeLateUs), "us");
        std::printf("  ticks holding the lock over 200 us: %zu; rendering wake-ups later than a "
                    "period (%.0f us, an\n"
                    "   underrun of a two-period buffer): %zu of %zu\n",
                    longHolds, periodUs, underruns, wakeLateUs.size());
    } else {
        std::printf("  ticks holding the lock over 200 us: %zu; stuck notes after play: %zu\n",
                    longHolds, device->StuckNotes().size());
    }
    std::fflush(stdout);
}

// The sequencer's own cost: one 2 s piece walked on a manual clock, ticks run back to back.
void BM_SequencerManualClock(benchmark::State& state) {
    TTimerService timers(TTimerService::Mode::Manual);
    TScopedTimerService timerScope(timers);
    auto device = std::make_shared<TLoopbackMidiOutput>(std::vector<std::string>{"Bench"});
    TScopedMidiOutputBackend deviceScope(device);
    TWindowMessageRecorder posts;
    TScopedWindowMessageSink postScope(posts);
    const TPtr<TNotes> notes = MakePiece(2);
    TNotesPlayer player;
    int64_t events = 0;
    for (auto _ : state) {
        state.PauseTiming();
        device->ClearLog();
        player.Close();
        player.Open(notes, Rate);
        state.ResumeTiming();
        player.Play();
        while (timers.RunNext()) {
        }
        events += notes->Events().Size();
    }
    player.Close();
    state.SetItemsProcessed(events);
}
BENCHMARK(BM_SequencerManualClock)->Unit(benchmark::kMillisecond);

// TAVO_PLAYBACK_RUNS picks some of the eighteen timed runs, e.g. "normal-busy,rt-idle" (all by
// default): rt- or normal-, then idle, busy or busy-threads, then -queue for the output that
// schedules timestamped messages itself or -synth for the built-in synthesizer.
bool Wanted(const char* run) {
    const char* list = std::getenv("TAVO_PLAYBACK_RUNS");
    if (!list || !*list) return true;
    const std::string text = std::string(",") + list + ",";
    return text.find(std::string(",") + run + ",") != std::string::npos;
}

} // namespace

int main(int argc, char** argv) {
    for (const auto asked : {TTimerService::Priority::RealTime, TTimerService::Priority::Normal}) {
        const std::string name = asked == TTimerService::Priority::RealTime ? "rt" : "normal";
        for (const Output output : {Output::Direct, Output::Queue, Output::Synth}) {
            const std::string suffix = output == Output::Queue   ? "-queue"
                                       : output == Output::Synth ? "-synth"
                                                                 : "";
            if (Wanted((name + "-idle" + suffix).c_str()))
                RealTimePlayback("machine as it is", asked, output);
            char condition[96];
            if (Wanted((name + "-busy" + suffix).c_str())) {
                CompetingPrograms load;
                std::snprintf(condition, sizeof condition,
                              "every core busy (%zu spinning programs)", load.Processes());
                RealTimePlayback(condition, asked, output);
            }
            if (Wanted((name + "-busy-threads" + suffix).c_str())) {
                CompetingLoad load;
                std::snprintf(condition, sizeof condition,
                              "every core busy (%zu spinning threads of this process)",
                              load.Threads());
                RealTimePlayback(condition, asked, output);
            }
        }
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
