/*
 * Stores the last shape before forwarding it, so it is remembered without a sink; installing a
 * sink does not replay it.
 */
#include "platform/wait_cursor.h"

namespace platform {
namespace {

TCursorSink* installedSink = nullptr;
TCursorShape currentShape = TCursorShape::Default;

} // namespace

void SetCursorSink(TCursorSink* sink) {
    installedSink = sink;
}

TCursorShape ScreenCursor() {
    return currentShape;
}

void SetScreenCursor(TCursorShape shape) {
    currentShape = shape;
    if (installedSink) installedSink->ApplyCursor(shape);
}

} // namespace platform
