#pragma once

// Shows the program's cursor shape (the wait-cursor guards of the cores) as Qt's override
// cursor; guards nest, and each restores the shape it found.

#include "platform/wait_cursor.h"

namespace platform {

class TQtCursorSink : public TCursorSink {
public:
    ~TQtCursorSink() override;
    void ApplyCursor(TCursorShape shape) override;

private:
    bool FOverriding = false;
};

} // namespace platform
