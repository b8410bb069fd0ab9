// device_link_test.cpp -- the device manager, its connections and readers against tio-sim on
// loopback: start-up conversation, commands on the wire, notifications, failures and stops.
#include "device/tio_commands.h"
#include "device/yi_manager.h"
#include "support/device_event_recorder.h"
#include "support/device_sim.h"
#include "support/netns.h"

#include <QRegularExpression>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

namespace {

const QString kDeviceA = "127.0.0.2";
const QString kDeviceB = "127.0.0.3";

// Finds the device index in an event's value, whose layout depends on the code: a parameter count
// carries id * 65536 + count (device 1 with 12 parameters gives 65548, and 65548 >> 16 is 1),
// channel notifications carry the index in bits 8..15, and other codes carry the index itself.
// Only the low 32 bits are looked at.
int32_t DeviceOf(int32_t code, int64_t lParam)
{
    const auto value = static_cast<uint32_t>(lParam);
    switch (code) {
    case YI_PARAM_COUNT: return static_cast<int32_t>(value >> 16);
    case YI_NOTIFY_GAIN:
    case YI_NOTIFY_48V:
    case YI_NOTIFY_HPF:
    case YI_NOTIFY_MASTER48: return static_cast<int32_t>((value >> 8) & 0xFF);
    default: return static_cast<int32_t>(value);
    }
}

// The prminfo lines for parameters 0 to count - 1, in that order, as built by ParamInfoRequest; a
// count of 0 gives an empty list.
QStringList ParamInfoRequests(int count)
{
    QStringList lines;
    for (int i = 0; i < count; ++i)
        lines.append(ParamInfoRequest(i));
    return lines;
}

// Keeps only lines starting "set ", so a test compares the settings sent without the start-up,
// information and parameter lines around them.
QStringList SetLines(const QStringList& received)
{
    return received.filter(QRegularExpression("^set "));
}

// Each test gets a new manager that reports to a recording window, and runs its own simulators,
// kept in `sims` until the test ends.
class DeviceLink : public testing::Test {
protected:
    void SetUp() override
    {
        REQUIRE_PRIVATE_NETNS();
        // The lock keeps tests from sharing the simulated devices; without it, a test's addresses
        // could already be taken by another test's simulator.
        ASSERT_TRUE(simLock.Held()) << "another test kept the simulated devices too long";
    }

    // The devices speak the plain forms: these tests pin the manager's conversation line by line.
    TioSimProcess& StartSim(const QStringList& args)
    {
        sims.push_back(std::make_unique<TioSimProcess>(QStringList{"--minimal"} + args));
        // EXPECT rather than ASSERT, because a function returning a reference cannot use ASSERT; a
        // simulator that is not ready fails the test here and again at the test's first wait.
        EXPECT_TRUE(sims.back()->Ready()) << sims.back()->Failure().toStdString();
        return *sims.back();
    }

    // Filters one code's recorded values down to one device with DeviceOf, keeping the order in
    // which they were recorded.
    std::vector<int64_t> ValuesFor(int32_t code, int32_t id) const
    {
        std::vector<int64_t> values;
        for (int64_t v : window.Values(code)) {
            if (DeviceOf(code, v) == id)
                values.push_back(v);
        }
        return values;
    }

    bool WaitForEvent(int32_t code, int32_t id, std::size_t count = 1, int timeoutMs = 5000)
    {
        // qWaitFor handles events while it polls, so reports posted to the window keep arriving
        // during the wait; a count of 2 waits for a second report of the same code.
        return QTest::qWaitFor([&] { return ValuesFor(code, id).size() >= count; }, timeoutMs);
    }

    // Plays the window's part of the start-up: hands the parameter count and the done report on.
    void BringUp(int32_t id)
    {
        ASSERT_TRUE(WaitForEvent(YI_PARAM_COUNT, id));
        // The packed value is handed back unchanged, so the manager gets the id and the count just
        // as its reader reported them.
        manager->YI_Message(static_cast<int32_t>(ValuesFor(YI_PARAM_COUNT, id).back()), YI_PARAM_COUNT);
        ASSERT_TRUE(WaitForEvent(YI_PARAMS_DONE, id));
        manager->YI_Message(id, YI_PARAMS_DONE);
    }

    // Sends a line through the manager and waits for the device to have it, so that every line
    // sent before it has arrived too.
    void Flush(TioSimProcess& sim, const QString& address, int32_t id)
    {
        // Lines on one link arrive in the order they were sent, so once this line is seen every
        // earlier line has been received too.
        ASSERT_TRUE(manager->FSendCommand(id, "devinfo deviceid"));
        const int before = sim.Received(address).count("devinfo deviceid");
        ASSERT_TRUE(QTest::qWaitFor([&] { return sim.Received(address).count("devinfo deviceid") > before; }, 5000));
    }

    TioSimLock simLock;
    DeviceEventRecorder window;
    std::vector<std::unique_ptr<TioSimProcess>> sims;
    // Declared last, the manager is destroyed first, so its connections close while the simulators
    // and the recording window still exist.
    std::unique_ptr<TYI_Manager> manager = std::make_unique<TYI_Manager>(&window);
};

TEST_F(DeviceLink, StartUpConversationReachesTheDeviceInOrder)
{
    TioSimProcess& sim = StartSim({"--address", kDeviceA});
    const int32_t id = manager->StartYI(kDeviceA, 0, "");
    EXPECT_EQ(id, 0);
    // The opening is exactly the start-up lines then the information requests; nothing else is
    // sent before the count is handed back.
    const QStringList opening = StartupCommands() + DeviceInfoRequests();
    ASSERT_TRUE(sim.WaitForReceivedCount(kDeviceA, opening.size()));
    EXPECT_EQ(sim.Received(kDeviceA), opening);

    ASSERT_TRUE(WaitForEvent(YI_PARAM_COUNT, id));
    // The minimal device reports 12 parameters, so the value for device 0 is 0 * 65536 + 12.
    EXPECT_EQ(ValuesFor(YI_PARAM_COUNT, id), std::vector<int64_t>{id * 65536 + 12});
    // Handing the count back is what makes the manager ask for each parameter; the 12 prminfo
    // lines must follow the opening directly.
    manager->YI_Message(id * 65536 + 12, YI_PARAM_COUNT);
    ASSERT_TRUE(sim.WaitForReceivedCount(kDeviceA, opening.size() + 12));
    EXPECT_EQ(sim.Received(kDeviceA).mid(opening.size()), ParamInfoRequests(12));

    ASSERT_TRUE(WaitForEvent(YI_PARAMS_DONE, id));
    manager->YI_Message(id, YI_PARAMS_DONE);
    EXPECT_EQ(manager->GetInfoString(id, " - "),
              "127.0.0.2 - Tio -  - Tio1608-D #1 - Tio1608-D - Inputs: 16 - Outputs: 8");
    // Once the done report is handed back, the master phantom state is reported once, here off, as
    // channel 0 of the device.
    EXPECT_EQ(ValuesFor(YI_NOTIFY_MASTER48, id), std::vector<int64_t>{PackChannelEvent(0, id, 0)});

    EXPECT_TRUE(manager->SetGain(id, 4, 40));
    ASSERT_TRUE(sim.WaitForReceived(kDeviceA, "set IO:Current/InCh/HAGain 4 0 40"));
    EXPECT_EQ(window.Count(YI_PARAMS_DONE), 1);
    EXPECT_EQ(window.Count(YI_DEVICE_PROBLEM), 0);
}

TEST_F(DeviceLink, InputsBecomeValidOnlyOnceTheSettingsAreCopied)
{
    TioSimProcess& sim = StartSim({"--address", kDeviceA, "--inputs", "8"});
    const int32_t id = manager->StartYI(kDeviceA, 0, "");
    ASSERT_TRUE(WaitForEvent(YI_PARAM_COUNT, id));
    manager->YI_Message(static_cast<int32_t>(ValuesFor(YI_PARAM_COUNT, id).back()), YI_PARAM_COUNT);
    ASSERT_TRUE(WaitForEvent(YI_PARAMS_DONE, id));
    // Until the window hands YI_PARAMS_DONE back, every input is refused, even one the device has.
    EXPECT_FALSE(manager->SetGain(id, 0, 10));
    EXPECT_FALSE(manager->SetHp(id, 0, true));
    EXPECT_FALSE(manager->SetP48(id, 0, true));

    manager->YI_Message(id, YI_PARAMS_DONE);
    // With 8 inputs, valid inputs are 0 to 7: 8 and -1 are refused for gain, high-pass and phantom
    // alike.
    EXPECT_TRUE(manager->SetGain(id, 7, -6));
    EXPECT_FALSE(manager->SetGain(id, 8, 10));
    EXPECT_FALSE(manager->SetGain(id, -1, 10));
    EXPECT_TRUE(manager->SetHp(id, 7, true));
    EXPECT_FALSE(manager->SetHp(id, 8, true));
    EXPECT_TRUE(manager->SetP48(id, 0, false));
    EXPECT_FALSE(manager->SetP48(id, 8, true));
    Flush(sim, kDeviceA, id);
    // Only the three accepted changes reach the device, in the order they were made; refused ones
    // send nothing.
    EXPECT_EQ(SetLines(sim.Received(kDeviceA)),
              QStringList({"set IO:Current/InCh/HAGain 7 0 -6", "set IO:Current/InCh/HPFOn 7 0 1",
                           "set IO:Current/InCh/48VOn 0 0 0"}));
}

TEST_F(DeviceLink, LargeParameterCountIsReadWhole)
{
    TioSimProcess& sim = StartSim({"--address", kDeviceA, "--params", "143"});
    const int32_t id = manager->StartYI(kDeviceA, 0, "");
    ASSERT_TRUE(WaitForEvent(YI_PARAM_COUNT, id));
    // A count of 143 is read whole and packed into the low 16 bits as 0 * 65536 + 143.
    EXPECT_EQ(ValuesFor(YI_PARAM_COUNT, id).back(), id * 65536 + 143);
    BringUp(id);
    EXPECT_EQ(sim.Received(kDeviceA).filter(QRegularExpression("^prminfo ")), ParamInfoRequests(143));
    EXPECT_EQ(window.Count(YI_PARAMS_DONE), 1);
}

TEST_F(DeviceLink, DeviceNotificationsArriveAsEvents)
{
    TioSimProcess& sim = StartSim({"--address", kDeviceA, "--master", "on"});
    const int32_t id = manager->StartYI(kDeviceA, 2, "");
    BringUp(id);
    // The master state the device starts with is reported before any notification arrives.
    EXPECT_EQ(ValuesFor(YI_NOTIFY_MASTER48, id).front(), PackChannelEvent(0, id, 1));

    sim.Command("notify 127.0.0.2 master off");
    ASSERT_TRUE(WaitForEvent(YI_NOTIFY_MASTER48, id, 2));
    EXPECT_EQ(ValuesFor(YI_NOTIFY_MASTER48, id).back(), PackChannelEvent(0, id, 0));

    sim.Command("notify 127.0.0.2 IO:Current/InCh/HAGain 3 0 20");
    sim.Command("notify 127.0.0.2 IO:Current/InCh/48VOn 5 0 1");
    ASSERT_TRUE(WaitForEvent(YI_NOTIFY_48V, id));
    // A gain notification for input 3 becomes one event for channel 3 of this device; the reported
    // value is the one the reader derived from the notified gain of 20.
    EXPECT_EQ(ValuesFor(YI_NOTIFY_GAIN, id), std::vector<int64_t>{PackChannelEvent(3, id, 276)});
    EXPECT_EQ(ValuesFor(YI_NOTIFY_48V, id), std::vector<int64_t>{PackChannelEvent(5, id, 1)});

    // The manager keeps nothing of channel reports.
    const QString before = manager->GetInfoString(id, " - ");
    // Channel reports and YI_DEVICE_FOUND handed back to the manager leave its entry unchanged.
    for (int32_t code : {YI_NOTIFY_GAIN, YI_NOTIFY_48V, YI_NOTIFY_HPF, YI_DEVICE_FOUND})
        manager->YI_Message(PackChannelEvent(3, id, 1), code);
    EXPECT_EQ(manager->GetInfoString(id, " - "), before);
    EXPECT_EQ(manager->NumDevAvailable(), 1);
    EXPECT_TRUE(manager->CloseYI(id));
}

TEST_F(DeviceLink, RefusedDeviceReportsExactlyOneProblem)
{
    StartSim({"--address", kDeviceB, "--fault", "refuse"});
    const int32_t id = manager->StartYI(kDeviceB, 2, "");
    EXPECT_EQ(id, 0);
    ASSERT_TRUE(window.WaitFor(YI_DEVICE_PROBLEM));
    window.Deliver();
    // A refused connection gives one event in all, a problem carrying the entry's id, 0.
    EXPECT_EQ(window.Values(YI_DEVICE_PROBLEM), std::vector<int64_t>{0});
    EXPECT_EQ(window.Events().size(), 1u);

    // The entry stays with its address and slot; five separators stand before "Inputs: ".
    EXPECT_EQ(manager->GetInfoString(id, " - "), "127.0.0.3 -  -  -  -  - Inputs: 0 - Outputs: 0");
    EXPECT_EQ(manager->GetDeviceInfo(id), "127.0.0.3: ");
    EXPECT_EQ(manager->GetTioId(id), 2);
    EXPECT_FALSE(manager->SetGain(id, 0, 10));
    // Handing the problem back stops the entry, so a later CloseYI has nothing left to close.
    manager->YI_Message(id, YI_DEVICE_PROBLEM);
    EXPECT_FALSE(manager->CloseYI(id));  // already stopped by the problem report
}

// The start returns while the connect is still under way: the window never waits for a device.
TEST_F(DeviceLink, BlackholedDeviceTimesOutWithExactlyOneProblemAfterTheStartReturned)
{
    StartSim({"--address", kDeviceB, "--fault", "blackhole"});
    const int32_t id = manager->StartYI(kDeviceB, 1, "");
    // Nothing is reported yet, because the connect to a blackholed device is still under way when
    // StartYI returns.
    window.Deliver();
    EXPECT_TRUE(window.Events().empty());
    ASSERT_TRUE(window.WaitFor(YI_DEVICE_PROBLEM));
    window.Deliver();
    EXPECT_EQ(window.Values(YI_DEVICE_PROBLEM), std::vector<int64_t>{id});
    EXPECT_EQ(window.Events().size(), 1u);
}

TEST_F(DeviceLink, LocalAddressIsBoundWhenLongerThanFiveCharacters)
{
    TioSimProcess& sim = StartSim({"--address", kDeviceA, "--address", kDeviceB});
    manager->StartYI(kDeviceA, 0, "127.0.0.4");
    EXPECT_TRUE(sim.WaitForTrace("127.0.0.2 connected from 127.0.0.4:"));
    // Five characters are no address to bind to: the connection leaves from any address.
    manager->StartYI(kDeviceB, 1, "1.2.3");
    EXPECT_TRUE(sim.WaitForTrace("127.0.0.3 connected from"));
    // An address this host does not have makes the start fail.
    const int32_t failed = manager->StartYI("127.0.0.5", 2, "10.255.0.1");
    ASSERT_TRUE(window.WaitFor(YI_DEVICE_PROBLEM));
    window.Deliver();
    EXPECT_EQ(window.Values(YI_DEVICE_PROBLEM), std::vector<int64_t>{failed});
}

// A link the device closes gives one problem report, and the entry keeps its settings after the
// stop.
TEST_F(DeviceLink, DeviceThatDropsItsLinkIsReportedAndStopped)
{
    TioSimProcess& sim = StartSim({"--address", kDeviceA});
    const int32_t id = manager->StartYI(kDeviceA, 0, "");
    BringUp(id);
    sim.Command("close 127.0.0.2");
    ASSERT_TRUE(WaitForEvent(YI_DEVICE_PROBLEM, id));
    manager->YI_Message(id, YI_DEVICE_PROBLEM);
    EXPECT_FALSE(manager->CloseYI(id));
    // The settings stay, so the input is still valid; there is just no link to send on.
    EXPECT_TRUE(manager->SetGain(id, 3, 10));
    window.Deliver();
    EXPECT_EQ(window.Count(YI_DEVICE_PROBLEM), 1);
}

TEST_F(DeviceLink, DeviceThatHangsUpAtOnceIsReportedOnce)
{
    // Problems from the start-up lines meeting the closed link are not reported separately; only
    // the reader's one report counts.
    StartSim({"--address", kDeviceA, "--fault", "close"});
    // The start-up and information lines may meet the closed link; that fails quietly and the
    // reader reports the device once.
    const int32_t id = manager->StartYI(kDeviceA, 0, "");
    ASSERT_TRUE(WaitForEvent(YI_DEVICE_PROBLEM, id));
    manager->YI_Message(id, YI_DEVICE_PROBLEM);
    EXPECT_FALSE(manager->CloseYI(id));
    window.Deliver();
    EXPECT_EQ(window.Count(YI_DEVICE_PROBLEM), 1);
}

TEST_F(DeviceLink, StaleProblemReportLeavesARestartedDeviceRunning)
{
    TioSimProcess& sim = StartSim({"--address", kDeviceA});
    const int32_t id = manager->StartYI(kDeviceA, 0, "");
    BringUp(id);
    sim.Command("close 127.0.0.2");
    ASSERT_TRUE(WaitForEvent(YI_DEVICE_PROBLEM, id));

    // The device is started again before the window gets round to the report.
    EXPECT_EQ(manager->StartYI(kDeviceA, 0, ""), id);
    // The second count report shows the restarted link is up before the older problem is handed
    // back.
    ASSERT_TRUE(WaitForEvent(YI_PARAM_COUNT, id, 2));
    // This report predates the restart, so it must not stop the running link: the gain set after
    // it still reaches the device.
    manager->YI_Message(id, YI_DEVICE_PROBLEM);

    EXPECT_TRUE(manager->SetGain(id, 2, 30));
    EXPECT_TRUE(sim.WaitForReceived(kDeviceA, "set IO:Current/InCh/HAGain 2 0 30"));
    EXPECT_TRUE(manager->CloseYI(id));
}

TEST_F(DeviceLink, ClosedDeviceTakesCommandsButSendsNothing)
{
    TioSimProcess& sim = StartSim({"--address", kDeviceA});
    const int32_t id = manager->StartYI(kDeviceA, 0, "");
    BringUp(id);
    EXPECT_TRUE(manager->CloseYI(id));
    // A second CloseYI finds the entry already closed.
    EXPECT_FALSE(manager->CloseYI(id));
    // Changes are still accepted because the settings stay, but with no link none goes out.
    EXPECT_TRUE(manager->SetGain(id, 3, 10));
    EXPECT_TRUE(manager->SetP48(id, 3, true));
    ASSERT_TRUE(sim.WaitForTrace("127.0.0.2 link closed"));
    EXPECT_TRUE(SetLines(sim.Received(kDeviceA)).isEmpty());
    window.Deliver();
    EXPECT_EQ(window.Count(YI_DEVICE_PROBLEM), 0);  // a stop is no problem
}

TEST_F(DeviceLink, OverlongLineEndsOnlyThatDevicesReader)
{
    TioSimProcess& sim = StartSim({"--devices", "2", "--fault", "overlong@127.0.0.3"});
    const int32_t good = manager->StartYI(kDeviceA, 0, "");
    const int32_t bad = manager->StartYI(kDeviceB, 1, "");
    ASSERT_TRUE(WaitForEvent(YI_DEVICE_PROBLEM, bad));
    manager->YI_Message(bad, YI_DEVICE_PROBLEM);
    EXPECT_FALSE(manager->CloseYI(bad));

    BringUp(good);
    EXPECT_TRUE(manager->SetGain(good, 1, 12));
    EXPECT_TRUE(sim.WaitForReceived(kDeviceA, "set IO:Current/InCh/HAGain 1 0 12"));
    EXPECT_TRUE(ValuesFor(YI_DEVICE_PROBLEM, good).empty());
}

TEST_F(DeviceLink, GarbageLinesAreIgnored)
{
    // Garbage lines mixed in by the simulator change neither the parsed information nor the
    // events: no notification or problem is reported for them.
    TioSimProcess& sim = StartSim({"--address", kDeviceA, "--fault", "garbage", "--delay", "5"});
    const int32_t id = manager->StartYI(kDeviceA, 0, "");
    BringUp(id);
    EXPECT_EQ(manager->GetInfoString(id, " - "),
              "127.0.0.2 - Tio -  - Tio1608-D #1 - Tio1608-D - Inputs: 16 - Outputs: 8");
    EXPECT_TRUE(manager->SetHp(id, 15, true));
    EXPECT_TRUE(sim.WaitForReceived(kDeviceA, "set IO:Current/InCh/HPFOn 15 0 1"));
    for (int32_t code : {YI_NOTIFY_GAIN, YI_NOTIFY_HPF, YI_NOTIFY_48V, YI_DEVICE_PROBLEM})
        EXPECT_EQ(window.Count(code), 0) << code;
}

TEST_F(DeviceLink, TwoDevicesKeepSeparateReadersAndSettings)
{
    TioSimProcess& simA = StartSim({"--address", kDeviceA, "--inputs", "8"});
    TioSimProcess& simB = StartSim({"--address", kDeviceB, "--inputs", "16"});
    const int32_t a = manager->StartYI(kDeviceA, 0, "");
    const int32_t b = manager->StartYI(kDeviceB, 1, "");
    ASSERT_NE(a, b);
    BringUp(a);
    BringUp(b);
    EXPECT_TRUE(manager->GetInfoString(a, " - ").endsWith("Inputs: 8 - Outputs: 8"));
    EXPECT_TRUE(manager->GetInfoString(b, " - ").endsWith("Inputs: 16 - Outputs: 8"));
    // Settings are kept per device: device a has 8 inputs and refuses input 8, device b has 16 and
    // takes it.
    EXPECT_FALSE(manager->SetGain(a, 8, 10));
    EXPECT_TRUE(manager->SetGain(b, 8, 10));

    EXPECT_TRUE(manager->CloseYI(a));
    EXPECT_TRUE(manager->SetGain(b, 2, 5));
    simB.Command("notify 127.0.0.3 master on");
    ASSERT_TRUE(WaitForEvent(YI_NOTIFY_MASTER48, b, 2));
    EXPECT_EQ(ValuesFor(YI_NOTIFY_MASTER48, b).back(), PackChannelEvent(0, b, 1));
    Flush(simB, kDeviceB, b);
    // Device b receives exactly its two accepted set lines; a received none, since its only change
    // was refused before it was closed.
    EXPECT_EQ(SetLines(simB.Received(kDeviceB)),
              QStringList({"set IO:Current/InCh/HAGain 8 0 10", "set IO:Current/InCh/HAGain 2 0 5"}));
    EXPECT_TRUE(SetLines(simA.Received(kDeviceA)).isEmpty());
    EXPECT_EQ(window.Count(YI_DEVICE_PROBLEM), 0);
}

TEST_F(DeviceLink, KnownAddressIsStartedAgainWithoutANewEntry)
{
    TioSimProcess& sim = StartSim({"--address", kDeviceA});
    const int32_t id = manager->StartYI(kDeviceA, 1, "");
    // Starting an address that is already known returns its entry and takes the new tio id instead
    // of adding an entry.
    EXPECT_EQ(manager->StartYI(kDeviceA, 3, ""), id);
    EXPECT_EQ(manager->NumDevAvailable(), 1);
    EXPECT_EQ(manager->GetTioId(id), 3);
    // The running connection is reused: one link, and the start-up lines once more.
    ASSERT_TRUE(sim.WaitForReceivedCount(kDeviceA, 2 * (StartupCommands().size() + DeviceInfoRequests().size())));
    EXPECT_EQ(sim.Received(kDeviceA).count("scpmode encoding utf8"), 2);
    const QStringList trace = sim.Trace();
    EXPECT_EQ(trace.filter(QRegularExpression("^127\\.0\\.0\\.2 connected from")).size(), 1);
}

TEST_F(DeviceLink, AddressesAreFoundWithoutRegardToLetterCase)
{
    // A name that is not an address still gets an entry, whose start fails at once with a problem
    // report.
    const int32_t id = manager->StartYI("Tio-A.local", 0, "");  // not an address: fails at once
    // Addresses are compared without regard to letter case; an unknown address gives -1.
    EXPECT_EQ(manager->GetIdByIp("TIO-a.LOCAL"), id);
    EXPECT_EQ(manager->GetIdByIp("127.0.0.9"), -1);
    // Each new address takes the next id.
    EXPECT_EQ(manager->StartYI("127.0.0.5", 1, ""), id + 1);
    EXPECT_EQ(manager->GetIdByIp("127.0.0.5"), id + 1);
    EXPECT_TRUE(window.WaitFor(YI_DEVICE_PROBLEM, 2));
}

TEST_F(DeviceLink, ParameterRequestsFollowTheCountHandedIn)
{
    TioSimProcess& sim = StartSim({"--address", kDeviceA});
    const int32_t id = manager->StartYI(kDeviceA, 0, "");
    ASSERT_TRUE(sim.WaitForReceived(kDeviceA, "prmnum"));
    // The count in the value decides the requests: 3 asks for parameters 0 to 2, and a later count
    // of 0 asks for none.
    manager->YI_Message(id * 65536 + 3, YI_PARAM_COUNT);
    manager->YI_Message(id * 65536 + 0, YI_PARAM_COUNT);
    // This id has no entry, so the report is dropped and asks for nothing.
    manager->YI_Message((id + 1) * 65536 + 3, YI_PARAM_COUNT);  // no such entry
    Flush(sim, kDeviceA, id);
    EXPECT_EQ(sim.Received(kDeviceA).filter(QRegularExpression("^prminfo ")), ParamInfoRequests(3));
}

TEST_F(DeviceLink, StopAllEndsEveryConnectionOnceWithoutWaitingForSilentDevices)
{
    TioSimProcess& sim = StartSim({"--devices", "2", "--fault", "silent@127.0.0.3"});
    manager->StartYI(kDeviceA, 0, "");
    manager->StartYI(kDeviceB, 1, "");
    ASSERT_TRUE(sim.WaitForReceived(kDeviceB, "prmnum"));
    // StopAll returns how many connections it stopped, 2 here and 0 the second time, and it does
    // not wait on the silent device.
    EXPECT_EQ(manager->StopAll(), 2);
    EXPECT_EQ(manager->StopAll(), 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return sim.Trace().filter("link closed").size() == 2; }, 5000));
    window.Deliver();
    // Stopping ends links without reporting any problem.
    EXPECT_EQ(window.Count(YI_DEVICE_PROBLEM), 0);
}

TEST_F(DeviceLink, ManagerEndsLiveConnectionsWhenDestroyed)
{
    TioSimProcess& sim = StartSim({"--devices", "2", "--fault", "silent"});
    manager->StartYI(kDeviceA, 0, "");
    manager->StartYI(kDeviceB, 1, "");
    ASSERT_TRUE(sim.WaitForReceived(kDeviceB, "prmnum"));
    // Destroying the manager closes both links, even while neither device has answered its
    // start-up.
    manager.reset();
    EXPECT_TRUE(QTest::qWaitFor([&] { return sim.Trace().filter("link closed").size() == 2; }, 5000));
}

}  // namespace
