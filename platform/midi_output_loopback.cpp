/*
 * Records MIDI output in memory instead of playing it, and answers questions about the record.
 * Calls that open, close, reset or send append an entry to FLog, failed ones included, while
 * messages with a future time wait in FScheduled. No thread delivers those: public methods that
 * depend on the log or the queue first call FlushDueLocked, which logs what has fallen due before
 * the call does its own work. FMutex guards all this state and is not recursive, so methods ending
 * in Locked expect it to be held and must not call the public ones.
 */
#include "platform/midi_output_loopback.h"

#include <algorithm>
#include <cinttypes>
#include <cstdlib>
#include <sstream>
#include <tuple>

#include "platform/timer.h"

namespace {

// An unset variable gives the default device, while a set but empty one gives none. Empty names
// are skipped: "A;;B" yields A and B, because the second pass finds its separator at its own
// start.
std::vector<TLoopbackMidiOutput::Device> DevicesFromEnvironment() {
    const char* list = std::getenv("TAVO_MIDI_LOOPBACK_DEVICES");
    if (!list) return {{"Loopback", TMidiDeviceKind::PortSynth}};
    std::vector<TLoopbackMidiOutput::Device> devices;
    std::string names(list);
    std::size_t start = 0;
    while (start <= names.size() && !names.empty()) {
        std::size_t end = names.find(';', start);
        if (end == std::string::npos) end = names.size();
        if (end > start)
            devices.push_back({names.substr(start, end - start), TMidiDeviceKind::PortSynth});
        // At the last name end is names.size(), so start becomes one more than that and the loop
        // ends.
        start = end + 1;
    }
    return devices;
}

std::vector<TLoopbackMidiOutput::Device> DevicesFromNames(const std::vector<std::string>& names) {
    std::vector<TLoopbackMidiOutput::Device> devices;
    for (const auto& n : names)
        devices.push_back({n, TMidiDeviceKind::PortSynth});
    return devices;
}

} // namespace

TLoopbackMidiOutput::TLoopbackMidiOutput() : TLoopbackMidiOutput(DevicesFromEnvironment()) {}

TLoopbackMidiOutput::TLoopbackMidiOutput(const std::vector<std::string>& names)
    : TLoopbackMidiOutput(DevicesFromNames(names)) {}

// The other two constructors delegate here, so the log file setting applies however the object is
// made.
TLoopbackMidiOutput::TLoopbackMidiOutput(std::vector<Device> devices)
    : FDevices(std::move(devices)) {
    if (const char* path = std::getenv("TAVO_MIDI_LOG"); path && *path) SetLogFile(path);
}

// Messages still waiting in FScheduled are discarded here without being logged.
TLoopbackMidiOutput::~TLoopbackMidiOutput() {
    if (FLogFile) std::fclose(FLogFile);
}

// Handles that are open stay open and keep their device number, and injected failures and leads
// are stored by number too, so all of them carry over to whatever device now has that position.
void TLoopbackMidiOutput::SetDevices(std::vector<Device> devices) {
    std::lock_guard lock(FMutex);
    FlushDueLocked();
    FDevices = std::move(devices);
}

void TLoopbackMidiOutput::FailOpen(uint32_t device, MMRESULT code) {
    std::lock_guard lock(FMutex);
    FlushDueLocked();
    if (code == MidiNoError)
        FOpenFailures.erase(device);
    else
        FOpenFailures[device] = code;
}

void TLoopbackMidiOutput::FailShort(uint32_t device, MMRESULT code) {
    std::lock_guard lock(FMutex);
    FlushDueLocked();
    if (code == MidiNoError)
        FShortFailures.erase(device);
    else
        FShortFailures[device] = code;
}

void TLoopbackMidiOutput::SetLogFile(const std::string& path) {
    std::lock_guard lock(FMutex);
    // Flushing before the switch writes messages already due to the old file rather than the new
    // one.
    FlushDueLocked();
    if (FLogFile) std::fclose(FLogFile);
    FLogFile = path.empty() ? nullptr : std::fopen(path.c_str(), "a");
}

// FMutex must be held. It is const, with the log mutable, because read-only queries also deliver
// due messages through it. The returned reference holds only until FLog next grows or is cleared.
TLoopbackMidiOutput::Entry& TLoopbackMidiOutput::AppendLocked(Kind kind, HMIDIOUT handle,
                                                              uint32_t device, uint32_t message,
                                                              MMRESULT result,
                                                              uint64_t timeNs) const {
    Entry e;
    e.Seq = FNextSeq++;
    e.TimeNs = timeNs != 0 ? timeNs : CurrentTimerService().NowNs();
    e.Handle = handle;
    e.Device = device;
    e.Kind = kind;
    e.Message = message;
    e.Result = result;
    e.Thread = std::this_thread::get_id();
    FLog.push_back(e);
    if (FLogFile) {
        // The message is printed as one number, so its status byte comes last: a first entry for
        // 90 3C 7F could read "1 5000 1 0 short 7F3C90 0".
        std::fprintf(FLogFile,
                     "%" PRIu64 " %" PRIu64 " %" PRIu32 " %" PRIu32 " %s %06" PRIX32 " %" PRIu32
                     "\n",
                     e.Seq, e.TimeNs, e.Handle, e.Device, KindName(kind), message, result);
        // Flushing each line keeps the file complete up to the last call even if the program ends
        // abruptly.
        std::fflush(FLogFile);
    }
    FChanged.notify_all();
    return FLog.back();
}

uint32_t TLoopbackMidiOutput::DeviceCount() {
    std::lock_guard lock(FMutex);
    FlushDueLocked();
    return uint32_t(FDevices.size());
}

MMRESULT TLoopbackMidiOutput::DeviceCaps(uint32_t device, TMidiOutCaps& caps) {
    std::lock_guard lock(FMutex);
    FlushDueLocked();
    if (device >= FDevices.size()) return MidiBadDeviceId;
    caps.Name = FDevices[device].Name;
    caps.Kind = FDevices[device].Kind;
    return MidiNoError;
}

// A device number out of range takes precedence over an injected failure. Only a successful open
// uses up a handle number; a failed one is logged with handle 0.
MMRESULT TLoopbackMidiOutput::Open(uint32_t device, HMIDIOUT& handle) {
    std::lock_guard lock(FMutex);
    FlushDueLocked();
    handle = 0;
    MMRESULT result = MidiNoError;
    if (device >= FDevices.size())
        result = MidiBadDeviceId;
    else if (auto it = FOpenFailures.find(device); it != FOpenFailures.end())
        result = it->second;
    if (result == MidiNoError) {
        handle = FNextHandle++;
        FHandles[handle] = Handle{device};
    }
    AppendLocked(Kind::Open, handle, device, 0, result);
    return result;
}

MMRESULT TLoopbackMidiOutput::ShortMessage(HMIDIOUT handle, uint32_t message) {
    std::lock_guard lock(FMutex);
    FlushDueLocked();
    auto it = FHandles.find(handle);
    if (it == FHandles.end()) {
        // The device is unknown for a handle that is not open, so 0 is logged; the result tells
        // such an entry from a real one on device 0.
        AppendLocked(Kind::Short, handle, 0, message, MidiInvalidHandle);
        return MidiInvalidHandle;
    }
    MMRESULT result = MidiNoError;
    if (auto f = FShortFailures.find(it->second.Device); f != FShortFailures.end())
        result = f->second;
    AppendLocked(Kind::Short, handle, it->second.Device, message, result);
    return result;
}

MMRESULT TLoopbackMidiOutput::Reset(HMIDIOUT handle) {
    std::lock_guard lock(FMutex);
    FlushDueLocked();
    // Messages already due were logged by the flush just before, so this discards only those still
    // in the future.
    DropScheduledLocked(handle, 0);
    auto it = FHandles.find(handle);
    const MMRESULT result = it == FHandles.end() ? MidiInvalidHandle : MidiNoError;
    AppendLocked(Kind::Reset, handle, it == FHandles.end() ? 0 : it->second.Device, 0, result);
    return result;
}

MMRESULT TLoopbackMidiOutput::Close(HMIDIOUT handle) {
    std::lock_guard lock(FMutex);
    FlushDueLocked();
    auto it = FHandles.find(handle);
    if (it == FHandles.end()) {
        AppendLocked(Kind::Close, handle, 0, 0, MidiInvalidHandle);
        return MidiInvalidHandle;
    }
    // Copied first, because erasing the handle invalidates the iterator and the log entry still
    // needs the device.
    const uint32_t device = it->second.Device;
    DropScheduledLocked(handle, 0);
    FHandles.erase(it);
    AppendLocked(Kind::Close, handle, device, 0, MidiNoError);
    return MidiNoError;
}

// Zero removes the entry instead of storing it, since ScheduledMessage tests only whether one is
// present. Messages already queued stay queued and are still delivered at their time.
void TLoopbackMidiOutput::SetScheduleLead(uint32_t device, uint64_t leadNs) {
    std::lock_guard lock(FMutex);
    if (leadNs == 0)
        FLeads.erase(device);
    else
        FLeads[device] = leadNs;
}

uint64_t TLoopbackMidiOutput::ScheduleLeadNs(HMIDIOUT handle) {
    std::lock_guard lock(FMutex);
    auto it = FHandles.find(handle);
    if (it == FHandles.end()) return 0;
    auto lead = FLeads.find(it->second.Device);
    return lead == FLeads.end() ? 0 : lead->second;
}

// Queues a message only if its handle is open on a device with a lead, its time is ahead and no
// short-message failure is set. The length of the lead is not checked here. Nothing is logged
// until the message falls due.
MMRESULT TLoopbackMidiOutput::ScheduledMessage(HMIDIOUT handle, uint32_t message, uint64_t dueNs) {
    std::unique_lock lock(FMutex);
    FlushDueLocked();
    auto it = FHandles.find(handle);
    if (it == FHandles.end() || !FLeads.count(it->second.Device) ||
        dueNs <= CurrentTimerService().NowNs() || FShortFailures.count(it->second.Device)) {
        // ShortMessage locks FMutex itself, so keeping the lock would deadlock. It looks the
        // handle up again, and logs the message with the time of that call.
        lock.unlock();
        return ShortMessage(handle, message); // at once, as a queue does with a time gone by
    }
    const Scheduled entry{dueNs, handle, it->second.Device, message};
    // upper_bound places the new message behind those with the same time, so equal times keep
    // their hand-over order. With 10, 20, 20, 30 queued, another 20 goes in just before the 30.
    const auto at =
        std::upper_bound(FScheduled.begin(), FScheduled.end(), dueNs,
                         [](uint64_t due, const Scheduled& e) { return due < e.DueNs; });
    FScheduled.insert(at, entry);
    return MidiNoError;
}

// The limit itself is kept: with messages due at 10, 20 and 30 and none of them due yet, afterNs
// 20 removes only the one at 30. The call leaves no log entry of its own.
MMRESULT TLoopbackMidiOutput::DropScheduledAfter(HMIDIOUT handle, uint64_t afterNs) {
    std::lock_guard lock(FMutex);
    FlushDueLocked();
    if (!FHandles.count(handle)) return MidiInvalidHandle;
    DropScheduledLocked(handle, afterNs);
    return MidiNoError;
}

std::size_t TLoopbackMidiOutput::ScheduledCount() const {
    std::lock_guard lock(FMutex);
    FlushDueLocked();
    return FScheduled.size();
}

// FScheduled is sorted by time, so the due messages form its front part, and one clock reading
// decides for all of them. Each gets its due time as TimeNs, but Seq and Thread come from the call
// that happens to flush it.
void TLoopbackMidiOutput::FlushDueLocked() const {
    if (FScheduled.empty()) return;
    const uint64_t now = CurrentTimerService().NowNs();
    std::size_t due = 0;
    while (due < FScheduled.size() && FScheduled[due].DueNs <= now)
        ++due;
    for (std::size_t i = 0; i < due; ++i) {
        // The reference stays valid through the append, which touches FLog and not FScheduled; the
        // erase has to wait until after the loop.
        const Scheduled& e = FScheduled[i];
        AppendLocked(Kind::Short, e.Handle, e.Device, e.Message, MidiNoError, e.DueNs);
    }
    FScheduled.erase(FScheduled.begin(), FScheduled.begin() + std::ptrdiff_t(due));
}

// An afterNs of 0 removes everything the handle has queued, because a message is queued only when
// its time is later than the current clock and so is above 0.
void TLoopbackMidiOutput::DropScheduledLocked(HMIDIOUT handle, uint64_t afterNs) {
    FScheduled.erase(
        std::remove_if(FScheduled.begin(), FScheduled.end(),
                       [&](const Scheduled& e) { return e.Handle == handle && e.DueNs > afterNs; }),
        FScheduled.end());
}

std::vector<TLoopbackMidiOutput::Entry> TLoopbackMidiOutput::Log() const {
    std::lock_guard lock(FMutex);
    FlushDueLocked();
    return FLog;
}

void TLoopbackMidiOutput::ClearLog() {
    std::lock_guard lock(FMutex);
    // Flushing first clears messages already due along with the rest; otherwise they would turn up
    // in the emptied log at the next call.
    FlushDueLocked();
    FLog.clear();
}

void TLoopbackMidiOutput::ReserveLog(std::size_t entries) {
    std::lock_guard lock(FMutex);
    FlushDueLocked();
    // This is the total capacity, so entries already in the log count towards it.
    FLog.reserve(entries);
}

std::vector<TLoopbackMidiOutput::Entry> TLoopbackMidiOutput::ShortMessages(HMIDIOUT handle) const {
    std::lock_guard lock(FMutex);
    FlushDueLocked();
    std::vector<Entry> out;
    for (const Entry& e : FLog)
        if (e.Kind == Kind::Short && e.Ok() && (handle == 0 || e.Handle == handle))
            out.push_back(e);
    return out;
}

// Takes no lock of its own, since ShortMessages locks and returns a copy.
std::vector<TLoopbackMidiOutput::Entry> TLoopbackMidiOutput::ChannelMessages(int channel) const {
    std::vector<Entry> out;
    for (const Entry& e : ShortMessages())
        if (e.Channel() == channel) out.push_back(e);
    return out;
}

std::vector<std::string> TLoopbackMidiOutput::MessageTexts(HMIDIOUT handle) const {
    std::vector<std::string> out;
    for (const Entry& e : ShortMessages(handle))
        out.push_back(MessageText(e.Message));
    return out;
}

std::size_t TLoopbackMidiOutput::Count(Kind kind) const {
    std::lock_guard lock(FMutex);
    FlushDueLocked();
    std::size_t n = 0;
    for (const Entry& e : FLog)
        n += e.Kind == kind && e.Ok();
    return n;
}

std::size_t TLoopbackMidiOutput::OpenHandleCount() const {
    std::lock_guard lock(FMutex);
    FlushDueLocked();
    return FHandles.size();
}

// The timeout runs on the steady clock, even where the timer service uses a manual one. The
// predicate runs with FMutex held, so it must look only at the vector it is given; calling a
// locking method of this object would deadlock.
bool TLoopbackMidiOutput::WaitFor(const std::function<bool(const std::vector<Entry>&)>& pred,
                                  std::chrono::milliseconds timeout) {
    std::unique_lock lock(FMutex);
    // Timestamped messages fall due without a call that would wake us: look again each millisecond.
    const auto until = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        FlushDueLocked();
        // Tested before the deadline, so even a zero timeout checks the log once.
        if (pred(FLog)) return true;
        const auto now = std::chrono::steady_clock::now();
        if (now >= until) return false;
        FChanged.wait_for(lock, std::min<std::chrono::steady_clock::duration>(
                                    until - now, std::chrono::milliseconds(1)));
    }
}

std::vector<std::string> TLoopbackMidiOutput::StuckNotes() const {
    // Log() returns a copy, so the analysis runs without holding the lock.
    return StuckNotes(Log());
}

std::vector<std::string> TLoopbackMidiOutput::StuckNotes(const std::vector<Entry>& log) {
    // (handle, channel, key) of every note-on not yet answered, in the order they were struck.
    std::map<std::tuple<HMIDIOUT, int, int>, uint64_t> sounding;
    for (const Entry& e : log) {
        // A failed message was not delivered: a failed note-on starts nothing, and a failed
        // note-off leaves its note sounding.
        if (!e.Ok()) continue;
        if (e.Kind == Kind::Reset) {
            for (auto it = sounding.begin(); it != sounding.end();)
                it = std::get<0>(it->first) == e.Handle ? sounding.erase(it) : std::next(it);
            continue;
        }
        if (e.Kind != Kind::Short) continue;
        const uint8_t type = e.Status() & 0xF0;
        const auto key = std::make_tuple(e.Handle, e.Channel(), int(e.Data1()));
        // A second note-on for the same key overwrites the first, so one note-off clears both and
        // the note takes the later place in the order. A note-on with velocity 0 fails this test
        // and is handled as a note-off below.
        if (type == 0x90 && e.Data2() != 0)
            sounding[key] = e.Seq;
        else if (type == 0x80 || type == 0x90)
            sounding.erase(key);
    }
    // The map is ordered by handle, channel and key, so the sequence numbers are carried along to
    // sort the texts by when the notes were struck.
    std::vector<std::pair<uint64_t, std::string>> stuck;
    for (const auto& [k, seq] : sounding) {
        std::ostringstream text;
        text << "handle " << std::get<0>(k) << " channel " << std::get<1>(k) << " key "
             << std::get<2>(k);
        stuck.emplace_back(seq, text.str());
    }
    std::sort(stuck.begin(), stuck.end());
    std::vector<std::string> out;
    for (auto& s : stuck)
        out.push_back(std::move(s.second));
    return out;
}

// The status is in the lowest byte: 0x7F3C90 gives "90 3C 7F" and 0x05C0 gives "C0 05". The
// longest text needs 9 bytes with its terminator.
std::string TLoopbackMidiOutput::MessageText(uint32_t message) {
    const uint8_t status = uint8_t(message & 0xFF);
    char text[16];
    // Program change and channel pressure carry one data byte.
    if ((status & 0xF0) == 0xC0 || (status & 0xF0) == 0xD0)
        std::snprintf(text, sizeof text, "%02X %02X", status, unsigned((message >> 8) & 0xFF));
    else
        std::snprintf(text, sizeof text, "%02X %02X %02X", status, unsigned((message >> 8) & 0xFF),
                      unsigned((message >> 16) & 0xFF));
    return text;
}

const char* TLoopbackMidiOutput::KindName(Kind kind) {
    switch (kind) {
    case Kind::Open:
        return "open";
    case Kind::Close:
        return "close";
    case Kind::Reset:
        return "reset";
    case Kind::Short:
        return "short";
    }
    return "?";
}
