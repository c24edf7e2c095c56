/*
 * Lets several users share one open handle per MIDI output choice by counting references.
 * OpenShared opens a device only when FRefs has no entry for the choice, then records the handle
 * in FSlots; the index there is what the caller passes to sends, resets and CloseShared, which
 * drops the count again. The free functions at the end forward to a single table built on first
 * use. FMutex guards all this state and is not recursive, so a method holding it must not call
 * another one that locks.
 */
#include "midi/midi_ports.h"

#include <cstdlib>

TMO::TMO() = default;

TMO::~TMO() {
    Shutdown();
}

void TMO::Shutdown() {
    std::lock_guard lock(FMutex);
    // Test and set happen under one lock, so the destructor running after an explicit Shutdown()
    // closes nothing twice.
    if (FDestroyed) return;
    FDestroyed = true;
    // Walks FRefs, not FSlots: slots of the same choice hold copies of one handle, which must be
    // closed once only.
    for (const auto& [choice, ref] : FRefs) {
        (void)choice;
        midiOutClose(ref.Handle);
    }
    FRefs.clear();
    FSlots.clear();
}

namespace {

// Takes no lock itself, so FindDevice can call it in a loop while holding FMutex; calling
// DeviceName there would deadlock.
std::string deviceNameOf(uint32_t choice) {
    if (choice == 0) return MidiMapperName;
    TMidiOutCaps caps;
    if (midiOutGetDevCapsA(choice - 1, &caps) != MidiNoError) return {};
    return caps.Name;
}

} // namespace

uint32_t TMO::DeviceCount() const {
    std::lock_guard lock(FMutex);
    return midiOutGetNumDevs() + 1;
}

std::string TMO::DeviceName(uint32_t choice) const {
    std::lock_guard lock(FMutex);
    return deviceNameOf(choice);
}

uint32_t TMO::FindDevice(const std::string& name) const {
    std::lock_guard lock(FMutex);
    const uint32_t n = midiOutGetNumDevs() + 1;
    // The scan goes upwards from the mapper, so of two devices with the same name the lower choice
    // wins. A device whose capabilities cannot be read compares as an empty name.
    for (uint32_t choice = 0; choice < n; ++choice)
        if (deviceNameOf(choice) == name) return choice;
    return 0;
}

MMRESULT TMO::OpenShared(uint32_t choice, int32_t& slot) {
    std::lock_guard lock(FMutex);
    slot = -1;
    if (FDestroyed) return MidiError;
    HMIDIOUT handle;
    auto it = FRefs.find(choice);
    if (it == FRefs.end()) {
        // Choice 3 opens device 2. The entry in FRefs is made only after the open succeeds, so a
        // failure leaves no entry behind and slot stays -1.
        const MMRESULT r = midiOutOpen(&handle, choice == 0 ? MidiMapper : choice - 1);
        if (r != MidiNoError) return r;
        FRefs[choice] = TREF{handle, 1};
    } else {
        handle = it->second.Handle;
        ++it->second.Count;
    }
    // Takes the lowest free slot before growing the vector: with slots 0 to 2 handed out and 1
    // closed, the next open gets 1 again. A slot number kept after its close can therefore come to
    // mean another user's slot.
    for (std::size_t i = 0; i < FSlots.size(); ++i) {
        if (FSlots[i].Free) {
            FSlots[i] = THNDL{handle, choice, 0};
            slot = int32_t(i);
            return MidiNoError;
        }
    }
    FSlots.push_back(THNDL{handle, choice, 0});
    slot = int32_t(FSlots.size() - 1);
    return MidiNoError;
}

void TMO::CloseShared(int32_t slot) {
    std::lock_guard lock(FMutex);
    if (FDestroyed || slot < 0 || std::size_t(slot) >= FSlots.size() ||
        FSlots[std::size_t(slot)].Free)
        return;
    const uint32_t choice = FSlots[std::size_t(slot)].Choice;
    auto it = FRefs.find(choice);
    // Two opens of a choice give a count of 2; the first close leaves 1 and the device open, the
    // second reaches 0 and closes it.
    if (it != FRefs.end() && --it->second.Count <= 0) {
        midiOutClose(it->second.Handle);
        FRefs.erase(it);
    }
    // Callers hold indexes, so an inner entry is marked free instead of erased, which would
    // renumber the slots after it. One entry at most is popped: closing 0 and then 1 of two slots
    // leaves slot 0 in the vector, marked free.
    if (std::size_t(slot) == FSlots.size() - 1)
        FSlots.pop_back();
    else
        FSlots[std::size_t(slot)] = THNDL{0, 0, 1};
}

void TMO::ResetShared(int32_t slot) {
    std::lock_guard lock(FMutex);
    if (FDestroyed || slot < 0 || std::size_t(slot) >= FSlots.size() ||
        FSlots[std::size_t(slot)].Free)
        return;
    const HMIDIOUT handle = FSlots[std::size_t(slot)].Handle;
    // Controllers are reset on the 16 channels before All Notes Off, since a sustain pedal still
    // down can hold notes through it. The handle is shared, so this reaches the other users of the
    // same choice too.
    for (uint8_t ch = 0; ch < 16; ++ch)
        midiOutShortMsg(handle, MidiShortMessage(uint8_t(0xB0 | ch), 121, 0));
    for (uint8_t ch = 0; ch < 16; ++ch)
        midiOutShortMsg(handle, MidiShortMessage(uint8_t(0xB0 | ch), 123, 0));
    midiOutReset(handle);
}

MMRESULT TMO::SendShared(int32_t slot, uint32_t message) {
    std::lock_guard lock(FMutex);
    if (FDestroyed) return MidiError;
    // Catches the -1 left by a failed open as well; the sign is tested before the cast to an
    // unsigned index.
    if (slot < 0 || std::size_t(slot) >= FSlots.size() || FSlots[std::size_t(slot)].Free)
        return MidiInvalidHandle;
    return midiOutShortMsg(FSlots[std::size_t(slot)].Handle, message);
}

uint64_t TMO::ScheduleLeadShared(int32_t slot) const {
    std::lock_guard lock(FMutex);
    if (FDestroyed || slot < 0 || std::size_t(slot) >= FSlots.size() ||
        FSlots[std::size_t(slot)].Free)
        return 0;
    return midiOutScheduleLead(FSlots[std::size_t(slot)].Handle);
}

MMRESULT TMO::SendSharedAt(int32_t slot, uint32_t message, uint64_t dueNs) {
    std::lock_guard lock(FMutex);
    if (FDestroyed) return MidiError;
    if (slot < 0 || std::size_t(slot) >= FSlots.size() || FSlots[std::size_t(slot)].Free)
        return MidiInvalidHandle;
    return midiOutScheduledMsg(FSlots[std::size_t(slot)].Handle, message, dueNs);
}

MMRESULT TMO::DropScheduledShared(int32_t slot, uint64_t afterNs) {
    std::lock_guard lock(FMutex);
    if (FDestroyed) return MidiError;
    if (slot < 0 || std::size_t(slot) >= FSlots.size() || FSlots[std::size_t(slot)].Free)
        return MidiInvalidHandle;
    // Passes only the shared handle and the time, so nothing here tells the device which slot's
    // messages are meant.
    return midiOutDropScheduledAfter(FSlots[std::size_t(slot)].Handle, afterNs);
}

bool TMO::Destroyed() const {
    std::lock_guard lock(FMutex);
    return FDestroyed;
}

std::size_t TMO::SlotCount() const {
    std::lock_guard lock(FMutex);
    return FSlots.size();
}

std::size_t TMO::OpenHandleCount() const {
    std::lock_guard lock(FMutex);
    return FRefs.size();
}

int32_t TMO::RefCount(uint32_t choice) const {
    std::lock_guard lock(FMutex);
    // Uses find because operator[] would add an entry with a zero handle, which Shutdown would
    // then try to close.
    auto it = FRefs.find(choice);
    return it == FRefs.end() ? 0 : it->second.Count;
}

// --- the program's table ---

TMO& MidiPortTable() {
    // Never destroyed as an object (see the header); shut down at exit, after the players and
    // previews that are static objects constructed before this first use have gone.
    static TMO* table = [] {
        auto* t = new TMO;
        // std::atexit takes a plain function without captures, so the lambda fetches the table
        // again through MidiPortTable().
        std::atexit([] { MidiPortTable().Shutdown(); });
        return t;
    }();
    return *table;
}

// Bound during static initialisation, so initialisers in other files may run before it is set. The
// wrappers below call MidiPortTable() and do not depend on that order.
TMO& MidiPorts = MidiPortTable();

uint32_t MidiOutDeviceCount() {
    return MidiPortTable().DeviceCount();
}
std::string MidiOutDeviceName(uint32_t choice) {
    return MidiPortTable().DeviceName(choice);
}
uint32_t MidiOutFindDevice(const std::string& name) {
    return MidiPortTable().FindDevice(name);
}
MMRESULT MidiOutOpenShared(uint32_t choice, int32_t& slot) {
    return MidiPortTable().OpenShared(choice, slot);
}
void MidiOutCloseShared(int32_t slot) {
    MidiPortTable().CloseShared(slot);
}
void MidiOutResetShared(int32_t slot) {
    MidiPortTable().ResetShared(slot);
}
MMRESULT MidiOutSendShared(int32_t slot, uint32_t message) {
    return MidiPortTable().SendShared(slot, message);
}
uint64_t MidiOutScheduleLeadShared(int32_t slot) {
    return MidiPortTable().ScheduleLeadShared(slot);
}
MMRESULT MidiOutSendSharedAt(int32_t slot, uint32_t message, uint64_t dueNs) {
    return MidiPortTable().SendSharedAt(slot, message, dueNs);
}
// Drops the method's result, so the caller does not learn of a bad slot or a table already shut
// down.
void MidiOutDropScheduledShared(int32_t slot, uint64_t afterNs) {
    MidiPortTable().DropScheduledShared(slot, afterNs);
}
