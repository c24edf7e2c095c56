/*
 * Joins posts from other threads to the Qt event loop through a wake-up function, with one atomic
 * flag merging posts into a single queued delivery.
 */
#include "platform/qt/window_message_dispatcher.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <atomic>

#include "platform/window_messages.h"

namespace platform {
namespace {

std::atomic<bool> deliveryScheduled{false};
QPointer<QObject> receiver;

} // namespace

void InstallWindowMessageDispatcher() {
    if (receiver) return;
    // A plain object of the interface thread: queued calls to it run on that thread's loop.
    receiver = new QObject(QCoreApplication::instance());
    ProgramWindowMessageQueue().SetWakeUp([] {
        if (deliveryScheduled.exchange(true)) return;
        QObject* target = receiver.data();
        if (!target) return;
        QMetaObject::invokeMethod(
            target,
            [] {
                // Cleared before delivering, so a post made during DeliverPending schedules a
                // further delivery; cleared afterwards, that post could be left waiting.
                deliveryScheduled = false;
                ProgramWindowMessageQueue().DeliverPending();
            },
            Qt::QueuedConnection);
    });
}

void ShutdownWindowMessageDispatcher() {
    ProgramWindowMessageQueue().SetWakeUp({});
    ProgramWindowMessageQueue().Shutdown();
}

} // namespace platform
