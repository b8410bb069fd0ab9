// The window driving simulated devices end to end: slotCount start, turn ready, take their channels,
// follow the 48 V master switch, pass client changes on, and survive devices that misbehave.
#include "support/loopback_client.h"
#include "support/simulated_devices_fixture.h"

#include <QPlainTextEdit>
#include <memory>

namespace {

const QString kDevice[] = {"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5"};

class Devices : public SimulatedDevicesFixture {
protected:
    // Starts the simulator and the window with the first `slotCount` slotCount bound to its devices.
    void Start(const QStringList& simArgs, int slotCount)
    {
        // ASSERT_NO_FATAL_FAILURE ends Start if the simulator fails to start, so the window never
        // starts without it.
        ASSERT_NO_FATAL_FAILURE(StartSim(simArgs));
        for (int slot = 0; slot < slotCount; ++slot)
            initialSettings[QString("TIO_IP_%1").arg(slot)] = kDevice[slot];
        StartWindow();
        client = std::make_unique<LoopbackClient>(port);
        // Skipping the greeting leaves only later status messages for StatusesUntil to collect.
        client->SkipGreeting();
    }

    // Status messages of one slot that reach the client until `last` arrives.
    std::vector<int> StatusesUntil(int slot, int last, int timeoutMs = 5000)
    {
        return SlotStatusesUntil(*client, slot, last, timeoutMs);
    }

    // Bit 1 (value 2) of the slot status marks a ready slot, and bit 0 follows the master switch.
    // Slots are polled for up to 8000 ms.
    bool AllReady(int slotCount)
    {
        return WaitUntil(
            [&] {
                for (int slot = 0; slot < slotCount; ++slot)
                    if (!(window->SlotStatus(slot) & 2))
                        return false;
                return true;
            },
            8000);
    }

    std::unique_ptr<LoopbackClient> client;
};

TEST_F(Devices, StartedSlotQueriesItsDeviceThenTurnsReadyAndPushesItsChannels)
{
    initialSettings["Start_Zero"] = "0";
    // Channels 1 and 16 hold 23 and 127 and go out as 40 and 248 dB (2·23−6, 2·127−6). The other
    // 14 inputs hold 0 and go out as −6.
    initialSettings["Werte 1"] = "23";
    initialSettings["Werte 16"] = "127";
    Start({"--minimal", "--devices", "1", "--master", "on", "--params", "12"}, 1);
    // After the greeting the slot first reports 1, then ends at 3: ready (2) plus the master
    // switch on (1).
    EXPECT_EQ(StatusesUntil(0, 3).front(), 1);
    EXPECT_EQ(window->SlotStatus(0), 3);

    const QStringList conversation = StartupConversation(12);
    QStringList pushed;
    // There are 16 inputs, numbered from 0 on the wire, each with gain, HPF and 48 V commands.
    // That makes 48 commands, the +48 used by later tests.
    for (int input = 0; input < 16; ++input) {
        const int db = input == 0 ? 40 : input == 15 ? 248 : -6;
        pushed << QString("set IO:Current/InCh/HAGain %1 0 %2").arg(input).arg(db)
               << QString("set IO:Current/InCh/HPFOn %1 0 0").arg(input)
               << QString("set IO:Current/InCh/48VOn %1 0 0").arg(input);
    }
    // Waiting for the full count first keeps the comparison below from running on a list that is
    // still growing.
    ASSERT_TRUE(sim->WaitForReceivedCount(kDevice[0], conversation.size() + pushed.size()));
    EXPECT_EQ(sim->Received(kDevice[0]), conversation + pushed);
    const QStringList log = LogLines();
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const QString& l) {
        return l.startsWith("Tio-Id: 1  127.0.0.2 - ") && l.contains("Inputs: 16");
    }));
}

TEST_F(Devices, MasterSwitchNotificationsChangeTheSlotStatus)
{
    Start({"--devices", "1", "--master", "off"}, 1);
    StatusesUntil(0, 2);
    sim->Command("notify 127.0.0.2 master on");
    EXPECT_EQ(StatusesUntil(0, 3), std::vector<int>{3});
    sim->Command("notify 127.0.0.2 master off");
    EXPECT_EQ(StatusesUntil(0, 2), std::vector<int>{2});
}

TEST_F(Devices, ClientChangesReachTheSlotsDeviceAsInputAndDb)
{
    // Slots hold 16 channels each. Channel 20 is slot 1's input 3, sent as 2·40−6 = 74 dB. Channel
    // 5 is slot 0's input 4, and channel 70 falls past the last slot.
    Start({"--minimal", "--devices", "2"}, 2);
    ASSERT_TRUE(AllReady(2));
    for (int slot = 0; slot < 2; ++slot)
        ASSERT_TRUE(sim->WaitForReceivedCount(kDevice[slot], StartupConversation(12).size() + 48));
    // These counts are taken after the startup pushes, so mid() below keeps only what the client
    // requests caused.
    const int before[] = {static_cast<int>(sim->Received(kDevice[0]).size()),
                          static_cast<int>(sim->Received(kDevice[1]).size())};

    client->Send({0x00, 0x1A, 70, 40});  // channel 70 has no slot
    client->Send({0x00, 0x1A, 20, 40});
    client->Send({0x00, 0x50, 5, 1});
    ASSERT_TRUE(sim->WaitForReceived(kDevice[0], "set IO:Current/InCh/48VOn 4 0 1"));
    EXPECT_EQ(sim->Received(kDevice[1]).mid(before[1]), QStringList{"set IO:Current/InCh/HAGain 3 0 74"});
    EXPECT_EQ(sim->Received(kDevice[0]).mid(before[0]), QStringList{"set IO:Current/InCh/48VOn 4 0 1"});
}

// Slot 1 has no address; its channels must not land on the first device in the table, which is
// slot 2's.
TEST_F(Devices, ChannelsOfASlotWithoutAddressReachNoDevice)
{
    // Only index 1 has an address; Start is given slotCount 0 so it sets no others.
    initialSettings["TIO_IP_1"] = kDevice[1];
    Start({"--minimal", "--address", kDevice[1]}, 0);
    ASSERT_TRUE(WaitUntil([&] { return window->SlotStatus(1) == 2; }, 8000));
    ASSERT_TRUE(sim->WaitForReceivedCount(kDevice[1], StartupConversation(12).size() + 48));
    const int before = sim->Received(kDevice[1]).size();
    // Channel 5 belongs to the slot with no address and must be dropped. Channel 21 is slot 1's
    // input 4 (21 − 17) at 74 dB.
    client->Send({0x00, 0x1A, 5, 40});
    client->Send({0x00, 0x1A, 21, 40});
    ASSERT_TRUE(sim->WaitForReceived(kDevice[1], "set IO:Current/InCh/HAGain 4 0 74"));
    EXPECT_EQ(sim->Received(kDevice[1]).mid(before), QStringList{"set IO:Current/InCh/HAGain 4 0 74"});
}

TEST_F(Devices, UnreachableDeviceTurnsItsSlotOffAndTellsClients)
{
    Start({"--devices", "1", "--fault", "refuse"}, 1);
    // A refused connection gives status 1 (starting) and then 0.
    EXPECT_EQ(StatusesUntil(0, 0), (std::vector<int>{1, 0}));
    EXPECT_TRUE(WaitForLog("!-- PROBLEM 1 127.0.0.2"));
}

TEST_F(Devices, RestartCommandConnectsTheSlotAgain)
{
    Start({"--devices", "1"}, 1);
    ASSERT_TRUE(AllReady(1));
    StatusesUntil(0, 2);
    client->Send({0x23, 0x00, 0, 0});
    // Starting, the master switch reported off (bit 0 cleared), ready.
    EXPECT_EQ(StatusesUntil(0, 2), (std::vector<int>{1, 0, 2}));
    // The device receives "scpmode encoding utf8" at each connect. A count of 2, with the start
    // line logged twice, shows the slot connected again.
    EXPECT_EQ(sim->Received(kDevice[0]).count("scpmode encoding utf8"), 2);
    EXPECT_EQ(LogLines().count("Starting TIO 1 127.0.0.2"), 2);
}

TEST_F(Devices, FourDevicesStartedTogetherAllBecomeReady)
{
    Start({"--devices", "4", "--master", "on"}, 4);
    ASSERT_TRUE(AllReady(4));
    for (int slot = 0; slot < 4; ++slot)
        EXPECT_EQ(window->SlotStatus(slot), 3) << slot;
}

// One healthy device beside one that closes its link, one that sends junk and one that sends an
// endless line: the failing slotCount turn off, the others stay, and clients are served throughout.
TEST_F(Devices, MisbehavingDevicesLeaveTheOthersAndTheClientsServed)
{
    Start({"--devices", "4", "--fault", "close@127.0.0.3", "--fault", "garbage@127.0.0.4", "--fault",
           "overlong@127.0.0.5"},
          4);
    EXPECT_TRUE(WaitForLog("!-- PROBLEM 2 127.0.0.3", 8000));
    EXPECT_TRUE(WaitForLog("!-- PROBLEM 4 127.0.0.5", 8000));
    EXPECT_TRUE(WaitUntil([&] { return window->SlotStatus(0) == 2 && window->SlotStatus(2) == 2; }, 8000));
    EXPECT_EQ(window->SlotStatus(1), 0);
    EXPECT_EQ(window->SlotStatus(3), 0);

    LoopbackClient other(port);
    other.SkipGreeting();
    // Gain 30 on channel 1 reaches the other client and goes to slot 0's input 0 at 2·30−6 = 54
    // dB.
    client->Send({0x00, 0x1A, 1, 30});
    EXPECT_TRUE(other.ReceiveUntil({0x00, 0x8F, 1, 30}));
    EXPECT_TRUE(sim->WaitForReceived(kDevice[0], "set IO:Current/InCh/HAGain 0 0 54"));
}

TEST_F(Devices, SilentDeviceHoldsUpNeitherTheOtherSlotsNorTheClients)
{
    Start({"--devices", "2", "--fault", "silent@127.0.0.3"}, 2);
    ASSERT_TRUE(AllReady(1));
    // The silent device leaves slot 1 at status 1 (starting), while slot 0 turns ready and the
    // client still gets its reply.
    EXPECT_EQ(window->SlotStatus(1), 1);
    EXPECT_TRUE(client->ReceiveBeforeOwnReply().has_value());
}

TEST_F(Devices, ShutdownWithDevicesConnectedEndsEveryLink)
{
    Start({"--devices", "4"}, 4);
    ASSERT_TRUE(AllReady(4));
    StopWindow();
    EXPECT_TRUE(client->WaitForClose());
    for (const QString& device : kDevice)
        EXPECT_TRUE(sim->WaitForTrace(device + " link closed")) << device.toStdString();
}

}  // namespace
