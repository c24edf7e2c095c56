/*
 * Carries each midiOut call to the process-wide back end and translates device numbers and handles
 * on the way. A call takes its own shared pointer to the back end, which keeps that object alive
 * until the call returns even if another thread replaces it. The system back end joins the ALSA
 * ports and the synthesizer into one device list and routes its own handles to the part that
 * opened them. A handle means something only to the back end that issued it, so it has to be
 * closed before another is installed.
 */
#include "platform/midi_output.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/midi_output_loopback.h"

// --- sounding keys ---

void TSoundingKeys::Track(uint32_t message) {
    const uint8_t status = uint8_t(message & 0xFF);
    const uint8_t type = status & 0xF0;
    if (type != 0x80 && type != 0x90) return;
    // One bit for each channel and key: status 0x91 with key 60 gives 1 * 128 + 60 = 188.
    const std::size_t bit = std::size_t(status & 0x0F) * 128 + ((message >> 8) & 0x7F);
    const bool on = type == 0x90 && ((message >> 16) & 0x7F) != 0;
    FOn.set(bit, on);
}

std::vector<uint32_t> TSoundingKeys::TakeNoteOffs() {
    std::vector<uint32_t> out;
    // Reverses the numbering of Track: bit 188 gives channel nibble 1 and key 60, so the message
    // starts with status 0x81.
    for (std::size_t bit = 0; bit < FOn.size(); ++bit)
        if (FOn.test(bit))
            out.push_back(MidiShortMessage(uint8_t(0x80 | (bit / 128)), uint8_t(bit % 128), 0));
    FOn.reset();
    return out;
}

// --- the mapper rule ---

int64_t MidiMapperDevice(TMidiOutputBackend& backend) {
    const uint32_t n = backend.DeviceCount();
    if (n == 0) return -1;
    int64_t builtIn = -1;
    for (uint32_t d = 0; d < n; ++d) {
        TMidiOutCaps caps;
        // A device that cannot describe itself is passed over here, though device 0 can still be
        // chosen as the last resort below.
        if (backend.DeviceCaps(d, caps) != MidiNoError) continue;
        if (caps.Kind == TMidiDeviceKind::PortSynth) return d;
        // Only remembered, because an outside synthesizer later in the list still wins.
        if (caps.Kind == TMidiDeviceKind::BuiltInSynth && builtIn < 0) builtIn = d;
    }
    return builtIn >= 0 ? builtIn : 0;
}

// --- the system back end: ALSA ports, then the built-in synthesizer ---

namespace {

// The handles given out are numbers of its own, because the two parts number theirs independently
// and could both use the same value. FMutex guards the handle table and the next number; it is not
// held while a part is called, so a slow device does not hold up calls on other handles.
class TSystemMidiOutput : public TMidiOutputBackend {
public:
    // FSynth is null when no SoundFont is found, so its uses have to test it; FAlsa is always
    // there.
    TSystemMidiOutput() : FAlsa(MakeAlsaMidiOutput()), FSynth(MakeSynthMidiOutput()) {}

    uint32_t DeviceCount() override { return FAlsa->DeviceCount() + (FSynth ? 1 : 0); }

    MMRESULT DeviceCaps(uint32_t device, TMidiOutCaps& caps) override {
        TMidiOutputBackend* part;
        uint32_t inner;
        if (!Locate(device, part, inner)) return MidiBadDeviceId;
        return part->DeviceCaps(inner, caps);
    }

    MMRESULT Open(uint32_t device, HMIDIOUT& handle) override {
        handle = 0;
        TMidiOutputBackend* part;
        uint32_t inner;
        if (!Locate(device, part, inner)) return MidiBadDeviceId;
        HMIDIOUT innerHandle = 0;
        // The part is opened before the lock is taken, and a handle number is used up only on
        // success; on failure the caller's handle stays 0.
        const MMRESULT r = part->Open(inner, innerHandle);
        if (r != MidiNoError) return r;
        std::lock_guard lock(FMutex);
        handle = FNextHandle++;
        FHandles[handle] = {part, innerHandle};
        return MidiNoError;
    }

    MMRESULT ShortMessage(HMIDIOUT handle, uint32_t message) override {
        Route r;
        if (!Find(handle, r)) return MidiInvalidHandle;
        return r.Part->ShortMessage(r.Handle, message);
    }

    MMRESULT Reset(HMIDIOUT handle) override {
        Route r;
        if (!Find(handle, r)) return MidiInvalidHandle;
        return r.Part->Reset(r.Handle);
    }

    uint64_t ScheduleLeadNs(HMIDIOUT handle) override {
        Route r;
        return Find(handle, r) ? r.Part->ScheduleLeadNs(r.Handle) : 0;
    }
    MMRESULT ScheduledMessage(HMIDIOUT handle, uint32_t message, uint64_t dueNs) override {
        Route r;
        if (!Find(handle, r)) return MidiInvalidHandle;
        return r.Part->ScheduledMessage(r.Handle, message, dueNs);
    }
    MMRESULT DropScheduledAfter(HMIDIOUT handle, uint64_t afterNs) override {
        Route r;
        if (!Find(handle, r)) return MidiInvalidHandle;
        return r.Part->DropScheduledAfter(r.Handle, afterNs);
    }
    MMRESULT Close(HMIDIOUT handle) override {
        Route r;
        {
            std::lock_guard lock(FMutex);
            auto it = FHandles.find(handle);
            if (it == FHandles.end()) return MidiInvalidHandle;
            r = it->second;
            // The entry goes before the part is called, so of two closes of one handle only the
            // first reaches the part. The handle is gone even if the part then reports an error.
            FHandles.erase(it);
        }
        return r.Part->Close(r.Handle);
    }

    std::string BackendName() const override { return FSynth ? "alsa+synth" : "alsa"; }

private:
    // Part points into FAlsa or FSynth and owns nothing; it stays valid as long as this object.
    struct Route {
        TMidiOutputBackend* Part = nullptr;
        HMIDIOUT Handle = 0;
    };

    // ALSA ports come first; their number can change between calls (devices come and go).
    bool Locate(uint32_t device, TMidiOutputBackend*& part, uint32_t& inner) {
        const uint32_t ports = FAlsa->DeviceCount();
        if (device < ports) {
            part = FAlsa.get();
            inner = device;
            return true;
        }
        // The synthesizer takes the number after the last port: with two ports it is device 2, and
        // when a third appears it becomes device 3. A device number is therefore good only for the
        // list it was read from, while an open handle keeps its route.
        if (FSynth && device == ports) {
            part = FSynth.get();
            inner = 0;
            return true;
        }
        return false;
    }

    bool Find(HMIDIOUT handle, Route& r) {
        std::lock_guard lock(FMutex);
        auto it = FHandles.find(handle);
        if (it == FHandles.end()) return false;
        // Copied out, so the caller can use the route after the lock is released.
        r = it->second;
        return true;
    }

    std::unique_ptr<TMidiOutputBackend> FAlsa;
    std::unique_ptr<TMidiOutputBackend> FSynth;
    std::mutex FMutex;
    std::map<HMIDIOUT, Route> FHandles;
    // Starts at 1 because 0 means no handle.
    HMIDIOUT FNextHandle = 1;
};

// After shutdown: no devices, nothing open.
class TNoMidiOutput : public TMidiOutputBackend {
public:
    uint32_t DeviceCount() override { return 0; }
    MMRESULT DeviceCaps(uint32_t, TMidiOutCaps& caps) override {
        caps = {};
        return MidiBadDeviceId;
    }
    MMRESULT Open(uint32_t, HMIDIOUT& handle) override {
        handle = 0;
        return MidiBadDeviceId;
    }
    // The inherited ScheduledMessage ends here too and so gives the same result.
    MMRESULT ShortMessage(HMIDIOUT, uint32_t) override { return MidiInvalidHandle; }
    MMRESULT Reset(HMIDIOUT) override { return MidiInvalidHandle; }
    MMRESULT Close(HMIDIOUT) override { return MidiInvalidHandle; }
    std::string BackendName() const override { return "none"; }
};

// Mutex guards the other members. Installed takes precedence over Fallback, also after shutdown.
struct THost {
    std::mutex Mutex;
    std::shared_ptr<TMidiOutputBackend> Installed;
    std::shared_ptr<TMidiOutputBackend> Fallback; // chosen from the environment on first use
    bool ShutDown = false;
};

THost& CurrentHost() {
    static THost* h = new THost; // never destroyed: the port table closes its handles at exit
    return *h;
}

std::shared_ptr<TMidiOutputBackend> CurrentBackend() {
    THost& h = CurrentHost();
    // Held while the fallback is made, so two threads making the first call cannot create two back
    // ends.
    std::lock_guard lock(h.Mutex);
    if (h.Installed) return h.Installed;
    if (!h.Fallback) {
        // Read only while there is no fallback yet; changing the variable later has no effect.
        const char* choice = std::getenv("TAVO_MIDI_OUTPUT");
        if (h.ShutDown)
            h.Fallback = std::make_shared<TNoMidiOutput>();
        else if (choice && std::strcmp(choice, "loopback") == 0)
            h.Fallback = std::make_shared<TLoopbackMidiOutput>();
        else
            h.Fallback = MakeSystemMidiOutput();
    }
    return h.Fallback;
}

} // namespace

std::shared_ptr<TMidiOutputBackend> MakeSystemMidiOutput() {
    return std::make_shared<TSystemMidiOutput>();
}

TMidiOutputBackend& CurrentMidiOutputBackend() {
    return *CurrentBackend();
}

void InstallMidiOutputBackend(std::shared_ptr<TMidiOutputBackend> backend) {
    THost& h = CurrentHost();
    std::lock_guard lock(h.Mutex);
    // If the host held the last reference, the previous back end is destroyed here under the lock,
    // so its destructor must not call the midiOut functions.
    h.Installed = std::move(backend);
}

void ShutdownMidiOutput() {
    std::shared_ptr<TMidiOutputBackend> old;
    {
        THost& h = CurrentHost();
        std::lock_guard lock(h.Mutex);
        h.ShutDown = true;
        old = std::move(h.Fallback);
        // Set under the same lock as the removal, so no later call finds the fallback missing and
        // opens the system devices again. A back end in Installed is left alone.
        h.Fallback = std::make_shared<TNoMidiOutput>();
    }
    // The ALSA client and the synthesizer go away here, outside the host's lock.
    old.reset();
}

TScopedMidiOutputBackend::TScopedMidiOutputBackend(std::shared_ptr<TMidiOutputBackend> backend) {
    THost& h = CurrentHost();
    std::lock_guard lock(h.Mutex);
    // May be null, in which case the destructor returns to the fallback. Guards that overlap must
    // end in reverse order.
    FPrevious = std::move(h.Installed);
    h.Installed = std::move(backend);
}

TScopedMidiOutputBackend::~TScopedMidiOutputBackend() {
    InstallMidiOutputBackend(std::move(FPrevious));
}

// --- the calls ---

uint32_t midiOutGetNumDevs() {
    return CurrentBackend()->DeviceCount();
}

MMRESULT midiOutGetDevCapsA(uint32_t device, TMidiOutCaps* caps) {
    if (!caps) return MidiInvalidParam;
    *caps = {};
    // The mapper is no entry of the back end's list, so it is answered here, even when there are
    // no devices.
    if (device == MidiMapper) {
        caps->Name = "MIDI Mapper";
        return MidiNoError;
    }
    const MMRESULT r = CurrentBackend()->DeviceCaps(device, *caps);
    // A back end may have filled in the name before it failed.
    if (r != MidiNoError) caps->Name.clear();
    return r;
}

MMRESULT midiOutOpen(HMIDIOUT* handle, uint32_t device) {
    if (!handle) return MidiInvalidParam;
    *handle = 0;
    // One pointer serves both steps, so the device the mapper picks is opened on the back end it
    // was picked from.
    auto backend = CurrentBackend();
    if (device == MidiMapper) {
        const int64_t target = MidiMapperDevice(*backend);
        // Has to come before the conversion: -1 as uint32_t would be 0xFFFFFFFF, the mapper's own
        // id.
        if (target < 0) return MidiBadDeviceId;
        device = uint32_t(target);
    }
    return backend->Open(device, *handle);
}

MMRESULT midiOutShortMsg(HMIDIOUT handle, uint32_t message) {
    return CurrentBackend()->ShortMessage(handle, message);
}
MMRESULT midiOutReset(HMIDIOUT handle) {
    return CurrentBackend()->Reset(handle);
}
MMRESULT midiOutClose(HMIDIOUT handle) {
    return CurrentBackend()->Close(handle);
}
uint64_t midiOutScheduleLead(HMIDIOUT handle) {
    return CurrentBackend()->ScheduleLeadNs(handle);
}
MMRESULT midiOutScheduledMsg(HMIDIOUT handle, uint32_t message, uint64_t dueNs) {
    return CurrentBackend()->ScheduledMessage(handle, message, dueNs);
}
MMRESULT midiOutDropScheduledAfter(HMIDIOUT handle, uint64_t afterNs) {
    return CurrentBackend()->DropScheduledAfter(handle, afterNs);
}

// --- error texts (the program's own words; each says what to do) ---

namespace {

const char* ErrorTextOf(MMRESULT code) {
    switch (code) {
    case MidiNoError:
        return "The MIDI output works.";
    case MidiError:
        return "The MIDI output failed. Try again, or choose another MIDI output device in the "
               "options.";
    case MidiBadDeviceId:
        return "The chosen MIDI output device is not available. Connect it, or choose another MIDI "
               "output "
               "device in the options.";
    case MidiNotEnabled:
        return "The MIDI output device cannot sound now: no audio output could be opened for it. "
               "Check that "
               "the sound server (PipeWire or PulseAudio) runs and that an audio device is "
               "present, or choose "
               "another MIDI output device in the options.";
    case MidiAllocated:
        return "The MIDI output device is in use by another program. Close that program, or choose "
               "another "
               "MIDI output device in the options.";
    case MidiInvalidHandle:
        return "The MIDI output was used after it had been closed. Start playback again.";
    case MidiNoDriver:
        return "No MIDI output is available. Install a General MIDI SoundFont for the built-in "
               "synthesizer "
               "(for example the package fluid-soundfont-gm), or connect a MIDI device or start a "
               "software "
               "synthesizer, and then choose it in the options.";
    case MidiNoMemory:
        return "There is not enough memory for the MIDI output. Close other programs and try "
               "again.";
    case MidiNotSupported:
        return "The MIDI output device cannot do this. Choose another MIDI output device in the "
               "options.";
    case MidiBadErrorNumber:
        return "There is no description for this MIDI output error.";
    case MidiInvalidParam:
        return "The MIDI output was given a message it cannot send.";
    case MidiNotReady:
        return "The MIDI output device is busy. Wait a moment and try again.";
    case MidiNoDevice:
        return "The MIDI output device is no longer connected. Reconnect it, or choose another "
               "MIDI output "
               "device in the options.";
    default:
        // Tells midiOutGetErrorTextA to build a text with the number in it.
        return nullptr;
    }
}

} // namespace

MMRESULT midiOutGetErrorTextA(MMRESULT code, char* text, uint32_t size) {
    if (!text || size == 0) return MidiInvalidParam;
    const char* t = ErrorTextOf(code);
    MMRESULT result = MidiNoError;
    // Declared outside the branch because t points into it until the copy below.
    std::string fallback;
    if (!t) {
        fallback = "Unknown MIDI output error " + std::to_string(code) + ".";
        t = fallback.c_str();
        result = MidiBadErrorNumber;
    }
    // Size 0 was refused above, so size - 1 cannot wrap. A buffer of 10 gets at most 9 characters
    // and the terminator; a longer text is cut without an error.
    const std::size_t n = std::min<std::size_t>(std::strlen(t), size - 1);
    std::memcpy(text, t, n);
    text[n] = '\0';
    return result;
}

std::string MidiOutErrorText(MMRESULT code) {
    char text[MaxErrorLength];
    // The result can be ignored: an unknown code such as 42 still leaves a terminated text,
    // "Unknown MIDI output error 42."
    midiOutGetErrorTextA(code, text, sizeof text);
    return text;
}
