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

constexpr double SynthSampleRate = 44100.0;

// FluidSynth reports missing presets and the like as warnings on stderr; keep errors only.
void QuietFluidLog() {
    static std::once_flag once;
    std::call_once(once, [] {
        fluid_set_log_function(FLUID_WARN, nullptr, nullptr);
        fluid_set_log_function(FLUID_INFO, nullptr, nullptr);
        fluid_set_log_function(FLUID_DBG, nullptr, nullptr);
    });
}

class TFluidSynthOutput : public TBuiltInSynthOutput {
public:
    TFluidSynthOutput(std::string soundFont, bool withAudio) : FSoundFont(std::move(soundFont)), FWithAudio(withAudio) {}

    ~TFluidSynthOutput() override {
        std::lock_guard lock(FMutex);
        // The audio driver calls into the synthesizer: it goes first.
        if (FDriver) delete_fluid_audio_driver(FDriver);
        if (FSynth) delete_fluid_synth(FSynth);
        if (FSettings) delete_fluid_settings(FSettings);
    }

    // Loads the SoundFont (without audio); false when it cannot be loaded.
    bool Load() {
        std::lock_guard lock(FMutex);
        return LoadLocked();
    }

    uint32_t DeviceCount() override { return 1; }

    MMRESULT DeviceCaps(uint32_t device, TMidiOutCaps& caps) override {
        if (device != 0) return MidiBadDeviceId;
        caps.Name = BuiltInSynthName;
        caps.Kind = TMidiDeviceKind::BuiltInSynth;
        return MidiNoError;
    }

    MMRESULT Open(uint32_t device, HMIDIOUT& handle) override {
        handle = 0;
        if (device != 0) return MidiBadDeviceId;
        std::lock_guard lock(FMutex);
        if (!LoadLocked()) return MidiBadDeviceId;
        if (FWithAudio && !FDriver && !OpenAudioLocked()) return MidiNotEnabled;
        handle = FNextHandle++;
        FHandles[handle] = TSoundingKeys{};
        return MidiNoError;
    }

    MMRESULT ShortMessage(HMIDIOUT handle, uint32_t message) override {
        std::lock_guard lock(FMutex);
        auto it = FHandles.find(handle);
        if (it == FHandles.end()) return MidiInvalidHandle;
        const uint8_t status = uint8_t(message & 0xFF);
        const int d1 = int((message >> 8) & 0x7F);
        const int d2 = int((message >> 16) & 0x7F);
        if (status < 0x80 || status >= 0xF0) return MidiInvalidParam;
        const int ch = status & 0x0F;
        switch (status & 0xF0) {
            case 0x80: fluid_synth_noteoff(FSynth, ch, d1); break;
            case 0x90:
                if (d2 == 0)
                    fluid_synth_noteoff(FSynth, ch, d1);
                else
                    fluid_synth_noteon(FSynth, ch, d1, d2);
                break;
            case 0xA0: fluid_synth_key_pressure(FSynth, ch, d1, d2); break;
            case 0xB0: fluid_synth_cc(FSynth, ch, d1, d2); break;
            case 0xC0: fluid_synth_program_change(FSynth, ch, d1); break;
            case 0xD0: fluid_synth_channel_pressure(FSynth, ch, d1); break;
            case 0xE0: fluid_synth_pitch_bend(FSynth, ch, (d2 << 7) | d1); break;
        }
        // FluidSynth's own results (e.g. a note-off for a key that is not on) are not failures
        // of the output.
        it->second.Track(message);
        return MidiNoError;
    }

    // Note-offs for this handle's keys, then every voice of the synthesizer stops at once.
    MMRESULT Reset(HMIDIOUT handle) override {
        std::lock_guard lock(FMutex);
        auto it = FHandles.find(handle);
        if (it == FHandles.end()) return MidiInvalidHandle;
        for (uint32_t off : it->second.TakeNoteOffs()) fluid_synth_noteoff(FSynth, int(off & 0x0F), int((off >> 8) & 0x7F));
        fluid_synth_all_sounds_off(FSynth, -1);
        return MidiNoError;
    }

    MMRESULT Close(HMIDIOUT handle) override {
        std::lock_guard lock(FMutex);
        auto it = FHandles.find(handle);
        if (it == FHandles.end()) return MidiInvalidHandle;
        for (uint32_t off : it->second.TakeNoteOffs()) fluid_synth_noteoff(FSynth, int(off & 0x0F), int((off >> 8) & 0x7F));
        FHandles.erase(it);
        return MidiNoError;
    }

    std::string BackendName() const override { return "synth"; }

    void RenderOffline(float* left, float* right, std::size_t frames) override {
        std::lock_guard lock(FMutex);
        if (!FSynth || FDriver) return;
        fluid_synth_write_float(FSynth, int(frames), left, 0, 1, right, 0, 1);
    }

    double SampleRate() const override { return SynthSampleRate; }

private:
    bool LoadLocked() {
        if (FSynth) return true;
        QuietFluidLog();
        FSettings = new_fluid_settings();
        if (!FSettings) return false;
        fluid_settings_setnum(FSettings, "synth.sample-rate", SynthSampleRate);
        // Samples are read when a preset first needs them: a GM SoundFont is large.
        fluid_settings_setint(FSettings, "synth.dynamic-sample-loading", 1);
        FSynth = new_fluid_synth(FSettings);
        if (!FSynth || fluid_synth_sfload(FSynth, FSoundFont.c_str(), 1) == FLUID_FAILED) {
            if (FSynth) delete_fluid_synth(FSynth);
            delete_fluid_settings(FSettings);
            FSynth = nullptr;
            FSettings = nullptr;
            return false;
        }
        return true;
    }

    bool OpenAudioLocked() {
        // The sound servers first; never a driver that could start a server of its own.
        for (const char* name : {"pipewire", "pulseaudio", "alsa"}) {
            if (fluid_settings_setstr(FSettings, "audio.driver", name) != FLUID_OK) continue;
            FDriver = new_fluid_audio_driver(FSettings, FSynth);
            if (FDriver) return true;
        }
        return false;
    }

    std::mutex FMutex;
    const std::string FSoundFont;
    const bool FWithAudio;
    fluid_settings_t* FSettings = nullptr;
    fluid_synth_t* FSynth = nullptr;
    fluid_audio_driver_t* FDriver = nullptr;
    std::map<HMIDIOUT, TSoundingKeys> FHandles;
    HMIDIOUT FNextHandle = 1;
};

}  // namespace

std::string FindDefaultSoundFont(const std::string& soundsDir) {
    // The distribution keeps the .sf2 link in the sf2 folder and the .sf3 one in the sf3 folder.
    for (const char* name : {"sf2/default-GM.sf2", "sf3/default-GM.sf3", "sf2/default-GM.sf3"}) {
        const std::string path = soundsDir + "/" + name;
        std::error_code ec;
        if (std::filesystem::is_regular_file(path, ec)) return path;
    }
    return {};
}

std::string FindDefaultSoundFont() { return FindDefaultSoundFont("/usr/share/sounds"); }

std::unique_ptr<TBuiltInSynthOutput> TBuiltInSynthOutput::Create(const std::string& soundFontPath, bool withAudio) {
    auto synth = std::make_unique<TFluidSynthOutput>(soundFontPath, withAudio);
    if (!synth->Load()) return nullptr;
    return synth;
}

std::unique_ptr<TMidiOutputBackend> MakeSynthMidiOutput() {
    const std::string path = FindDefaultSoundFont();
    if (path.empty()) return nullptr;
    // Loaded at the first open, so that a start-up with the synthesizer unused costs nothing.
    return std::make_unique<TFluidSynthOutput>(path, true);
}
