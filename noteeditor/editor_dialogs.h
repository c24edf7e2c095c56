#pragma once
// The dialogs and message boxes an editor command may open. The window implements this next to
// TNoteEditorWindow (every function pure); tests script the answers. Every Ask... returns false
// when the user cancels, and then leaves its out arguments as they were.

#include <string>

#include "noteeditor/note_property_flags.h"

class TSimpleNote;
class NENoteFilterSettings;

// The Quantize dialog's answer: the note value 1/Steps, and which times to snap (at least one).
struct TQuantizeChoice {
    int Steps = 4;
    bool Onsets = true;
    bool Ends = false;
};

class TNoteEditorDialogs {
public:
    virtual ~TNoteEditorDialogs() = default;

    // Semitones, -36..36; the dialog starts at 0.
    virtual bool AskTranspose(int& semitones) = 0;
    // A velocity difference, -127..127.
    virtual bool AskVelocityChange(int& amount) = 0;
    // Offers the steps that divide a bar of the metre (numerator / 2^exponent) evenly.
    virtual bool AskQuantize(int numerator, int exponent, TQuantizeChoice& choice) = 0;
    // Shows the note's values, each field filled where its flag is set; on OK the note holds the
    // entered values and the flags say which fields hold one.
    virtual bool RunNoteAttributesDialog(TSimpleNote& note, NENotePropertyFlags& flags) = 0;
    // The note filter's rules and action for the settings; on OK the settings hold them.
    virtual bool RunNoteFilterDialog(NENoteFilterSettings& settings) = 0;
    // A warning box with an OK button.
    virtual void ShowMessage(const std::string& text, const std::string& caption) = 0;
};
