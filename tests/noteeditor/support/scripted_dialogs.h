#pragma once
// A dialog service whose answers the test scripts in advance; every call is counted and every
// message box recorded. An unscripted Ask... answers Cancel.

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/note.h"
#include "noteeditor/editor_dialogs.h"

struct ScriptedDialogs : TNoteEditorDialogs {
    bool AskTranspose(int& semitones) override {
        ++TransposeAsked;
        if (!Transpose) return false;
        semitones = *Transpose;
        return true;
    }
    bool AskVelocityChange(int& amount) override {
        ++VelocityAsked;
        if (!Velocity) return false;
        amount = *Velocity;
        return true;
    }
    bool AskQuantize(int numerator, int exponent, TQuantizeChoice& choice) override {
        QuantizeMetre = {numerator, exponent};
        if (!Quantize) return false;
        choice = *Quantize;
        return true;
    }
    // Records what the dialog was shown; on OK, writes the scripted fields into the note.
    bool RunNoteAttributesDialog(TSimpleNote& note, NENotePropertyFlags& flags) override {
        ShownNote = note;
        ShownFlags = flags;
        if (!Properties) return false;
        Properties(note);
        flags = PropertiesFilled;
        return true;
    }
    // Records the settings the dialog was primed with; on OK, the scripted settings replace them.
    bool RunNoteFilterDialog(NENoteFilterSettings& settings) override {
        ++FilterAsked;
        if (!Filter) return false;
        Filter(settings);
        return true;
    }
    void ShowMessage(const std::string& text, const std::string& caption) override {
        Messages.emplace_back(text, caption);
    }

    std::optional<int> Transpose;
    std::optional<int> Velocity;
    std::optional<TQuantizeChoice> Quantize;
    std::function<void(TSimpleNote&)> Properties;
    NENotePropertyFlags PropertiesFilled;
    std::function<void(NENoteFilterSettings&)> Filter;

    int TransposeAsked = 0, VelocityAsked = 0, FilterAsked = 0;
    std::pair<int, int> QuantizeMetre{-1, -1};
    std::optional<TSimpleNote> ShownNote;
    NENotePropertyFlags ShownFlags;
    std::vector<std::pair<std::string, std::string>> Messages;
};
