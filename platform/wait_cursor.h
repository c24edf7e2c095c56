#pragma once

#include <vector>

// The screen cursor. The program keeps the current shape itself and hands every change to
// the installed sink (the window system's override cursor in the application, a recorder in
// tests), so guards restore a known shape even when the window system is absent.
namespace platform {

enum class CursorShape { Default, Arrow, HourGlass };

class CursorSink {
public:
    virtual ~CursorSink() = default;
    virtual void ApplyCursor(CursorShape shape) = 0;
};

// Installs the sink (not owned); null means no screen to show it on.
void SetCursorSink(CursorSink* sink);

CursorShape ScreenCursor();
void SetScreenCursor(CursorShape shape);

// Keeps every shape it was asked to show, in order.
class RecordingCursorSink : public CursorSink {
public:
    void ApplyCursor(CursorShape shape) override { Shapes.push_back(shape); }
    std::vector<CursorShape> Shapes;
};

}  // namespace platform
