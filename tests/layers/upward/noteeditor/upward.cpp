// The windowless editor must not reach the window floors.
#include "documents/ne_data.h"
#include "editorwindow/editor_window_qt.h"
#include "app/main_window.h"
