// MIDI output through the ALSA sequencer.
//
// Our client is named "Tavo MIDI Editor". The devices are the ports of other clients that can be
// written to and subscribed to (the system client left out), ordered by client and port and named
// by their port names. Each open handle is one output port of ours, connected to its target;
// short messages go out directly (no queue). The sequencer handle is not safe for concurrent use,
// so one mutex covers every call. Without a sequencer device the back end simply lists nothing.

#include <alsa/asoundlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <map>
#include <mutex>
#include <vector>

#include "platform/midi_output.h"

namespace {

void quietAlsaErrors(const char*, int, const char*, int, const char*, ...) {}

class AlsaMidiOutput : public MidiOutputBackend {
public:
    AlsaMidiOutput() {
        // Opening fails on machines without /dev/snd/seq; ALSA would print that to stderr.
        snd_lib_error_set_handler(quietAlsaErrors);
        const int r = snd_seq_open(&seq_, "default", SND_SEQ_OPEN_OUTPUT, 0);
        snd_lib_error_set_handler(nullptr);
        if (r < 0) {
            seq_ = nullptr;
            return;
        }
        snd_seq_set_client_name(seq_, "Tavo MIDI Editor");
        client_ = snd_seq_client_id(seq_);
    }

    ~AlsaMidiOutput() override {
        std::lock_guard lock(mutex_);
        if (!seq_) return;
        for (auto& [h, open] : handles_) {
            silenceLocked(open);
            snd_seq_disconnect_to(seq_, open.localPort, open.client, open.port);
            snd_seq_delete_simple_port(seq_, open.localPort);
        }
        handles_.clear();
        snd_seq_close(seq_);
    }

    uint32_t deviceCount() override {
        std::lock_guard lock(mutex_);
        return uint32_t(enumerateLocked().size());
    }

    MMRESULT deviceCaps(uint32_t device, MidiOutCaps& caps) override {
        std::lock_guard lock(mutex_);
        const auto targets = enumerateLocked();
        if (device >= targets.size()) return kMidiBadDeviceId;
        caps.name = targets[device].name;
        caps.kind = targets[device].kind;
        return kMidiNoError;
    }

    MMRESULT open(uint32_t device, HMIDIOUT& handle) override {
        std::lock_guard lock(mutex_);
        handle = 0;
        const auto targets = enumerateLocked();
        if (device >= targets.size()) return kMidiBadDeviceId;
        const Target& t = targets[device];
        const int port = snd_seq_create_simple_port(seq_, "Tavo MIDI Editor",
                                                    SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ,
                                                    SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
        if (port < 0) return port == -ENOMEM ? kMidiNoMemory : kMidiError;
        const int c = snd_seq_connect_to(seq_, port, t.client, t.port);
        if (c < 0) {
            snd_seq_delete_simple_port(seq_, port);
            if (c == -EBUSY || c == -EPERM) return kMidiAllocated;
            return kMidiNoDevice;  // the port went away since it was listed
        }
        handle = nextHandle_++;
        handles_[handle] = Open{port, t.client, t.port, {}};
        return kMidiNoError;
    }

    MMRESULT shortMessage(HMIDIOUT handle, uint32_t message) override {
        std::lock_guard lock(mutex_);
        auto it = handles_.find(handle);
        if (it == handles_.end()) return kMidiInvalidHandle;
        snd_seq_event_t ev;
        if (!decode(message, ev)) return kMidiInvalidParam;
        const MMRESULT r = sendLocked(it->second, ev);
        if (r == kMidiNoError) it->second.keys.track(message);
        return r;
    }

    // The sequencer has no device reset: switch off what this handle switched on, then drop
    // whatever output is still buffered.
    MMRESULT reset(HMIDIOUT handle) override {
        std::lock_guard lock(mutex_);
        auto it = handles_.find(handle);
        if (it == handles_.end()) return kMidiInvalidHandle;
        silenceLocked(it->second);
        snd_seq_drop_output(seq_);
        return kMidiNoError;
    }

    MMRESULT close(HMIDIOUT handle) override {
        std::lock_guard lock(mutex_);
        auto it = handles_.find(handle);
        if (it == handles_.end()) return kMidiInvalidHandle;
        snd_seq_disconnect_to(seq_, it->second.localPort, it->second.client, it->second.port);
        snd_seq_delete_simple_port(seq_, it->second.localPort);
        handles_.erase(it);
        return kMidiNoError;
    }

    std::string backendName() const override { return "alsa"; }

private:
    struct Target {
        int client;
        int port;
        std::string name;
        MidiDeviceKind kind;
    };
    struct Open {
        int localPort;
        int client;
        int port;
        SoundingKeys keys;
    };

    std::vector<Target> enumerateLocked() {
        std::vector<Target> out;
        if (!seq_) return out;
        snd_seq_client_info_t* cinfo;
        snd_seq_port_info_t* pinfo;
        snd_seq_client_info_alloca(&cinfo);
        snd_seq_port_info_alloca(&pinfo);
        snd_seq_client_info_set_client(cinfo, -1);
        while (snd_seq_query_next_client(seq_, cinfo) >= 0) {
            const int client = snd_seq_client_info_get_client(cinfo);
            if (client == client_ || client == SND_SEQ_CLIENT_SYSTEM) continue;
            snd_seq_port_info_set_client(pinfo, client);
            snd_seq_port_info_set_port(pinfo, -1);
            while (snd_seq_query_next_port(seq_, pinfo) >= 0) {
                const unsigned caps = snd_seq_port_info_get_capability(pinfo);
                const unsigned need = SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE;
                if ((caps & need) != need || (caps & SND_SEQ_PORT_CAP_NO_EXPORT)) continue;
                const unsigned type = snd_seq_port_info_get_type(pinfo);
                // Sound generators, and ports that claim a General MIDI sound set (software
                // synthesizers set these); a plain MIDI port such as "Midi Through" is none.
                const unsigned synth = SND_SEQ_PORT_TYPE_SYNTHESIZER | SND_SEQ_PORT_TYPE_SYNTH |
                                       SND_SEQ_PORT_TYPE_DIRECT_SAMPLE | SND_SEQ_PORT_TYPE_SAMPLE |
                                       SND_SEQ_PORT_TYPE_MIDI_GM | SND_SEQ_PORT_TYPE_MIDI_GM2 |
                                       SND_SEQ_PORT_TYPE_MIDI_GS | SND_SEQ_PORT_TYPE_MIDI_XG;
                out.push_back(Target{client, snd_seq_port_info_get_port(pinfo), snd_seq_port_info_get_name(pinfo),
                                     (type & synth) ? MidiDeviceKind::PortSynth : MidiDeviceKind::Port});
            }
        }
        std::sort(out.begin(), out.end(), [](const Target& a, const Target& b) {
            return a.client != b.client ? a.client < b.client : a.port < b.port;
        });
        return out;
    }

    static bool decode(uint32_t message, snd_seq_event_t& ev) {
        snd_seq_ev_clear(&ev);
        const uint8_t status = uint8_t(message & 0xFF);
        const uint8_t d1 = (message >> 8) & 0x7F;
        const uint8_t d2 = (message >> 16) & 0x7F;
        if (status < 0x80 || status >= 0xF0) return false;
        const int ch = status & 0x0F;
        switch (status & 0xF0) {
            case 0x80: snd_seq_ev_set_noteoff(&ev, ch, d1, d2); break;
            case 0x90: snd_seq_ev_set_noteon(&ev, ch, d1, d2); break;
            case 0xA0: snd_seq_ev_set_keypress(&ev, ch, d1, d2); break;
            case 0xB0: snd_seq_ev_set_controller(&ev, ch, d1, d2); break;
            case 0xC0: snd_seq_ev_set_pgmchange(&ev, ch, d1); break;
            case 0xD0: snd_seq_ev_set_chanpress(&ev, ch, d1); break;
            case 0xE0: snd_seq_ev_set_pitchbend(&ev, ch, int((d2 << 7) | d1) - 8192); break;
            default: return false;
        }
        return true;
    }

    MMRESULT sendLocked(const Open& open, snd_seq_event_t& ev) {
        snd_seq_ev_set_source(&ev, open.localPort);
        snd_seq_ev_set_subs(&ev);
        snd_seq_ev_set_direct(&ev);
        const int r = snd_seq_event_output_direct(seq_, &ev);
        if (r >= 0) return kMidiNoError;
        if (r == -ENOMEM) return kMidiNoMemory;
        if (r == -EAGAIN) return kMidiNotReady;
        return kMidiError;
    }

    void silenceLocked(Open& open) {
        for (uint32_t off : open.keys.takeNoteOffs()) {
            snd_seq_event_t ev;
            decode(off, ev);
            sendLocked(open, ev);
        }
    }

    std::mutex mutex_;
    snd_seq_t* seq_ = nullptr;
    int client_ = -1;
    std::map<HMIDIOUT, Open> handles_;
    HMIDIOUT nextHandle_ = 1;
};

}  // namespace

std::unique_ptr<MidiOutputBackend> makeAlsaMidiOutput() { return std::make_unique<AlsaMidiOutput>(); }
