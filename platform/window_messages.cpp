/*
 * Carries small messages from any thread to handlers that run later, on whichever thread calls
 * DeliverPending. PostWindowMessage picks the sink under one process-wide lock and posts to it;
 * the queue stores the message under its own lock, then calls the wake-up function. DeliverPending
 * takes the whole queue at once and finds each handler by window id. The recorder is a sink that
 * keeps posts instead of delivering them.
 */
#include "platform/window_messages.h"

#include <algorithm>

// --- the program's queue ---

TWindowMessageQueue::TWindowMessageQueue() = default;
TWindowMessageQueue::~TWindowMessageQueue() = default;

TWindowId TWindowMessageQueue::RegisterWindow(Handler handler) {
    std::lock_guard lock(FMutex);
    // Ids start at 1, which leaves 0 free as the "no window" value that PostWindowMessage refuses.
    const TWindowId id = FNextId++;
    FWindows[id] = std::move(handler);
    return id;
}

void TWindowMessageQueue::UnregisterWindow(TWindowId window) {
    std::lock_guard lock(FMutex);
    FWindows.erase(window);
}

bool TWindowMessageQueue::IsRegistered(TWindowId window) const {
    std::lock_guard lock(FMutex);
    return FWindows.count(window) != 0;
}

bool TWindowMessageQueue::Post(const TWindowMessage& message) {
    std::function<void()> wake;
    {
        std::lock_guard lock(FMutex);
        if (FShutDown) return false;
        FQueue.push_back(message);
        // Copied so it can run after the lock is released: a wake-up that calls DeliverPending
        // would otherwise lock the non-recursive FMutex twice.
        wake = FWakeUp;
    }
    if (wake) wake();
    return true;
}

std::size_t TWindowMessageQueue::DeliverPending() {
    std::deque<TWindowMessage> batch;
    {
        std::lock_guard lock(FMutex);
        // Bounds the call: with A and B queued and A's handler posting C, this call handles A and
        // B, and C stays in FQueue.
        batch.swap(FQueue);
    }
    std::size_t delivered = 0;
    for (const TWindowMessage& m : batch) {
        Handler handler;
        {
            // Looked up per message: an earlier handler may have closed this window.
            std::lock_guard lock(FMutex);
            auto it = FWindows.find(m.Window);
            if (it == FWindows.end()) continue;
            // The copy keeps the function alive if the handler unregisters its own window, which
            // erases the map entry.
            handler = it->second;
        }
        handler(m);
        ++delivered;
    }
    return delivered;
}

std::size_t TWindowMessageQueue::QueuedCount() const {
    std::lock_guard lock(FMutex);
    return FQueue.size();
}

void TWindowMessageQueue::SetWakeUp(std::function<void()> wakeUp) {
    std::lock_guard lock(FMutex);
    FWakeUp = std::move(wakeUp);
}

void TWindowMessageQueue::Shutdown() {
    std::lock_guard lock(FMutex);
    // Registered windows stay, and a batch DeliverPending has already taken out of FQueue is still
    // delivered.
    FShutDown = true;
    FQueue.clear();
    FWakeUp = nullptr;
}

// --- posting ---

namespace {

// Guards the choice of sink, so that a sink is never swapped (and destroyed) during a post.
// Re-entrant: a wake-up function may deliver at once on the interface thread, and a handler post.
std::recursive_mutex& SinkMutex() {
    static std::recursive_mutex* m = new std::recursive_mutex;
    return *m;
}

TWindowMessageSink* g_sink = nullptr;

} // namespace

TWindowMessageQueue& ProgramWindowMessageQueue() {
    static TWindowMessageQueue* queue = new TWindowMessageQueue; // lives for the whole program
    return *queue;
}

void InstallWindowMessageSink(TWindowMessageSink* sink) {
    std::lock_guard lock(SinkMutex());
    g_sink = sink;
}

bool PostWindowMessage(TWindowId window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    if (window == 0) return false;
    std::lock_guard lock(SinkMutex());
    // Chosen and used under the same lock, so once InstallWindowMessageSink returns on another
    // thread, no post still uses the old sink.
    TWindowMessageSink* sink = g_sink ? g_sink : &ProgramWindowMessageQueue();
    return sink->Post(TWindowMessage{window, message, wParam, lParam});
}

TScopedWindowMessageSink::TScopedWindowMessageSink(TWindowMessageSink& sink) {
    std::lock_guard lock(SinkMutex());
    // Nested scopes must end in reverse order, since each destructor puts back the pointer saved
    // here.
    FPrevious = g_sink;
    g_sink = &sink;
}

TScopedWindowMessageSink::~TScopedWindowMessageSink() {
    std::lock_guard lock(SinkMutex());
    g_sink = FPrevious;
}

// --- the recorder ---

bool TWindowMessageRecorder::Post(const TWindowMessage& message) {
    {
        std::lock_guard lock(FMutex);
        FRecords.push_back(Record{message, std::this_thread::get_id()});
    }
    FChanged.notify_all();
    return true;
}

std::vector<TWindowMessageRecorder::Record> TWindowMessageRecorder::Records() const {
    std::lock_guard lock(FMutex);
    return FRecords;
}

std::vector<TWindowMessage> TWindowMessageRecorder::Messages() const {
    std::lock_guard lock(FMutex);
    std::vector<TWindowMessage> out;
    out.reserve(FRecords.size());
    for (const Record& r : FRecords)
        out.push_back(r.Message);
    return out;
}

std::size_t TWindowMessageRecorder::Count() const {
    std::lock_guard lock(FMutex);
    return FRecords.size();
}

std::size_t TWindowMessageRecorder::Count(uint32_t message, TWindowId window) const {
    std::lock_guard lock(FMutex);
    return std::size_t(std::count_if(FRecords.begin(), FRecords.end(), [&](const Record& r) {
        return r.Message.Message == message && (window == 0 || r.Message.Window == window);
    }));
}

void TWindowMessageRecorder::Clear() {
    std::lock_guard lock(FMutex);
    FRecords.clear();
}

bool TWindowMessageRecorder::WaitFor(
    const std::function<bool(const std::vector<TWindowMessage>&)>& pred,
    std::chrono::milliseconds timeout) {
    std::unique_lock lock(FMutex);
    auto snapshot = [&] {
        std::vector<TWindowMessage> out;
        for (const Record& r : FRecords)
            out.push_back(r.Message);
        return out;
    };
    // The predicate sees a fresh copy on each check but runs with FMutex held, so it must not call
    // the recorder's own methods. It is checked before the first wait and once more at the
    // timeout.
    return FChanged.wait_for(lock, timeout, [&] { return pred(snapshot()); });
}
