/*
 * Checks a table that lets several users share one open MIDI output device, by running it against
 * a loopback backend with two ports. A caller opens a choice number, gets back a slot number, and
 * sends, resets and closes through that slot. Choice 0 is the mapper and choice n is device n - 1.
 * Most tests compare the table's return codes and counts with the calls the loopback logged,
 * clearing that log first where earlier calls would blur the result.
 */
#include "midi/midi_ports.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/midi_output_loopback.h"

namespace {

using Kind = TLoopbackMidiOutput::Kind;

class PortTable : public ::testing::Test {
protected:
    PortTable()
        : loop_(
              std::make_shared<TLoopbackMidiOutput>(std::vector<std::string>{"Port A", "Port B"})),
          use_(loop_) {}

    std::vector<Kind> kinds() const {
        std::vector<Kind> out;
        for (const auto& e : loop_->Log())
            out.push_back(e.Kind);
        return out;
    }

    // Members are built in this order and destroyed in reverse, so the table is made after the
    // loopback backend is in place and closes its devices before that backend is taken away.
    std::shared_ptr<TLoopbackMidiOutput> loop_;
    TScopedMidiOutputBackend use_;
    TMO table_;
};

TEST_F(PortTable, ListsTheMapperFirstAndFindsNamesExactly) {
    EXPECT_EQ(3u, table_.DeviceCount());
    EXPECT_EQ("MIDI Mapper", table_.DeviceName(0));
    EXPECT_EQ("Port A", table_.DeviceName(1));
    EXPECT_EQ("Port B", table_.DeviceName(2));
    EXPECT_EQ("", table_.DeviceName(3)); // no such device: empty name
    // Case, prefix and trailing space all count in a match. A name that isn't found gives 0, the
    // same number as the mapper, so a caller can't tell the two apart from the result.
    struct {
        const char* name;
        uint32_t choice;
    } cases[] = {{"MIDI Mapper", 0}, {"Port A", 1},  {"Port B", 2}, {"port b", 0},
                 {"Port", 0},        {"Port B ", 0}, {"", 0}};
    for (const auto& c : cases)
        EXPECT_EQ(c.choice, table_.FindDevice(c.name)) << '"' << c.name << '"';
}

TEST_F(PortTable, TheMapperIsFoundEvenWithoutAnyDevice) {
    loop_->SetDevices({});
    EXPECT_EQ(1u, table_.DeviceCount());
    EXPECT_EQ(0u, table_.FindDevice("MIDI Mapper"));
    EXPECT_EQ(0u, table_.FindDevice("Port A"));
    // Starts at a value that is not -1, so the check below proves that a failed open overwrites
    // the caller's slot.
    int32_t slot = 7;
    EXPECT_EQ(MidiBadDeviceId, table_.OpenShared(0, slot));
    EXPECT_EQ(-1, slot);
    EXPECT_EQ(0u, table_.SlotCount());
    EXPECT_EQ(0u, table_.OpenHandleCount());
}

TEST_F(PortTable, OneDeviceOpenIsSharedBySlots) {
    int32_t s1 = -1, s2 = -1;
    ASSERT_EQ(MidiNoError, table_.OpenShared(2, s1));
    ASSERT_EQ(MidiNoError, table_.OpenShared(2, s2));
    EXPECT_NE(s1, s2);
    // The second open only adds a reference to the handle already held.
    EXPECT_EQ(1u, loop_->Count(Kind::Open));
    EXPECT_EQ(1u, loop_->Log()[0].Device); // choice 2 is device 1
    // References are counted per choice, so the argument here is a choice and not a slot.
    EXPECT_EQ(2, table_.RefCount(2));

    table_.CloseShared(s1);
    EXPECT_EQ(0u, loop_->Count(Kind::Close));
    // A packed message holds the status in its low byte: 0x00403C90 is 90 3C 40, note-on for key
    // 0x3C at velocity 0x40.
    EXPECT_EQ(MidiNoError, table_.SendShared(s2, 0x00403C90)); // the other user still sends
    table_.CloseShared(s2);
    EXPECT_EQ(1u, loop_->Count(Kind::Close));
    EXPECT_EQ(0u, table_.OpenHandleCount());
    EXPECT_EQ(0u, loop_->OpenHandleCount());
}

TEST_F(PortTable, FreedSlotsAreReusedAndTheLastOneShrinksTheVector) {
    int32_t s[3];
    for (int32_t& x : s)
        ASSERT_EQ(MidiNoError, table_.OpenShared(1, x));
    EXPECT_EQ((std::vector<int32_t>{0, 1, 2}), (std::vector<int32_t>{s[0], s[1], s[2]}));
    // Slot numbers are positions in the vector, so removing the middle one would renumber slot 2
    // under its user.
    table_.CloseShared(1);
    EXPECT_EQ(3u, table_.SlotCount()); // middle slot marked free
    EXPECT_EQ(MidiInvalidHandle, table_.SendShared(1, 0x00403C90));
    int32_t again = -1;
    ASSERT_EQ(MidiNoError, table_.OpenShared(0, again)); // another choice takes the free slot
    EXPECT_EQ(1, again);
    table_.CloseShared(2);
    EXPECT_EQ(2u, table_.SlotCount());
    // Closing twice, a free slot or a slot out of range changes nothing.
    table_.CloseShared(2);
    table_.CloseShared(-1);
    table_.CloseShared(99);
    EXPECT_EQ(2u, table_.SlotCount());
    // Slot 0 still holds choice 1 and slot 1 holds choice 0, so a stray close that dropped a
    // reference would show here.
    EXPECT_EQ(1, table_.RefCount(1));
    EXPECT_EQ(1, table_.RefCount(0));
}

TEST_F(PortTable, FailedOpenLeavesTheTableAsItWas) {
    loop_->FailOpen(0, MidiAllocated);
    int32_t slot = 3;
    EXPECT_EQ(MidiAllocated, table_.OpenShared(1, slot));
    EXPECT_EQ(-1, slot);
    EXPECT_EQ(0u, table_.SlotCount());
    EXPECT_EQ(0u, table_.OpenHandleCount());
    EXPECT_EQ(MidiBadDeviceId, table_.OpenShared(9, slot)); // a choice beyond the devices
}

TEST_F(PortTable, SendsPackedMessagesAndRefusesBadSlots) {
    int32_t slot = -1;
    ASSERT_EQ(MidiNoError, table_.OpenShared(1, slot));
    EXPECT_EQ(MidiNoError, table_.SendShared(slot, MidiShortMessage(0x90, 0x3C, 0x7F)));
    // Only slot 0 is in use, which makes 1 the first number past the end.
    for (int32_t bad : {-1, 1, 50})
        EXPECT_EQ(MidiInvalidHandle, table_.SendShared(bad, 0x00403C90)) << bad;
    loop_->FailShort(0, MidiNotReady);
    EXPECT_EQ(MidiNotReady, table_.SendShared(slot, 0x00403C80)); // the device's own result
    // The refused note-off is absent from the list; only the accepted message is there.
    EXPECT_EQ(std::vector<std::string>{"90 3C 7F"}, loop_->MessageTexts());
}

TEST_F(PortTable, ResetSendsBothControllerRoundsThenTheDeviceReset) {
    int32_t slot = -1;
    ASSERT_EQ(MidiNoError, table_.OpenShared(1, slot));
    loop_->ClearLog();
    table_.ResetShared(slot);
    std::vector<std::string> expected;
    // Controller 0x79 (Reset All Controllers) goes to all 16 channels before 0x7B (All Notes Off)
    // goes to any.
    for (int ch = 0; ch < 16; ++ch)
        expected.push_back(
            TLoopbackMidiOutput::MessageText(MidiShortMessage(uint8_t(0xB0 + ch), 0x79, 0)));
    for (int ch = 0; ch < 16; ++ch)
        expected.push_back(
            TLoopbackMidiOutput::MessageText(MidiShortMessage(uint8_t(0xB0 + ch), 0x7B, 0)));
    EXPECT_EQ(expected, loop_->MessageTexts());
    EXPECT_EQ("B0 79 00", expected.front());
    EXPECT_EQ("BF 7B 00", expected.back());
    const auto log = loop_->Log();
    // 16 + 16 controller messages and one device reset.
    ASSERT_EQ(33u, log.size());
    EXPECT_EQ(Kind::Reset, log.back().Kind);
    // A free or unknown slot is not reset.
    loop_->ClearLog();
    table_.ResetShared(slot + 1);
    table_.ResetShared(-1);
    EXPECT_TRUE(loop_->Log().empty());
}

TEST_F(PortTable, AfterShutdownNothingReachesTheDevice) {
    int32_t a = -1, b = -1;
    ASSERT_EQ(MidiNoError, table_.OpenShared(1, a));
    ASSERT_EQ(MidiNoError, table_.OpenShared(1, b)); // two references: closed anyway
    // Overwrites the slot number from the line before, so that slot can no longer be closed by its
    // number; shutdown has to release it.
    ASSERT_EQ(MidiNoError, table_.OpenShared(2, b));
    table_.Shutdown();
    EXPECT_TRUE(table_.Destroyed());
    // Three slots were open on two devices, and each device is closed once.
    EXPECT_EQ(2u, loop_->Count(Kind::Close));
    EXPECT_EQ(0u, loop_->OpenHandleCount());
    loop_->ClearLog();

    int32_t slot = 5;
    EXPECT_EQ(MidiError, table_.OpenShared(1, slot));
    EXPECT_EQ(-1, slot);
    // The slot was valid before, yet the result is MidiError and not MidiInvalidHandle: shutdown
    // is reported ahead of the state of the slot.
    EXPECT_EQ(MidiError, table_.SendShared(a, 0x00403C90));
    table_.ResetShared(a);
    table_.CloseShared(a);
    table_.Shutdown(); // twice
    EXPECT_TRUE(loop_->Log().empty());
}

TEST_F(PortTable, TheDestructorClosesWhatIsStillOpen) {
    {
        // A table of its own in an inner block, because the fixture's table outlives the test body
        // and its destructor couldn't be observed here.
        TMO table;
        int32_t slot = -1;
        ASSERT_EQ(MidiNoError, table.OpenShared(2, slot));
    }
    EXPECT_EQ(1u, loop_->Count(Kind::Close));
    EXPECT_EQ(0u, loop_->OpenHandleCount());
}

TEST_F(PortTable, ConcurrentOpensSendsAndClosesStayConsistent) {
    // The interface thread opens and closes while the timer thread sends; run both kinds at once.
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                int32_t slot = -1;
                // Threads 0 and 2 share choice 1, threads 1 and 3 share choice 2, so both
                // reference counts are contended. A failed ASSERT leaves only this thread's
                // lambda.
                ASSERT_EQ(MidiNoError, table_.OpenShared(uint32_t(1 + t % 2), slot));
                EXPECT_EQ(MidiNoError,
                          table_.SendShared(slot, MidiShortMessage(uint8_t(0x90 + t), 60, 1)));
                EXPECT_EQ(MidiNoError,
                          table_.SendShared(slot, MidiShortMessage(uint8_t(0x80 + t), 60, 0)));
                table_.CloseShared(slot);
            }
        });
    for (auto& th : threads)
        th.join();
    // Free slots below the last one may stay behind (only the last slot shrinks the vector), but
    // none is in use.
    for (int32_t slot = 0; slot < int32_t(table_.SlotCount()); ++slot)
        EXPECT_EQ(MidiInvalidHandle, table_.SendShared(slot, 0x00403C90)) << slot;
    EXPECT_EQ(0u, table_.OpenHandleCount());
    EXPECT_EQ(0u, loop_->OpenHandleCount());
    // How often a device is really opened depends on how the threads overlap, so only the balance
    // can be checked.
    EXPECT_EQ(loop_->Count(Kind::Open), loop_->Count(Kind::Close));
    // 4 threads x 200 rounds x 2 messages.
    EXPECT_EQ(1600u, loop_->ShortMessages().size());
    // No message went out through a handle that was not open at the time.
    for (const auto& e : loop_->Log())
        EXPECT_TRUE(e.Ok()) << TLoopbackMidiOutput::KindName(e.Kind);
}

TEST_F(PortTable, FreeFunctionsWorkOnTheProgramsTable) {
    // This table is global and outlives the test, so the slot opened below must be closed again to
    // leave it empty.
    EXPECT_EQ(&MidiPorts, &MidiPortTable());
    EXPECT_EQ(3u, MidiOutDeviceCount());
    EXPECT_EQ("MIDI Mapper", MidiOutDeviceName(0));
    EXPECT_EQ(2u, MidiOutFindDevice("Port B"));
    int32_t slot = -1;
    ASSERT_EQ(MidiNoError, MidiOutOpenShared(0, slot));
    EXPECT_EQ(MidiNoError, MidiOutSendShared(slot, 0x00403C90));
    MidiOutResetShared(slot);
    MidiOutCloseShared(slot);
    EXPECT_EQ(MidiInvalidHandle, MidiOutSendShared(slot, 0x00403C90));
    EXPECT_EQ(0u, MidiPorts.SlotCount());
    // No note-off was sent for key 0x3C; the reset and close have to end it.
    EXPECT_TRUE(loop_->StuckNotes().empty());
    EXPECT_EQ(0u, loop_->Log()[0].Device); // the mapper picked the first synthesizer port
}

} // namespace
