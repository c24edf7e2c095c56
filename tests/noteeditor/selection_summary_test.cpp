// The nine status-bar texts for the note under the mouse and for a selection.

#include <gtest/gtest.h>

#include <random>
#include <tuple>

#include "core/note_container.h"
#include "noteeditor/note_group.h"
#include "noteeditor/selection_summary.h"

namespace {

// Group's entries point at notes that Notes holds. Members are destroyed in reverse order, so
// Group, declared second, goes first, while its notes still exist.
struct Summary : ::testing::Test {
    TNotes Notes;
    TNoteGroup Group;

    // Takes a length and stores start + length as the end. The channel comes before the track
    // here, while AddNote wants the track first, so the last two arguments change places on the
    // way through.
    TNote* Add(uint32_t start, uint32_t length, int key, int32_t level = -624, int program = 0,
               int channel = 1, int track = 1) {
        return Notes.AddNote(start, start + length, static_cast<uint8_t>(key), level,
                             static_cast<uint8_t>(program), static_cast<uint8_t>(track),
                             static_cast<uint8_t>(channel));
    }
};

TEST_F(Summary, OneSelectedNoteShowsEveryValue) {
    // At 22050 samples a second, start 22050 reads 1.000 and length 4410 reads 0.200. Key 26 is 2
    // * 12 + 2, hence D-2, and program 200 lies past the last name, so it shows as 127.
    TNote* n = Add(22050, 4410, 26, -624, 200);
    n->ClearFlags(TNoteFlags::Sound); // muted: the selection summary still leaves panel 0 empty
    Group.AddNote(n);
    EXPECT_EQ(summarize(Group, false),
              (TStatusTexts{"", "Time: 1.000", "Key: D-2", "Vel: 100", "Dur: 0.200", "Chnl: 1",
                            "Track: 1", "Patch: 127 Gunshot", "Selected: 1"}));
}

TEST_F(Summary, TheNoteUnderTheMouseShowsMute) {
    // The note is never added to Group, so its own values fill the panels while the count stays at
    // 0. The expected patch text keeps the trailing space of the program name, since the strings
    // are compared exactly.
    TNote* n = Add(33075, 11025, 11, -162, 75, 3, 2);
    n->ClearFlags(TNoteFlags::Sound);
    EXPECT_EQ(summarize(n, Group, true),
              (TStatusTexts{"Mute", "Time: 1.500", "Key: H-0", "Vel: 120", "Dur: 0.500", "Chnl: 3",
                            "Track: 2", "Patch: 75 Pan Flute ", "Selected: 0"}));
    // The last argument chooses the name of key 11: H when true, B when false. A null note then
    // gives bare captions, just like an empty selection.
    EXPECT_EQ(summarize(n, Group, false)[2], "Key: B-0");
    EXPECT_EQ(summarize(nullptr, Group, false),
              (TStatusTexts{"", "Time: ", "Key: ", "Vel: ", "Dur: ", "Chnl: ", "Track: ", "Patch: ",
                            "Selected: 0"}));
}

TEST_F(Summary, EmptySelectionShowsBareCaptions) {
    EXPECT_EQ(summarize(Group, false),
              (TStatusTexts{"", "Time: ", "Key: ", "Vel: ", "Dur: ", "Chnl: ", "Track: ", "Patch: ",
                            "Selected: 0"}));
}

// A panel keeps its value only if the selected notes agree on it; otherwise the caption stands
// alone. Two lengths of 2205 therefore still read 0.100.
TEST_F(Summary, SeveralNotesShowOnlyWhatTheyShare) {
    // Same key and channel, different starts, programs and tracks; same length.
    Group.AddNote(Add(0, 2205, 40, -624, 0, 5, 1));
    Group.AddNote(Add(44100, 2205, 40, -624, 1, 5, 2));
    EXPECT_EQ(summarize(Group, false),
              (TStatusTexts{"", "Time: ", "Key: E-3", "Vel: 100", "Dur: 0.100", "Chnl: 5",
                            "Track: ", "Patch: ", "Selected: 2"}));
}

TEST_F(Summary, SharedVelocityComparesLevels) {
    Group.AddNote(Add(0, 2205, 40, -624));
    Group.AddNote(Add(0, 4410, 40, -624));
    TStatusTexts t = summarize(Group, false);
    EXPECT_EQ(t[3], "Vel: 100");
    EXPECT_EQ(t[4], "Dur: ");
    // Both levels read as velocity 100, yet they differ.
    Group.AddNote(Add(0, 2205, 40, -625));
    // Adding level -625 blanks the velocity although the text would be 100 for all three notes, so
    // the comparison has to use the stored level and not the displayed number. The starts are all
    // 0, so the time stays.
    t = summarize(Group, false);
    EXPECT_EQ(t[3], "Vel: ");
    EXPECT_EQ(t[1], "Time: 0.000");
    EXPECT_EQ(t[8], "Selected: 3");
}

// The long flags come in the order start, length, level, the byte flags in the order key, channel,
// track, program. Here b differs from a in length and key, c in level and track, which leaves
// start, channel and program shared.
TEST(Collect, EachAttributeDropsOutAtItsFirstDifference) {
    TSimpleNote a, b, c;
    a.Init(100, 200, 40, -624, 3, 1, 9);
    b.Init(100, 300, 41, -624, 3, 1, 9);
    c.Init(100, 200, 40, -600, 3, 2, 9);
    std::vector<TSimpleNote*> notes{&a, &b, &c};
    const auto longs = MakeLongAttributes();
    const auto bytes = MakeByteAttributes();
    EXPECT_EQ(longs.Collect(notes.begin(), notes.end()), (std::vector<bool>{true, false, false}));
    EXPECT_EQ(bytes.Collect(notes.begin(), notes.end()),
              (std::vector<bool>{false, true, false, true}));
    // A single note agrees with itself on everything, whereas an empty range yields false
    // throughout, matching the bare captions of an empty selection.
    EXPECT_EQ(bytes.Collect(notes.begin(), notes.begin() + 1),
              (std::vector<bool>{true, true, true, true}));
    EXPECT_EQ(bytes.Collect(notes.begin(), notes.begin()), (std::vector<bool>(4, false)));
}

// The summary blanks a panel exactly where the attribute tables' Collect finds a difference:
// random selections in which each attribute differs in a few copies only, at random places.
TEST_F(Summary, PanelsAgreeWithTheAttributeTables) {
    // The fixed seed gives the generator the same sequence of numbers in every run.
    std::mt19937 random(33);
    const auto longs = MakeLongAttributes();
    const auto bytes = MakeByteAttributes();
    for (int round = 0; round < 60; ++round) {
        Group.Reset();
        const int count = 1 + static_cast<int>(random() % 40);
        for (int i = 0; i < count; ++i) {
            // Returns the unusual value about once in 25 draws, so many rounds have a few outliers
            // among otherwise equal notes. For starts that value includes i, so two outliers
            // differ from each other as well.
            auto odd = [&](int base, int other) { return random() % 25 == 0 ? other : base; };
            const auto start = static_cast<uint32_t>(odd(1000, 2000 + i));
            Add(start, static_cast<uint32_t>(odd(500, 700)), odd(40, 41), odd(-624, -600),
                odd(3, 4), odd(2, 5), odd(1, 2));
        }
        Group.AddNotes(Notes.Notes());
        const std::vector<TSimpleNote*> copies(Group.Order.begin(), Group.Order.end());
        const std::vector<bool> longShared = longs.Collect(copies.begin(), copies.end());
        const std::vector<bool> byteShared = bytes.Collect(copies.begin(), copies.end());
        const TStatusTexts t = summarize(Group, false);
        // Pairs each panel number with its flag, because the tables and the status bar are ordered
        // differently: the second long flag, the length, belongs to panel 4, and the third, the
        // level, to panel 3.
        const std::tuple<int, bool, const char*> panels[] = {
            {1, longShared[0], "Time: "}, {4, longShared[1], "Dur: "},
            {3, longShared[2], "Vel: "},  {2, byteShared[0], "Key: "},
            {5, byteShared[1], "Chnl: "}, {6, byteShared[2], "Track: "},
            {7, byteShared[3], "Patch: "}};
        for (auto [panel, shared, caption] : panels)
            EXPECT_EQ(t[static_cast<std::size_t>(panel)] == caption, !shared)
                << "round " << round << " " << caption;
        // The selection is emptied before the notes are cleared, because resetting it also takes
        // the Selected flag off notes that must still exist.
        Group.Reset();
        Notes.Clear();
    }
}

TEST(StatusFormat, SecondsAndProgramNames) {
    EXPECT_EQ(FormatSeconds(0.0), "0.000");
    EXPECT_EQ(FormatSeconds(661500 / 22050.0), "30.000");
    EXPECT_EQ(FormatSeconds(1 / 22050.0), "0.000");
    // 12 / 22050 is about 0.00054 and reads 0.001, so the format rounds to the nearest
    // millisecond; 1 / 22050 is about 0.00005 and reads 0.000.
    EXPECT_EQ(FormatSeconds(12 / 22050.0), "0.001");
    EXPECT_EQ(ProgramName(0), "0 Acoustic Grand Piano");
    EXPECT_EQ(ProgramName(127), "127 Gunshot");
    EXPECT_EQ(ProgramName(255), "127 Gunshot");
    EXPECT_EQ(ProgramNames()[40], "40 Violin");
}

} // namespace
