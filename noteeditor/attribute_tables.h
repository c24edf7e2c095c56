#pragma once
// The two attribute tables of the note editor: one getter and setter per attribute of a note
// value, by width. The selection's common values are found through them (Collect), and the
// attributes chosen in the note dialogs are copied through them into many notes
// (CopyAttributes). The editor's view state holds one of each.

#include <cstdint>
#include <functional>
#include <iterator>
#include <vector>

#include "core/note.h"

// The setter and getter of one note attribute.
template <class Note, class Value> struct set_get_pair {
    std::function<void(Note&, Value)> Set;
    std::function<Value(const Note&)> Get;
};

// A table of attributes of one width, used to find the values a set of notes shares and to copy
// chosen attributes from a template note into many notes.
template <class Note, class Value> class generalizator {
public:
    explicit generalizator(std::vector<set_get_pair<Note, Value>> table)
        : Table(std::move(table)) {}

    std::size_t Size() const { return Table.size(); }

    // Copies the attributes whose flag is set from the template into every note of the range,
    // in table order (so a duration is applied after a start and keeps the template's length).
    template <class Range>
    void CopyAttributes(const Range& copies, const Note* templateNote,
                        const std::vector<bool>& flags) {
        WorkingList.clear();
        for (std::size_t i = 0; i < Table.size(); ++i)
            if (i < flags.size() && flags[i]) WorkingList.push_back(static_cast<int>(i));
        if (WorkingList.empty()) return;
        TemplateNote = templateNote;
        for (Note* copy : copies)
            CopyToNote(*copy);
    }

    // One flag per attribute of the table: set when every note of [first, end) has the first
    // note's value of that attribute (all clear for an empty range). Attributes drop out at their
    // first difference, so a large selection costs one pass per shared attribute.
    template <class It> std::vector<bool> Collect(It first, It end) const {
        std::vector<bool> shared(Table.size(), false);
        if (first == end) return shared;
        std::vector<int> working;
        for (std::size_t i = 0; i < Table.size(); ++i)
            working.push_back(static_cast<int>(i));
        const Note& head = **first;
        for (It it = std::next(first); it != end && !working.empty(); ++it) {
            const Note& other = **it;
            std::erase_if(working,
                          [&](int i) { return Table[i].Get(head) != Table[i].Get(other); });
        }
        for (int i : working)
            shared[static_cast<std::size_t>(i)] = true;
        return shared;
    }

    // Applies the working list to one note from the template.
    void CopyToNote(Note& note) const {
        for (int i : WorkingList)
            Table[i].Set(note, Table[i].Get(*TemplateNote));
    }

    std::vector<set_get_pair<Note, Value>> Table;
    const Note* TemplateNote = nullptr;
    std::vector<int> WorkingList;
};

// Indexes of the two tables.
enum TLongAttribute { LongStart = 0, LongDuration = 1, LongLevel = 2 };
enum TByteAttribute { ByteKey = 0, ByteChannel = 1, ByteTrack = 2, ByteProgram = 3 };

generalizator<TSimpleNote, uint32_t> MakeLongAttributes();
generalizator<TSimpleNote, uint8_t> MakeByteAttributes();
