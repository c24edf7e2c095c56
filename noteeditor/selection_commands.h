#pragma once
// The selection commands beyond Select All and Select None (which the editor core holds with
// the click and band selection): Inverse, and the focus commands that bring the selection into
// view.

class TNoteEditor;

// Every selected note of the piece leaves the selection and every unselected visible one joins
// it; the edges stay.
void InvertSelection(TNoteEditor& editor);
// The view centres on the earliest-starting (latest-ending) selected copy unless its midpoint
// is in view.
void FocusFirstSelected(TNoteEditor& editor);
void FocusLastSelected(TNoteEditor& editor);
// True when nothing is selected or some selected copy's midpoint is in view.
bool IsSelectionInView(const TNoteEditor& editor);
// Nothing when the selection is in view; otherwise the first copy is focused (the option
// "Selection Start") or the view centres horizontally on the selection's middle.
void FocusSelection(TNoteEditor& editor);
