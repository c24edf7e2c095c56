#include "platform/wait_cursor.h"

namespace platform {
namespace {

CursorSink* installedSink = nullptr;
CursorShape currentShape = CursorShape::Default;

}  // namespace

void SetCursorSink(CursorSink* sink) { installedSink = sink; }

CursorShape ScreenCursor() { return currentShape; }

void SetScreenCursor(CursorShape shape) {
    currentShape = shape;
    if (installedSink) installedSink->ApplyCursor(shape);
}

}  // namespace platform
