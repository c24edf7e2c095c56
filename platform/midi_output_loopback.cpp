#include "platform/midi_output_loopback.h"

#include <algorithm>
#include <cinttypes>
#include <cstdlib>
#include <sstream>
#include <tuple>

#include "platform/timer.h"

namespace {

std::vector<LoopbackMidiOutput::Device> devicesFromEnvironment() {
    const char* list = std::getenv("TAVO_MIDI_LOOPBACK_DEVICES");
    if (!list) return {{"Loopback", MidiDeviceKind::PortSynth}};
    std::vector<LoopbackMidiOutput::Device> devices;
    std::string names(list);
    std::size_t start = 0;
    while (start <= names.size() && !names.empty()) {
        std::size_t end = names.find(';', start);
        if (end == std::string::npos) end = names.size();
        if (end > start) devices.push_back({names.substr(start, end - start), MidiDeviceKind::PortSynth});
        start = end + 1;
    }
    return devices;
}

std::vector<LoopbackMidiOutput::Device> devicesFromNames(const std::vector<std::string>& names) {
    std::vector<LoopbackMidiOutput::Device> devices;
    for (const auto& n : names) devices.push_back({n, MidiDeviceKind::PortSynth});
    return devices;
}

}  // namespace

LoopbackMidiOutput::LoopbackMidiOutput() : LoopbackMidiOutput(devicesFromEnvironment()) {}

LoopbackMidiOutput::LoopbackMidiOutput(const std::vector<std::string>& names)
    : LoopbackMidiOutput(devicesFromNames(names)) {}

LoopbackMidiOutput::LoopbackMidiOutput(std::vector<Device> devices) : devices_(std::move(devices)) {
    if (const char* path = std::getenv("TAVO_MIDI_LOG"); path && *path) setLogFile(path);
}

LoopbackMidiOutput::~LoopbackMidiOutput() {
    if (logFile_) std::fclose(logFile_);
}

void LoopbackMidiOutput::setDevices(std::vector<Device> devices) {
    std::lock_guard lock(mutex_);
    devices_ = std::move(devices);
}

void LoopbackMidiOutput::failOpen(uint32_t device, MMRESULT code) {
    std::lock_guard lock(mutex_);
    if (code == kMidiNoError)
        openFailures_.erase(device);
    else
        openFailures_[device] = code;
}

void LoopbackMidiOutput::failShort(uint32_t device, MMRESULT code) {
    std::lock_guard lock(mutex_);
    if (code == kMidiNoError)
        shortFailures_.erase(device);
    else
        shortFailures_[device] = code;
}

void LoopbackMidiOutput::setLogFile(const std::string& path) {
    std::lock_guard lock(mutex_);
    if (logFile_) std::fclose(logFile_);
    logFile_ = path.empty() ? nullptr : std::fopen(path.c_str(), "a");
}

LoopbackMidiOutput::Entry& LoopbackMidiOutput::appendLocked(Kind kind, HMIDIOUT handle, uint32_t device,
                                                            uint32_t message, MMRESULT result) {
    Entry e;
    e.seq = nextSeq_++;
    e.timeNs = timerService().nowNs();
    e.handle = handle;
    e.device = device;
    e.kind = kind;
    e.message = message;
    e.result = result;
    e.thread = std::this_thread::get_id();
    log_.push_back(e);
    if (logFile_) {
        std::fprintf(logFile_, "%" PRIu64 " %" PRIu64 " %" PRIu32 " %" PRIu32 " %s %06" PRIX32 " %" PRIu32 "\n", e.seq,
                     e.timeNs, e.handle, e.device, kindName(kind), message, result);
        std::fflush(logFile_);
    }
    changed_.notify_all();
    return log_.back();
}

uint32_t LoopbackMidiOutput::deviceCount() {
    std::lock_guard lock(mutex_);
    return uint32_t(devices_.size());
}

MMRESULT LoopbackMidiOutput::deviceCaps(uint32_t device, MidiOutCaps& caps) {
    std::lock_guard lock(mutex_);
    if (device >= devices_.size()) return kMidiBadDeviceId;
    caps.name = devices_[device].name;
    caps.kind = devices_[device].kind;
    return kMidiNoError;
}

MMRESULT LoopbackMidiOutput::open(uint32_t device, HMIDIOUT& handle) {
    std::lock_guard lock(mutex_);
    handle = 0;
    MMRESULT result = kMidiNoError;
    if (device >= devices_.size())
        result = kMidiBadDeviceId;
    else if (auto it = openFailures_.find(device); it != openFailures_.end())
        result = it->second;
    if (result == kMidiNoError) {
        handle = nextHandle_++;
        handles_[handle] = Handle{device};
    }
    appendLocked(Kind::Open, handle, device, 0, result);
    return result;
}

MMRESULT LoopbackMidiOutput::shortMessage(HMIDIOUT handle, uint32_t message) {
    std::lock_guard lock(mutex_);
    auto it = handles_.find(handle);
    if (it == handles_.end()) {
        appendLocked(Kind::Short, handle, 0, message, kMidiInvalidHandle);
        return kMidiInvalidHandle;
    }
    MMRESULT result = kMidiNoError;
    if (auto f = shortFailures_.find(it->second.device); f != shortFailures_.end()) result = f->second;
    appendLocked(Kind::Short, handle, it->second.device, message, result);
    return result;
}

MMRESULT LoopbackMidiOutput::reset(HMIDIOUT handle) {
    std::lock_guard lock(mutex_);
    auto it = handles_.find(handle);
    const MMRESULT result = it == handles_.end() ? kMidiInvalidHandle : kMidiNoError;
    appendLocked(Kind::Reset, handle, it == handles_.end() ? 0 : it->second.device, 0, result);
    return result;
}

MMRESULT LoopbackMidiOutput::close(HMIDIOUT handle) {
    std::lock_guard lock(mutex_);
    auto it = handles_.find(handle);
    if (it == handles_.end()) {
        appendLocked(Kind::Close, handle, 0, 0, kMidiInvalidHandle);
        return kMidiInvalidHandle;
    }
    const uint32_t device = it->second.device;
    handles_.erase(it);
    appendLocked(Kind::Close, handle, device, 0, kMidiNoError);
    return kMidiNoError;
}

std::vector<LoopbackMidiOutput::Entry> LoopbackMidiOutput::log() const {
    std::lock_guard lock(mutex_);
    return log_;
}

void LoopbackMidiOutput::clearLog() {
    std::lock_guard lock(mutex_);
    log_.clear();
}

std::vector<LoopbackMidiOutput::Entry> LoopbackMidiOutput::shortMessages(HMIDIOUT handle) const {
    std::lock_guard lock(mutex_);
    std::vector<Entry> out;
    for (const Entry& e : log_)
        if (e.kind == Kind::Short && e.ok() && (handle == 0 || e.handle == handle)) out.push_back(e);
    return out;
}

std::vector<LoopbackMidiOutput::Entry> LoopbackMidiOutput::channelMessages(int channel) const {
    std::vector<Entry> out;
    for (const Entry& e : shortMessages())
        if (e.channel() == channel) out.push_back(e);
    return out;
}

std::vector<std::string> LoopbackMidiOutput::messageTexts(HMIDIOUT handle) const {
    std::vector<std::string> out;
    for (const Entry& e : shortMessages(handle)) out.push_back(messageText(e.message));
    return out;
}

std::size_t LoopbackMidiOutput::count(Kind kind) const {
    std::lock_guard lock(mutex_);
    std::size_t n = 0;
    for (const Entry& e : log_) n += e.kind == kind && e.ok();
    return n;
}

std::size_t LoopbackMidiOutput::openHandleCount() const {
    std::lock_guard lock(mutex_);
    return handles_.size();
}

bool LoopbackMidiOutput::waitFor(const std::function<bool(const std::vector<Entry>&)>& pred,
                                 std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return pred(log_); });
}

std::vector<std::string> LoopbackMidiOutput::stuckNotes() const { return stuckNotes(log()); }

std::vector<std::string> LoopbackMidiOutput::stuckNotes(const std::vector<Entry>& log) {
    // (handle, channel, key) of every note-on not yet answered, in the order they were struck.
    std::map<std::tuple<HMIDIOUT, int, int>, uint64_t> sounding;
    for (const Entry& e : log) {
        if (!e.ok()) continue;
        if (e.kind == Kind::Reset) {
            for (auto it = sounding.begin(); it != sounding.end();)
                it = std::get<0>(it->first) == e.handle ? sounding.erase(it) : std::next(it);
            continue;
        }
        if (e.kind != Kind::Short) continue;
        const uint8_t type = e.status() & 0xF0;
        const auto key = std::make_tuple(e.handle, e.channel(), int(e.data1()));
        if (type == 0x90 && e.data2() != 0)
            sounding[key] = e.seq;
        else if (type == 0x80 || type == 0x90)
            sounding.erase(key);
    }
    std::vector<std::pair<uint64_t, std::string>> stuck;
    for (const auto& [k, seq] : sounding) {
        std::ostringstream text;
        text << "handle " << std::get<0>(k) << " channel " << std::get<1>(k) << " key " << std::get<2>(k);
        stuck.emplace_back(seq, text.str());
    }
    std::sort(stuck.begin(), stuck.end());
    std::vector<std::string> out;
    for (auto& s : stuck) out.push_back(std::move(s.second));
    return out;
}

std::string LoopbackMidiOutput::messageText(uint32_t message) {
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

const char* LoopbackMidiOutput::kindName(Kind kind) {
    switch (kind) {
        case Kind::Open: return "open";
        case Kind::Close: return "close";
        case Kind::Reset: return "reset";
        case Kind::Short: return "short";
    }
    return "?";
}
