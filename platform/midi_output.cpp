#include "platform/midi_output.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/midi_output_loopback.h"

// --- sounding keys ---

void SoundingKeys::track(uint32_t message) {
    const uint8_t status = uint8_t(message & 0xFF);
    const uint8_t type = status & 0xF0;
    if (type != 0x80 && type != 0x90) return;
    const std::size_t bit = std::size_t(status & 0x0F) * 128 + ((message >> 8) & 0x7F);
    const bool on = type == 0x90 && ((message >> 16) & 0x7F) != 0;
    on_.set(bit, on);
}

std::vector<uint32_t> SoundingKeys::takeNoteOffs() {
    std::vector<uint32_t> out;
    for (std::size_t bit = 0; bit < on_.size(); ++bit)
        if (on_.test(bit)) out.push_back(MidiShortMessage(uint8_t(0x80 | (bit / 128)), uint8_t(bit % 128), 0));
    on_.reset();
    return out;
}

// --- the mapper rule ---

int64_t MidiMapperDevice(MidiOutputBackend& backend) {
    const uint32_t n = backend.deviceCount();
    if (n == 0) return -1;
    int64_t builtIn = -1;
    for (uint32_t d = 0; d < n; ++d) {
        MidiOutCaps caps;
        if (backend.deviceCaps(d, caps) != kMidiNoError) continue;
        if (caps.kind == MidiDeviceKind::PortSynth) return d;
        if (caps.kind == MidiDeviceKind::BuiltInSynth && builtIn < 0) builtIn = d;
    }
    return builtIn >= 0 ? builtIn : 0;
}

// --- the system back end: ALSA ports, then the built-in synthesizer ---

namespace {

class SystemMidiOutput : public MidiOutputBackend {
public:
    SystemMidiOutput() : alsa_(makeAlsaMidiOutput()), synth_(makeSynthMidiOutput()) {}

    uint32_t deviceCount() override { return alsa_->deviceCount() + (synth_ ? 1 : 0); }

    MMRESULT deviceCaps(uint32_t device, MidiOutCaps& caps) override {
        MidiOutputBackend* part;
        uint32_t inner;
        if (!locate(device, part, inner)) return kMidiBadDeviceId;
        return part->deviceCaps(inner, caps);
    }

    MMRESULT open(uint32_t device, HMIDIOUT& handle) override {
        handle = 0;
        MidiOutputBackend* part;
        uint32_t inner;
        if (!locate(device, part, inner)) return kMidiBadDeviceId;
        HMIDIOUT innerHandle = 0;
        const MMRESULT r = part->open(inner, innerHandle);
        if (r != kMidiNoError) return r;
        std::lock_guard lock(mutex_);
        handle = nextHandle_++;
        handles_[handle] = {part, innerHandle};
        return kMidiNoError;
    }

    MMRESULT shortMessage(HMIDIOUT handle, uint32_t message) override {
        Route r;
        if (!find(handle, r)) return kMidiInvalidHandle;
        return r.part->shortMessage(r.handle, message);
    }

    MMRESULT reset(HMIDIOUT handle) override {
        Route r;
        if (!find(handle, r)) return kMidiInvalidHandle;
        return r.part->reset(r.handle);
    }

    MMRESULT close(HMIDIOUT handle) override {
        Route r;
        {
            std::lock_guard lock(mutex_);
            auto it = handles_.find(handle);
            if (it == handles_.end()) return kMidiInvalidHandle;
            r = it->second;
            handles_.erase(it);
        }
        return r.part->close(r.handle);
    }

    std::string backendName() const override { return synth_ ? "alsa+synth" : "alsa"; }

private:
    struct Route {
        MidiOutputBackend* part = nullptr;
        HMIDIOUT handle = 0;
    };

    // ALSA ports come first; their number can change between calls (devices come and go).
    bool locate(uint32_t device, MidiOutputBackend*& part, uint32_t& inner) {
        const uint32_t ports = alsa_->deviceCount();
        if (device < ports) {
            part = alsa_.get();
            inner = device;
            return true;
        }
        if (synth_ && device == ports) {
            part = synth_.get();
            inner = 0;
            return true;
        }
        return false;
    }

    bool find(HMIDIOUT handle, Route& r) {
        std::lock_guard lock(mutex_);
        auto it = handles_.find(handle);
        if (it == handles_.end()) return false;
        r = it->second;
        return true;
    }

    std::unique_ptr<MidiOutputBackend> alsa_;
    std::unique_ptr<MidiOutputBackend> synth_;
    std::mutex mutex_;
    std::map<HMIDIOUT, Route> handles_;
    HMIDIOUT nextHandle_ = 1;
};

// After shutdown: no devices, nothing open.
class NoMidiOutput : public MidiOutputBackend {
public:
    uint32_t deviceCount() override { return 0; }
    MMRESULT deviceCaps(uint32_t, MidiOutCaps& caps) override {
        caps = {};
        return kMidiBadDeviceId;
    }
    MMRESULT open(uint32_t, HMIDIOUT& handle) override {
        handle = 0;
        return kMidiBadDeviceId;
    }
    MMRESULT shortMessage(HMIDIOUT, uint32_t) override { return kMidiInvalidHandle; }
    MMRESULT reset(HMIDIOUT) override { return kMidiInvalidHandle; }
    MMRESULT close(HMIDIOUT) override { return kMidiInvalidHandle; }
    std::string backendName() const override { return "none"; }
};

struct Host {
    std::mutex mutex;
    std::shared_ptr<MidiOutputBackend> installed;
    std::shared_ptr<MidiOutputBackend> fallback;  // chosen from the environment on first use
    bool shutDown = false;
};

Host& host() {
    static Host* h = new Host;  // never destroyed: the port table closes its handles at exit
    return *h;
}

std::shared_ptr<MidiOutputBackend> current() {
    Host& h = host();
    std::lock_guard lock(h.mutex);
    if (h.installed) return h.installed;
    if (!h.fallback) {
        const char* choice = std::getenv("TAVO_MIDI_OUTPUT");
        if (h.shutDown)
            h.fallback = std::make_shared<NoMidiOutput>();
        else if (choice && std::strcmp(choice, "loopback") == 0)
            h.fallback = std::make_shared<LoopbackMidiOutput>();
        else
            h.fallback = makeSystemMidiOutput();
    }
    return h.fallback;
}

}  // namespace

std::shared_ptr<MidiOutputBackend> makeSystemMidiOutput() { return std::make_shared<SystemMidiOutput>(); }

MidiOutputBackend& midiOutputBackend() { return *current(); }

void installMidiOutputBackend(std::shared_ptr<MidiOutputBackend> backend) {
    Host& h = host();
    std::lock_guard lock(h.mutex);
    h.installed = std::move(backend);
}

void shutdownMidiOutput() {
    std::shared_ptr<MidiOutputBackend> old;
    {
        Host& h = host();
        std::lock_guard lock(h.mutex);
        h.shutDown = true;
        old = std::move(h.fallback);
        h.fallback = std::make_shared<NoMidiOutput>();
    }
    // The ALSA client and the synthesizer go away here, outside the host's lock.
    old.reset();
}

ScopedMidiOutputBackend::ScopedMidiOutputBackend(std::shared_ptr<MidiOutputBackend> backend) {
    Host& h = host();
    std::lock_guard lock(h.mutex);
    previous_ = std::move(h.installed);
    h.installed = std::move(backend);
}

ScopedMidiOutputBackend::~ScopedMidiOutputBackend() { installMidiOutputBackend(std::move(previous_)); }

// --- the calls ---

uint32_t midiOutGetNumDevs() { return current()->deviceCount(); }

MMRESULT midiOutGetDevCapsA(uint32_t device, MidiOutCaps* caps) {
    if (!caps) return kMidiInvalidParam;
    *caps = {};
    if (device == kMidiMapper) {
        caps->name = "MIDI Mapper";
        return kMidiNoError;
    }
    const MMRESULT r = current()->deviceCaps(device, *caps);
    if (r != kMidiNoError) caps->name.clear();
    return r;
}

MMRESULT midiOutOpen(HMIDIOUT* handle, uint32_t device) {
    if (!handle) return kMidiInvalidParam;
    *handle = 0;
    auto backend = current();
    if (device == kMidiMapper) {
        const int64_t target = MidiMapperDevice(*backend);
        if (target < 0) return kMidiBadDeviceId;
        device = uint32_t(target);
    }
    return backend->open(device, *handle);
}

MMRESULT midiOutShortMsg(HMIDIOUT handle, uint32_t message) { return current()->shortMessage(handle, message); }
MMRESULT midiOutReset(HMIDIOUT handle) { return current()->reset(handle); }
MMRESULT midiOutClose(HMIDIOUT handle) { return current()->close(handle); }

// --- error texts (the program's own words; each says what to do) ---

namespace {

const char* errorText(MMRESULT code) {
    switch (code) {
        case kMidiNoError: return "The MIDI output works.";
        case kMidiError:
            return "The MIDI output failed. Try again, or choose another MIDI output device in the options.";
        case kMidiBadDeviceId:
            return "The chosen MIDI output device is not available. Connect it, or choose another MIDI output "
                   "device in the options.";
        case kMidiNotEnabled:
            return "The MIDI output device cannot sound now: no audio output could be opened for it. Check that "
                   "the sound server (PipeWire or PulseAudio) runs and that an audio device is present, or choose "
                   "another MIDI output device in the options.";
        case kMidiAllocated:
            return "The MIDI output device is in use by another program. Close that program, or choose another "
                   "MIDI output device in the options.";
        case kMidiInvalidHandle:
            return "The MIDI output was used after it had been closed. Start playback again.";
        case kMidiNoDriver:
            return "No MIDI output is available. Install a General MIDI SoundFont for the built-in synthesizer "
                   "(for example the package fluid-soundfont-gm), or connect a MIDI device or start a software "
                   "synthesizer, and then choose it in the options.";
        case kMidiNoMemory: return "There is not enough memory for the MIDI output. Close other programs and try again.";
        case kMidiNotSupported: return "The MIDI output device cannot do this. Choose another MIDI output device in the options.";
        case kMidiBadErrorNumber: return "There is no description for this MIDI output error.";
        case kMidiInvalidParam: return "The MIDI output was given a message it cannot send.";
        case kMidiNotReady: return "The MIDI output device is busy. Wait a moment and try again.";
        case kMidiNoDevice:
            return "The MIDI output device is no longer connected. Reconnect it, or choose another MIDI output "
                   "device in the options.";
        default: return nullptr;
    }
}

}  // namespace

MMRESULT midiOutGetErrorTextA(MMRESULT code, char* text, uint32_t size) {
    if (!text || size == 0) return kMidiInvalidParam;
    const char* t = errorText(code);
    MMRESULT result = kMidiNoError;
    std::string fallback;
    if (!t) {
        fallback = "Unknown MIDI output error " + std::to_string(code) + ".";
        t = fallback.c_str();
        result = kMidiBadErrorNumber;
    }
    const std::size_t n = std::min<std::size_t>(std::strlen(t), size - 1);
    std::memcpy(text, t, n);
    text[n] = '\0';
    return result;
}

std::string MidiOutErrorText(MMRESULT code) {
    char text[kMaxErrorLength];
    midiOutGetErrorTextA(code, text, sizeof text);
    return text;
}
