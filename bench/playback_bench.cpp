// Editor playback figures in a document of 1,000,000 notes (about 8 sounding at once, over all
// 84 keys), on a manual clock and the loopback output: starting Play All and Play Screen (the
// playable-event check, the player's prepare, seek and start), starting Play Selection of 10,000
// notes (the copy), and the play-position timer's work per tick while the view follows. Each
// figure is the time of that one step (manual timing). Nothing is asserted.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>

#include "bench/bench_documents.h"
#include "midi/global_player.h"
#include "noteeditor/editor_playback.h"
#include "noteeditor/note_editor.h"
#include "platform/midi_output.h"
#include "platform/midi_output_loopback.h"
#include "platform/timer.h"
#include "platform/window_messages.h"

namespace {

constexpr TWindowId Window = 7;

struct BigDocument : BenchEditor {
    BigDocument() : BenchEditor(MillionNoteDocument()) {
        Play = std::make_unique<TEditorPlayback>(*Editor, Window, Port);
    }

    TTimerService Timers{TTimerService::Mode::Manual};
    TScopedTimerService TimerScope{Timers};
    std::shared_ptr<TLoopbackMidiOutput> Device =
        std::make_shared<TLoopbackMidiOutput>(std::vector<std::string>{"Bench"});
    TScopedMidiOutputBackend DeviceScope{Device};
    TWindowMessageRecorder Posts;
    TScopedWindowMessageSink PostScope{Posts};
    TEditorPlaybackPort Port;
    std::unique_ptr<TEditorPlayback> Play;
};

BigDocument& Big() {
    static BigDocument doc;
    return doc;
}

void StartAndStop(benchmark::State& state, TPlayState kind) {
    BigDocument& b = Big();
    for (auto _ : state) {
        b.Editor->ScrollTo(100000, 0); // the middle of the piece
        state.SetIterationTime(Seconds([&] { b.Play->SetPlayState(kind); }));
        state.counters["playing"] = b.Play->PlayState == kind && MidiPlayer.Owner() == Window;
        b.Play->Stop();
        b.Device->ClearLog();
        b.Posts.Clear();
    }
}

void BM_StartPlayAll1M(benchmark::State& state) {
    StartAndStop(state, TPlayState::All);
}
void BM_StartPlayScreen1M(benchmark::State& state) {
    StartAndStop(state, TPlayState::Screen);
}

void BM_StartPlaySelection10kOf1M(benchmark::State& state) {
    BigDocument& b = Big();
    b.Editor->SelectNone();
    const TNoteIndex& notes = b.Doc->Notes->Notes();
    for (int i = 400000; i < 410000; ++i)
        b.Editor->SelectionGroup().AddNote(notes[i]);
    StartAndStop(state, TPlayState::Selection);
    b.Editor->SelectNone();
}

// One tick of the 50 ms timer: the player's position, the view following it, the line.
void BM_PlayPositionTick1M(benchmark::State& state) {
    BigDocument& b = Big();
    b.Editor->ScrollTo(0, 0);
    b.Play->PlayAllCommand();
    const int32_t scroll0 = b.Editor->ViewState().ScrollX;
    double worst = 0;
    for (auto _ : state) {
        b.Timers.Advance(50);
        const double s = Seconds([&] { b.Play->PlayPosTimerTimer(); });
        worst = std::max(worst, s);
        state.SetIterationTime(s);
    }
    // The ticks that scroll the view are the expensive ones.
    state.counters["worst_tick_ms"] = worst * 1000;
    state.counters["playing"] = b.Play->PlayState == TPlayState::All;
    state.counters["scrolled_units"] = b.Editor->ViewState().ScrollX - scroll0;
    state.counters["position"] = b.Play->PlayPosition;
    b.Play->Stop();
    b.Device->ClearLog();
    b.Posts.Clear();
}

} // namespace

BENCHMARK(BM_StartPlayAll1M)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StartPlayScreen1M)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StartPlaySelection10kOf1M)
    ->UseManualTime()
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlayPositionTick1M)->UseManualTime()->Iterations(200)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
