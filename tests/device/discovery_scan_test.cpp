// discovery_scan_test.cpp -- the device manager's scan on loopback: the probe on the wire, the
// simulated devices' replies entered in the table, repeated replies, listening again, failures.
#include "device/yi_manager.h"
#include "support/device_event_recorder.h"
#include "support/device_sim.h"
#include "support/discovery_peer.h"
#include "support/loopback_client.h"
#include "support/netns.h"
#include "support/qt_printing.h"

#include <QHostAddress>
#include <QUdpSocket>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Runs the manager's DoScan on loopback in a private network namespace. The other side is either a
// simulator process or a DiscoveryPeer that captures the probe and sends crafted replies. Tests
// wait on the recorder window for YI_DEVICE_FOUND events, whose values are table ids, and then
// read the table through GetDeviceParmeter, NumDevAvailable and GetTioId. Port checks use
// DiscoveryPortFree to see whether the scan listener still holds this port. That port is the one
// the probe is sent from and the one named in bind errors.
constexpr quint16 kDiscoveryPort = 54330;

// Whether a socket that does not share its address could bind the discovery port now, which
// it cannot while our listener holds the port.
bool DiscoveryPortFree()
{
    QUdpSocket probe;
    return probe.bind(QHostAddress::AnyIPv4, kDiscoveryPort, QUdpSocket::DontShareAddress);
}

// A plain reply from ip. With the default unit, the decoded name becomes name plus " #1", as
// "Other #1" below shows.
ScanReplyBytes ReplyFrom(const QString& ip, const QByteArray& name)
{
    ScanReplyBytes reply;
    reply.ip = ip;
    reply.name = name;
    return reply;
}

class DiscoveryScan : public testing::Test {
protected:
    void SetUp() override
    {
        REQUIRE_PRIVATE_NETNS();
        // The lock member is taken while the fixture is constructed, before SetUp runs, so Held()
        // tells whether it was obtained.
        ASSERT_TRUE(simLock.Held()) << "another test kept the simulated devices too long";
    }

    // The devices reply to the discovery group in the plain layout; the real boxes' unicast
    // answers are scanned by the window's tests.
    TioSimProcess& StartSim(const QStringList& args)
    {
        sim = std::make_unique<TioSimProcess>(QStringList{"--minimal"} + args);
        // EXPECT rather than ASSERT, because gtest's ASSERT cannot be used in a function that
        // returns a value.
        EXPECT_TRUE(sim->Ready()) << sim->Failure().toStdString();
        return *sim;
    }

    void Scan()
    {
        QString error;
        ASSERT_TRUE(manager->DoScan(error)) << error.toStdString();
    }

    TYI_Device_Data Identity(int32_t id) { return manager->GetDeviceParmeter(id).DeviceParam; }

    TioSimLock simLock;
    DeviceEventRecorder window;
    std::unique_ptr<TioSimProcess> sim;
    // manager is declared last, so it is destroyed first, before the window it was given a pointer
    // to and before the simulator.
    std::unique_ptr<TYI_Manager> manager = std::make_unique<TYI_Manager>(&window);
};

TEST_F(DiscoveryScan, EverySimulatedDeviceIsEnteredOnceWithItsIdentity)
{
    TioSimProcess& devices = StartSim({"--devices", "4"});
    Scan();
    // Ids are given in arrival order from 0, one event per new device.
    ASSERT_TRUE(window.WaitFor(YI_DEVICE_FOUND, 4));
    EXPECT_EQ(window.Values(YI_DEVICE_FOUND), (std::vector<int64_t>{0, 1, 2, 3}));
    ASSERT_EQ(manager->NumDevAvailable(), 4);
    for (int32_t id = 0; id < 4; ++id) {
        SCOPED_TRACE(id);
        const TYI_Managed_Device entry = manager->GetDeviceParmeter(id);
        EXPECT_EQ(entry.DeviceParam.ip, QString("127.0.0.%1").arg(id + 2));
        EXPECT_EQ(entry.DeviceParam.mac, QString("00:A0:DE:00:00:0%1").arg(id + 1));
        EXPECT_EQ(entry.DeviceParam.name, QString("Tio1608-D #%1").arg(id + 1));
        EXPECT_EQ(entry.DeviceParam.Manu, "YAMAHA");
        // A scanned entry has no connection yet: settings stay -1, there is no handle, the tio id
        // is 0 and SetGain fails.
        EXPECT_EQ(entry.DeviceSettings.inputs, -1);
        EXPECT_EQ(entry.DeviceSettings.outputs, -1);
        EXPECT_EQ(entry.managerHandle, nullptr);
        EXPECT_EQ(manager->GetTioId(id), 0);
        EXPECT_FALSE(manager->SetGain(id, 0, 10));
    }
    EXPECT_EQ(manager->GetDeviceInfo(0), "127.0.0.2: YAMAHA: Tio1608-D #1");
    // One scan sends exactly one probe.
    EXPECT_EQ(devices.Trace().filter("discovery probe from").size(), 1);
}

TEST_F(DiscoveryScan, ProbeLeavesTheDiscoveryPortWithTheLocalAddressAndOurOwnIsIgnored)
{
    DiscoveryPeer peer;
    ASSERT_TRUE(peer.Bound()) << peer.Failure().toStdString();
    manager->StartYI("127.0.0.4", 1, "127.0.0.1");  // nothing listens there; it sets the local address
    Scan();
    EXPECT_EQ(manager->NumDevAvailable(), 0);

    QByteArray probe;
    uint16_t sourcePort = 0;
    ASSERT_TRUE(peer.WaitForProbe(probe, sourcePort));
    // The probe leaves from the discovery port itself, so the manager's own listener also receives
    // it. Offset 6 being 0 makes it drop it.
    EXPECT_EQ(sourcePort, kDiscoveryPort);
    EXPECT_EQ(probe.size(), 41);
    EXPECT_EQ(probe.mid(8, 4), QByteArray("\x7F\x00\x00\x01", 4));

    // Our probe reached the listener before this reply did, and made no entry.
    peer.Send(ReplyFrom("10.0.0.5", "Tio").Build());
    ASSERT_TRUE(window.WaitFor(YI_DEVICE_FOUND));
    // The first reply of a fresh table gets id 0.
    EXPECT_EQ(window.Values(YI_DEVICE_FOUND), std::vector<int64_t>{0});
    EXPECT_EQ(manager->NumDevAvailable(), 1);
    EXPECT_EQ(Identity(0).ip, "10.0.0.5");
}

TEST_F(DiscoveryScan, ScanEndsTheConnectionsOfThePreviousTable)
{
    TioSimProcess& devices = StartSim({"--devices", "1"});
    manager->StartYI("127.0.0.2", 2, "");
    ASSERT_TRUE(devices.WaitForTrace("127.0.0.2 connected from"));
    Scan();
    // The scan closes the open link of entry 0 before the table is refilled. The new entry
    // therefore has no handle and tio id 0.
    EXPECT_TRUE(devices.WaitForTrace("127.0.0.2 link closed"));
    ASSERT_TRUE(window.WaitFor(YI_DEVICE_FOUND));
    EXPECT_EQ(manager->NumDevAvailable(), 1);
    EXPECT_EQ(manager->GetDeviceParmeter(0).managerHandle, nullptr);
    EXPECT_EQ(manager->GetTioId(0), 0);
}

TEST_F(DiscoveryScan, RepeatedReplyReplacesTheIdentityOfItsEntryAndIsNotReportedAgain)
{
    DiscoveryPeer peer;
    ASSERT_TRUE(peer.Bound()) << peer.Failure().toStdString();
    Scan();
    peer.Send(ReplyFrom("127.0.0.4", "First").Build());
    ASSERT_TRUE(window.WaitFor(YI_DEVICE_FOUND));
    manager->StartYI("127.0.0.4", 3, "");  // refused: nothing listens there, but the slot is set

    peer.Send(ReplyFrom("10.0.0.6", "Other").Build());
    ScanReplyBytes bare = ReplyFrom("127.0.0.4", "");
    bare.withTexts = false;
    bare.mac = "00:00:00:00:00:07";
    peer.Send(bare.Build());
    ASSERT_TRUE(window.WaitFor(YI_DEVICE_FOUND, 2));
    // The bare reply was sent after "Other", so its update may land after the second event.
    // Polling waits for entry 0's name to change.
    ASSERT_TRUE(WaitUntil([&] { return Identity(0).name.isEmpty(); }));
    EXPECT_EQ(window.Values(YI_DEVICE_FOUND), (std::vector<int64_t>{0, 1}));
    EXPECT_EQ(manager->NumDevAvailable(), 2);
    EXPECT_EQ(Identity(0).mac, "00:00:00:00:00:07");
    EXPECT_EQ(Identity(0).name, "");
    EXPECT_EQ(Identity(0).Manu, "");
    // Only the identity is replaced: the tio id and handle set by StartYI stay on entry 0.
    EXPECT_EQ(manager->GetTioId(0), 3);
    EXPECT_NE(manager->GetDeviceParmeter(0).managerHandle, nullptr);
    EXPECT_EQ(Identity(1).name, "Other #1");
}

TEST_F(DiscoveryScan, StopScanListeningFreesThePortAndTheNextScanListensAgain)
{
    StartSim({"--devices", "2"});
    Scan();
    ASSERT_TRUE(window.WaitFor(YI_DEVICE_FOUND, 2));
    sim.reset();  // the simulator shares the port too
    // After a scan the listener keeps the port bound.
    EXPECT_FALSE(DiscoveryPortFree());
    manager->StopScanListening();
    EXPECT_TRUE(DiscoveryPortFree());

    TioSimProcess& devices = StartSim({"--devices", "2"});
    Scan();
    ASSERT_TRUE(window.WaitFor(YI_DEVICE_FOUND, 4));
    // The second scan empties the table, so ids start again at 0 and the count stays 2.
    EXPECT_EQ(window.Values(YI_DEVICE_FOUND), (std::vector<int64_t>{0, 1, 0, 1}));
    EXPECT_EQ(manager->NumDevAvailable(), 2);
    EXPECT_EQ(devices.Trace().filter("discovery probe from").size(), 1);
}

TEST_F(DiscoveryScan, PortHeldByAnotherProgramFailsTheScanWithTheReason)
{
    QUdpSocket holder;
    // An exclusive bind by another socket makes the scan's bind fail.
    ASSERT_TRUE(holder.bind(QHostAddress::AnyIPv4, kDiscoveryPort, QUdpSocket::DontShareAddress));
    manager->StartYI("127.0.0.4", 0, "");
    QString error;
    EXPECT_FALSE(manager->DoScan(error));
    // The error starts with the address and port, followed by the system's reason.
    EXPECT_TRUE(error.startsWith("bind to 0.0.0.0:54330: ")) << error.toStdString();
    EXPECT_EQ(manager->NumDevAvailable(), 0);

    holder.close();
    Scan();
    // Once the holder closes, the scan binds and keeps the port.
    EXPECT_FALSE(DiscoveryPortFree());
}

TEST_F(DiscoveryScan, LocalAddressThatIsNotANumberFailsTheScanBeforeListening)
{
    manager->StartYI("127.0.0.4", 0, "1.x.3.4");
    QString error;
    EXPECT_FALSE(manager->DoScan(error));
    EXPECT_TRUE(error.contains("\"x\" is not a valid integer value")) << error.toStdString();
    EXPECT_EQ(manager->NumDevAvailable(), 0);
    // The port is still free, so the probe is built before the listener binds.
    EXPECT_TRUE(DiscoveryPortFree());
}

TEST_F(DiscoveryScan, ManagerDestroyedWhileRepliesArriveReleasesThePort)
{
    StartSim({"--devices", "4"});
    Scan();
    // Destroying the manager while four devices may still be replying must release the port.
    manager.reset();
    sim.reset();
    EXPECT_TRUE(DiscoveryPortFree());
}

}  // namespace
