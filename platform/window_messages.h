#pragma once
// Posted window messages between the MIDI layer and its windows, without a GUI toolkit.
//
// A window that can receive a message registers a handler under an integer id (on the interface
// thread). Any thread may post (id, message, wParam, lParam): the message is queued and the
// interface thread delivers it later, in posting order, and only when the window is still
// registered then. Posting to a window that is gone is harmless. The MIDI layer sees only
// PostWindowMessage; the Qt side wakes the interface thread and calls DeliverPending; tests
// install a TWindowMessageRecorder in place of the queue.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

// A window's id; 0 is never a window.
using TWindowId = uint32_t;

// End of play from the sequencer; wParam = the sequencer, lParam = its play-session number.
constexpr uint32_t WM_MIDI_PLAY_END = 33770;
// The global player was taken by another window; wParam = the global player,
// lParam = the play-session number of the play that was taken away.
constexpr uint32_t WM_MIDI_OUT_TAKEN = 2027;

struct TWindowMessage {
    TWindowId Window = 0;
    uint32_t Message = 0;
    uintptr_t wParam = 0;
    intptr_t lParam = 0;
};

// Where posted messages go.
class TWindowMessageSink {
public:
    virtual ~TWindowMessageSink() = default;
    // Thread-safe; never calls a window from the posting thread. False when dropped.
    virtual bool Post(const TWindowMessage& message) = 0;
};

// Posts to the installed sink (the program's queue by default). Never blocks for long and never
// runs a window's handler on the calling thread.
bool PostWindowMessage(TWindowId window, uint32_t message, uintptr_t wParam, intptr_t lParam);

// The program's queue and window registry.
class TWindowMessageQueue : public TWindowMessageSink {
public:
    using Handler = std::function<void(const TWindowMessage&)>;

    TWindowMessageQueue();
    ~TWindowMessageQueue() override;

    // Interface thread: registers a window and returns its new id (never reused).
    TWindowId RegisterWindow(Handler handler);
    // Interface thread: after this no message reaches the window, queued ones included.
    void UnregisterWindow(TWindowId window);
    bool IsRegistered(TWindowId window) const;

    // Any thread. Queues the message and calls the wake-up function (outside the queue's lock).
    // False once shut down.
    bool Post(const TWindowMessage& message) override;

    // Interface thread: delivers the messages queued so far, in order, to the windows that are
    // registered at delivery; messages posted by a handler wait for the next call. Returns the
    // number delivered.
    std::size_t DeliverPending();
    std::size_t QueuedCount() const;

    // Called after each post, from the posting thread, e.g. to schedule DeliverPending on the
    // interface thread's event loop (it must not block on that thread). Set it before messages
    // can be posted.
    void SetWakeUp(std::function<void()> wakeUp);

    // End of program: drops queued messages and refuses later posts.
    void Shutdown();

private:
    mutable std::mutex FMutex;
    std::deque<TWindowMessage> FQueue;
    std::map<TWindowId, Handler> FWindows;
    std::function<void()> FWakeUp;
    TWindowId FNextId = 1;
    bool FShutDown = false;
};

// The program's queue (lives for the whole program; never destroyed).
TWindowMessageQueue& ProgramWindowMessageQueue();

// Replaces the sink PostWindowMessage uses (nullptr: back to the program's queue).
void InstallWindowMessageSink(TWindowMessageSink* sink);

// Records every post with the posting thread (tests).
class TWindowMessageRecorder : public TWindowMessageSink {
public:
    struct Record {
        TWindowMessage Message;
        std::thread::id Thread;
    };

    bool Post(const TWindowMessage& message) override;

    std::vector<Record> Records() const;
    std::vector<TWindowMessage> Messages() const;
    std::size_t Count() const;
    // Messages with this message value (and, when window != 0, to this window).
    std::size_t Count(uint32_t message, TWindowId window = 0) const;
    void Clear();
    // Waits until pred(messages) holds or the timeout passes; returns whether it held.
    bool WaitFor(const std::function<bool(const std::vector<TWindowMessage>&)>& pred,
                 std::chrono::milliseconds timeout);

private:
    mutable std::mutex FMutex;
    std::condition_variable FChanged;
    std::vector<Record> FRecords;
};

// Installs a sink for the life of the object (tests).
class TScopedWindowMessageSink {
public:
    explicit TScopedWindowMessageSink(TWindowMessageSink& sink);
    ~TScopedWindowMessageSink();
    TScopedWindowMessageSink(const TScopedWindowMessageSink&) = delete;
    TScopedWindowMessageSink& operator=(const TScopedWindowMessageSink&) = delete;

private:
    TWindowMessageSink* FPrevious;
};
