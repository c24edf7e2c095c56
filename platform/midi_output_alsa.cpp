// MIDI output through the ALSA sequencer.
//
// Our client is named "Tavo MIDI Editor". The devices are the ports of other clients that can be
// written to and subscribed to (the system client left out), ordered by client and port and named
// by their port names. Each open handle is one output port of ours, connected to its target.
// Short messages go out directly; timestamped ones go on a queue of ours, from which the kernel
// delivers them at their time, however late our own threads get to run (a busy machine, no
// real-time priority). Such messages carry their port as tag, so that a reset removes what its
// port still has queued before it switches off every key the port switched on or queued.
// The sequencer handle is not safe for concurrent use, so one mutex covers every call. Without a
// sequencer device the back end simply lists nothing; without a queue every message goes out
// directly.

#include <alsa/asoundlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <map>
#include <mutex>
#include <vector>

#include "platform/midi_output.h"
#include "platform/timer.h"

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
        StartQueue();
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
        if (FQueue >= 0) snd_seq_free_queue(FSeq, FQueue);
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
        const int port = snd_seq_create_simple_port(
            FSeq, "Tavo MIDI Editor", SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ,
            SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
        if (port < 0) return port == -ENOMEM ? MidiNoMemory : MidiError;
        const int c = snd_seq_connect_to(FSeq, port, t.Client, t.Port);
        if (c < 0) {
            snd_seq_delete_simple_port(FSeq, port);
            if (c == -EBUSY || c == -EPERM) return MidiAllocated;
            return MidiNoDevice; // the port went away since it was listed
        }
        handle = FNextHandle++;
        FHandles[handle] = OpenPort{port, t.Client, t.Port, {}, {}};
        if (FQueue >= 0) SyncQueueLocked();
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
    uint64_t ScheduleLeadNs(HMIDIOUT handle) override {
        std::lock_guard lock(FMutex);
        return FQueue >= 0 && FHandles.count(handle) ? QueueLeadNs : 0;
    }

    MMRESULT ScheduledMessage(HMIDIOUT handle, uint32_t message, uint64_t dueNs) override {
        std::lock_guard lock(FMutex);
        auto it = FHandles.find(handle);
        if (it == FHandles.end()) return MidiInvalidHandle;
        snd_seq_event_t ev;
        if (!Decode(message, ev)) return MidiInvalidParam;
        const uint64_t now = CurrentTimerService().NowNs();
        if (FQueue < 0 || dueNs <= now) {
            const MMRESULT r = SendLocked(it->second, ev);
            if (r == MidiNoError) it->second.Keys.Track(message);
            return r;
        }
        const uint64_t at = dueNs > FQueueZeroNs ? dueNs - FQueueZeroNs : 0;
        snd_seq_real_time_t time{unsigned(at / 1000000000u), unsigned(at % 1000000000u)};
        snd_seq_ev_set_source(&ev, it->second.LocalPort);
        snd_seq_ev_set_subs(&ev);
        snd_seq_ev_set_tag(&ev, Tag(it->second));
        snd_seq_ev_schedule_real(&ev, FQueue, 0, &time);
        const int r = snd_seq_event_output_direct(FSeq, &ev);
        if (r < 0) return r == -ENOMEM ? MidiNoMemory : r == -EAGAIN ? MidiNotReady : MidiError;
        // A queued note-off may yet be removed, so a queued note-on counts until the next reset.
        const uint8_t type = uint8_t(message & 0xF0);
        if (type == 0x90 && ((message >> 16) & 0x7F) != 0) it->second.Queued.Track(message);
        return MidiNoError;
    }

    MMRESULT DropScheduledAfter(HMIDIOUT handle, uint64_t afterNs) override {
        std::lock_guard lock(FMutex);
        auto it = FHandles.find(handle);
        if (it == FHandles.end()) return MidiInvalidHandle;
        RemoveQueuedLocked(it->second, afterNs);
        return MidiNoError;
    }

    MMRESULT Reset(HMIDIOUT handle) override {
        std::lock_guard lock(FMutex);
        auto it = FHandles.find(handle);
        if (it == FHandles.end()) return MidiInvalidHandle;
        RemoveQueuedLocked(it->second, 0);
        SilenceLocked(it->second);
        snd_seq_drop_output(FSeq);
        return MidiNoError;
    }

    MMRESULT Close(HMIDIOUT handle) override {
        std::lock_guard lock(FMutex);
        auto it = FHandles.find(handle);
        if (it == FHandles.end()) return MidiInvalidHandle;
        RemoveQueuedLocked(it->second, 0);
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
        TSoundingKeys Keys;   // switched on directly and not off yet
        TSoundingKeys Queued; // switched on through the queue since the last reset
    };

    // How far ahead timestamped messages may be queued: past the longest waits seen for a
    // normal thread on a busy machine, short enough that muting a track while playing is heard
    // at once.
    static constexpr uint64_t QueueLeadNs = 100000000;

    static unsigned char Tag(const OpenPort& open) {
        return static_cast<unsigned char>(open.LocalPort & 0xFF);
    }

    // A queue of ours, running on the sequencer's real-time clock; FQueueZeroNs is the timer
    // service's time at which that clock read 0. No queue: FQueue stays -1.
    void StartQueue() {
        FQueue = snd_seq_alloc_named_queue(FSeq, "Tavo MIDI Editor");
        if (FQueue < 0) {
            FQueue = -1;
            return;
        }
        // The high-resolution timer where the kernel has it (most do by default; the system
        // timer's steps are a scheduler tick).
        snd_seq_queue_timer_t* timer;
        snd_seq_queue_timer_alloca(&timer);
        if (snd_seq_get_queue_timer(FSeq, FQueue, timer) >= 0) {
            snd_timer_id_t* id;
            snd_timer_id_alloca(&id);
            snd_timer_id_set_class(id, SND_TIMER_CLASS_GLOBAL);
            snd_timer_id_set_sclass(id, SND_TIMER_SCLASS_NONE);
            snd_timer_id_set_card(id, -1);
            snd_timer_id_set_device(id, SND_TIMER_GLOBAL_HRTIMER);
            snd_timer_id_set_subdevice(id, 0);
            snd_seq_queue_timer_set_id(timer, id);
            snd_seq_set_queue_timer(FSeq, FQueue, timer); // refused: the default timer stays
        }
        if (snd_seq_start_queue(FSeq, FQueue, nullptr) < 0 || snd_seq_drain_output(FSeq) < 0 ||
            !SyncQueueLocked()) {
            snd_seq_free_queue(FSeq, FQueue);
            FQueue = -1;
        }
    }

    // Where the queue's clock stands against the timer service's; read again at each open, so
    // that a slow drift between the two never adds up.
    bool SyncQueueLocked() {
        snd_seq_queue_status_t* status;
        snd_seq_queue_status_alloca(&status);
        if (snd_seq_get_queue_status(FSeq, FQueue, status) < 0) return false;
        const snd_seq_real_time_t* running = snd_seq_queue_status_get_real_time(status);
        const uint64_t elapsed = uint64_t(running->tv_sec) * 1000000000u + running->tv_nsec;
        const uint64_t now = CurrentTimerService().NowNs();
        FQueueZeroNs = now > elapsed ? now - elapsed : 0;
        return true;
    }

    // Removes what the port has queued for a time after afterNs (everything for 0).
    void RemoveQueuedLocked(OpenPort& open, uint64_t afterNs) {
        if (FQueue < 0) return;
        snd_seq_remove_events_t* remove;
        snd_seq_remove_events_alloca(&remove);
        unsigned condition = SND_SEQ_REMOVE_OUTPUT | SND_SEQ_REMOVE_TAG_MATCH;
        if (afterNs != 0) {
            const uint64_t at = afterNs > FQueueZeroNs ? afterNs - FQueueZeroNs : 0;
            snd_seq_timestamp_t time{};
            time.time.tv_sec = unsigned(at / 1000000000u);
            time.time.tv_nsec = unsigned(at % 1000000000u);
            snd_seq_remove_events_set_time(remove, &time);
            condition |= SND_SEQ_REMOVE_TIME_AFTER;
        }
        snd_seq_remove_events_set_condition(remove, condition);
        snd_seq_remove_events_set_queue(remove, FQueue);
        snd_seq_remove_events_set_tag(remove, Tag(open));
        snd_seq_remove_events(FSeq, remove);
    }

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
                out.push_back(Target{
                    client, snd_seq_port_info_get_port(pinfo), snd_seq_port_info_get_name(pinfo),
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
        case 0x80:
            snd_seq_ev_set_noteoff(&ev, ch, d1, d2);
            break;
        case 0x90:
            snd_seq_ev_set_noteon(&ev, ch, d1, d2);
            break;
        case 0xA0:
            snd_seq_ev_set_keypress(&ev, ch, d1, d2);
            break;
        case 0xB0:
            snd_seq_ev_set_controller(&ev, ch, d1, d2);
            break;
        case 0xC0:
            snd_seq_ev_set_pgmchange(&ev, ch, d1);
            break;
        case 0xD0:
            snd_seq_ev_set_chanpress(&ev, ch, d1);
            break;
        case 0xE0:
            snd_seq_ev_set_pitchbend(&ev, ch, int((d2 << 7) | d1) - 8192);
            break;
        default:
            return false;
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
        std::vector<uint32_t> offs = open.Keys.TakeNoteOffs();
        for (uint32_t off : open.Queued.TakeNoteOffs())
            if (std::find(offs.begin(), offs.end(), off) == offs.end()) offs.push_back(off);
        for (uint32_t off : offs) {
            snd_seq_event_t ev;
            Decode(off, ev);
            SendLocked(open, ev);
        }
    }

    std::mutex FMutex;
    snd_seq_t* FSeq = nullptr;
    int FClient = -1;
    int FQueue = -1;
    uint64_t FQueueZeroNs = 0;
    std::map<HMIDIOUT, OpenPort> FHandles;
    HMIDIOUT FNextHandle = 1;
};

} // namespace

std::unique_ptr<TMidiOutputBackend> MakeAlsaMidiOutput() {
    return std::make_unique<TAlsaMidiOutput>();
}
