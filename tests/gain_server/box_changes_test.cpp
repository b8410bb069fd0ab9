// box_changes_test.cpp -- the window with tio-sim playing real stage boxes: start-up with the
// box's own parameter table, and changes made at a box (its panel, another controller, a value it
// clamped) followed into the store, the clients, the grid and the settings, never sent back.
#include "gain_server/paint_box32.h"
#include "support/loopback_client.h"
#include "support/simulated_devices_fixture.h"

#include <QTcpSocket>
#include <QTest>
#include <algorithm>
#include <memory>

namespace {

const QString kDevice = "127.0.0.2";

class BoxChanges : public SimulatedDevicesFixture {
protected:
    // tio-sim as one real box, the window with slot 1 on it, and two clients once the slot's
    // push has reached the box.
    void Start()
    {
        ASSERT_NO_FATAL_FAILURE(StartSim({"--devices", "1"}));
        initialSettings["TIO_IP_0"] = kDevice;
        StartWindow();
        ASSERT_TRUE(WaitUntil([&] { return window->SlotStatus(0) == 2; }, 8000));
        ASSERT_TRUE(sim->WaitForReceivedCount(kDevice, StartupConversation(22).size() + 48));
        for (auto* client : {&first, &second}) {
            *client = std::make_unique<LoopbackClient>(port);
            (*client)->SkipGreeting();
        }
        pushed = static_cast<int>(sim->Received(kDevice).size());
    }

    // Both clients receive the message (after whatever came before it).
    void ExpectBothClientsReceive(const Message& message)
    {
        EXPECT_TRUE(first->ReceiveUntil(message));
        EXPECT_TRUE(second->ReceiveUntil(message));
    }

    // What the box received after the push: nothing of it may come from the window.
    QStringList ReceivedSincePush() { return sim->Received(kDevice).mid(pushed); }

    std::unique_ptr<LoopbackClient> first;
    std::unique_ptr<LoopbackClient> second;
    int pushed = 0;
};

TEST_F(BoxChanges, RealBoxIsQueriedForItsTwentyTwoParametersThenTakesThePushOnTheRightInputs)
{
    initialSettings["Start_Zero"] = "0";
    initialSettings["Werte 1"] = "23";
    initialSettings["Werte 16"] = "30";
    initialSettings["Werte 17"] = "20";  // slot 2's: not for this box
    ASSERT_NO_FATAL_FAILURE(Start());

    QStringList push;
    for (int input = 0; input < 16; ++input) {
        const int db = input == 0 ? 40 : input == 15 ? 54 : -6;
        push << QString("set IO:Current/InCh/HAGain %1 0 %2").arg(input).arg(db)
             << QString("set IO:Current/InCh/HPFOn %1 0 0").arg(input)
             << QString("set IO:Current/InCh/48VOn %1 0 0").arg(input);
    }
    EXPECT_EQ(sim->Received(kDevice), StartupConversation(22) + push);
    const QStringList log = LogLines();
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const QString& l) {
        return l.startsWith("Tio-Id: 1  127.0.0.2 - ") && l.contains(QString::fromUtf8("B\u00fchne Links")) &&
               l.contains("Y001") && l.contains("Inputs: 16 - Outputs: 8");
    })) << log.join('\n').toStdString();
    // The box took every value as sent: the store is unchanged.
    EXPECT_EQ(window->Gain(1), 23);
    EXPECT_EQ(window->Gain(16), 30);
    EXPECT_TRUE(sim->HasTrace(kDevice + " > OK set IO:Current/InCh/HAGain 15 0 54 \"+54\""));
}

TEST_F(BoxChanges, ChangeAtTheBoxReachesEveryClientTheGridAndTheSettingsAndNothingGoesBack)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    window->showNormal();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    const QImage gridBefore = window->findChild<PaintBox32*>("pbValues")->Buffer();

    sim->Command("notify 127.0.0.2 IO:Current/InCh/HAGain 4 0 40");  // input 5 is channel 5
    ExpectBothClientsReceive({0x00, 0x8F, 5, 23});
    EXPECT_EQ(window->Gain(5), 23);
    EXPECT_TRUE(WaitUntil([&] { return window->findChild<PaintBox32*>("pbValues")->Buffer() != gridBefore; }));
    EXPECT_TRUE(WaitUntil([&] { return SettingsFileLines().contains("Werte%205=23"); }, 5000))
        << SettingsFileLines().join('\n').toStdString();

    sim->Command("notify 127.0.0.2 IO:Current/InCh/48VOn 4 0 1");
    ExpectBothClientsReceive({0x51, 5, 0xFF, 0x00});
    EXPECT_TRUE(window->Phantom(5));

    // A report of the value the store holds already tells the clients nothing.
    sim->Command("notify 127.0.0.2 IO:Current/InCh/HAGain 4 0 40");
    sim->Command("notify 127.0.0.2 IO:Current/InCh/HAGain 6 0 0");
    EXPECT_EQ(first->Receive(), (Message{0x00, 0x8F, 7, 3}));
    EXPECT_EQ(second->Receive(), (Message{0x00, 0x8F, 7, 3}));
    EXPECT_TRUE(ReceivedSincePush().isEmpty()) << ReceivedSincePush().join('\n').toStdString();
}

// A second controller (the box's own console, a laptop) sets gains on its own link: the box
// tells Varnhold, which shows an odd dB as the byte below and says so once per channel.
TEST_F(BoxChanges, GainSetByAnotherControllerIsFollowedAndOddDbRoundDownOncePerChannelLogged)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    QTcpSocket other;
    other.connectToHost(kDevice, 49280);
    ASSERT_TRUE(other.waitForConnected(3000));
    const QStringList lines = {"set IO:Current/InCh/HAGain 5 0 13", "set IO:Current/InCh/HAGain 5 0 15",
                               "set IO:Current/InCh/HAGain 7 0 -3"};
    for (const QString& line : lines)
        other.write((line + "\n").toUtf8());
    ASSERT_TRUE(other.waitForBytesWritten(3000));
    ExpectBothClientsReceive({0x00, 0x8F, 6, 9});  // 13 dB shows as 12
    ExpectBothClientsReceive({0x00, 0x8F, 6, 10});  // 15 dB as 14
    ExpectBothClientsReceive({0x00, 0x8F, 8, 1});  // -3 dB as -4
    EXPECT_EQ(window->Gain(6), 10);
    EXPECT_EQ(window->Gain(8), 1);
    const QStringList log = LogLines();
    EXPECT_EQ(log.filter(QRegularExpression("^Channel \\d+: box gain")),
              (QStringList{"Channel 6: box gain 13 dB shown as 12 dB", "Channel 8: box gain -3 dB shown as -4 dB"}));
    EXPECT_EQ(ReceivedSincePush(), lines);  // the other controller's lines, and none of ours
}

TEST_F(BoxChanges, GainAboveTheBoxRangeComesBackClampedAndTheStoreFollows)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    first->Send({0x00, 0x1A, 3, 38});  // 70 dB; the box goes up to 66
    ASSERT_TRUE(sim->WaitForReceived(kDevice, "set IO:Current/InCh/HAGain 2 0 70"));
    EXPECT_TRUE(second->ReceiveUntil({0x00, 0x8F, 3, 38}));
    ExpectBothClientsReceive({0x00, 0x8F, 3, 36});  // the sender learns it too
    EXPECT_EQ(window->Gain(3), 36);
    EXPECT_TRUE(sim->HasTrace(kDevice + " > OKm set IO:Current/InCh/HAGain 2 0 66 \"+66\""));
    EXPECT_EQ(ReceivedSincePush(), QStringList{"set IO:Current/InCh/HAGain 2 0 70"});
}

// Before its push a slot is not ready, and what its box reports then is left alone: the push
// overwrites the box anyway.
TEST_F(BoxChanges, ReportsOfABoxWhoseSlotIsNotReadyChangeNothing)
{
    ASSERT_NO_FATAL_FAILURE(StartSim({"--devices", "1", "--delay", "300"}));
    initialSettings["TIO_IP_0"] = kDevice;
    StartWindow();
    ASSERT_TRUE(sim->WaitForReceived(kDevice, "prmnum", 8000));
    sim->Command("notify 127.0.0.2 IO:Current/InCh/HAGain 0 0 40");
    ASSERT_TRUE(sim->WaitForTrace(kDevice + " > NOTIFY set IO:Current/InCh/HAGain 0 0 40"));
    ASSERT_TRUE(WaitUntil([&] { return window->SlotStatus(0) == 2; }, 15000));
    EXPECT_EQ(window->Gain(1), 0);
    EXPECT_TRUE(sim->WaitForReceived(kDevice, "set IO:Current/InCh/HAGain 0 0 -6"));
}

}  // namespace
