// Editing figures in a document of 1,000,000 notes (about 8 sounding at once, spread over all
// 84 keys): moving a selection of 10,000 notes as one commit, its undo and its redo, selecting
// all and deleting, and Select All and Select None alone. Each figure is the time of that one
// step (manual timing); the set up between steps is not counted. Nothing is asserted.

#include <benchmark/benchmark.h>

#include <memory>

#include "bench/bench_documents.h"
#include "tests/support/note_editor_door.h"

namespace {

struct BigDocument : BenchEditor {
    BigDocument() : BenchEditor(MillionNoteDocument(), false) {}

    // The 10,000 notes from the 400,000th on.
    void Select10k() {
        Editor->SelectNone();
        const TNoteIndex& notes = Doc->Notes->Notes();
        for (int i = 400000; i < 410000; ++i)
            Editor->SelectionGroup().AddNote(notes[i]);
    }

    // A drag of one move event: 10 pixels later (550 samples), one key up.
    void Move() {
        TNECurrentState& s = Editor->ViewState();
        Door(*Editor).NewMoveOperation();
        s.PressX = s.MouseX = 100;
        s.PressY = s.MouseY = 8 * 40 + 4;
        s.PressTime = Editor->TimeAtX(100);
        Door(*Editor).BeginCurrentOperation();
        s.MouseX = 110;
        s.MouseY = 8 * 39 + 4;
        Door(*Editor).ApplyCurrentOperation();
        Door(*Editor).CommitCurrentOperation();
        Door(*Editor).DeleteCurrentOperation();
    }
};

BigDocument& Big() {
    static BigDocument doc;
    return doc;
}

void BM_MoveSelection10k(benchmark::State& state) {
    BigDocument& b = Big();
    for (auto _ : state) {
        b.Select10k();
        state.SetIterationTime(Seconds([&] { b.Move(); }));
        b.Editor->UndoStep();
    }
}

void BM_UndoMove10k(benchmark::State& state) {
    BigDocument& b = Big();
    for (auto _ : state) {
        b.Select10k();
        b.Move();
        state.SetIterationTime(Seconds([&] { b.Editor->UndoStep(); }));
    }
}

void BM_RedoMove10k(benchmark::State& state) {
    BigDocument& b = Big();
    for (auto _ : state) {
        b.Select10k();
        b.Move();
        b.Editor->UndoStep();
        state.SetIterationTime(Seconds([&] { b.Editor->RedoStep(); }));
        b.Editor->UndoStep();
    }
}

void BM_SelectAllAndDelete1M(benchmark::State& state) {
    BigDocument& b = Big();
    for (auto _ : state) {
        state.SetIterationTime(Seconds([&] {
            b.Editor->SelectAll();
            b.Editor->DeleteSelectedNotes();
        }));
        state.counters["left"] = b.Doc->Notes->NoteCount();
        b.Editor->UndoStep();
        b.Editor->SelectNone();
    }
}

// A whole piece deleted, the delete undone and redone: each figure one of the three steps.
void BM_DeleteWholePiece1M(benchmark::State& state) {
    BigDocument& b = Big();
    for (auto _ : state) {
        b.Editor->SelectAll();
        state.SetIterationTime(Seconds([&] { b.Editor->DeleteSelectedNotes(); }));
        b.Editor->UndoStep();
        b.Editor->SelectNone();
    }
}

void BM_UndoDeleteWholePiece1M(benchmark::State& state) {
    BigDocument& b = Big();
    for (auto _ : state) {
        b.Editor->SelectAll();
        b.Editor->DeleteSelectedNotes();
        state.SetIterationTime(Seconds([&] { b.Editor->UndoStep(); }));
        b.Editor->SelectNone();
    }
}

void BM_RedoDeleteWholePiece1M(benchmark::State& state) {
    BigDocument& b = Big();
    for (auto _ : state) {
        b.Editor->SelectAll();
        b.Editor->DeleteSelectedNotes();
        b.Editor->UndoStep();
        state.SetIterationTime(Seconds([&] { b.Editor->RedoStep(); }));
        b.Editor->UndoStep();
        b.Editor->SelectNone();
    }
}

// Select All over an empty selection (the memory freed by the Select None before) and over a
// whole one, and Select None of everything.
void BM_SelectAll1M(benchmark::State& state) {
    BigDocument& b = Big();
    for (auto _ : state) {
        b.Editor->SelectNone();
        state.SetIterationTime(Seconds([&] { b.Editor->SelectAll(); }));
    }
}

void BM_SelectAllOverAll1M(benchmark::State& state) {
    BigDocument& b = Big();
    b.Editor->SelectAll();
    for (auto _ : state)
        state.SetIterationTime(Seconds([&] { b.Editor->SelectAll(); }));
}

void BM_SelectNone1M(benchmark::State& state) {
    BigDocument& b = Big();
    for (auto _ : state) {
        b.Editor->SelectAll();
        state.SetIterationTime(Seconds([&] { b.Editor->SelectNone(); }));
    }
}

} // namespace

BENCHMARK(BM_DeleteWholePiece1M)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UndoDeleteWholePiece1M)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RedoDeleteWholePiece1M)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SelectAll1M)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SelectAllOverAll1M)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SelectNone1M)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MoveSelection10k)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UndoMove10k)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RedoMove10k)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SelectAllAndDelete1M)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
