#pragma once

#include <vector>

// The screen cursor. The program keeps the current shape itself and hands every change to
// the installed sink (the window system's override cursor in the application, a recorder in
// tests), so guards restore a known shape even when the window system is absent.
namespace platform {

enum class TCursorShape { Default, Arrow, HourGlass };

class TCursorSink {
public:
    virtual ~TCursorSink() = default;
    virtual void ApplyCursor(TCursorShape shape) = 0;
};

// Installs the sink (not owned); null means no screen to show it on.
void SetCursorSink(TCursorSink* sink);

TCursorShape ScreenCursor();
void SetScreenCursor(TCursorShape shape);

// Keeps every shape it was asked to show, in order.
class TRecordingCursorSink : public TCursorSink {
public:
    void ApplyCursor(TCursorShape shape) override { Shapes.push_back(shape); }
    std::vector<TCursorShape> Shapes;
};

} // namespace platform
