// device_links_test.cpp -- stage-box links that survive a show, against the real window: starts
// that never hold the window up, boxes that vanish, hang, restart or stay busy, links that come
// back by themselves with the show's gains, and shutdowns that wait for no box.
#include "support/loopback_client.h"
#include "support/simulated_devices_fixture.h"

#include <QAction>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <memory>

namespace {

// Everything to and from one address dropped inside the private namespace, as a pulled cable:
// nothing is closed, the packets just stop.
class PulledCable {
public:
    static bool Available(QString& why)
    {
        if (Nft({"list", "tables"}) != 0) {
            why = "nft is missing or cannot filter in this namespace";
            return false;
        }
        return true;
    }

    explicit PulledCable(const QString& address)
    {
        Nft({"add", "table", "inet", kTable});
        Nft({"add", "chain", "inet", kTable, "cut", "{ type filter hook input priority 0; }"});
        Nft({"add", "rule", "inet", kTable, "cut", "ip", "saddr", address, "drop"});
        Nft({"add", "rule", "inet", kTable, "cut", "ip", "daddr", address, "drop"});
    }

    ~PulledCable() { PlugBackIn(); }

    void PlugBackIn() { Nft({"delete", "table", "inet", kTable}); }

private:
    static constexpr const char* kTable = "varnhold_cable";

    static int Nft(const QStringList& args)
    {
        QProcess nft;
        nft.start("nft", args);
        if (!nft.waitForFinished(5000))
            return -1;
        return nft.exitStatus() == QProcess::NormalExit ? nft.exitCode() : -1;
    }
};

class DeviceLinks : public SimulatedDevicesFixture {
protected:
    int LogCount(const QString& line) const { return LogLines().count(line); }

    // Whether the device has received the line at least `count` times within the time.
    bool DeviceReceives(int slot, const QString& line, int count, int timeoutMs = 10000)
    {
        return WaitUntil([&] { return sim->Received(SimAddress(slot)).count(line) >= count; }, timeoutMs);
    }
};

TEST_F(DeviceLinks, BoxesThatNeverAnswerTheConnectLeaveTheWindowFree)
{
    StartWithSlots({"--devices", "4", "--fault", "blackhole"}, 4);
    ASSERT_TRUE(WaitForLog("Starting TIO 4 127.0.0.5"));
    // Each connect is still waiting for its time-out; the window thread is not.
    LoopbackClient client(port);
    EXPECT_TRUE(WaitForLog("Client: 127.0.0.1 connected", 500));
    for (int slot = 0; slot < 4; ++slot)
        EXPECT_TRUE(WaitForLog(QString("!-- PROBLEM %1 %2").arg(slot + 1).arg(SimAddress(slot)), 5000)) << slot;
}

TEST_F(DeviceLinks, PulledCableIsNoticedAndThePluggedBackBoxGetsTheShowsGains)
{
    REQUIRE_PRIVATE_NETNS();
    QString why;
    if (!PulledCable::Available(why))
        GTEST_SKIP() << why.toStdString();
    StartWithSlots({"--devices", "2"}, 2);
    ASSERT_TRUE(WaitForSlotStatus(1, 2));
    LoopbackClient client(port);
    client.SkipGreeting();
    client.Send({0x00, 0x1A, 17, 23});  // channel 17: the second box's first input, 40 dB
    const QString gainLine = "set IO:Current/InCh/HAGain 0 0 40";
    ASSERT_TRUE(DeviceReceives(1, gainLine, 1));

    auto cable = std::make_unique<PulledCable>(SimAddress(1));
    // No command is pending: only the link's own keepalive can tell.
    EXPECT_TRUE(WaitForLog("!-- PROBLEM 2 127.0.0.3", 8000));
    EXPECT_EQ(SlotStatusesUntil(client, 1, 0, 3000), std::vector<int>{0});
    EXPECT_EQ(window->SlotStatus(0), 2);

    cable.reset();
    // Started again as at start-up: starting, the 48 V master report (off), ready.
    EXPECT_EQ(SlotStatusesUntil(client, 1, 2, 15000), (std::vector<int>{1, 0, 2}));
    EXPECT_TRUE(DeviceReceives(1, gainLine, 2));
    EXPECT_EQ(LogCount("Starting TIO 2 127.0.0.3"), 2);
}

TEST_F(DeviceLinks, BoxThatIsKilledAndStartedAgainComesBackByItself)
{
    StartWithSlots({"--devices", "1"}, 1);
    ASSERT_TRUE(WaitForSlotStatus(0, 2));
    sim.reset();
    ASSERT_TRUE(WaitForLog("!-- PROBLEM 1 127.0.0.2"));
    EXPECT_EQ(window->SlotStatus(0), 0);
    ASSERT_NO_FATAL_FAILURE(StartSim({"--devices", "1"}));
    EXPECT_TRUE(WaitForSlotStatus(0, 2, 10000));
    EXPECT_TRUE(DeviceReceives(0, "set IO:Current/InCh/HAGain 15 0 -6", 1));
}

// A box away all evening is reported once; the attempts that follow make no noise until it answers.
TEST_F(DeviceLinks, AbsentBoxIsReportedOnceAndRetriedQuietlyUntilItAnswers)
{
    StartWithSlots({"--devices", "1", "--fault", "refuse"}, 1);
    LoopbackClient client(port);
    client.SkipGreeting();
    ASSERT_TRUE(WaitForLog("!-- PROBLEM 1 127.0.0.2"));
    // Attempts after 1 s and 2 s more find it still away.
    EXPECT_EQ(SlotStatusesUntil(client, 0, 0, 3000), (std::vector<int>{1, 0}));
    EXPECT_EQ(client.ReceiveUntilQuiet(3500).size(), 0u);
    EXPECT_EQ(LogCount("!-- PROBLEM 1 127.0.0.2"), 1);
    EXPECT_EQ(LogCount("Starting TIO 1 127.0.0.2"), 1);

    sim.reset();
    ASSERT_NO_FATAL_FAILURE(StartSim({"--devices", "1"}));
    EXPECT_TRUE(WaitForSlotStatus(0, 2, 10000));
    EXPECT_EQ(LogCount("Starting TIO 1 127.0.0.2"), 2);
}

TEST_F(DeviceLinks, HungBoxIsDroppedWhileRelaysFlowAndTheWindowStaysFree)
{
    StartWithSlots({"--devices", "1"}, 1);
    ASSERT_TRUE(WaitForSlotStatus(0, 2));
    LoopbackClient sender(port);
    LoopbackClient receiver(port);
    sender.SkipGreeting();
    receiver.SkipGreeting();
    sim->Command("stall 127.0.0.2");
    ASSERT_TRUE(sim->WaitForTrace("127.0.0.2 stopped reading"));

    // Far more lines than the network holds go to the hung box while the clients talk.
    constexpr int kChanges = 40000;
    std::vector<uint8_t> burst;
    for (int i = 0; i < kChanges; ++i)
        burst.insert(burst.end(), {0x00, 0x1A, static_cast<uint8_t>(1 + i % 16), static_cast<uint8_t>(i % 128)});
    sender.Send(burst);
    int relayed = 0;
    while (relayed < kChanges && receiver.Receive(5000))
        ++relayed;
    EXPECT_EQ(relayed, kChanges);

    EXPECT_TRUE(WaitForLog("!-- PROBLEM 1 127.0.0.2", 15000));
    LoopbackClient late(port);
    EXPECT_TRUE(WaitUntil([&] { return LogCount("Client: 127.0.0.1 connected") == 3; }, 500));
}

TEST_F(DeviceLinks, BoxStillBusyAtStartUpIsRetriedUntilReady)
{
    StartWithSlots({"--devices", "1", "--busy", "1"}, 1);
    ASSERT_TRUE(WaitForLog("!-- PROBLEM 1 127.0.0.2", 13000));
    EXPECT_TRUE(WaitForSlotStatus(0, 2, 8000));
    EXPECT_EQ(LogCount("Starting TIO 1 127.0.0.2"), 2);
    EXPECT_TRUE(sim->WaitForTrace("127.0.0.2 > ERROR prmnum Busy"));
}

TEST_F(DeviceLinks, WithoutReconnectALostBoxStaysOffUntilStartedByHand)
{
    initialSettings["TIO_RECONNECT"] = "0";
    StartWithSlots({"--devices", "1"}, 1);
    ASSERT_TRUE(WaitForSlotStatus(0, 2));
    sim->Command("close 127.0.0.2");
    ASSERT_TRUE(WaitForLog("!-- PROBLEM 1 127.0.0.2"));
    // A retry would have come after a second and found the box listening.
    EXPECT_FALSE(WaitForSlotStatus(0, 2, 3000));
    EXPECT_EQ(LogCount("Starting TIO 1 127.0.0.2"), 1);

    window->findChild<QAction*>("StartTIO1")->trigger();
    EXPECT_TRUE(WaitForSlotStatus(0, 2));
}

TEST_F(DeviceLinks, TwoSlotsOnOneAddressShareOneLinkStartedTwice)
{
    initialSettings["TIO_IP_0"] = SimAddress(0);
    initialSettings["TIO_IP_1"] = SimAddress(0);
    ASSERT_NO_FATAL_FAILURE(StartSim({"--devices", "1"}));
    StartWindow();
    ASSERT_TRUE(WaitForSlotStatus(1, 2));
    ASSERT_TRUE(DeviceReceives(0, "scpmode encoding utf8", 2));
    EXPECT_EQ(sim->Trace().filter("127.0.0.2 connected from").size(), 1);
}

TEST_F(DeviceLinks, ScanTurnsEverySlotItClosesOffUntilItsBoxIsReadyAgain)
{
    StartWithSlots({"--devices", "1"}, 1);
    ASSERT_TRUE(WaitForSlotStatus(0, 2));
    LoopbackClient client(port);
    client.SkipGreeting();
    window->findChild<QAction*>("RescanTio1")->trigger();
    // Off with the scan, again off with the found box's 48 V master report, then ready.
    EXPECT_EQ(SlotStatusesUntil(client, 0, 2, 8000), (std::vector<int>{0, 0, 2}));
}

// A push of the slot's channels (every restart makes one) crossing a fader that keeps moving: once
// both have stopped, the box holds what the store holds.
TEST_F(DeviceLinks, PushesCrossingAClientsChangesLeaveTheBoxWithTheStoredGain)
{
    StartWithSlots({"--devices", "1"}, 1);
    ASSERT_TRUE(WaitForSlotStatus(0, 2));
    LoopbackClient fader(port);
    LoopbackClient restarter(port);
    fader.SkipGreeting();
    restarter.SkipGreeting();
    constexpr int kRounds = 10;
    constexpr int kMoves = 200;
    for (int round = 0; round < kRounds; ++round) {
        restarter.Send({0x23, 0x00, 0, 0});
        std::vector<uint8_t> moves;
        for (int i = 0; i < kMoves; ++i)  // within what the box takes (up to 66 dB), so it keeps them
            moves.insert(moves.end(), {0x00, 0x1A, 1, static_cast<uint8_t>((round * kMoves + i) % 37)});
        fader.Send(moves);
        WaitForSlotStatus(0, 2, 10000);
    }
    const uint8_t last = (kRounds * kMoves - 1) % 37;
    ASSERT_TRUE(WaitUntil([&] { return window->Gain(1) == last && window->SlotStatus(0) == 2; }, 10000));
    const QString expected = QString("set IO:Current/InCh/HAGain 0 0 %1").arg(last * 2 - 6);
    EXPECT_TRUE(WaitUntil(
        [&] {
            const QStringList gains =
                sim->Received(SimAddress(0)).filter(QRegularExpression("^set IO:Current/InCh/HAGain 0 0 "));
            return !gains.isEmpty() && gains.last() == expected;
        },
        10000))
        << expected.toStdString();
}

TEST_F(DeviceLinks, ShutdownWaitsForNoBlackholedOrHungBox)
{
    StartWithSlots({"--devices", "2", "--fault", "blackhole@127.0.0.2"}, 2);
    ASSERT_TRUE(WaitForSlotStatus(1, 2));
    sim->Command("stall 127.0.0.3");
    LoopbackClient client(port);
    client.SkipGreeting();
    for (uint8_t value = 0; value < 100; ++value)
        client.Send({0x00, 0x1A, 17, value});
    ASSERT_TRUE(WaitForLog("!-- PROBLEM 1 127.0.0.2", 5000));  // and its retry is under way
    QElapsedTimer clock;
    clock.start();
    StopWindow();
    EXPECT_LT(clock.elapsed(), 3000);
}

}  // namespace
