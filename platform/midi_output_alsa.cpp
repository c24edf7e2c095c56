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

void QuietAlsaErrors(const char*, int, const char*, int, const char*, ...) {}

class TAlsaMidiOutput : public TMidiOutputBackend {
public:
    TAlsaMidiOutput() {
        // Opening fails on machines without /dev/snd/seq; ALSA would print that to stderr.
        snd_lib_error_set_handler(QuietAlsaErrors);
        const int r = snd_seq_open(&FSeq, "default", SND_SEQ_OPEN_OUTPUT, 0);
        snd_lib_error_set_handler(nullptr);
        if (r < 0) {
            FSeq = nullptr;
            return;
        }
        snd_seq_set_client_name(FSeq, "Tavo MIDI Editor");
        FClient = snd_seq_client_id(FSeq);
    }

    ~TAlsaMidiOutput() override {
        std::lock_guard lock(FMutex);
        if (!FSeq) return;
        for (auto& [h, open] : FHandles) {
            SilenceLocked(open);
            snd_seq_disconnect_to(FSeq, open.LocalPort, open.Client, open.Port);
            snd_seq_delete_simple_port(FSeq, open.LocalPort);
        }
        FHandles.clear();
        snd_seq_close(FSeq);
    }

    uint32_t DeviceCount() override {
        std::lock_guard lock(FMutex);
        return uint32_t(EnumerateLocked().size());
    }

    MMRESULT DeviceCaps(uint32_t device, TMidiOutCaps& caps) override {
        std::lock_guard lock(FMutex);
        const auto targets = EnumerateLocked();
        if (device >= targets.size()) return MidiBadDeviceId;
        caps.Name = targets[device].Name;
        caps.Kind = targets[device].Kind;
        return MidiNoError;
    }

    MMRESULT Open(uint32_t device, HMIDIOUT& handle) override {
        std::lock_guard lock(FMutex);
        handle = 0;
        const auto targets = EnumerateLocked();
        if (device >= targets.size()) return MidiBadDeviceId;
        const Target& t = targets[device];
        const int port = snd_seq_create_simple_port(FSeq, "Tavo MIDI Editor",
                                                    SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ,
                                                    SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
        if (port < 0) return port == -ENOMEM ? MidiNoMemory : MidiError;
        const int c = snd_seq_connect_to(FSeq, port, t.Client, t.Port);
        if (c < 0) {
            snd_seq_delete_simple_port(FSeq, port);
            if (c == -EBUSY || c == -EPERM) return MidiAllocated;
            return MidiNoDevice;  // the port went away since it was listed
        }
        handle = FNextHandle++;
        FHandles[handle] = OpenPort{port, t.Client, t.Port, {}};
        return MidiNoError;
    }

    MMRESULT ShortMessage(HMIDIOUT handle, uint32_t message) override {
        std::lock_guard lock(FMutex);
        auto it = FHandles.find(handle);
        if (it == FHandles.end()) return MidiInvalidHandle;
        snd_seq_event_t ev;
        if (!Decode(message, ev)) return MidiInvalidParam;
        const MMRESULT r = SendLocked(it->second, ev);
        if (r == MidiNoError) it->second.Keys.Track(message);
        return r;
    }

    // The sequencer has no device reset: switch off what this handle switched on, then drop
    // whatever output is still buffered.
    MMRESULT Reset(HMIDIOUT handle) override {
        std::lock_guard lock(FMutex);
        auto it = FHandles.find(handle);
        if (it == FHandles.end()) return MidiInvalidHandle;
        SilenceLocked(it->second);
        snd_seq_drop_output(FSeq);
        return MidiNoError;
    }

    MMRESULT Close(HMIDIOUT handle) override {
        std::lock_guard lock(FMutex);
        auto it = FHandles.find(handle);
        if (it == FHandles.end()) return MidiInvalidHandle;
        snd_seq_disconnect_to(FSeq, it->second.LocalPort, it->second.Client, it->second.Port);
        snd_seq_delete_simple_port(FSeq, it->second.LocalPort);
        FHandles.erase(it);
        return MidiNoError;
    }

    std::string BackendName() const override { return "alsa"; }

private:
    struct Target {
        int Client;
        int Port;
        std::string Name;
        TMidiDeviceKind Kind;
    };
    struct OpenPort {
        int LocalPort;
        int Client;
        int Port;
        TSoundingKeys Keys;
    };

    std::vector<Target> EnumerateLocked() {
        std::vector<Target> out;
        if (!FSeq) return out;
        snd_seq_client_info_t* cinfo;
        snd_seq_port_info_t* pinfo;
        snd_seq_client_info_alloca(&cinfo);
        snd_seq_port_info_alloca(&pinfo);
        snd_seq_client_info_set_client(cinfo, -1);
        while (snd_seq_query_next_client(FSeq, cinfo) >= 0) {
            const int client = snd_seq_client_info_get_client(cinfo);
            if (client == FClient || client == SND_SEQ_CLIENT_SYSTEM) continue;
            snd_seq_port_info_set_client(pinfo, client);
            snd_seq_port_info_set_port(pinfo, -1);
            while (snd_seq_query_next_port(FSeq, pinfo) >= 0) {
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
                                     (type & synth) ? TMidiDeviceKind::PortSynth : TMidiDeviceKind::Port});
            }
        }
        std::sort(out.begin(), out.end(), [](const Target& a, const Target& b) {
            return a.Client != b.Client ? a.Client < b.Client : a.Port < b.Port;
        });
        return out;
    }

    static bool Decode(uint32_t message, snd_seq_event_t& ev) {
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

    MMRESULT SendLocked(const OpenPort& open, snd_seq_event_t& ev) {
        snd_seq_ev_set_source(&ev, open.LocalPort);
        snd_seq_ev_set_subs(&ev);
        snd_seq_ev_set_direct(&ev);
        const int r = snd_seq_event_output_direct(FSeq, &ev);
        if (r >= 0) return MidiNoError;
        if (r == -ENOMEM) return MidiNoMemory;
        if (r == -EAGAIN) return MidiNotReady;
        return MidiError;
    }

    void SilenceLocked(OpenPort& open) {
        for (uint32_t off : open.Keys.TakeNoteOffs()) {
            snd_seq_event_t ev;
            Decode(off, ev);
            SendLocked(open, ev);
        }
    }

    std::mutex FMutex;
    snd_seq_t* FSeq = nullptr;
    int FClient = -1;
    std::map<HMIDIOUT, OpenPort> FHandles;
    HMIDIOUT FNextHandle = 1;
};

}  // namespace

std::unique_ptr<TMidiOutputBackend> MakeAlsaMidiOutput() { return std::make_unique<TAlsaMidiOutput>(); }
