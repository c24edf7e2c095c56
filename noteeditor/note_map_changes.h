#pragma once
// What changed under the Note Map since it was last drawn: the places (key and time span) of
// notes that entered or left the document or changed there, and of notes that were selected or
// unselected. The map redraws those places only; past a limit, or after a change nobody placed,
// it redraws everything, so a place left out can only cost time, never a wrong picture, as long
// as whoever changes notes without placing them calls Everything.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/note.h"

class TNoteMapChanges {
public:
    struct Place {
        uint8_t Key;
        bool Document; // the document's notes changed there, not only the selection
        uint32_t Start;
        uint32_t End;
    };

    // A note's place now (call it before a change and after it).
    void Document(const TNote& note) { Add(note, true); }
    // A note entering or leaving the document: the map checks the count against the document's.
    void Arrived(const TNote& note) {
        Add(note, true);
        ++FDelta;
    }
    void Departed(const TNote& note) {
        Add(note, true);
        --FDelta;
    }
    int64_t CountChange() const { return FDelta; }
    void Selection(const TNote& note) { Add(note, false); }
    // The selection of n notes is about to change: true when each is still to be told, false when
    // they would overflow the places, which then take the whole selection at once.
    bool TellsSelections(std::size_t n) {
        if (FEverything || FWholeSelection) return false;
        if (FPlaces.size() + n > FLimit) {
            WholeSelection();
            return false;
        }
        return true;
    }
    // Nothing known: everything is redrawn.
    void Everything() {
        FEverything = true;
        FPlaces.clear();
    }
    // The selection changed everywhere (the document did not).
    void WholeSelection() {
        if (FWholeSelection) return;
        FWholeSelection = true;
        std::erase_if(FPlaces, [](const Place& p) { return !p.Document; });
    }

    bool IsEverything() const { return FEverything; }
    bool IsWholeSelection() const { return FWholeSelection; }
    const std::vector<Place>& Places() const { return FPlaces; }

    // Drawn: nothing pending. Past limit places the map redraws everything instead.
    void Drawn(std::size_t limit) {
        FEverything = FWholeSelection = false;
        FPlaces.clear();
        FDelta = 0;
        FLimit = limit;
    }

private:
    void Add(const TNote& note, bool document) {
        if (FEverything || (!document && FWholeSelection)) return;
        if (FPlaces.size() >= FLimit) {
            // Many places cost more than drawing everything once.
            document ? Everything() : WholeSelection();
            return;
        }
        FPlaces.push_back({note.Key, document, note.StartEvent.Time, note.EndEvent.Time});
    }

    bool FEverything = true;
    bool FWholeSelection = false;
    std::size_t FLimit = 4096;
    int64_t FDelta = 0;
    std::vector<Place> FPlaces;
};
