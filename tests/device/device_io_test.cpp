// device_io_test.cpp -- one device's I/O thread against tio-sim: the failures it notices by itself
// (a device that stops reading, a start-up conversation that never ends) and stops that report
// nothing.
#include "device/tio_response.h"
#include "support/device_event_recorder.h"
#include "support/tio_sim_fixture.h"

#include <QTest>
#include <gtest/gtest.h>

namespace {

const QString kDeviceA = "127.0.0.2";

class DeviceIo : public TioSimFixture {
protected:
    // The I/O thread of device index 7, started and with its link up.
    void StartLink()
    {
        io.Start();
        io.RequestStart();
        ASSERT_TRUE(window.WaitFor(YI_DEVICE_CONNECTED));
    }

    DeviceEventRecorder window;
    TioResponse io{&window, 7, kDeviceA, ""};
};

TEST_F(DeviceIo, DeviceThatStopsReadingIsGivenUpWhenItsWritesStall)
{
    ASSERT_NO_FATAL_FAILURE(StartSim({"--address", kDeviceA}));
    ASSERT_NO_FATAL_FAILURE(StartLink());
    ASSERT_TRUE(sim->WaitForReceived(kDeviceA, "prmnum"));
    sim->Command("stall " + kDeviceA);
    ASSERT_TRUE(sim->WaitForTrace(kDeviceA + " stopped reading"));
    // Distinct lines, so that the network fills up before the outbox starts merging them.
    for (int i = 0; i < 100000 && io.Up(); ++i)
        io.Queue(QString("set IO:Current/Misc/Param%1 0 0 1").arg(i));
    ASSERT_TRUE(window.WaitFor(YI_DEVICE_PROBLEM, 1, 15000));
    EXPECT_EQ(window.Values(YI_DEVICE_PROBLEM), std::vector<int64_t>{7});
    // Whichever notices first: our own write time-out, or the system's for a window that stays shut.
    const QString failure = io.LastFailure();
    EXPECT_TRUE(failure.startsWith("write: no progress") || failure.contains("timed out")) << failure.toStdString();
    EXPECT_FALSE(io.Queue("prmnum"));
    EXPECT_TRUE(io.Idle());
}

TEST_F(DeviceIo, StartUpConversationThatNeverEndsIsALostLink)
{
    ASSERT_NO_FATAL_FAILURE(StartSim({"--address", kDeviceA, "--fault", "silent"}));
    ASSERT_NO_FATAL_FAILURE(StartLink());
    ASSERT_TRUE(window.WaitFor(YI_DEVICE_PROBLEM, 1, TioResponse::kStartupTimeoutMs + 3000));
    EXPECT_TRUE(io.LastFailure().startsWith("start-up conversation")) << io.LastFailure().toStdString();
    EXPECT_TRUE(sim->WaitForTrace(kDeviceA + " link closed"));
}

TEST_F(DeviceIo, StopsDuringAConnectOrOnALiveLinkReportNothing)
{
    ASSERT_NO_FATAL_FAILURE(StartSim({"--devices", "2", "--fault", "blackhole@127.0.0.3"}));
    TioResponse connecting(&window, 8, "127.0.0.3", "");
    connecting.Start();
    connecting.RequestStart();
    ASSERT_NO_FATAL_FAILURE(StartLink());
    EXPECT_FALSE(connecting.Idle());
    connecting.Stop();
    io.Stop();
    EXPECT_TRUE(sim->WaitForTrace(kDeviceA + " link closed"));
    window.Deliver();
    EXPECT_EQ(window.Count(YI_DEVICE_PROBLEM), 0);
}

}  // namespace
