/*
 * Measures how far a user's taps fall from a steady click. Start plays the click track and notes
 * the player's session, RecordTap turns the player's position into a signed offset, and a player
 * message or a direct call to Finish stops the track and evaluates the offsets. FRunning and
 * FSession together tie messages to the current play.
 */
#include "noteeditor/latency_calibration.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "core/note_container.h"
#include "midi/global_player.h"

namespace {

constexpr int ClickCount = 20;
constexpr uint32_t ClickSpacingMs = 700;
// In samples, about 70 ms: TrackEnd puts 324135 samples at 14.7 s, which makes 22050 a second.
constexpr uint32_t ClickLength = 1543;
constexpr uint8_t ClickKey = 51;       // MIDI key 75
constexpr int32_t ClickLevel = -1155;  // velocity 77
constexpr int32_t SilentLevel = -2934; // velocity 0
constexpr uint32_t TrackEnd = 324135;  // 14.7 s
// A tap counts for the click up to this much before it.
constexpr int32_t EarlyMs = 250;

} // namespace

TPtr<TNotes> BuildClickTrack() {
    auto notes = TPtr<TNotes>::Make();
    for (int i = 0; i < ClickCount; ++i) {
        // Counting from i + 1 leaves 700 ms of silence before the first click and puts the last at
        // 14000 ms.
        const uint32_t start = uint32_t(TNotes::SamplesOfMs(uint64_t(i + 1) * ClickSpacingMs));
        notes->AddNote(start, start + ClickLength, ClickKey, ClickLevel, 0, 1, 10);
    }
    // The container gives a note that ends before it starts one sample.
    notes->AddNote(TrackEnd, 0, ClickKey, SilentLevel, 0, 1, 10);
    return notes;
}

bool TapOffset(uint32_t positionMs, int32_t& offset) {
    // The shift makes each click's window begin at a multiple of the spacing, so one remainder
    // gives the signed offset. A tap at 1300 ms becomes 1550, remainder 150, offset -100 from the
    // click at 1400; one at 1500 gives 100.
    const int64_t a = int64_t(positionMs) + EarlyMs;
    if (a / ClickSpacingMs <= 0) return false;
    offset = int32_t(a % ClickSpacingMs) - EarlyMs;
    return true;
}

bool ComputeLatency(const std::vector<int32_t>& taps, double& mean, double& variance) {
    const std::size_t n = taps.size();
    if (n < TLatencyCalibration::MinTaps) return false;
    const double m0 = std::accumulate(taps.begin(), taps.end(), 0.0) / double(n);
    std::vector<int32_t> sorted = taps;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [m0](int32_t a, int32_t b) { return std::fabs(a - m0) < std::fabs(b - m0); });
    // The MinTaps check above keeps this unsigned subtraction from wrapping; 16 taps leave k = 11.
    const std::size_t k = n - TLatencyCalibration::DroppedTaps;
    const double m =
        std::accumulate(sorted.begin(), sorted.begin() + std::ptrdiff_t(k), 0.0) / double(k);
    double sum = 0;
    for (std::size_t i = 0; i < k; ++i)
        sum += (sorted[i] - m) * (sorted[i] - m);
    mean = m;
    // Dividing by k squared, not k, lets more taps pass with a larger sum: it must stay below
    // 20449 for k = 11 and below 38025 for k = 15.
    variance = sum / (double(k) * double(k));
    return variance < TLatencyCalibration::MaxVariance && mean > 0;
}

TLatencyCalibration::~TLatencyCalibration() {
    if (FRunning) Stop();
}

void TLatencyCalibration::Start() {
    if (!FTrack) FTrack = BuildClickTrack();
    // Cleared first because PrepareNormalSpeed may throw; a failed restart then does not count as
    // running, though the earlier taps and result remain.
    FRunning = false;
    MidiPlayer.PrepareNormalSpeed(FWindow, FTrack, false);
    FSession = MidiPlayer.Session();
    FTaps.clear();
    FMean = FVariance = 0;
    FSuccess = false;
    FRunning = true;
}

void TLatencyCalibration::Stop() {
    MidiPlayer.Stop(FWindow);
    FRunning = false;
}

bool TLatencyCalibration::RecordTap(int32_t& offset) {
    // The owner check refuses taps once another window has the player, even before the message
    // about it is handled.
    if (!FRunning || MidiPlayer.Owner() != FWindow) return false;
    TNotesPlayer& player = MidiPlayer.Player();
    player.UpdatePosition();
    // A time base of 0 is raised to 1 to avoid dividing by zero.
    const uint32_t base = std::max(player.TimeBase(), 1u);
    const auto ms = static_cast<uint32_t>(uint64_t(player.Position()) * 1000u / base);
    if (!TapOffset(ms, offset)) return false;
    FTaps.push_back(offset);
    return true;
}

bool TLatencyCalibration::HandleMessage(const TWindowMessage& message) {
    if (message.Message != WM_MIDI_PLAY_END && message.Message != WM_MIDI_OUT_TAKEN) return false;
    // A stopped measurement computes nothing, and a late message of an earlier play must not end
    // the one that runs now.
    if (!FRunning || uint32_t(message.lParam) != FSession) return false;
    // A taken player ends up here too, so a measurement cut short can still succeed with enough
    // taps.
    Finish();
    return true;
}

bool TLatencyCalibration::Finish() {
    // Stop clears FRunning, so a later end message of this play is ignored and does not compute
    // the result again.
    Stop();
    FSuccess = ComputeLatency(FTaps, FMean, FVariance);
    return FSuccess;
}
