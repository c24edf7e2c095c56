// The built-in synthesizer: FluidSynth with the system's General MIDI SoundFont.
//
// Listed as one device, "Built-in Synthesizer", whenever a SoundFont is installed. The SoundFont
// is loaded and the audio output opened at the first open of the device, and both stay until the
// program ends (the one-note preview opens and closes the device for every note, and reopening an
// audio stream each time would delay every note). Every handle shares the one synthesizer.

#include <fluidsynth.h>

#include <filesystem>
#include <map>
#include <mutex>

#include "platform/midi_output.h"

namespace {

constexpr double kSampleRate = 44100.0;

// FluidSynth reports missing presets and the like as warnings on stderr; keep errors only.
void quietFluidLog() {
    static std::once_flag once;
    std::call_once(once, [] {
        fluid_set_log_function(FLUID_WARN, nullptr, nullptr);
        fluid_set_log_function(FLUID_INFO, nullptr, nullptr);
        fluid_set_log_function(FLUID_DBG, nullptr, nullptr);
    });
}

class FluidSynthOutput : public BuiltInSynthOutput {
public:
    FluidSynthOutput(std::string soundFont, bool withAudio) : soundFont_(std::move(soundFont)), withAudio_(withAudio) {}

    ~FluidSynthOutput() override {
        std::lock_guard lock(mutex_);
        // The audio driver calls into the synthesizer: it goes first.
        if (driver_) delete_fluid_audio_driver(driver_);
        if (synth_) delete_fluid_synth(synth_);
        if (settings_) delete_fluid_settings(settings_);
    }

    // Loads the SoundFont (without audio); false when it cannot be loaded.
    bool load() {
        std::lock_guard lock(mutex_);
        return loadLocked();
    }

    uint32_t deviceCount() override { return 1; }

    MMRESULT deviceCaps(uint32_t device, MidiOutCaps& caps) override {
        if (device != 0) return kMidiBadDeviceId;
        caps.name = kBuiltInSynthName;
        caps.kind = MidiDeviceKind::BuiltInSynth;
        return kMidiNoError;
    }

    MMRESULT open(uint32_t device, HMIDIOUT& handle) override {
        handle = 0;
        if (device != 0) return kMidiBadDeviceId;
        std::lock_guard lock(mutex_);
        if (!loadLocked()) return kMidiBadDeviceId;
        if (withAudio_ && !driver_ && !openAudioLocked()) return kMidiNotEnabled;
        handle = nextHandle_++;
        handles_[handle] = SoundingKeys{};
        return kMidiNoError;
    }

    MMRESULT shortMessage(HMIDIOUT handle, uint32_t message) override {
        std::lock_guard lock(mutex_);
        auto it = handles_.find(handle);
        if (it == handles_.end()) return kMidiInvalidHandle;
        const uint8_t status = uint8_t(message & 0xFF);
        const int d1 = int((message >> 8) & 0x7F);
        const int d2 = int((message >> 16) & 0x7F);
        if (status < 0x80 || status >= 0xF0) return kMidiInvalidParam;
        const int ch = status & 0x0F;
        switch (status & 0xF0) {
            case 0x80: fluid_synth_noteoff(synth_, ch, d1); break;
            case 0x90:
                if (d2 == 0)
                    fluid_synth_noteoff(synth_, ch, d1);
                else
                    fluid_synth_noteon(synth_, ch, d1, d2);
                break;
            case 0xA0: fluid_synth_key_pressure(synth_, ch, d1, d2); break;
            case 0xB0: fluid_synth_cc(synth_, ch, d1, d2); break;
            case 0xC0: fluid_synth_program_change(synth_, ch, d1); break;
            case 0xD0: fluid_synth_channel_pressure(synth_, ch, d1); break;
            case 0xE0: fluid_synth_pitch_bend(synth_, ch, (d2 << 7) | d1); break;
        }
        // FluidSynth's own results (e.g. a note-off for a key that is not on) are not failures
        // of the output.
        it->second.track(message);
        return kMidiNoError;
    }

    // Note-offs for this handle's keys, then every voice of the synthesizer stops at once.
    MMRESULT reset(HMIDIOUT handle) override {
        std::lock_guard lock(mutex_);
        auto it = handles_.find(handle);
        if (it == handles_.end()) return kMidiInvalidHandle;
        for (uint32_t off : it->second.takeNoteOffs()) fluid_synth_noteoff(synth_, int(off & 0x0F), int((off >> 8) & 0x7F));
        fluid_synth_all_sounds_off(synth_, -1);
        return kMidiNoError;
    }

    MMRESULT close(HMIDIOUT handle) override {
        std::lock_guard lock(mutex_);
        auto it = handles_.find(handle);
        if (it == handles_.end()) return kMidiInvalidHandle;
        for (uint32_t off : it->second.takeNoteOffs()) fluid_synth_noteoff(synth_, int(off & 0x0F), int((off >> 8) & 0x7F));
        handles_.erase(it);
        return kMidiNoError;
    }

    std::string backendName() const override { return "synth"; }

    void renderOffline(float* left, float* right, std::size_t frames) override {
        std::lock_guard lock(mutex_);
        if (!synth_ || driver_) return;
        fluid_synth_write_float(synth_, int(frames), left, 0, 1, right, 0, 1);
    }

    double sampleRate() const override { return kSampleRate; }

private:
    bool loadLocked() {
        if (synth_) return true;
        quietFluidLog();
        settings_ = new_fluid_settings();
        if (!settings_) return false;
        fluid_settings_setnum(settings_, "synth.sample-rate", kSampleRate);
        // Samples are read when a preset first needs them: a GM SoundFont is large.
        fluid_settings_setint(settings_, "synth.dynamic-sample-loading", 1);
        synth_ = new_fluid_synth(settings_);
        if (!synth_ || fluid_synth_sfload(synth_, soundFont_.c_str(), 1) == FLUID_FAILED) {
            if (synth_) delete_fluid_synth(synth_);
            delete_fluid_settings(settings_);
            synth_ = nullptr;
            settings_ = nullptr;
            return false;
        }
        return true;
    }

    bool openAudioLocked() {
        // The sound servers first; never a driver that could start a server of its own.
        for (const char* name : {"pipewire", "pulseaudio", "alsa"}) {
            if (fluid_settings_setstr(settings_, "audio.driver", name) != FLUID_OK) continue;
            driver_ = new_fluid_audio_driver(settings_, synth_);
            if (driver_) return true;
        }
        return false;
    }

    std::mutex mutex_;
    const std::string soundFont_;
    const bool withAudio_;
    fluid_settings_t* settings_ = nullptr;
    fluid_synth_t* synth_ = nullptr;
    fluid_audio_driver_t* driver_ = nullptr;
    std::map<HMIDIOUT, SoundingKeys> handles_;
    HMIDIOUT nextHandle_ = 1;
};

}  // namespace

std::string findDefaultSoundFont(const std::string& soundsDir) {
    // The distribution keeps the .sf2 link in the sf2 folder and the .sf3 one in the sf3 folder.
    for (const char* name : {"sf2/default-GM.sf2", "sf3/default-GM.sf3", "sf2/default-GM.sf3"}) {
        const std::string path = soundsDir + "/" + name;
        std::error_code ec;
        if (std::filesystem::is_regular_file(path, ec)) return path;
    }
    return {};
}

std::string findDefaultSoundFont() { return findDefaultSoundFont("/usr/share/sounds"); }

std::unique_ptr<BuiltInSynthOutput> BuiltInSynthOutput::create(const std::string& soundFontPath, bool withAudio) {
    auto synth = std::make_unique<FluidSynthOutput>(soundFontPath, withAudio);
    if (!synth->load()) return nullptr;
    return synth;
}

std::unique_ptr<MidiOutputBackend> makeSynthMidiOutput() {
    const std::string path = findDefaultSoundFont();
    if (path.empty()) return nullptr;
    // Loaded at the first open, so that a start-up with the synthesizer unused costs nothing.
    return std::make_unique<FluidSynthOutput>(path, true);
}
