#pragma once

// The mouse wheel and the fields of every window: a spin box, a combo box or a slider takes a
// turn of the wheel only while it has the keyboard focus (from a click or Tab). A turn over a
// field without it goes on to what lies under the field (a scrolling panel, the editor window's
// view), as if the field were not there, and never gives the field the focus; so a pointer that
// only passes over a dialog's field, or a tool bar's, changes no value.

class QWidget;

namespace platform {

// Call once on the interface thread right after the QApplication exists, before any window is
// made: fields made earlier would still take the focus from the wheel.
void InstallFieldWheelRule();

// A widget that changes its value by the wheel (scroll bars are no fields: they scroll).
bool IsWheelField(const QWidget* widget);

} // namespace platform
