// device_faults_test.cpp -- misbehaving simulated devices against the real window: a device that
// floods notifications, and devices that cut their link in the middle of the start-up
// conversation.
#include "support/loopback_client.h"
#include "support/simulated_devices_fixture.h"

#include <memory>

namespace {

const QString kDevice = "127.0.0.2";

class DeviceFaults : public SimulatedDevicesFixture {
protected:
    // The simulator, and the window with its first slot bound to the simulated device.
    void Start(const QStringList& simArgs)
    {
        ASSERT_NO_FATAL_FAILURE(StartSim(simArgs));
        initialSettings["TIO_IP_0"] = kDevice;
        StartWindow();
    }

    void Stop()
    {
        StopWindow();
        sim.reset();
    }

    bool SlotStatusBecomes(int status, int timeoutMs = 15000)
    {
        return WaitUntil([&] { return window->SlotStatus(0) == status; }, timeoutMs);
    }
};

TEST_F(DeviceFaults, DeviceThatFloodsNotificationsLeavesClientsServedAndIsFollowedToTheEnd)
{
    Start({"--devices", "1"});
    ASSERT_TRUE(SlotStatusBecomes(2));
    LoopbackClient a(port);
    LoopbackClient b(port);
    a.SkipGreeting();
    b.SkipGreeting();

    constexpr int kNotifications = 30000;
    QStringList flood;
    for (int i = 0; i < kNotifications; ++i)
        flood << QString("notify %1 IO:Current/InCh/HAGain %2 0 %3").arg(kDevice).arg(i % 16).arg(i % 60);
    sim->Command(flood.join('\n'));

    // Clients are served and their changes reach the device while the flood comes in; the box's
    // own changes reach the clients between them.
    for (uint8_t value = 1; value <= 20; ++value) {
        a.Send({0x00, 0x1A, 1, value});
        ASSERT_TRUE(b.ReceiveUntil({0x00, 0x8F, 1, value}, 10000)) << int(value);
    }
    EXPECT_TRUE(sim->WaitForReceived(kDevice, "set IO:Current/InCh/HAGain 0 0 34", 15000));

    // A report sent after the whole flood is acted on: nothing was lost or left stuck behind it.
    sim->Command(QString("notify %1 master on").arg(kDevice));
    EXPECT_TRUE(SlotStatusBecomes(3, 60000));
    std::vector<int> statuses;
    while (auto message = a.Receive(5000)) {
        if ((*message)[0] == 0x36 && (*message)[2] == 0) {
            statuses.push_back((*message)[3]);
            if ((*message)[3] == 3)
                break;
        }
    }
    EXPECT_EQ(statuses, std::vector<int>{3});
    // Every input shows the last gain the box reported for it (but the first, which the client
    // changed meanwhile).
    for (int input = 1; input < 16; ++input) {
        const int last = kNotifications - 16 + input;
        EXPECT_EQ(window->Gain(input + 1), GainByteFromDb(last % 60)) << input;
    }
    Stop();
    EXPECT_TRUE(a.WaitForClose());
}

// The device answers slowly, so the link can be cut while the window still waits for answers:
// before any answer, after the information queries, in the middle of the parameter queries.
TEST_F(DeviceFaults, LinkCutDuringTheStartUpConversationTurnsTheSlotOffAndARestartRecovers)
{
    for (const QString cutAfter : {"scpmode encoding utf8", "prmnum", "prminfo 6"}) {
        SCOPED_TRACE(cutAfter.toStdString());
        Start({"--devices", "1", "--delay", "60"});
        LoopbackClient client(port);
        client.SkipGreeting();
        ASSERT_TRUE(sim->WaitForReceived(kDevice, cutAfter, 15000));
        sim->Command("close " + kDevice);

        EXPECT_TRUE(WaitForLog("!-- PROBLEM 1 " + kDevice, 15000));
        EXPECT_TRUE(SlotStatusBecomes(0));
        client.Send({0x23, 0x00, 0, 0});
        EXPECT_TRUE(SlotStatusBecomes(2, 30000));
        client.Send({0x00, 0x1A, 2, 50});
        EXPECT_TRUE(sim->WaitForReceived(kDevice, "set IO:Current/InCh/HAGain 1 0 94"));
        Stop();
        EXPECT_TRUE(client.WaitForClose());
    }
}

}  // namespace
