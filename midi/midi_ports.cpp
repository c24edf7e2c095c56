#include "midi/midi_ports.h"

#include <cstdlib>

TMO::TMO() = default;

TMO::~TMO() { Shutdown(); }

void TMO::Shutdown() {
    std::lock_guard lock(mutex_);
    if (destroyed_) return;
    destroyed_ = true;
    for (const auto& [choice, ref] : refs_) {
        (void)choice;
        midiOutClose(ref.handle);
    }
    refs_.clear();
    slots_.clear();
}

namespace {

std::string deviceNameOf(uint32_t choice) {
    if (choice == 0) return kMidiMapperName;
    MidiOutCaps caps;
    if (midiOutGetDevCapsA(choice - 1, &caps) != MidiNoError) return {};
    return caps.Name;
}

}  // namespace

uint32_t TMO::DeviceCount() const {
    std::lock_guard lock(mutex_);
    return midiOutGetNumDevs() + 1;
}

std::string TMO::DeviceName(uint32_t choice) const {
    std::lock_guard lock(mutex_);
    return deviceNameOf(choice);
}

uint32_t TMO::FindDevice(const std::string& name) const {
    std::lock_guard lock(mutex_);
    const uint32_t n = midiOutGetNumDevs() + 1;
    for (uint32_t choice = 0; choice < n; ++choice)
        if (deviceNameOf(choice) == name) return choice;
    return 0;
}

MMRESULT TMO::OpenShared(uint32_t choice, int32_t& slot) {
    std::lock_guard lock(mutex_);
    slot = -1;
    if (destroyed_) return MidiError;
    HMIDIOUT handle;
    auto it = refs_.find(choice);
    if (it == refs_.end()) {
        const MMRESULT r = midiOutOpen(&handle, choice == 0 ? MidiMapper : choice - 1);
        if (r != MidiNoError) return r;
        refs_[choice] = TREF{handle, 1};
    } else {
        handle = it->second.handle;
        ++it->second.count;
    }
    for (std::size_t i = 0; i < slots_.size(); ++i) {
        if (slots_[i].free) {
            slots_[i] = THNDL{handle, choice, 0};
            slot = int32_t(i);
            return MidiNoError;
        }
    }
    slots_.push_back(THNDL{handle, choice, 0});
    slot = int32_t(slots_.size() - 1);
    return MidiNoError;
}

void TMO::CloseShared(int32_t slot) {
    std::lock_guard lock(mutex_);
    if (destroyed_ || slot < 0 || std::size_t(slot) >= slots_.size() || slots_[std::size_t(slot)].free) return;
    const uint32_t choice = slots_[std::size_t(slot)].choice;
    auto it = refs_.find(choice);
    if (it != refs_.end() && --it->second.count <= 0) {
        midiOutClose(it->second.handle);
        refs_.erase(it);
    }
    if (std::size_t(slot) == slots_.size() - 1)
        slots_.pop_back();
    else
        slots_[std::size_t(slot)] = THNDL{0, 0, 1};
}

void TMO::ResetShared(int32_t slot) {
    std::lock_guard lock(mutex_);
    if (destroyed_ || slot < 0 || std::size_t(slot) >= slots_.size() || slots_[std::size_t(slot)].free) return;
    const HMIDIOUT handle = slots_[std::size_t(slot)].handle;
    for (uint8_t ch = 0; ch < 16; ++ch) midiOutShortMsg(handle, MidiShortMessage(uint8_t(0xB0 | ch), 121, 0));
    for (uint8_t ch = 0; ch < 16; ++ch) midiOutShortMsg(handle, MidiShortMessage(uint8_t(0xB0 | ch), 123, 0));
    midiOutReset(handle);
}

MMRESULT TMO::SendShared(int32_t slot, uint32_t message) {
    std::lock_guard lock(mutex_);
    if (destroyed_) return MidiError;
    if (slot < 0 || std::size_t(slot) >= slots_.size() || slots_[std::size_t(slot)].free) return MidiInvalidHandle;
    return midiOutShortMsg(slots_[std::size_t(slot)].handle, message);
}

bool TMO::Destroyed() const {
    std::lock_guard lock(mutex_);
    return destroyed_;
}

std::size_t TMO::SlotCount() const {
    std::lock_guard lock(mutex_);
    return slots_.size();
}

std::size_t TMO::OpenHandleCount() const {
    std::lock_guard lock(mutex_);
    return refs_.size();
}

int32_t TMO::RefCount(uint32_t choice) const {
    std::lock_guard lock(mutex_);
    auto it = refs_.find(choice);
    return it == refs_.end() ? 0 : it->second.count;
}

// --- the program's table ---

TMO& midiPortTable() {
    // Never destroyed as an object (see the header); shut down at exit, after the players and
    // previews that are static objects constructed before this first use have gone.
    static TMO* table = [] {
        auto* t = new TMO;
        std::atexit([] { midiPortTable().Shutdown(); });
        return t;
    }();
    return *table;
}

TMO& MidiPorts = midiPortTable();

uint32_t MidiOutDeviceCount() { return midiPortTable().DeviceCount(); }
std::string MidiOutDeviceName(uint32_t choice) { return midiPortTable().DeviceName(choice); }
uint32_t MidiOutFindDevice(const std::string& name) { return midiPortTable().FindDevice(name); }
MMRESULT MidiOutOpenShared(uint32_t choice, int32_t& slot) { return midiPortTable().OpenShared(choice, slot); }
void MidiOutCloseShared(int32_t slot) { midiPortTable().CloseShared(slot); }
void MidiOutResetShared(int32_t slot) { midiPortTable().ResetShared(slot); }
MMRESULT MidiOutSendShared(int32_t slot, uint32_t message) { return midiPortTable().SendShared(slot, message); }
