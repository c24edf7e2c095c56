#include "core/bars.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <limits>

#include "core/serial.h"

int32_t BarLengthSamples(int32_t tempo, int32_t beats, int32_t exponent) {
    if (exponent < 0 || exponent > 30) return 0;
    const int64_t divisor = static_cast<int64_t>(tempo) * (int64_t{1} << exponent);
    if (divisor < 1) return 0;
    const int64_t length = static_cast<int64_t>(beats) * 5292000 / divisor;
    if (length > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (length < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(length);
}

TBarNodePool::TBarNodePool(std::size_t nodeSize) : FNodeSize(std::max(nodeSize, sizeof(TFree))) {}

void* TBarNodePool::Allocate() {
    if (FFree) {
        TFree* node = FFree;
        FFree = node->Next;
        return node;
    }
    if (FNext == FEnd) {
        // Blocks grow with the map, so that a map of a few bars stays small.
        constexpr std::size_t MostNodes = 4096;
        FBlockNodes = FBlockNodes == 0 ? 8 : std::min(FBlockNodes * 2, MostNodes);
        FBlocks.push_back(std::make_unique_for_overwrite<std::byte[]>(FBlockNodes * FNodeSize));
        FNext = FBlocks.back().get();
        FEnd = FNext + FBlockNodes * FNodeSize;
    }
    void* node = FNext;
    FNext += FNodeSize;
    return node;
}

void TBarNodePool::Deallocate(void* node) {
    FFree = ::new (node) TFree{FFree};
}

namespace {
// Distance between two bar positions as the bar map measures it.
int32_t Gap(uint32_t from, uint32_t to) {
    return static_cast<int32_t>(to - from);
}
} // namespace

void TBars::RenumberFrom(iterator it, int32_t number) {
    for (; it != end(); ++it)
        it->second.Number = number++;
}

void TBars::AddBar(const TBar& bar) {
    // A bar after the last one (as a grid is built) goes to the end without a search.
    if (!empty() && bar.Position > rbegin()->first) {
        const int32_t number = rbegin()->second.Number + 1;
        emplace_hint(end(), bar.Position, TBarInfo{number, bar.Beats});
        return;
    }
    auto [it, inserted] = emplace(bar.Position, TBarInfo{0, bar.Beats});
    if (!inserted) return;
    int32_t number;
    if (it == begin()) {
        const auto next = std::next(it);
        number = next == end() ? 1 : next->second.Number;
    } else {
        number = std::prev(it)->second.Number + 1;
    }
    RenumberFrom(it, number);
}

void TBars::RemoveBar(uint32_t position) {
    auto it = find(position);
    if (it == end()) return;
    const int32_t number = it->second.Number;
    RenumberFrom(erase(it), number);
}

void TBars::ChangeBar(uint32_t position, const TBar& bar) {
    if (bar.Position == position) {
        const auto it = find(position);
        if (it != end()) it->second.Beats = bar.Beats;
        return;
    }
    RemoveBar(position);
    AddBar(bar);
}

void TBars::MoveBar(uint32_t position, uint32_t newPosition) {
    const auto it = find(position);
    if (it == end()) return;
    ChangeBar(position, TBar{newPosition, it->second.Number, it->second.Beats});
}

TBars TBars::CopyRange(uint32_t from, uint32_t to) const {
    TBars copy;
    if (empty()) return copy;
    auto it = upper_bound(from);
    if (it != begin()) --it;
    for (; it != end() && it->first <= to; ++it)
        copy.insert(*it);
    if (it != end()) copy.insert(*it);
    return copy;
}

void TBars::RemoveCloseBars() {
    if (size() < 2) return;
    // One pass; the bars kept after the first removal are renumbered from the
    // removed bar's number, as removing them one at a time would.
    auto cur = begin();
    bool renumber = false;
    int32_t number = 0;
    for (auto next = std::next(cur); next != end();) {
        if (Gap(cur->first, next->first) < MinBarLength) {
            if (!renumber) {
                renumber = true;
                number = next->second.Number;
            }
            next = erase(next);
        } else {
            cur = next;
            if (renumber) cur->second.Number = number++;
            ++next;
        }
    }
}

void TBars::NormalizeBars(int32_t beats, int32_t exponent, int32_t tempo, uint32_t end) {
    if (empty()) return;
    const int32_t firstNumber = begin()->second.Number;
    // Bars are added and removed without renumbering; the map is renumbered
    // once at the end, as consecutive numbers from the first bar's.
    if (begin()->first != 0) emplace(0u, TBarInfo{0, beats});
    // A bar at the end only when the end lies at least half a second after
    // the last bar; an end before the last bar adds nothing.
    const uint32_t last = rbegin()->first;
    if (end > last && end - last >= static_cast<uint32_t>(MinBarLength))
        emplace(end, TBarInfo{0, beats});

    const int32_t length = BarLengthSamples(tempo, beats, exponent);
    // With bars shorter than half a second the walk below would remove most of
    // the filling again; only the ones it keeps are added (every step-th).
    const int64_t step = length >= 1 && length < MinBarLength
                             ? ((MinBarLength + length - 1) / length) * int64_t{length}
                             : length;

    auto cur = std::next(this->begin());
    while (cur != this->end()) {
        const auto next = std::next(cur);
        if (next == this->end()) break;
        const int32_t gap = Gap(cur->first, next->first);
        if (gap < MinBarLength) {
            erase(next);
            continue;
        }
        if (gap > MaxBarGap && length >= 1) {
            int64_t k = gap / length;
            if (gap - k * length < MinBarLength) --k;
            const int64_t lastOffset = k * length;
            if (k >= 1) {
                for (int64_t offset = length; offset <= lastOffset; offset += step)
                    emplace(static_cast<uint32_t>(cur->first + offset), TBarInfo{0, beats});
            }
        }
        cur = std::next(cur);
    }
    RenumberFrom(begin(), firstNumber);
}

bool TBars::FindBar(uint32_t position, TBar& bar) const {
    const auto it = find(position);
    if (it == end()) return false;
    bar = TBar{it->first, it->second.Number, it->second.Beats};
    return true;
}

void TBars::Write(TBaseStream& s) const {
    WriteUInt32(s, static_cast<uint32_t>(size()));
    for (const auto& [position, info] : *this) {
        WriteUInt32(s, position);
        WriteUInt32(s, static_cast<uint32_t>(info.Beats));
    }
}

void TBars::Read(TBaseStream& s) {
    const uint32_t n = ReadUInt32(s);
    if (n == 0) return;
    // Numbers follow position: consecutive from 1, or from the number of the
    // first bar already in the map (a new first bar takes its number).
    const int32_t firstNumber = empty() ? 1 : begin()->second.Number;
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t position = ReadUInt32(s);
        const int32_t beats = static_cast<int32_t>(ReadUInt32(s));
        emplace_hint(end(), position, TBarInfo{0, beats}); // stored in order: no search
    }
    RenumberFrom(begin(), firstNumber);
}
