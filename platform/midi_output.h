#pragma once
// MIDI output devices behind one small interface.
//
// The program sees a numbered list of output devices and handles that carry short (packed)
// messages. The free functions below are what the MIDI layer calls; they go to the back end
// installed for the whole process: the loopback device when TAVO_MIDI_OUTPUT=loopback is set
// (tests), otherwise the system back end (ALSA sequencer ports followed by the built-in
// synthesizer). Tests install their own back end with TScopedMidiOutputBackend.

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Result codes of the MIDI and timer calls (0 = success).
using MMRESULT = uint32_t;
// An open output handle; 0 is never a valid handle.
using HMIDIOUT = uint32_t;

enum : MMRESULT {
    MidiNoError = 0,
    MidiError = 1,         // unspecified failure
    MidiBadDeviceId = 2,   // no such device (also: the mapper with no device at all)
    MidiNotEnabled = 3,    // the device cannot work now (e.g. no audio output for the synthesizer)
    MidiAllocated = 4,     // the device is in use by someone else
    MidiInvalidHandle = 5, // handle (or port slot) not open
    MidiNoDriver = 6,      // no MIDI output available at all
    MidiNoMemory = 7,
    MidiNotSupported = 8,
    MidiBadErrorNumber = 9, // no text for that code
    MidiInvalidParam = 11,  // e.g. a malformed short message
    MidiNotReady = 67,      // the device is busy
    MidiNoDevice = 68,      // the device went away (unplugged, client ended)
};

// Device id that selects the mapper (choice 0 of the port table).
constexpr uint32_t MidiMapper = 0xFFFFFFFFu;

// Size of the text buffer the callers pass to midiOutGetErrorTextA.
constexpr uint32_t MaxErrorLength = 257;

// What kind of device an entry is; the mapper picks by it.
enum class TMidiDeviceKind {
    Port,         // an outside port (hardware interface, another program)
    PortSynth,    // an outside port that is a synthesizer (hardware or software)
    BuiltInSynth, // the program's own synthesizer
};

struct TMidiOutCaps {
    std::string Name; // product name shown in the options
    TMidiDeviceKind Kind = TMidiDeviceKind::Port;
};

// Packs a short message: status in the low byte, then data 1, then data 2.
constexpr uint32_t MidiShortMessage(uint8_t status, uint8_t data1, uint8_t data2) {
    return uint32_t(status) | (uint32_t(data1) << 8) | (uint32_t(data2) << 16);
}

// Keys switched on through one handle and not switched off yet; the back ends use it to reset a
// handle (a note-off for every key still on).
class TSoundingKeys {
public:
    // A note-on with velocity > 0 sets the key; a note-off, or a note-on with velocity 0, clears
    // it.
    void Track(uint32_t message);
    bool Any() const { return FOn.any(); }
    bool IsOn(int channel, int key) const {
        return FOn.test(std::size_t(channel - 1) * 128 + std::size_t(key));
    }
    // Note-off messages (velocity 0) for every key on, by channel then key; clears the set.
    std::vector<uint32_t> TakeNoteOffs();

private:
    std::bitset<16 * 128> FOn;
};

// One back end: a list of devices (ids 0..count-1) and handles on them. The mapper is resolved
// in front of the back end (see midiOutOpen), so back ends only see real device ids.
// Implementations are safe to call from several threads, one call at a time per handle.
class TMidiOutputBackend {
public:
    virtual ~TMidiOutputBackend() = default;
    virtual uint32_t DeviceCount() = 0;
    virtual MMRESULT DeviceCaps(uint32_t device, TMidiOutCaps& caps) = 0;
    virtual MMRESULT Open(uint32_t device, HMIDIOUT& handle) = 0;
    virtual MMRESULT ShortMessage(HMIDIOUT handle, uint32_t message) = 0;
    // Silences the device behind the handle: a note-off for every key still on, pending output
    // dropped.
    virtual MMRESULT Reset(HMIDIOUT handle) = 0;
    virtual MMRESULT Close(HMIDIOUT handle) = 0;
    // Outputs that deliver timestamped messages themselves (the ALSA sequencer's queue, timed by
    // the kernel; the built-in synthesizer, at sample positions of its audio): how long before
    // its time a message may be handed over; 0 when the back end sends every message at once.
    // Times are nanoseconds of the timer service's clock (TTimerService::NowNs).
    virtual uint64_t ScheduleLeadNs(HMIDIOUT /*handle*/) { return 0; }
    // Delivers the message at dueNs, at once when that has passed (without a lead: at once).
    // Reset drops what is not delivered yet and silences every key switched on or due to be.
    virtual MMRESULT ScheduledMessage(HMIDIOUT handle, uint32_t message, uint64_t /*dueNs*/) {
        return ShortMessage(handle, message);
    }
    // Drops the messages handed over for a time after afterNs and not delivered yet.
    virtual MMRESULT DropScheduledAfter(HMIDIOUT /*handle*/, uint64_t /*afterNs*/) {
        return MidiNoError;
    }
    // Short name of the back end for logs ("alsa+synth", "loopback").
    virtual std::string BackendName() const = 0;
};

// The device the mapper opens, per the rule: the first outside synthesizer port, else the
// built-in synthesizer, else device 0; -1 when there is no device at all.
int64_t MidiMapperDevice(TMidiOutputBackend& backend);

// The calls of the MIDI layer (on the installed back end).
uint32_t midiOutGetNumDevs();
// Fills caps for device 0..n-1; MidiBadDeviceId (and an empty name) for an unknown device.
MMRESULT midiOutGetDevCapsA(uint32_t device, TMidiOutCaps* caps);
// device = 0..n-1 or MidiMapper. No callback. *handle is 0 on failure.
MMRESULT midiOutOpen(HMIDIOUT* handle, uint32_t device);
MMRESULT midiOutShortMsg(HMIDIOUT handle, uint32_t message);
MMRESULT midiOutReset(HMIDIOUT handle);
MMRESULT midiOutClose(HMIDIOUT handle);
// Timestamped output (see TMidiOutputBackend::ScheduleLeadNs); a bad handle has no lead.
uint64_t midiOutScheduleLead(HMIDIOUT handle);
MMRESULT midiOutScheduledMsg(HMIDIOUT handle, uint32_t message, uint64_t dueNs);
MMRESULT midiOutDropScheduledAfter(HMIDIOUT handle, uint64_t afterNs);
// Writes the program's text for a result code (at most size-1 characters and a terminator).
// Unknown codes get a generic text and the result MidiBadErrorNumber; no buffer: MidiInvalidParam.
MMRESULT midiOutGetErrorTextA(MMRESULT code, char* text, uint32_t size);
// The same text as a string.
std::string MidiOutErrorText(MMRESULT code);

// The back end the calls above use. Created on first use from the environment
// (TAVO_MIDI_OUTPUT=loopback selects the loopback device; anything else the system back end).
// The reference stays valid while that back end is installed.
TMidiOutputBackend& CurrentMidiOutputBackend();
// Replaces the process-wide back end (nullptr: back to the one chosen from the environment).
// Handles of the previous back end must all be closed first.
void InstallMidiOutputBackend(std::shared_ptr<TMidiOutputBackend> backend);
// Makes the system back end (ALSA ports + built-in synthesizer).
std::shared_ptr<TMidiOutputBackend> MakeSystemMidiOutput();
// Closes the default back end's devices at the end of the program (after the port table is
// shut down). Later calls see no devices.
void ShutdownMidiOutput();

// Installs a back end for the life of the object (tests).
class TScopedMidiOutputBackend {
public:
    explicit TScopedMidiOutputBackend(std::shared_ptr<TMidiOutputBackend> backend);
    ~TScopedMidiOutputBackend();
    TScopedMidiOutputBackend(const TScopedMidiOutputBackend&) = delete;
    TScopedMidiOutputBackend& operator=(const TScopedMidiOutputBackend&) = delete;

private:
    std::shared_ptr<TMidiOutputBackend> FPrevious;
};

// Back ends of the system one, for direct use and tests.
// ALSA sequencer: never fails to construct; without a sequencer device it lists no devices.
std::unique_ptr<TMidiOutputBackend> MakeAlsaMidiOutput();
// Built-in synthesizer on the system's SoundFont; nullptr when no SoundFont is found.
std::unique_ptr<TMidiOutputBackend> MakeSynthMidiOutput();
// The SoundFont the built-in synthesizer uses ("" when none is installed).
std::string FindDefaultSoundFont();
// The same lookup under another sounds folder than /usr/share/sounds (tests).
std::string FindDefaultSoundFont(const std::string& soundsDir);

// Name of the built-in synthesizer in the device list.
inline constexpr const char* BuiltInSynthName = "Built-in Synthesizer";

// The built-in synthesizer as its own object. With an audio driver (the program) it sounds
// through the sound server; without one (tests) it is rendered with RenderOffline.
class TBuiltInSynthOutput : public TMidiOutputBackend {
public:
    // nullptr when the SoundFont cannot be loaded. With withAudio the audio driver is opened at
    // the first open of the device (failure: MidiNotEnabled).
    static std::unique_ptr<TBuiltInSynthOutput> Create(const std::string& soundFontPath,
                                                       bool withAudio);
    // Renders frames of interleaved-free stereo into left/right (only without an audio driver),
    // applying the messages due within them at their sample positions.
    virtual void RenderOffline(float* left, float* right, std::size_t frames) = 0;
    virtual double SampleRate() const = 0;
    // The timer time (TTimerService::NowNs) of the next offline sample; the samples after it
    // follow at the sample rate. Without one (the default) each RenderOffline maps the timer
    // service's clock to its samples as the audio driver's callback does. Call it while nothing
    // renders.
    virtual void SetOfflineClock(std::optional<uint64_t> nextSampleNs) = 0;
    // Called on the rendering thread for each message as it takes effect, with the timer time of
    // the sample where it does (benchmarks). Set it while nothing renders; nullptr removes it.
    using TSoundProbe = void (*)(void* context, uint32_t message, uint64_t soundNs);
    virtual void SetSoundProbe(TSoundProbe probe, void* context) = 0;
};
