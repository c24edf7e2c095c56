/*
 * Checks how window messages travel from a posting thread to a window's handler. A queue only
 * stores what is posted and calls handlers when DeliverPending runs, looking up the target window
 * at that moment, so closing a window cancels what was still queued for it. PostWindowMessage
 * sends to whichever sink is installed, which is a recorder inside a scope and the program's own
 * queue otherwise. That queue is shared by the whole process, so a test that registers a window
 * there must drain it and unregister.
 */
#include "platform/window_messages.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

// The defaulted comparison covers just these three fields. wParam is not kept, so the expected
// lists below say nothing about it.
struct Delivered {
    TWindowId to;
    uint32_t message;
    intptr_t lParam;
    bool operator==(const Delivered&) const = default;
};

TEST(TWindowMessageQueue, DeliversLaterInPostingOrderOnlyToWindowsThatStillExist) {
    TWindowMessageQueue queue;
    std::vector<Delivered> got;
    const TWindowId a = queue.RegisterWindow([&](const TWindowMessage& m) {
        got.push_back({m.Window, m.Message, m.lParam});
    });
    const TWindowId b = queue.RegisterWindow([&](const TWindowMessage& m) {
        got.push_back({m.Window, m.Message, m.lParam});
    });
    ASSERT_NE(a, b);

    EXPECT_TRUE(queue.Post({a, WM_MIDI_PLAY_END, 11, 1}));
    EXPECT_TRUE(queue.Post({b, WM_MIDI_OUT_TAKEN, 22, 2}));
    EXPECT_TRUE(queue.Post({a, WM_MIDI_OUT_TAKEN, 33, 3}));
    EXPECT_TRUE(queue.Post({999, WM_MIDI_PLAY_END, 0, 4})); // never registered: dropped at delivery
    EXPECT_TRUE(got.empty());                               // nothing runs on the posting thread
    EXPECT_EQ(4u, queue.QueuedCount());

    queue.UnregisterWindow(b); // closed before delivery: its message is not delivered
    // The result counts handler calls, not messages taken: of four queued, those for b and 999 are
    // discarded, leaving 2, yet the queue ends up empty.
    EXPECT_EQ(2u, queue.DeliverPending());
    EXPECT_EQ((std::vector<Delivered>{{a, WM_MIDI_PLAY_END, 1}, {a, WM_MIDI_OUT_TAKEN, 3}}), got);
    EXPECT_EQ(0u, queue.QueuedCount());
}

TEST(TWindowMessageQueue, AHandlerThatClosesAnotherWindowStopsItsQueuedMessages) {
    TWindowMessageQueue queue;
    std::vector<TWindowId> got;
    // Declared before the first handler because that handler captures it by reference. It gets its
    // real id further down, before any delivery reads it.
    TWindowId b = 0;
    const TWindowId a = queue.RegisterWindow([&](const TWindowMessage& m) {
        got.push_back(m.Window);
        // The handler calls back into the queue that is delivering to it, so delivery must allow
        // UnregisterWindow and Post from inside a handler.
        queue.UnregisterWindow(b);
        queue.Post(
            {m.Window, m.Message, 0, 0}); // posted while delivering: waits for the next round
    });
    b = queue.RegisterWindow([&](const TWindowMessage& m) { got.push_back(m.Window); });
    queue.Post({a, WM_MIDI_PLAY_END, 0, 0});
    queue.Post({b, WM_MIDI_PLAY_END, 0, 0});
    EXPECT_EQ(1u, queue.DeliverPending());
    EXPECT_EQ(std::vector<TWindowId>{a}, got);
    EXPECT_EQ(1u, queue.QueuedCount());
}

TEST(TWindowMessageQueue, WakeUpRunsOnThePostingThreadAndShutdownRefusesPosts) {
    TWindowMessageQueue queue;
    const TWindowId a = queue.RegisterWindow([](const TWindowMessage&) {});
    std::vector<std::thread::id> wakes;
    queue.SetWakeUp([&] { wakes.push_back(std::this_thread::get_id()); });
    std::thread poster([&] { queue.Post({a, WM_MIDI_PLAY_END, 0, 0}); });
    // The id has to be read before join(), after which the thread object no longer names a thread.
    // The join also makes it fine to read the unlocked vector here.
    const auto posterId = poster.get_id();
    poster.join();
    ASSERT_EQ(1u, wakes.size());
    EXPECT_EQ(posterId, wakes[0]);

    queue.Shutdown();
    EXPECT_FALSE(queue.Post({a, WM_MIDI_PLAY_END, 0, 0}));
    // The poster's message was queued and never delivered, so a result of 0 shows that nothing
    // left over runs after Shutdown.
    EXPECT_EQ(0u, queue.DeliverPending());
}

TEST(TWindowMessageQueue, PostsFromManyThreadsKeepEachThreadsOrder) {
    TWindowMessageQueue queue;
    std::vector<intptr_t> got;
    const TWindowId w =
        queue.RegisterWindow([&](const TWindowMessage& m) { got.push_back(m.lParam); });
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            // lParam carries both thread and position: message 37 of thread 2 is 2037, which
            // splits back into 2037 / 1000 = 2 and 2037 % 1000 = 37. This works while the count
            // per thread stays below 1000.
            for (int i = 0; i < 200; ++i)
                queue.Post({w, WM_MIDI_PLAY_END, uintptr_t(t), intptr_t(t * 1000 + i)});
        });
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(800u, queue.DeliverPending());
    // Starting at -1 lets each thread's message 0 pass the strict comparison. Order is checked
    // within a thread only, as the interleaving between threads is arbitrary.
    std::vector<intptr_t> last(4, -1);
    for (intptr_t v : got) {
        EXPECT_GT(v % 1000, last[std::size_t(v / 1000)]);
        last[std::size_t(v / 1000)] = v % 1000;
    }
}

TEST(PostWindowMessage, GoesToTheInstalledSinkWithThePostingThread) {
    TWindowMessageRecorder recorder;
    {
        TScopedWindowMessageSink use(recorder);
        EXPECT_TRUE(PostWindowMessage(7, WM_MIDI_PLAY_END, 0x1234, 42));
        EXPECT_FALSE(PostWindowMessage(0, WM_MIDI_PLAY_END, 0, 0)); // no window
        std::thread t([] { PostWindowMessage(8, WM_MIDI_OUT_TAKEN, 1, -1); });
        const auto tid = t.get_id();
        t.join();
        const auto records = recorder.Records();
        ASSERT_EQ(2u, records.size());
        EXPECT_EQ(7u, records[0].Message.Window);
        // Plain numbers instead of the names, so that changing the value of either constant fails
        // here.
        EXPECT_EQ(33770u, records[0].Message.Message);
        EXPECT_EQ(0x1234u, records[0].Message.wParam);
        EXPECT_EQ(42, records[0].Message.lParam);
        EXPECT_EQ(std::this_thread::get_id(), records[0].Thread);
        EXPECT_EQ(2027u, records[1].Message.Message);
        EXPECT_EQ(-1, records[1].Message.lParam);
        EXPECT_EQ(tid, records[1].Thread);
        EXPECT_EQ(1u, recorder.Count(WM_MIDI_OUT_TAKEN));
        // The second argument narrows the count to one window; the only such message went to
        // window 8.
        EXPECT_EQ(0u, recorder.Count(WM_MIDI_OUT_TAKEN, 7));
    }
    // Uninstalled: later posts go to the program's queue, not to the recorder.
    const TWindowId w = ProgramWindowMessageQueue().RegisterWindow([](const TWindowMessage&) {});
    PostWindowMessage(w, WM_MIDI_PLAY_END, 0, 0);
    EXPECT_EQ(2u, recorder.Count());
    // Expecting exactly 1 relies on no earlier test having left a deliverable message in the
    // shared queue.
    EXPECT_EQ(1u, ProgramWindowMessageQueue().DeliverPending());
    ProgramWindowMessageQueue().UnregisterWindow(w);
}

TEST(TWindowMessageRecorder, WaitForSeesMessagesFromAnotherThread) {
    TWindowMessageRecorder recorder;
    std::thread t([&] { recorder.Post({3, WM_MIDI_PLAY_END, 0, 5}); });
    // The post may come before or after the wait begins, and either order must succeed.
    EXPECT_TRUE(recorder.WaitFor([](const auto& ms) { return !ms.empty() && ms[0].lParam == 5; },
                                 std::chrono::seconds(10)));
    t.join();
    // Only one message was ever posted, so this wait can end only by its timeout.
    EXPECT_FALSE(recorder.WaitFor([](const auto& ms) { return ms.size() == 2; },
                                  std::chrono::milliseconds(1)));
    recorder.Clear();
    EXPECT_EQ(0u, recorder.Count());
}

} // namespace
