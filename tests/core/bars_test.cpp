// The bar map: numbering, editing, thinning, export normalisation and the
// stored form.

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <random>
#include <stdexcept>
#include <vector>

#include "core/bars.h"
#include "core/serial.h"

namespace {

TBars Make(std::initializer_list<uint32_t> positions, int32_t beats = 4) {
    TBars b;
    for (uint32_t p : positions)
        b.AddBar(p, beats);
    return b;
}

std::vector<uint32_t> Positions(const TBars& b) {
    std::vector<uint32_t> v;
    for (const auto& [p, info] : b)
        v.push_back(p);
    return v;
}

std::vector<int32_t> Numbers(const TBars& b) {
    std::vector<int32_t> v;
    for (const auto& [p, info] : b)
        v.push_back(info.Number);
    return v;
}

TEST(BarLength, Samples) {
    struct Case {
        int32_t tempo, beats, exponent, samples;
    };
    const Case cases[] = {
        {120, 4, 2, 44100}, {120, 1, 2, 11025},       {120, 3, 3, 16537}, {60, 4, 2, 88200},
        {0, 4, 2, 0},       {120, 4, 40, 0},          {120, 4, 31, 0},    {-5, 4, 2, 0},
        {120, 0, 2, 0},     {1, 1000, 0, 2147483647}, // 5,292,000,000 does not fit: limited
        {120, 4, -1, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BarLengthSamples(c.tempo, c.beats, c.exponent), c.samples)
            << c.tempo << " " << c.beats << " " << c.exponent;
}

TEST(Bars, AddBarNumbersAlongTheMap) {
    TBars b = Make({1000});
    EXPECT_EQ(Numbers(b), (std::vector<int32_t>{1}));
    b.AddBar(500, 3); // new first bar takes the old first bar's number
    EXPECT_EQ(Numbers(b), (std::vector<int32_t>{1, 2}));
    b.AddBar(2000, 4);
    b.AddBar(3000, 4);
    b.AddBar(4000, 4);
    b.AddBar(2500, 4); // between bars 3 and 4
    EXPECT_EQ(Numbers(b), (std::vector<int32_t>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(b.at(2500).Number, 4);
    // An existing position changes nothing, not even the beats.
    b.AddBar(TBar{500, 77, 9});
    EXPECT_EQ(b.at(500), (TBarInfo{1, 3}));
}

TEST(Bars, NewFirstBarKeepsTheNumberingOrigin) {
    TBars b;
    b.emplace(1000, TBarInfo{5, 4});
    b.AddBar(10, 4);
    EXPECT_EQ(Numbers(b), (std::vector<int32_t>{5, 6}));
}

TEST(Bars, RemoveChangeAndMove) {
    TBars b = Make({0, 100, 200, 300, 400});
    b.RemoveBar(200);
    EXPECT_EQ(Numbers(b), (std::vector<int32_t>{1, 2, 3, 4}));
    b.RemoveBar(250); // nothing there
    EXPECT_EQ(b.size(), 4u);

    b.ChangeBar(100, TBar{100, 0, 7}); // same place: beats only
    EXPECT_EQ(b.at(100), (TBarInfo{2, 7}));
    b.ChangeBar(150, TBar{150, 0, 7}); // same place, nothing there: nothing
    EXPECT_EQ(Positions(b), (std::vector<uint32_t>{0, 100, 300, 400}));
    b.ChangeBar(300, TBar{150, 0, 6}); // elsewhere: removed, then added
    EXPECT_EQ(Positions(b), (std::vector<uint32_t>{0, 100, 150, 400}));
    EXPECT_EQ(b.at(150), (TBarInfo{3, 6}));

    b.MoveBar(100, 350);
    EXPECT_EQ(Positions(b), (std::vector<uint32_t>{0, 150, 350, 400}));
    EXPECT_EQ(b.at(350).Beats, 7);
    EXPECT_EQ(Numbers(b), (std::vector<int32_t>{1, 2, 3, 4}));

    // Onto another bar: the moved one is gone, the other keeps its beats.
    b.at(400).Beats = 2;
    b.MoveBar(350, 400);
    EXPECT_EQ(Positions(b), (std::vector<uint32_t>{0, 150, 400}));
    EXPECT_EQ(b.at(400).Beats, 2);
    EXPECT_EQ(Numbers(b), (std::vector<int32_t>{1, 2, 3}));
    b.MoveBar(999, 0); // nothing there
    EXPECT_EQ(b.size(), 3u);
}

TEST(Bars, CopyRange) {
    EXPECT_EQ(Positions(Make({0, 1500, 3000, 5000}).CopyRange(1000, 2000)),
              (std::vector<uint32_t>{0, 1500, 3000}));
    EXPECT_EQ(Positions(Make({1500, 3000}).CopyRange(1000, 2000)),
              (std::vector<uint32_t>{1500, 3000}));
    EXPECT_TRUE(TBars().CopyRange(1000, 2000).empty());
    const TBars copy = Make({0, 1000, 2000}).CopyRange(1000, 1000);
    EXPECT_EQ(Positions(copy), (std::vector<uint32_t>{1000, 2000}));
    EXPECT_EQ(Numbers(copy), (std::vector<int32_t>{2, 3})); // copied unchanged
}

TEST(Bars, RemoveCloseBars) {
    TBars b = Make({0, 5000, 10000, 12000, 20000, 40000});
    b.RemoveCloseBars();
    EXPECT_EQ(Positions(b), (std::vector<uint32_t>{0, 12000, 40000}));
    EXPECT_EQ(Numbers(b), (std::vector<int32_t>{1, 2, 3}));
}

// Half a second and ten seconds in samples, written out here so that the reference walks below
// state the rules in their own words rather than repeating the map's comparisons.
constexpr uint32_t HalfSecond = 11025;
constexpr uint32_t TenSeconds = 220500;

// A bar position: anywhere, or (grid) on a multiple of half a second or one sample either side
// of one, so that gaps of exactly half a second and ten seconds, and their neighbours, come up.
uint32_t RandomPosition(std::mt19937& rng, bool grid, uint32_t range) {
    if (!grid) return static_cast<uint32_t>(rng() % range);
    const uint32_t base = static_cast<uint32_t>(rng() % (range / HalfSecond)) * HalfSecond;
    return base == 0 ? 0 : base - 1 + static_cast<uint32_t>(rng() % 3);
}

TEST(Bars, RemoveCloseBarsKeepsABarExactlyHalfASecondOn) {
    // 11025 apart: kept; 11024 apart: removed, and the next one is measured from the kept bar.
    TBars b = Make({0, 11025, 22049, 33074, 44099});
    b.RemoveCloseBars();
    EXPECT_EQ(Positions(b), (std::vector<uint32_t>{0, 11025, 33074, 44099}));
    EXPECT_EQ(Numbers(b), (std::vector<int32_t>{1, 2, 3, 4}));
}

TEST(Bars, RemoveCloseBarsMatchesOneAtATimeRemoval) {
    std::mt19937 rng(5);
    for (const bool grid : {false, true}) {
        for (int round = 0; round < 50; ++round) {
            TBars fast;
            for (int i = 0; i < 60; ++i)
                fast.AddBar(RandomPosition(rng, grid, 300000), 4);
            TBars slow = fast;
            // The rule as removals one at a time: a bar stays when it stands at least half a
            // second after the bar kept before it.
            for (auto cur = slow.begin(); cur != slow.end();) {
                auto next = std::next(cur);
                if (next == slow.end()) break;
                if (next->first - cur->first >= HalfSecond)
                    cur = next;
                else
                    slow.RemoveBar(next->first);
            }
            fast.RemoveCloseBars();
            ASSERT_EQ(fast, slow) << (grid ? "grid" : "free") << " round " << round;
        }
    }
}

TEST(Bars, NormalizeBarsExamples) {
    TBars thin = Make({0, 10000, 20000});
    thin.NormalizeBars(4, 2, 120, 20000);
    EXPECT_EQ(Positions(thin), (std::vector<uint32_t>{0, 10000}));

    TBars fill = Make({0, 44100, 300000});
    fill.NormalizeBars(4, 2, 120, 300000);
    EXPECT_EQ(Positions(fill),
              (std::vector<uint32_t>{0, 44100, 88200, 132300, 176400, 220500, 264600, 300000}));
    EXPECT_EQ(Numbers(fill), (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7, 8}));

    TBars fiveAndABit = Make({0, 44100, 44100 + 5 * 44100 + 100});
    fiveAndABit.NormalizeBars(4, 2, 120, 0);
    EXPECT_EQ(Positions(fiveAndABit),
              (std::vector<uint32_t>{0, 44100, 88200, 132300, 176400, 220500, 264700}));

    TBars empty;
    empty.NormalizeBars(4, 2, 120, 100000);
    EXPECT_TRUE(empty.empty());
}

TEST(Bars, NormalizeBarsAddsStartAndEndBars) {
    TBars b = Make({30000, 60000});
    b.NormalizeBars(3, 2, 120, 100000);
    EXPECT_EQ(Positions(b), (std::vector<uint32_t>{0, 30000, 60000, 100000}));
    EXPECT_EQ(b.at(0).Beats, 3);
    EXPECT_EQ(b.at(100000).Beats, 3);

    // An end close to the last bar, or before it, adds no bar.
    TBars close = Make({0, 50000});
    close.NormalizeBars(4, 2, 120, 60000);
    EXPECT_EQ(Positions(close), (std::vector<uint32_t>{0, 50000}));
    TBars before = Make({0, 50000, 100000});
    before.NormalizeBars(4, 2, 120, 60000);
    EXPECT_EQ(Positions(before), (std::vector<uint32_t>{0, 50000, 100000}));
}

// The thresholds at their exact values; the metre 4/4 at 120 gives bars of 44100 samples.
TEST(Bars, NormalizeBarsAtTheThresholds) {
    struct Case {
        const char* what;
        std::vector<uint32_t> bars;
        uint32_t end;
        std::vector<uint32_t> after;
    };
    const Case cases[] = {
        {"end half a second after the last bar: a bar there", {0}, 11025, {0, 11025}},
        {"end a sample short of it: none", {0}, 11024, {0}},
        // The first gap is never thinned; the walk starts at the second bar.
        {"bars half a second apart stay", {0, 100, 11125}, 0, {0, 100, 11125}},
        {"a sample closer: the later one goes", {0, 100, 11124, 22150}, 0, {0, 100, 22150}},
        {"a gap of exactly ten seconds is not filled", {0, 100, 220600}, 0, {0, 100, 220600}},
        {"a sample longer: whole bars, the last at least half a second before the next",
         {0, 100, 220601},
         0,
         {0, 100, 44200, 88300, 132400, 176500, 220601}},
        {"a remainder of exactly half a second keeps its bar",
         {0, 100, 100 + 5 * 44100 + 11025},
         0,
         {0, 100, 44200, 88300, 132400, 176500, 220600, 231625}},
        {"a remainder a sample short of it loses the last filling bar",
         {0, 100, 100 + 5 * 44100 + 11024},
         0,
         {0, 100, 44200, 88300, 132400, 176500, 231624}},
    };
    for (const Case& c : cases) {
        TBars b;
        for (uint32_t p : c.bars)
            b.AddBar(p, 4);
        b.NormalizeBars(4, 2, 120, c.end);
        EXPECT_EQ(Positions(b), c.after) << c.what;
    }
}

TEST(Bars, NormalizeBarsWithoutValidLengthDoesNotFill) {
    for (int32_t tempo : {0, -3}) {
        TBars b = Make({0, 44100, 500000});
        b.NormalizeBars(4, 2, tempo, 500000);
        EXPECT_EQ(Positions(b), (std::vector<uint32_t>{0, 44100, 500000}));
    }
    TBars noBeats = Make({0, 44100, 500000});
    noBeats.NormalizeBars(0, 2, 120, 500000);
    EXPECT_EQ(noBeats.size(), 3u);
    TBars hugeExponent = Make({0, 44100, 500000});
    hugeExponent.NormalizeBars(4, 255, 120, 500000);
    EXPECT_EQ(hugeExponent.size(), 3u);
}

// The walk as the rule states it, with AddBar and RemoveBar, for comparing: a bar at the end
// when the end lies at least half a second after the last bar; from the second bar on, a bar is
// kept when it stands at least half a second after the kept bar before it; a gap of more than
// ten seconds gets the whole bars of the metre's length that fit in it, less the last one when
// that would stand less than half a second before the next bar.
void NormalizeStepByStep(TBars& b, int32_t beats, int32_t exponent, int32_t tempo, uint32_t end) {
    if (b.empty()) return;
    if (b.begin()->first != 0) b.AddBar(0, beats);
    const uint64_t last = b.rbegin()->first;
    if (end >= last + HalfSecond) b.AddBar(end, beats);
    const int64_t len = BarLengthSamples(tempo, beats, exponent);
    auto cur = std::next(b.begin());
    while (cur != b.end() && std::next(cur) != b.end()) {
        const auto next = std::next(cur);
        const int64_t gap = int64_t{next->first} - cur->first;
        if (gap >= HalfSecond) {
            if (gap > TenSeconds && len >= 1) {
                int64_t bars = gap / len;
                if (bars * len + HalfSecond > gap) --bars;
                for (int64_t i = 1; i <= bars; ++i)
                    b.AddBar(static_cast<uint32_t>(cur->first + i * len), beats);
            }
            cur = std::next(cur);
        } else {
            b.RemoveBar(next->first);
        }
    }
}

TEST(Bars, NormalizeBarsMatchesTheStepByStepWalk) {
    // Includes bar lengths below half a second, where most filling bars are
    // removed again by the walk.
    std::mt19937 rng(11);
    const int32_t tempos[] = {120, 60, 300, 1000, 2000, 30};
    for (const bool grid : {false, true}) {
        for (int round = 0; round < 60; ++round) {
            TBars fast;
            const int count = 2 + static_cast<int>(rng() % 6);
            for (int i = 0; i < count; ++i)
                fast.AddBar(RandomPosition(rng, grid, 2000000), 4);
            const int32_t tempo = tempos[round % 6];
            // On the grid, 4/4 at 120 (44100 samples) meets the thresholds most often.
            const int32_t beats = grid && round % 2 ? 4 : 1 + static_cast<int32_t>(rng() % 7);
            const uint32_t end = RandomPosition(rng, grid, 2500000);
            TBars slow = fast;
            fast.NormalizeBars(beats, 2, tempo, end);
            NormalizeStepByStep(slow, beats, 2, tempo, end);
            ASSERT_EQ(fast, slow) << (grid ? "grid" : "free") << " round " << round << " tempo "
                                  << tempo;
        }
    }
}

TEST(Bars, TinyBarLengthStaysBounded) {
    // A bar length of one sample over a gap of a billion samples.
    TBars b = Make({0, 1000, 1000001000u});
    b.NormalizeBars(1, 0, 5292000, 0);
    EXPECT_LT(b.size(), 100000u);
    // The first filling bar stands right after its bar (that gap is not
    // thinned); every later gap is at least half a second.
    ASSERT_TRUE(b.count(1001));
    for (auto it = b.find(1001); std::next(it) != b.end(); ++it)
        EXPECT_GE(static_cast<int32_t>(std::next(it)->first - it->first), TBars::MinBarLength);
}

TEST(Bars, WriteAndReadBack) {
    TBars b = Make({0, 44100, 88200});
    b.at(44100).Beats = 3;
    std::vector<uint8_t> data;
    TMemStream out(data);
    b.Write(out);
    // clang-format off
    const std::vector<uint8_t> expected = {0, 0, 0,    3,                // three bars
                                           0, 0, 0,    0,    0, 0, 0, 4, // at 0, 4 beats
                                           0, 0, 0xAC, 0x44, 0, 0, 0, 3, // at 44100, 3 beats
                                           0, 1, 0x58, 0x88, 0, 0, 0, 4};// at 88200, 4 beats
    // clang-format on
    EXPECT_EQ(data, expected);
    TBars back;
    TMemStream in(data);
    back.Read(in);
    EXPECT_EQ(back, b);
}

TEST(Bars, ReadNumbersByPositionAndKeepsExistingEntries) {
    // Stored out of order, with a duplicate position.
    std::vector<uint8_t> data = {0, 0,   0, 3, 0, 0, 0, 200, 0, 0,   0, 3, 0, 0,
                                 0, 100, 0, 0, 0, 5, 0, 0,   0, 200, 0, 0, 0, 9};
    TBars b;
    TMemStream s(data);
    b.Read(s);
    EXPECT_EQ(Positions(b), (std::vector<uint32_t>{100, 200}));
    EXPECT_EQ(Numbers(b), (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(b.at(200).Beats, 3);
}

TEST(Bars, ReadOfNoBarsLeavesTheMap) {
    TBars b = Make({0, 500});
    std::vector<uint8_t> data = {0, 0, 0, 0};
    TMemStream s(data);
    b.Read(s);
    EXPECT_EQ(Positions(b), (std::vector<uint32_t>{0, 500}));
}

TEST(Bars, ReadOfHugeCountFailsAtTheEndOfData) {
    std::vector<uint8_t> data = {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 1, 0, 0, 0, 4};
    TBars b;
    TMemStream s(data);
    EXPECT_THROW(b.Read(s), std::runtime_error);
}

} // namespace

// The map keeps its bars in blocks of its own: copies, assignments, moves and swaps carry every
// bar, leave each map on its own (a change to one never shows in another), and a map grown and
// thinned many times over, and in random order, numbers and frees its bars like any other.
TEST(Bars, MapsOwnTheirBarsWhateverIsCopiedMovedOrSwapped) {
    TBars a = Make({0, 100, 200});
    TBars copy = a;
    copy.AddBar(300, 4);
    a.RemoveBar(100);
    EXPECT_EQ(Positions(a), (std::vector<uint32_t>{0, 200}));
    EXPECT_EQ(Positions(copy), (std::vector<uint32_t>{0, 100, 200, 300}));

    TBars assigned = Make({5});
    assigned = copy;
    copy.RemoveBar(0);
    EXPECT_EQ(Positions(assigned), (std::vector<uint32_t>{0, 100, 200, 300}));

    TBars moved = std::move(assigned);
    assigned = Make({7, 8}); // a map moved from takes bars again
    moved.AddBar(400, 4);
    EXPECT_EQ(Positions(moved), (std::vector<uint32_t>{0, 100, 200, 300, 400}));
    EXPECT_EQ(Positions(assigned), (std::vector<uint32_t>{7, 8}));
    moved.swap(assigned);
    EXPECT_EQ(Positions(moved), (std::vector<uint32_t>{7, 8}));
    EXPECT_EQ(Numbers(assigned), (std::vector<int32_t>{1, 2, 3, 4, 5}));
    assigned = std::move(moved);
    EXPECT_EQ(Positions(assigned), (std::vector<uint32_t>{7, 8}));

    std::mt19937 random(5);
    TBars grid;
    std::vector<uint32_t> expected;
    for (int round = 0; round < 3; ++round) {
        for (uint32_t p = 0; p < 200000; p += 5)
            grid.AddBar(p, 1);
        for (int i = 0; i < 1000; ++i)
            grid.AddBar(static_cast<uint32_t>(random() % 300000), 2);
        grid.RemoveCloseBars();
    }
    for (const auto& [p, info] : grid)
        expected.push_back(p);
    std::vector<int32_t> numbers(expected.size());
    for (std::size_t i = 0; i < numbers.size(); ++i)
        numbers[i] = static_cast<int32_t>(i + 1);
    EXPECT_EQ(Numbers(grid), numbers);
    for (std::size_t i = 1; i < expected.size(); ++i)
        ASSERT_GE(expected[i] - expected[i - 1], uint32_t{TBars::MinBarLength});
}
