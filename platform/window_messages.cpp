#include "platform/window_messages.h"

#include <algorithm>

// --- the program's queue ---

WindowMessageQueue::WindowMessageQueue() = default;
WindowMessageQueue::~WindowMessageQueue() = default;

WindowId WindowMessageQueue::RegisterWindow(Handler handler) {
    std::lock_guard lock(FMutex);
    const WindowId id = FNextId++;
    FWindows[id] = std::move(handler);
    return id;
}

void WindowMessageQueue::UnregisterWindow(WindowId window) {
    std::lock_guard lock(FMutex);
    FWindows.erase(window);
}

bool WindowMessageQueue::IsRegistered(WindowId window) const {
    std::lock_guard lock(FMutex);
    return FWindows.count(window) != 0;
}

bool WindowMessageQueue::Post(const WindowMessage& message) {
    std::function<void()> wake;
    {
        std::lock_guard lock(FMutex);
        if (FShutDown) return false;
        FQueue.push_back(message);
        wake = FWakeUp;
    }
    if (wake) wake();
    return true;
}

std::size_t WindowMessageQueue::DeliverPending() {
    std::deque<WindowMessage> batch;
    {
        std::lock_guard lock(FMutex);
        batch.swap(FQueue);
    }
    std::size_t delivered = 0;
    for (const WindowMessage& m : batch) {
        Handler handler;
        {
            // Looked up per message: an earlier handler may have closed this window.
            std::lock_guard lock(FMutex);
            auto it = FWindows.find(m.Window);
            if (it == FWindows.end()) continue;
            handler = it->second;
        }
        handler(m);
        ++delivered;
    }
    return delivered;
}

std::size_t WindowMessageQueue::QueuedCount() const {
    std::lock_guard lock(FMutex);
    return FQueue.size();
}

void WindowMessageQueue::SetWakeUp(std::function<void()> wakeUp) {
    std::lock_guard lock(FMutex);
    FWakeUp = std::move(wakeUp);
}

void WindowMessageQueue::Shutdown() {
    std::lock_guard lock(FMutex);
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

WindowMessageSink* g_sink = nullptr;

}  // namespace

WindowMessageQueue& ProgramWindowMessageQueue() {
    static WindowMessageQueue* queue = new WindowMessageQueue;  // lives for the whole program
    return *queue;
}

void InstallWindowMessageSink(WindowMessageSink* sink) {
    std::lock_guard lock(SinkMutex());
    g_sink = sink;
}

bool PostWindowMessage(WindowId window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    if (window == 0) return false;
    std::lock_guard lock(SinkMutex());
    WindowMessageSink* sink = g_sink ? g_sink : &ProgramWindowMessageQueue();
    return sink->Post(WindowMessage{window, message, wParam, lParam});
}

ScopedWindowMessageSink::ScopedWindowMessageSink(WindowMessageSink& sink) {
    std::lock_guard lock(SinkMutex());
    FPrevious = g_sink;
    g_sink = &sink;
}

ScopedWindowMessageSink::~ScopedWindowMessageSink() {
    std::lock_guard lock(SinkMutex());
    g_sink = FPrevious;
}

// --- the recorder ---

bool WindowMessageRecorder::Post(const WindowMessage& message) {
    {
        std::lock_guard lock(FMutex);
        FRecords.push_back(Record{message, std::this_thread::get_id()});
    }
    FChanged.notify_all();
    return true;
}

std::vector<WindowMessageRecorder::Record> WindowMessageRecorder::Records() const {
    std::lock_guard lock(FMutex);
    return FRecords;
}

std::vector<WindowMessage> WindowMessageRecorder::Messages() const {
    std::lock_guard lock(FMutex);
    std::vector<WindowMessage> out;
    out.reserve(FRecords.size());
    for (const Record& r : FRecords) out.push_back(r.Message);
    return out;
}

std::size_t WindowMessageRecorder::Count() const {
    std::lock_guard lock(FMutex);
    return FRecords.size();
}

std::size_t WindowMessageRecorder::Count(uint32_t message, WindowId window) const {
    std::lock_guard lock(FMutex);
    return std::size_t(std::count_if(FRecords.begin(), FRecords.end(), [&](const Record& r) {
        return r.Message.Message == message && (window == 0 || r.Message.Window == window);
    }));
}

void WindowMessageRecorder::Clear() {
    std::lock_guard lock(FMutex);
    FRecords.clear();
}

bool WindowMessageRecorder::WaitFor(const std::function<bool(const std::vector<WindowMessage>&)>& pred,
                                    std::chrono::milliseconds timeout) {
    std::unique_lock lock(FMutex);
    auto snapshot = [&] {
        std::vector<WindowMessage> out;
        for (const Record& r : FRecords) out.push_back(r.Message);
        return out;
    };
    return FChanged.wait_for(lock, timeout, [&] { return pred(snapshot()); });
}
