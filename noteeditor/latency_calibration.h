#pragma once
// The latency calibration without a window: a click track plays through the global player, the
// user taps with every click, and the mean offset of the taps from the clicks, once the
// farthest taps are dropped, is the latency the tapping tool subtracts.

#include <cstdint>
#include <vector>

#include "core/note_container.h"
#include "core/shared_ptr.h"
#include "platform/window_messages.h"

// 20 clicks 700 ms apart on channel 10 (MIDI key 75, velocity 77, 1543 samples long), then a
// silent note at 14.7 s that keeps the player going until then.
TPtr<TNotes> BuildClickTrack();

// The offset (ms) of a tap at a position of the click track from the nearest click: a tap up to
// 250 ms early counts as early, up to 449 ms late as late (-250..449). False for a tap before
// 450 ms, which belongs to no click.
bool TapOffset(uint32_t positionMs, int32_t& offset);

// At least 16 taps; the 5 farthest from the first mean are dropped (a stable sort, so ties drop
// the later taps); the mean of the rest and their spread sum((x - mean)^2) / k^2. Success when
// the spread is below 169 and the mean above 0. Mean and spread are set when there are enough
// taps.
bool ComputeLatency(const std::vector<int32_t>& taps, double& mean, double& variance);

// One calibration: its player window, its taps and their result.
class TLatencyCalibration {
public:
    static constexpr std::size_t MinTaps = 16;
    static constexpr std::size_t DroppedTaps = 5;
    static constexpr double MaxVariance = 169;

    explicit TLatencyCalibration(TWindowId window) : FWindow(window) {}
    ~TLatencyCalibration();
    TLatencyCalibration(const TLatencyCalibration&) = delete;
    TLatencyCalibration& operator=(const TLatencyCalibration&) = delete;

    // Plays the click track (built on the first start); throws the player's runtime_error and is
    // then not running. The taps and the result are cleared.
    void Start();
    // Stops the track; nothing is computed.
    void Stop();
    // One tap at the player's position while running; false when it counts for no click.
    bool RecordTap(int32_t& offset);
    // A posted player message (end of the track, or the player taken) of the current play ends
    // the measurement; true when it did, and Succeeded() tells the outcome. Messages of an earlier
    // play or while stopped are dropped.
    bool HandleMessage(const TWindowMessage& message);
    // Stops and computes.
    bool Finish();

    bool IsRunning() const { return FRunning; }
    bool Succeeded() const { return FSuccess; }
    // The latency found: the mean truncated toward zero.
    int Latency() const { return static_cast<int>(FMean); }
    const std::vector<int32_t>& Taps() const { return FTaps; }
    double VarianceValue() const { return FVariance; }
    const TPtr<TNotes>& ClickTrack() const { return FTrack; }

private:
    TWindowId FWindow;
    TPtr<TNotes> FTrack;
    std::vector<int32_t> FTaps;
    double FMean = 0;
    double FVariance = 0;
    bool FRunning = false;
    bool FSuccess = false;
    uint32_t FSession = 0;
};
