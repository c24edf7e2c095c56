#include "platform/window_messages.h"

#include <algorithm>

// --- the program's queue ---

WindowMessageQueue::WindowMessageQueue() = default;
WindowMessageQueue::~WindowMessageQueue() = default;

WindowId WindowMessageQueue::registerWindow(Handler handler) {
    std::lock_guard lock(mutex_);
    const WindowId id = nextId_++;
    windows_[id] = std::move(handler);
    return id;
}

void WindowMessageQueue::unregisterWindow(WindowId window) {
    std::lock_guard lock(mutex_);
    windows_.erase(window);
}

bool WindowMessageQueue::isRegistered(WindowId window) const {
    std::lock_guard lock(mutex_);
    return windows_.count(window) != 0;
}

bool WindowMessageQueue::post(const WindowMessage& message) {
    std::function<void()> wake;
    {
        std::lock_guard lock(mutex_);
        if (shutDown_) return false;
        queue_.push_back(message);
        wake = wakeUp_;
    }
    if (wake) wake();
    return true;
}

std::size_t WindowMessageQueue::deliverPending() {
    std::deque<WindowMessage> batch;
    {
        std::lock_guard lock(mutex_);
        batch.swap(queue_);
    }
    std::size_t delivered = 0;
    for (const WindowMessage& m : batch) {
        Handler handler;
        {
            // Looked up per message: an earlier handler may have closed this window.
            std::lock_guard lock(mutex_);
            auto it = windows_.find(m.window);
            if (it == windows_.end()) continue;
            handler = it->second;
        }
        handler(m);
        ++delivered;
    }
    return delivered;
}

std::size_t WindowMessageQueue::queuedCount() const {
    std::lock_guard lock(mutex_);
    return queue_.size();
}

void WindowMessageQueue::setWakeUp(std::function<void()> wakeUp) {
    std::lock_guard lock(mutex_);
    wakeUp_ = std::move(wakeUp);
}

void WindowMessageQueue::shutdown() {
    std::lock_guard lock(mutex_);
    shutDown_ = true;
    queue_.clear();
    wakeUp_ = nullptr;
}

// --- posting ---

namespace {

// Guards the choice of sink, so that a sink is never swapped (and destroyed) during a post.
// Re-entrant: a wake-up function may deliver at once on the interface thread, and a handler post.
std::recursive_mutex& sinkMutex() {
    static std::recursive_mutex* m = new std::recursive_mutex;
    return *m;
}

WindowMessageSink* g_sink = nullptr;

}  // namespace

WindowMessageQueue& windowMessageQueue() {
    static WindowMessageQueue* queue = new WindowMessageQueue;  // lives for the whole program
    return *queue;
}

void installWindowMessageSink(WindowMessageSink* sink) {
    std::lock_guard lock(sinkMutex());
    g_sink = sink;
}

bool postWindowMessage(WindowId window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    if (window == 0) return false;
    std::lock_guard lock(sinkMutex());
    WindowMessageSink* sink = g_sink ? g_sink : &windowMessageQueue();
    return sink->post(WindowMessage{window, message, wParam, lParam});
}

ScopedWindowMessageSink::ScopedWindowMessageSink(WindowMessageSink& sink) {
    std::lock_guard lock(sinkMutex());
    previous_ = g_sink;
    g_sink = &sink;
}

ScopedWindowMessageSink::~ScopedWindowMessageSink() {
    std::lock_guard lock(sinkMutex());
    g_sink = previous_;
}

// --- the recorder ---

bool WindowMessageRecorder::post(const WindowMessage& message) {
    {
        std::lock_guard lock(mutex_);
        records_.push_back(Record{message, std::this_thread::get_id()});
    }
    changed_.notify_all();
    return true;
}

std::vector<WindowMessageRecorder::Record> WindowMessageRecorder::records() const {
    std::lock_guard lock(mutex_);
    return records_;
}

std::vector<WindowMessage> WindowMessageRecorder::messages() const {
    std::lock_guard lock(mutex_);
    std::vector<WindowMessage> out;
    out.reserve(records_.size());
    for (const Record& r : records_) out.push_back(r.message);
    return out;
}

std::size_t WindowMessageRecorder::count() const {
    std::lock_guard lock(mutex_);
    return records_.size();
}

std::size_t WindowMessageRecorder::count(uint32_t message, WindowId window) const {
    std::lock_guard lock(mutex_);
    return std::size_t(std::count_if(records_.begin(), records_.end(), [&](const Record& r) {
        return r.message.message == message && (window == 0 || r.message.window == window);
    }));
}

void WindowMessageRecorder::clear() {
    std::lock_guard lock(mutex_);
    records_.clear();
}

bool WindowMessageRecorder::waitFor(const std::function<bool(const std::vector<WindowMessage>&)>& pred,
                                    std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    auto snapshot = [&] {
        std::vector<WindowMessage> out;
        for (const Record& r : records_) out.push_back(r.message);
        return out;
    };
    return changed_.wait_for(lock, timeout, [&] { return pred(snapshot()); });
}
