#pragma once
// The MIDI output choices of the machine and the open output handles shared between their users.
//
// Choice 0 is the "MIDI Mapper", choice n >= 1 the output device n - 1. A device is opened once;
// each further open of the same choice shares its handle, and every user gets a slot number of
// its own through which it sends, resets and closes. One mutex is held across every operation,
// sends included, because the device handles must not be used from two threads at once
// (the interface thread and the timer thread both come here). Lock order: a caller's own lock
// (player or preview) first, then the table's; the table calls nobody back.

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/midi_output.h"

inline constexpr const char* MidiMapperName = "MIDI Mapper";

class TMO {
public:
    struct TREF {
        HMIDIOUT Handle = 0;
        int32_t Count = 0;
    };
    struct THNDL {
        HMIDIOUT Handle = 0;
        uint32_t Choice = 0;
        uint32_t Free = 0; // non-zero: the slot is not in use
    };

    TMO();
    // Shutdown().
    virtual ~TMO();
    TMO(const TMO&) = delete;
    TMO& operator=(const TMO&) = delete;

    // What the destructor does, callable at the end of the program before the output back end
    // goes away: marks the table destroyed and closes every open handle whatever its count.
    // From then on opens and sends return 1, closes and resets do nothing. Idempotent.
    void Shutdown();

    uint32_t DeviceCount() const;
    std::string DeviceName(uint32_t choice) const;
    uint32_t FindDevice(const std::string& name) const;
    MMRESULT OpenShared(uint32_t choice, int32_t& slot);
    void CloseShared(int32_t slot);
    void ResetShared(int32_t slot);
    MMRESULT SendShared(int32_t slot, uint32_t message);
    uint64_t ScheduleLeadShared(int32_t slot) const;
    MMRESULT SendSharedAt(int32_t slot, uint32_t message, uint64_t dueNs);
    MMRESULT DropScheduledShared(int32_t slot, uint64_t afterNs);

    // Inspection (tests).
    bool Destroyed() const;
    std::size_t SlotCount() const;           // the slot vector's size, free slots included
    std::size_t OpenHandleCount() const;     // entries in the choice map
    int32_t RefCount(uint32_t choice) const; // 0 when the choice is not open

private:
    mutable std::mutex FMutex;
    std::map<uint32_t, TREF> FRefs;
    std::vector<THNDL> FSlots;
    bool FDestroyed = false;
};

// The program's one table. It is never destroyed as a C++ object, so users that are themselves
// destroyed at exit never touch a dead table; Shutdown() runs at the end of the program
// (explicitly after the players and previews are closed, and at exit otherwise).
TMO& MidiPortTable();
extern TMO& MidiPorts;

// Number of choices: the devices + 1 (the mapper).
uint32_t MidiOutDeviceCount();
// 0: "MIDI Mapper"; n: the name of device n - 1; "" when the device does not report one.
std::string MidiOutDeviceName(uint32_t choice);
// The first choice whose name equals name exactly (case-sensitive); 0 when none does.
uint32_t MidiOutFindDevice(const std::string& name);
// Opens or shares the choice's handle and hands out a slot (slot = -1 on failure).
// 0, or the platform's code of the failed open; 1 after shutdown.
MMRESULT MidiOutOpenShared(uint32_t choice, int32_t& slot);
// Releases the slot; the handle is closed with its last slot. Bad or free slots are ignored.
void MidiOutCloseShared(int32_t slot);
// Reset All Controllers and All Notes Off on the 16 channels, then the device reset.
void MidiOutResetShared(int32_t slot);
// Sends a packed short message; 5 for a bad or free slot, 1 after shutdown.
MMRESULT MidiOutSendShared(int32_t slot, uint32_t message);
// Timestamped output through the slot's handle, for devices that deliver messages at their time
// themselves: the lead such a device takes (ns, 0 for a device that sends at once, a bad slot or
// after shutdown), a message for dueNs of the timer service's clock (results as
// MidiOutSendShared), and dropping what was handed over for a time after afterNs.
uint64_t MidiOutScheduleLeadShared(int32_t slot);
MMRESULT MidiOutSendSharedAt(int32_t slot, uint32_t message, uint64_t dueNs);
void MidiOutDropScheduledShared(int32_t slot, uint64_t afterNs);
