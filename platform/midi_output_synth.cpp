// The built-in synthesizer: FluidSynth with the system's General MIDI SoundFont.
//
// Listed as one device, "Built-in Synthesizer", whenever a SoundFont is installed. The SoundFont
// is loaded and the audio output opened at the first open of the device, and both stay until the
// program ends (the one-note preview opens and closes the device for every note, and reopening an
// audio stream each time would delay every note). Every handle shares the one synthesizer.
//
// The synthesizer schedules messages itself, as the ALSA sequencer's queue does: the player hands
// them over up to the lead ahead of their time, and the rendering thread (the audio driver's
// callback, or whoever calls RenderOffline) applies each at its sample position, so that timing
// does not follow how late the player's timer thread runs. Every call of a handle, immediate
// messages, resets and closes included, goes to the rendering thread through one lock-free
// single-producer ring, in call order; the rendering thread alone plays the synthesizer and
// never waits for a lock a caller holds, so a caller that is preempted cannot stall the audio.
// One thing is left to the callers: a program change first reads its preset's samples (the
// SoundFont is read a preset at a time) into a shadow channel of its channel, on the caller's
// thread, so that the audio never waits for the disk; the rendering thread then finds them read.

#include <fluidsynth.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bitset>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

#include "platform/midi_output.h"
#include "platform/timer.h"

namespace {

constexpr double SynthSampleRate = 44100.0;
// How long before its time a message may be handed over: as the ALSA queue's lead, long enough
// to cover a timer thread that a busy machine lets run late by tens of milliseconds, short enough
// that pausing and muting follow at once.
constexpr uint64_t ScheduleLeadNanoseconds = 100000000;
// FluidSynth's rendering block (FLUID_BUFSIZE, not in its public headers): a message takes
// effect at the start of the next block the synthesizer renders.
constexpr uint64_t SynthBlockFrames = 64;
// Calls on their way to the rendering thread; a callback period's worth is a few hundred.
constexpr std::size_t RingCapacity = 16384;
// Room kept for resets, closes and drops when messages fill the ring.
constexpr std::size_t ControlReserve = 512;
// Messages taken from the ring and waiting for their time: about the lead's worth of events of a
// dense piece, with room to spare. When it is full the earliest goes at once. A power of two.
constexpr std::size_t PendingCapacity = 32768;
// Handles open at once (the player's port and the preview need two).
constexpr std::size_t MaxHandles = 32;
// Channels 16..31 are the shadows of 0..15: they hold the preset last asked for on their channel,
// and never sound.
constexpr int MidiChannels = 16;
// The audio callback's clock: how far the callbacks may run behind the stream's own time before
// that counts as a stall of the stream (the mapping starts again from the clock), and how fast
// the mapping follows callbacks that are late by less (a hundredth of the rendered time).
constexpr int64_t StreamStallNs = 50000000;
constexpr int64_t StreamFollowDivisor = 100;

// FluidSynth reports missing presets and the like as warnings on stderr; keep errors only.
void QuietFluidLog() {
    static std::once_flag once;
    std::call_once(once, [] {
        fluid_set_log_function(FLUID_WARN, nullptr, nullptr);
        fluid_set_log_function(FLUID_INFO, nullptr, nullptr);
        fluid_set_log_function(FLUID_DBG, nullptr, nullptr);
    });
}

bool IsChannelMessage(uint32_t message) {
    const uint8_t status = uint8_t(message & 0xFF);
    return status >= 0x80 && status < 0xF0;
}

// One call of a handle on its way to the rendering thread.
struct TCommand {
    enum Kind : uint8_t { Send, DropAfter, Reset, Close };
    uint64_t DueNs = 0; // Message: when it sounds (0: at once); DropAfter: the time after which
    uint32_t Message = 0;
    Kind What = Send;
    uint8_t Slot = 0; // the handle's place
};

// Single producer (the callers, one at a time under the output's mutex), single consumer (the
// rendering thread). Fixed size, no allocation after construction.
class TCommandRing {
public:
    TCommandRing() : FItems(new TCommand[RingCapacity]) {}

    // False when fewer than reserve places would be left free.
    bool Push(const TCommand& command, std::size_t reserve) {
        const uint64_t head = FHead.load(std::memory_order_relaxed);
        const uint64_t tail = FTail.load(std::memory_order_acquire);
        if (RingCapacity - (head - tail) <= reserve) return false;
        FItems[head % RingCapacity] = command;
        FHead.store(head + 1, std::memory_order_release);
        return true;
    }

    template <class F> void Drain(F&& f) {
        uint64_t tail = FTail.load(std::memory_order_relaxed);
        const uint64_t head = FHead.load(std::memory_order_acquire);
        for (; tail != head; ++tail)
            f(FItems[tail % RingCapacity]);
        FTail.store(tail, std::memory_order_release);
    }

private:
    std::unique_ptr<TCommand[]> FItems;
    alignas(64) std::atomic<uint64_t> FHead{0};
    alignas(64) std::atomic<uint64_t> FTail{0};
};

// A message taken from the ring, waiting for its time.
struct TPending {
    uint64_t DueNs;   // when it sounds: never before the callback that took it
    uint64_t AskedNs; // the time it was handed over for (what DropAfter compares)
    uint32_t Message;
    uint8_t Slot;
};

// The rendering thread's messages waiting for their time, by DueNs and then in the order sent:
// a fixed ring, so the earliest leaves and a message handed over in time order joins in O(1).
// One handed over for an earlier time than the latest waiting (another handle's, or a message
// that was late already) is placed by a binary search, moving the shorter side of the ring.
class TPendingQueue {
public:
    TPendingQueue() : FItems(new TPending[PendingCapacity]) {}

    std::size_t Size() const { return FSize; }
    bool Empty() const { return FSize == 0; }
    bool Full() const { return FSize == PendingCapacity; }
    const TPending& Front() const { return At(0); }
    void PopFront() {
        FHead = (FHead + 1) & Mask;
        --FSize;
    }

    // After every message due at or before its time. The queue must not be full.
    void Insert(const TPending& p) {
        if (FSize == 0 || At(FSize - 1).DueNs <= p.DueNs) {
            At(FSize) = p;
            ++FSize;
            return;
        }
        std::size_t low = 0, high = FSize - 1; // the first due later lies in [low, high]
        while (low < high) {
            const std::size_t mid = low + (high - low) / 2;
            if (At(mid).DueNs > p.DueNs)
                high = mid;
            else
                low = mid + 1;
        }
        if (low < FSize - low) {
            FHead = (FHead - 1) & Mask;
            for (std::size_t i = 0; i < low; ++i)
                At(i) = At(i + 1);
        } else {
            for (std::size_t i = FSize; i > low; --i)
                At(i) = At(i - 1);
        }
        At(low) = p;
        ++FSize;
    }

    // Removes the messages the predicate picks, keeping the order of the rest.
    template <class F> void EraseIf(F&& drop) {
        std::size_t kept = 0;
        for (std::size_t i = 0; i < FSize; ++i)
            if (!drop(At(i))) At(kept++) = At(i);
        FSize = kept;
    }

private:
    static constexpr std::size_t Mask = PendingCapacity - 1;
    static_assert((PendingCapacity & Mask) == 0);
    TPending& At(std::size_t i) { return FItems[(FHead + i) & Mask]; }
    const TPending& At(std::size_t i) const { return FItems[(FHead + i) & Mask]; }

    std::unique_ptr<TPending[]> FItems;
    std::size_t FHead = 0;
    std::size_t FSize = 0;
};

class TFluidSynthOutput : public TBuiltInSynthOutput {
public:
    TFluidSynthOutput(std::string soundFont, bool withAudio)
        : FSoundFont(std::move(soundFont)), FWithAudio(withAudio) {
        // One intake takes at most the ring's worth.
        FDueNow.reserve(RingCapacity);
    }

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
        std::size_t slot = 0;
        while (slot < MaxHandles && FSlotUsed.test(slot))
            ++slot;
        if (slot == MaxHandles) return MidiAllocated;
        FSlotUsed.set(slot);
        handle = FNextHandle++;
        FHandles[handle] = uint8_t(slot);
        return MidiNoError;
    }

    // At once: it takes effect at the start of the next rendered block, after every call made
    // before it.
    MMRESULT ShortMessage(HMIDIOUT handle, uint32_t message) override {
        return ScheduledMessage(handle, message, 0);
    }

    uint64_t ScheduleLeadNs(HMIDIOUT handle) override {
        std::lock_guard lock(FMutex);
        return FHandles.count(handle) ? ScheduleLeadNanoseconds : 0;
    }

    // FluidSynth's own results (e.g. a note-off for a key that is not on) are not failures of the
    // output; a full ring is (the rendering thread has stopped taking them).
    MMRESULT ScheduledMessage(HMIDIOUT handle, uint32_t message, uint64_t dueNs) override {
        std::lock_guard lock(FMutex);
        auto it = FHandles.find(handle);
        if (it == FHandles.end()) return MidiInvalidHandle;
        if (!IsChannelMessage(message)) return MidiInvalidParam;
        if ((message & 0xF0) == 0xC0)
            ReadPresetLocked(int(message & 0x0F), int((message >> 8) & 0x7F));
        return FRing.Push({dueNs, message, TCommand::Send, it->second}, ControlReserve)
                   ? MidiNoError
                   : MidiNotReady;
    }

    MMRESULT DropScheduledAfter(HMIDIOUT handle, uint64_t afterNs) override {
        return Control(handle, TCommand::DropAfter, afterNs, false);
    }

    // Pending messages dropped, note-offs for this handle's keys, then every voice of the
    // synthesizer stops at once.
    MMRESULT Reset(HMIDIOUT handle) override { return Control(handle, TCommand::Reset, 0, false); }

    // Pending messages dropped and note-offs for the keys the handle left on.
    MMRESULT Close(HMIDIOUT handle) override { return Control(handle, TCommand::Close, 0, true); }

    std::string BackendName() const override { return "synth"; }

    void RenderOffline(float* left, float* right, std::size_t frames) override {
        if (FWithAudio) return;
        std::lock_guard lock(FOfflineMutex);
        {
            std::lock_guard synthLock(FMutex);
            if (!FSynth) return;
        }
        for (std::size_t done = 0; done < frames;) {
            const int piece = int(std::min<std::size_t>(frames - done, 1 << 20));
            uint64_t firstNs;
            if (FOfflineOriginNs) {
                firstNs = *FOfflineOriginNs + NsOfFrames(FOfflineFrames);
                FOfflineFrames += uint64_t(piece);
            } else {
                firstNs = StreamFirstNs(CurrentTimerService().NowNs(), piece);
            }
            Render(left + done, right + done, piece, firstNs);
            done += std::size_t(piece);
        }
    }

    double SampleRate() const override { return SynthSampleRate; }

    void SetOfflineClock(std::optional<uint64_t> nextSampleNs) override {
        std::lock_guard lock(FOfflineMutex);
        FOfflineOriginNs = nextSampleNs;
        FOfflineFrames = 0;
    }

    void SetSoundProbe(TSoundProbe probe, void* context) override {
        FProbe = probe;
        FProbeContext = context;
    }

private:
    MMRESULT Control(HMIDIOUT handle, TCommand::Kind what, uint64_t timeNs, bool closes) {
        std::lock_guard lock(FMutex);
        auto it = FHandles.find(handle);
        if (it == FHandles.end()) return MidiInvalidHandle;
        if (!FRing.Push({timeNs, 0, what, it->second}, 0)) return MidiNotReady;
        if (closes) {
            // The rendering thread reads the close before anything a new handle in the same
            // place sends.
            FSlotUsed.reset(it->second);
            FHandles.erase(it);
        }
        return MidiNoError;
    }

    bool LoadLocked() {
        if (FSynth) return true;
        QuietFluidLog();
        FSettings = new_fluid_settings();
        if (!FSettings) return false;
        fluid_settings_setnum(FSettings, "synth.sample-rate", SynthSampleRate);
        // Samples are read when a preset first needs them: a GM SoundFont is large.
        fluid_settings_setint(FSettings, "synth.dynamic-sample-loading", 1);
        fluid_settings_setint(FSettings, "synth.midi-channels", 2 * MidiChannels);
        FSynth = new_fluid_synth(FSettings);
        if (!FSynth || fluid_synth_sfload(FSynth, FSoundFont.c_str(), 1) == FLUID_FAILED) {
            if (FSynth) delete_fluid_synth(FSynth);
            delete_fluid_settings(FSettings);
            FSynth = nullptr;
            FSettings = nullptr;
            return false;
        }
        for (int channel = 0; channel < MidiChannels; ++channel) {
            fluid_synth_set_channel_type(FSynth, MidiChannels + channel,
                                         channel == 9 ? CHANNEL_TYPE_DRUM : CHANNEL_TYPE_MELODIC);
            fluid_synth_program_change(FSynth, MidiChannels + channel, 0);
        }
        FShadowProgram.fill(0);
        return true;
    }

    // Reads the preset a program change on the channel selects, unless its shadow holds it
    // already. FluidSynth holds its own lock while it reads, and the rendering thread would wait
    // for that lock at its next message: it renders without applying messages meanwhile (they
    // are late by the reading time, as they were when the callers applied them), and this waits
    // for it to leave the part that does.
    void ReadPresetLocked(int channel, int program) {
        if (FShadowProgram[std::size_t(channel)] == program) return;
        FShadowProgram[std::size_t(channel)] = program;
        FReading.store(true);
        while (FApplying.load())
            std::this_thread::yield();
        fluid_synth_program_change(FSynth, MidiChannels + channel, program);
        FReading.store(false);
    }

    bool OpenAudioLocked() {
        // The sound servers first; never a driver that could start a server of its own.
        for (const char* name : {"pipewire", "pulseaudio", "alsa"}) {
            if (fluid_settings_setstr(FSettings, "audio.driver", name) != FLUID_OK) continue;
            FDriver = new_fluid_audio_driver2(FSettings, &TFluidSynthOutput::AudioCallback, this);
            if (FDriver) return true;
        }
        return false;
    }

    // The audio driver's thread: the buffers come zeroed; effects go into the dry pair.
    static int AudioCallback(void* data, int len, int /*nfx*/, float* /*fx*/[], int nout,
                             float* out[]) {
        auto* self = static_cast<TFluidSynthOutput*>(data);
        if (nout < 2 || len <= 0) return FLUID_OK;
        self->Render(out[0], out[1], len, self->StreamFirstNs(CurrentTimerService().NowNs(), len));
        return FLUID_OK;
    }

    static uint64_t NsOfFrames(uint64_t frames) {
        return uint64_t(double(frames) * 1e9 / SynthSampleRate);
    }

    // The timer time of the first sample of a callback of `frames` frames that starts at nowNs.
    // The stream plays its frames one after the other at the sample rate, while its callbacks
    // come as the driver's thread gets to run: often in bursts, and late on a busy machine. So
    // the mapping follows the earliest callbacks (the stream's own pace) and creeps after later
    // ones slowly (clock drift); only a callback far behind restarts it (the stream stalled).
    uint64_t StreamFirstNs(uint64_t nowNs, int frames) {
        const uint64_t elapsed = NsOfFrames(FStreamFrames);
        const int64_t origin = int64_t(nowNs) - int64_t(elapsed);
        if (!FStreamStarted || origin < FStreamOrigin || origin > FStreamOrigin + StreamStallNs)
            FStreamOrigin = origin;
        else
            FStreamOrigin +=
                std::min<int64_t>(origin - FStreamOrigin,
                                  int64_t(NsOfFrames(uint64_t(frames))) / StreamFollowDivisor);
        FStreamStarted = true;
        FStreamFrames += uint64_t(frames);
        return uint64_t(std::max<int64_t>(0, FStreamOrigin + int64_t(elapsed)));
    }

    // The rendering thread: takes what the callers sent, then renders `frames` frames whose
    // first sample sounds at firstNs, applying each message due within them at its sample
    // position (FluidSynth's block nearest to it).
    void Render(float* left, float* right, int frames, uint64_t firstNs) {
        FApplying.store(true);
        if (FReading.load()) {
            FApplying.store(false);
            WriteSynth(left, right, uint64_t(frames));
            FRendered += uint64_t(frames);
            return;
        }
        Intake(firstNs);
        const uint64_t start = FRendered;
        const uint64_t endNs = firstNs + NsOfFrames(uint64_t(frames));
        // A message due within half a block after the end is nearer to this callback's last block.
        const uint64_t takeBeforeNs = endNs + NsOfFrames(SynthBlockFrames / 2);
        const double framesPerNs = SynthSampleRate / 1e9;
        uint64_t pos = 0;
        const auto take = [&](const TPending& p) {
            // Before the first sample when the clock's mapping moved on since it was taken.
            const uint64_t at =
                start +
                (p.DueNs > firstNs ? uint64_t(double(p.DueNs - firstNs) * framesPerNs + 0.5) : 0);
            const uint64_t block =
                (at + SynthBlockFrames / 2) / SynthBlockFrames * SynthBlockFrames;
            const uint64_t until =
                std::clamp<uint64_t>(block > start ? block - start : 0, pos, uint64_t(frames));
            if (until > pos) {
                WriteSynth(left + pos, right + pos, until - pos);
                pos = until;
            }
            // It takes effect where the synthesizer's next block starts.
            const uint64_t effect =
                (start + pos + SynthBlockFrames - 1) / SynthBlockFrames * SynthBlockFrames;
            Apply(p.Message, p.Slot, firstNs + NsOfFrames(effect - start));
        };
        // What waited and is due by now, then what came in due already, then the rest in time.
        const auto takeUntil = [&](auto before) {
            while (!FPending.Empty() && before(FPending.Front().DueNs)) {
                const TPending p = FPending.Front();
                FPending.PopFront();
                take(p);
            }
        };
        takeUntil([&](uint64_t due) { return due <= firstNs; });
        for (const TPending& p : FDueNow)
            take(p);
        FDueNow.clear();
        takeUntil([&](uint64_t due) { return due < takeBeforeNs; });
        if (pos < uint64_t(frames)) WriteSynth(left + pos, right + pos, uint64_t(frames) - pos);
        FRendered += uint64_t(frames);
        FApplying.store(false);
    }

    void WriteSynth(float* left, float* right, uint64_t frames) {
        fluid_synth_write_float(FSynth, int(frames), left, 0, 1, right, 0, 1);
    }

    void Intake(uint64_t firstNs) {
        FRing.Drain([&](const TCommand& c) {
            switch (c.What) {
            case TCommand::Send: {
                // Due already: after everything else due now, in the order sent.
                const TPending p{std::max(c.DueNs, firstNs), c.DueNs, c.Message, c.Slot};
                if (c.DueNs <= firstNs) {
                    FDueNow.push_back(p);
                    break;
                }
                if (FPending.Full()) {
                    Apply(FPending.Front().Message, FPending.Front().Slot, firstNs);
                    FPending.PopFront();
                }
                FPending.Insert(p);
                break;
            }
            case TCommand::DropAfter: {
                const auto drop = [&](const TPending& p) {
                    return p.Slot == c.Slot && p.AskedNs > c.DueNs;
                };
                FPending.EraseIf(drop);
                std::erase_if(FDueNow, drop);
                break;
            }
            case TCommand::Reset:
            case TCommand::Close: {
                const auto drop = [&](const TPending& p) { return p.Slot == c.Slot; };
                FPending.EraseIf(drop);
                std::erase_if(FDueNow, drop);
                NoteOffs(c.Slot);
                if (c.What == TCommand::Reset) fluid_synth_all_sounds_off(FSynth, -1);
                break;
            }
            }
        });
    }

    // Note-offs for every key the handle switched on and did not switch off.
    void NoteOffs(uint8_t slot) {
        TSoundingKeys& keys = FSounded[slot];
        if (!keys.Any()) return;
        for (int channel = 1; channel <= 16; ++channel)
            for (int key = 0; key < 128; ++key)
                if (keys.IsOn(channel, key)) {
                    fluid_synth_noteoff(FSynth, channel - 1, key);
                    keys.Track(MidiShortMessage(uint8_t(0x80 + channel - 1), uint8_t(key), 0));
                }
    }

    void Apply(uint32_t message, uint8_t slot, uint64_t soundNs) {
        const uint8_t status = uint8_t(message & 0xFF);
        const int d1 = int((message >> 8) & 0x7F);
        const int d2 = int((message >> 16) & 0x7F);
        const int ch = status & 0x0F;
        switch (status & 0xF0) {
        case 0x80:
            fluid_synth_noteoff(FSynth, ch, d1);
            break;
        case 0x90:
            if (d2 == 0)
                fluid_synth_noteoff(FSynth, ch, d1);
            else
                fluid_synth_noteon(FSynth, ch, d1, d2);
            break;
        case 0xA0:
            fluid_synth_key_pressure(FSynth, ch, d1, d2);
            break;
        case 0xB0:
            fluid_synth_cc(FSynth, ch, d1, d2);
            break;
        case 0xC0:
            fluid_synth_program_change(FSynth, ch, d1);
            break;
        case 0xD0:
            fluid_synth_channel_pressure(FSynth, ch, d1);
            break;
        case 0xE0:
            fluid_synth_pitch_bend(FSynth, ch, (d2 << 7) | d1);
            break;
        }
        FSounded[slot].Track(message);
        if (FProbe) FProbe(FProbeContext, message, soundNs);
    }

    // The callers' side, under FMutex.
    std::mutex FMutex;
    const std::string FSoundFont;
    const bool FWithAudio;
    fluid_settings_t* FSettings = nullptr;
    fluid_synth_t* FSynth = nullptr;
    fluid_audio_driver_t* FDriver = nullptr;
    std::map<HMIDIOUT, uint8_t> FHandles; // handle -> its place
    std::bitset<MaxHandles> FSlotUsed;
    HMIDIOUT FNextHandle = 1;
    std::array<int, MidiChannels> FShadowProgram{}; // the program each shadow channel holds
    // A caller reads a preset / the rendering thread applies messages (each sequentially
    // consistent: neither can miss the other).
    std::atomic<bool> FReading{false};
    std::atomic<bool> FApplying{false};

    TCommandRing FRing;

    // The rendering thread's side.
    TPendingQueue FPending;        // due after the callback that took them
    std::vector<TPending> FDueNow; // taken when due already: sounded by that same callback
    std::array<TSoundingKeys, MaxHandles> FSounded; // keys sounded through each place and still on
    uint64_t FRendered = 0; // frames rendered since the synthesizer was made
    bool FStreamStarted = false;
    int64_t FStreamOrigin = 0; // timer time of the stream's first frame
    uint64_t FStreamFrames = 0;
    TSoundProbe FProbe = nullptr;
    void* FProbeContext = nullptr;

    // Offline rendering: one caller at a time.
    std::mutex FOfflineMutex;
    std::optional<uint64_t> FOfflineOriginNs;
    uint64_t FOfflineFrames = 0;
};

} // namespace

std::string FindDefaultSoundFont(const std::string& soundsDir) {
    // The distribution keeps the .sf2 link in the sf2 folder and the .sf3 one in the sf3 folder.
    for (const char* name : {"sf2/default-GM.sf2", "sf3/default-GM.sf3", "sf2/default-GM.sf3"}) {
        const std::string path = soundsDir + "/" + name;
        std::error_code ec;
        if (std::filesystem::is_regular_file(path, ec)) return path;
    }
    return {};
}

std::string FindDefaultSoundFont() {
    return FindDefaultSoundFont("/usr/share/sounds");
}

std::unique_ptr<TBuiltInSynthOutput> TBuiltInSynthOutput::Create(const std::string& soundFontPath,
                                                                 bool withAudio) {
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
