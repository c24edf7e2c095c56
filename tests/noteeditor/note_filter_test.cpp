// The note filter on a few notes of a 30 s piece: each rule with and without "not", the exact
// complement at the bounds, reversed ranges, keys beyond the keyboard, and the three actions.

#include <gtest/gtest.h>

#include <set>

#include "core/note_container.h"
#include "noteeditor/note_filter.h"
#include "support/editor_harness.h"
#include "support/scripted_dialogs.h"

namespace {

// Samples per second. The fixture multiplies before it divides, so fractions of a second stay
// exact in integers: S * 12 / 10 is 26460, whereas 12 / 10 alone would truncate to 1.
constexpr uint32_t S = 22050;

// Three notes placed around the range 1..2 s: A at 0.5..0.9 s lies before it, B at 1.5..2.5 s
// straddles its end, and C at 1.2..1.8 s lies within it. Their keys 47, 48 and 49 tell them apart
// in the tables. Moving a note changes the expected sets of several tests.
struct Filter : ::testing::Test {
    void SetUp() override {
        A = H.Add(S / 2, S * 9 / 10, 47);
        B = H.Add(S * 3 / 2, S * 5 / 2, 48);
        C = H.Add(S * 12 / 10, S * 18 / 10, 49);
    }
    NENoteFilterSettings Rules(uint8_t action = NENoteFilterSettings::Select) {
        NENoteFilterSettings s;
        s.Action = action;
        return s;
    }
    // Bounds are in samples, not seconds. A repeated call overwrites the time rule alone, so rules
    // for other attributes stay combined with it.
    void Time(NENoteFilterSettings& s, double from, double to, bool negated = false) {
        s.Enabled.Time = true;
        s.Not.Time = negated;
        s.From.Time = from;
        s.To.Time = to;
    }
    void Key(NENoteFilterSettings& s, int from, int to, bool negated = false) {
        s.Enabled.Key = true;
        s.Not.Key = negated;
        s.From.Key = from;
        s.To.Key = to;
    }
    // A set, so comparisons do not depend on the order in which the filter adds notes.
    std::set<TNote*> Selected() {
        std::set<TNote*> out;
        for (auto& [key, entry] : H.Group().Copies)
            out.insert(entry.Note);
        return out;
    }
    bool Apply(const NENoteFilterSettings& s) { return ApplyNoteFilter(*H.Editor, s, &Dialogs); }

    EditorHarness H;
    ScriptedDialogs Dialogs;
    TNote *A = nullptr, *B = nullptr, *C = nullptr;
};

} // namespace

TEST_F(Filter, KeyAndTimeRulesWithAndWithoutNot) {
    struct Case {
        const char* name;
        int kFrom, kTo;
        bool kNot;
        double tFrom, tTo; // seconds; negative: no time rule
        bool tNot;
        std::set<int> keys; // keys of the selected notes
    };
    // A negative lower bound leaves that rule disabled. Under Select a note matches 1..2 s when it
    // lies wholly inside: C does, while B ends at 2.5 s and so falls to the negated rule.
    const Case cases[] = {
        {"C4 to C4", 48, 48, false, -1, -1, false, {48}},
        {"reversed key range", 49, 47, false, -1, -1, false, {47, 48, 49}},
        {"not from key 0", 0, 47, true, -1, -1, false, {48, 49}},
        {"key 255 from a preset, not", 48, 255, true, -1, -1, false, {47}},
        {"time 1..2 s", -1, -1, false, 1, 2, false, {49}},
        {"not time 1..2 s", -1, -1, false, 1, 2, true, {47, 48}},
        {"reversed time", -1, -1, false, 2, 1, false, {49}},
        {"time beyond the piece", -1, -1, false, 0, 1e7, false, {47, 48, 49}},
        {"not within 0..2 s", -1, -1, false, 0, 2, true, {48}},
    };
    for (const Case& c : cases) {
        H.Group().Reset();
        NENoteFilterSettings s = Rules();
        if (c.kFrom >= 0) Key(s, c.kFrom, c.kTo, c.kNot);
        // The product is a double: 1e7 s becomes 2.205e11 samples, far past 32 bits, and must
        // still act as an upper bound that takes in every note.
        if (c.tFrom >= 0) Time(s, c.tFrom * S, c.tTo * S, c.tNot);
        Apply(s);
        std::set<int> keys;
        for (TNote* n : Selected())
            keys.insert(n->Key);
        EXPECT_EQ(keys, c.keys) << c.name;
    }
}

TEST_F(Filter, NotIsTheExactComplementAtTheBounds) {
    TNote* exact = H.Add(S, 2 * S, 60); // lies exactly on 1..2 s
    NENoteFilterSettings s = Rules();
    Time(s, S, 2 * S);
    Apply(s);
    EXPECT_EQ(Selected(), (std::set<TNote*>{C, exact}));
    // Only the negation changes. Select replaces the earlier result, so C and the note touching
    // both bounds must leave.
    Time(s, S, 2 * S, true);
    Apply(s);
    EXPECT_EQ(Selected(), (std::set<TNote*>{A, B}));
}

TEST_F(Filter, EverythingNegatedSelectsNothingAndSaysSo) {
    // Selected beforehand, so the empty group below shows that a fruitless Select discards the old
    // selection.
    H.Group().AddNote(A);
    NENoteFilterSettings s = Rules();
    Key(s, 0, 83, true);
    EXPECT_FALSE(Apply(s));
    EXPECT_TRUE(H.Group().Empty());
    ASSERT_EQ(Dialogs.Messages.size(), 1u);
    EXPECT_EQ(Dialogs.Messages[0],
              std::make_pair(std::string("Nothing is selected."), std::string("Selection Filter")));
    // The panel and status texts follow an emptied selection too.
    EXPECT_GE(H.Window.TrackPanelRefreshed, 1);
}

TEST_F(Filter, NarrowTakesTheSelectionAndAddKeepsIt) {
    for (TNote* n : {A, B, C})
        H.Group().AddNote(n);
    NENoteFilterSettings s = Rules(NENoteFilterSettings::Narrow);
    // Narrow judges B differently from the Select table: its start at 1.5 s is enough to count as
    // inside, so the negated rule drops it along with C.
    Time(s, S, 2 * S, true);
    EXPECT_TRUE(Apply(s));
    EXPECT_EQ(Selected(), (std::set<TNote*>{A})); // B starts inside the range

    // Add with an empty result keeps the selection and answers true.
    NENoteFilterSettings add = Rules(NENoteFilterSettings::Add);
    Key(add, 80, 83);
    EXPECT_TRUE(Apply(add));
    EXPECT_EQ(Selected(), (std::set<TNote*>{A}));
    Key(add, 49, 49);
    EXPECT_TRUE(Apply(add));
    EXPECT_EQ(Selected(), (std::set<TNote*>{A, C}));
    EXPECT_TRUE(Dialogs.Messages.empty());
}

TEST_F(Filter, AttributeRulesAndHiddenNotes) {
    TNote* v64 = H.Add(3 * S, 4 * S, 30, -1455);
    TNote* v66 = H.Add(3 * S, 4 * S, 31, -1400);
    ASSERT_EQ(v64->Velocity(), 64);
    ASSERT_EQ(v66->Velocity(), 66);
    H.Notes().SetNoteTrack(B, 3);
    B->Channel = 5;
    B->Program = 40;
    NENoteFilterSettings s = Rules();
    s.Enabled.Velocity = true;
    s.From.Velocity = s.To.Velocity = 64;
    Apply(s);
    EXPECT_EQ(Selected(), (std::set<TNote*>{v64}));

    s = Rules();
    s.Enabled.Track = s.Enabled.Channel = s.Enabled.Patch = true;
    s.From.Track = 3, s.To.Track = 2; // reversed: 2..3
    s.From.Channel = 5, s.To.Channel = 5;
    s.From.Patch = 40, s.To.Patch = 0; // the patch rule reads the lower bound only
    Apply(s);
    EXPECT_EQ(Selected(), (std::set<TNote*>{B}));

    // Enabled rules must all hold. B still passes track and channel but now fails the patch, and
    // no other note passes, so the result is empty.
    s.Not.Patch = true;
    EXPECT_FALSE(Apply(s));

    // Duration 0.3..0.5 s in samples; a hidden note is never selected.
    s = Rules();
    s.Enabled.Duration = true;
    s.From.Duration = 0.3 * S;
    // The range is 6615 to 15435 samples. A lasts 8820 and C 13230, while B and the two velocity
    // notes last 22050 and stay out.
    s.To.Duration = 0.7 * S;
    Apply(s);
    EXPECT_EQ(Selected(), (std::set<TNote*>{A, C}));
    C->ClearFlags(TNoteFlags::Visible);
    Apply(s);
    EXPECT_EQ(Selected(), (std::set<TNote*>{A}));
}

TEST_F(Filter, ADisabledRulesNotHasNoEffectAndNoRuleDoesNothing) {
    H.Group().AddNote(C);
    NENoteFilterSettings s = Rules();
    s.Not.Key = s.Not.Time = true;
    // False here means that no rule was enabled: the selection stays and no message appears,
    // unlike the false of an empty Select result.
    EXPECT_FALSE(Apply(s));
    EXPECT_EQ(Selected(), (std::set<TNote*>{C}));
    EXPECT_TRUE(Dialogs.Messages.empty());
    // One enabled rule that fits every velocity selects all three notes, although the negations of
    // the disabled key and time rules are still set.
    s.Enabled.Velocity = true;
    s.From.Velocity = 0;
    s.To.Velocity = 127;
    EXPECT_TRUE(Apply(s));
    EXPECT_EQ(Selected(), (std::set<TNote*>{A, B, C}));
}

TEST(FilterSettings, ClearedValues) {
    const NENoteFilterSettings c = ClearedFilterSettings();
    EXPECT_EQ(c.Action, NENoteFilterSettings::Select);
    EXPECT_EQ(c.From.Key, 0);
    // The cleared key range stops short of the top row, 83, so enabling the key rule without
    // widening it leaves out the highest keys.
    EXPECT_EQ(c.To.Key, 72);
    EXPECT_EQ(c.To.Duration, 22050);
    EXPECT_EQ(c.To.Track, 31);
    EXPECT_EQ(c.To.Channel, 16);
    EXPECT_EQ(c.To.Velocity, 127);
    EXPECT_EQ(c.Enabled, NENotePropertyFlags{});
    EXPECT_FALSE(c.Focus);
}
