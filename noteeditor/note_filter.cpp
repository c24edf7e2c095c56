/*
 * Picks notes by value ranges and puts the result in the editor's selection. RunNoteFilter fills
 * in the window-dependent settings, shows the dialog and hands over to ApplyNoteFilter, which
 * calls FilterNotes and rebuilds or extends the selection group. FilterNotes only computes a list:
 * key and time choose what is collected from the document, the other rules become criteria tested
 * on each note, and a last pass checks start and end against the time range. When narrowing, the
 * candidates are the current selection, so they must be gathered before the group is reset. Read
 * and Write must keep the same field order.
 */
#include "noteeditor/note_filter.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "core/note_container.h"
#include "noteeditor/editor_dialogs.h"
#include "noteeditor/note_editor.h"
#include "noteeditor/note_group.h"

void NENoteFilterSettings::Read(TBaseStream& s) {
    ReadSignature(s, RecordName);
    ReadVersion(s, RecordVersion);
    NENoteFilterSettings read;
    // Only the low byte counts: Write sign-extends Action, so 255 is stored as 0xFFFFFFFF and
    // comes back here as 255.
    read.Action = static_cast<uint8_t>(ReadUInt32(s) & 0xFF);
    ReadBool(s, read.Focus);
    read.From.Read(s);
    read.To.Read(s);
    read.Enabled = ReadPropertyFlags(s);
    read.Not = ReadPropertyFlags(s);
    // Not part of the record, so it is carried over; the assignment below would otherwise reset it
    // to false.
    read.SelectionEmpty = SelectionEmpty;
    *this = read;
}

void NENoteFilterSettings::Write(TBaseStream& s) {
    WriteSignature(s, RecordName);
    WriteVersion(s, RecordVersion);
    WriteUInt32(s, static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(Action))));
    WriteBool(s, Focus);
    From.Write(s);
    To.Write(s);
    WritePropertyFlags(s, Enabled);
    WritePropertyFlags(s, Not);
}

// A bound has no effect in FilterNotes until its flag in Enabled is set, so these are only
// starting values.
NENoteFilterSettings ClearedFilterSettings() {
    NENoteFilterSettings s;
    s.From.Time = 0;
    s.To.Time = 0;
    s.From.Key = 0;
    s.To.Key = 72;
    s.From.Channel = 1;
    s.To.Channel = 16;
    s.From.Velocity = 0;
    s.To.Velocity = 127;
    s.From.Duration = 0;
    s.To.Duration = TNotes::TimeBase; // one second
    s.From.Track = 1;
    s.To.Track = 31;
    s.From.Patch = 0;
    s.To.Patch = 0;
    return s;
}

namespace {

// A bound held in a double field, truncated and kept in 64 bits.
int64_t WholeBound(double v) {
    // NaN is the one value unequal to itself. It and the huge values are caught first because
    // casting a double that does not fit int64_t is undefined. Truncation goes toward zero: 10.9
    // gives 10 and -3.7 gives -3.
    if (!(v == v)) return 0;
    if (v >= 9.0e18) return INT64_MAX / 2;
    if (v <= -9.0e18) return INT64_MIN / 2;
    return static_cast<int64_t>(std::trunc(v));
}

struct TCriterion {
    bool Not = false;
    int64_t Low = 0, High = 0;
    int64_t (*Value)(const TNote&) = nullptr;
    // Kept when the value lies in [Low, High], or outside it with Not.
    bool Keeps(const TNote& n) const {
        const int64_t v = Value(n);
        const bool inside = v >= Low && v <= High;
        // Both bounds count as inside: with 10 to 20, a value of 20 is kept, and with Not it is
        // dropped.
        return inside != Not;
    }
};

// Bounds may come in either order: 127 to 0 acts as 0 to 127. Keeps relies on Low <= High.
TCriterion Make(bool notFlag, int64_t a, int64_t b, int64_t (*value)(const TNote&)) {
    if (a > b) std::swap(a, b);
    return {notFlag, a, b, value};
}

} // namespace

TNoteArray FilterNotes(const TNotes& notes, const TNoteArray& selection,
                       const NENoteFilterSettings& s, int32_t pieceLength, bool* hasRule) {
    const NENotePropertyFlags& on = s.Enabled;
    // A negative length becomes 0, since std::clamp below needs its lower limit not to exceed the
    // upper.
    const int64_t piece = std::max<int64_t>(pieceLength, 0);
    std::vector<TCriterion> criteria;
    if (on.Duration)
        criteria.push_back(Make(s.Not.Duration, WholeBound(s.From.Duration),
                                WholeBound(s.To.Duration),
                                [](const TNote& n) { return static_cast<int64_t>(n.Length()); }));
    if (on.Velocity)
        criteria.push_back(Make(s.Not.Velocity, s.From.Velocity, s.To.Velocity, [](const TNote& n) {
            return static_cast<int64_t>(static_cast<uint8_t>(n.Velocity()));
        }));
    if (on.Track)
        criteria.push_back(Make(s.Not.Track, s.From.Track, s.To.Track,
                                [](const TNote& n) { return static_cast<int64_t>(n.Track); }));
    if (on.Channel)
        criteria.push_back(Make(s.Not.Channel, s.From.Channel, s.To.Channel,
                                [](const TNote& n) { return static_cast<int64_t>(n.Channel); }));
    // Matches a single program: both bounds come from From.Patch, and To.Patch plays no part.
    if (on.Patch)
        criteria.push_back(Make(s.Not.Patch, s.From.Patch, s.From.Patch,
                                [](const TNote& n) { return static_cast<int64_t>(n.Program); }));

    // Keys in int (a preset may carry 255), times saturated to the piece, both ranges low <= high.
    int keyLow = 0, keyHigh = 84;
    if (on.Key) {
        keyLow = s.From.Key & 0xFF;
        keyHigh = s.To.Key & 0xFF;
        if (keyLow > keyHigh) std::swap(keyLow, keyHigh);
    }
    // Without a time rule the range is the whole piece, and the last pass still applies it: a note
    // ending after the piece is dropped.
    int64_t tLow = 0, tHigh = piece;
    if (on.Time) {
        // With a piece of 1000, bounds 1500 and 200 clamp to 1000 and 200, then swap to 200 to
        // 1000.
        tLow = std::clamp<int64_t>(WholeBound(s.From.Time), 0, piece);
        tHigh = std::clamp<int64_t>(WholeBound(s.To.Time), 0, piece);
        if (tLow > tHigh) std::swap(tLow, tHigh);
    }
    // Not counts only while its rule is on; a leftover flag would otherwise invert the default
    // range and drop every note lying in the piece.
    const bool notTime = on.Time && s.Not.Time;
    const bool notKey = on.Key && s.Not.Key;
    const bool rule = on.Key || on.Time || !criteria.empty();
    // Lets the caller tell "no rule set" from "rules set, nothing matched", as both give an empty
    // list.
    if (hasRule) *hasRule = rule;
    TNoteArray list;
    if (!rule) return list;

    // Nothing is collected here, so key and time must be tested as criteria too. Any other Action
    // value takes the document path.
    if (s.Action == NENoteFilterSettings::Narrow) {
        if (on.Time)
            criteria.push_back({s.Not.Time, tLow, tHigh,
                                [](const TNote& n) { return static_cast<int64_t>(n.Time()); }});
        if (on.Key)
            criteria.push_back({s.Not.Key, keyLow, keyHigh,
                                [](const TNote& n) { return static_cast<int64_t>(n.Key); }});
        list = selection;
    } else {
        struct Span {
            int64_t From, To;
        };
        std::vector<Span> keys, times;
        if (!notKey) {
            keys.push_back({keyLow, keyHigh});
        } else {
            // With keyLow at 0 this span would end at -1, which the cast to uint8_t below turns
            // into 255, so it is left out.
            if (keyLow > 0) keys.push_back({0, keyLow - 1});
            if (keyHigh < 83) keys.push_back({keyHigh + 1, 84});
        }
        if (!notTime) {
            times.push_back({tLow, tHigh});
        } else {
            times.push_back({0, tLow});
            times.push_back({tHigh, piece});
        }
        // Every key: the main index gives the same notes, in time order, without 85 key maps.
        const bool allKeys = keys.size() == 1 && keys[0].From == 0 && keys[0].To >= 84;
        if (allKeys) {
            // Room for every note at once: growing the list a million notes long would fault
            // in several times its size of fresh memory.
            list.reserve(static_cast<std::size_t>(notes.NoteCount()));
            for (const Span& t : times)
                notes.CollectNotes(list, static_cast<uint32_t>(t.From),
                                   static_cast<uint32_t>(t.To));
            // CollectNotes takes no key range, so higher keys are removed by hand.
            std::erase_if(list, [](const TNote* n) { return n->Key > 84; });
        }
        for (const Span& k : allKeys ? std::vector<Span>{} : keys)
            for (const Span& t : times)
                notes.CollectNotesInKeyRange(
                    list, static_cast<uint8_t>(std::min<int64_t>(k.From, 255)),
                    static_cast<uint8_t>(std::min<int64_t>(k.To, 255)),
                    static_cast<uint32_t>(t.From), static_cast<uint32_t>(t.To));
        // A note met by two collections counts once (one collection never meets a note twice).
        if (keys.size() * times.size() > 1) {
            // Sorting by address brings equal pointers together for std::unique. Time order is
            // lost; ApplyNoteFilter sorts again by serial.
            std::sort(list.begin(), list.end());
            list.erase(std::unique(list.begin(), list.end()), list.end());
        }
    }

    // Every criterion must hold (the order does not change the result), then the time pass:
    // with not, the exact complement of lying within the range.
    std::erase_if(list, [&](const TNote* n) {
        for (const TCriterion& c : criteria)
            if (!c.Keeps(*n)) return true;
        // The end counts as well as the start: for 100 to 200, a note from 150 to 250 is not
        // within.
        const int64_t start = n->OnsetTime(), end = n->EndTime();
        const bool within = start >= tLow && end <= tHigh;
        return notTime ? within : !within;
    });
    return list;
}

bool ApplyNoteFilter(TNoteEditor& editor, const NENoteFilterSettings& s,
                     TNoteEditorDialogs* dialogs) {
    bool rule = false;
    const TNoteArray selection = s.Action == NENoteFilterSettings::Narrow
                                     ? editor.SelectionGroup().FillNoteArray()
                                     : TNoteArray{};
    TNoteArray list = FilterNotes(editor.Notes(), selection, s, editor.PieceLength(), &rule);
    // Leaves before the group is touched, so the old selection stays and no message appears.
    if (!rule) return false;
    TNoteGroup& group = editor.SelectionGroup();
    if (s.Action != NENoteFilterSettings::Add) group.Reset();
    // In identity order each note joins the selection at its end, without a search. Notes made
    // in time order (most documents) are in that order already.
    const auto bySerial = [](const TNote* a, const TNote* b) { return a->Serial() < b->Serial(); };
    if (!std::is_sorted(list.begin(), list.end(), bySerial))
        std::sort(list.begin(), list.end(), bySerial);
    group.AddNotes(list);
    TNoteEditorWindow& window = editor.WindowPort();
    window.RefreshTrackPanel();
    window.RefreshSelectionDisplay();
    // Asks the group, not the list: hidden notes are refused by AddNotes, and with Add an earlier
    // selection counts even if nothing new matched.
    if (!group.Empty()) return true;
    // RunNoteFilter returns early on false, so the emptied view is repainted here.
    window.InvalidateView();
    window.RenderNoteMap();
    if (dialogs) dialogs->ShowMessage("Nothing is selected.", "Selection Filter");
    return false;
}

bool RunNoteFilter(TNoteEditor& editor, NENoteFilterSettings& settings, TNoteEditorDialogs* dialogs,
                   const std::function<void()>& focusSelection) {
    settings.SelectionEmpty = editor.SelectionGroup().Empty();
    // Replaces whatever Focus the settings held with the editor's current option.
    settings.Focus = editor.EditorOptions().FocusOnFilter;
    if (!dialogs || !dialogs->RunNoteFilterDialog(settings)) return false;
    if (!ApplyNoteFilter(editor, settings, dialogs)) return false;
    // Calling an empty std::function throws, and the default argument is empty.
    if (settings.Focus && focusSelection) focusSelection();
    editor.WindowPort().InvalidateView();
    editor.WindowPort().RenderNoteMap();
    return true;
}
