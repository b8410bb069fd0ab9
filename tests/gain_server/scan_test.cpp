// scan_test.cpp -- the window's scan against simulated devices: "Show Tio List", the address
// choice, the devices found and started, the mapping dump, and a shutdown in the middle of it.
#include "device/yi_manager.h"
#include "support/discovery_peer.h"
#include "support/loopback_client.h"
#include "support/simulated_devices_fixture.h"

#include <QAction>
#include <QComboBox>
#include <QHostAddress>
#include <QUdpSocket>
#include <algorithm>
#include <memory>

namespace {

const QString kDevice[] = {"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5"};

class Scan : public SimulatedDevicesFixture {
protected:
    void ShowTioList() { window->findChild<QAction*>("RescanTio1")->trigger(); }

    // The line that a device's completed start-up leaves: "Tio-Id: " + its slot (counted from 1,
    // 0 for none) + two blanks + the device line.
    bool WaitForReady(int slotNumber, const QString& device, int timeoutMs = 8000)
    {
        const QString start = QString("Tio-Id: %1  %2 - ").arg(slotNumber).arg(device);
        return WaitUntil(
            [&] {
                const QStringList log = LogLines();
                return std::any_of(log.begin(), log.end(), [&](const QString& l) { return l.startsWith(start); });
            },
            timeoutMs);
    }

    // The mapping dump that ends a scan, from its header to its closing line.
    QStringList WaitForMapping()
    {
        if (!WaitForLog("***", 10000))
            return {};
        const QStringList log = LogLines();
        const auto isHeader = [](const QString& l) { return l.startsWith("*** Current Mapping "); };
        const auto header = std::find_if(log.begin(), log.end(), isHeader);
        return header == log.end() ? QStringList{} : log.mid(header - log.begin());
    }
};

TEST_F(Scan, ShowTioListStartsEveryDeviceThatAnswersAndDumpsTheMapping)
{
    StartSim({"--minimal", "--devices", "4"});
    initialSettings["TIO_IP_0"] = kDevice[1];
    initialSettings["TIO_IP_1"] = kDevice[0];
    StartWindow();
    ASSERT_TRUE(WaitUntil([&] { return (window->SlotStatus(0) & 2) && (window->SlotStatus(1) & 2); }, 8000));

    ShowTioList();
    const QStringList afterClick = LogLines();
    ASSERT_EQ(afterClick.size(), 1);
    EXPECT_TRUE(afterClick[0].startsWith("*** Start Tio Scanning ") && afterClick[0].endsWith(" ***"));
    EXPECT_TRUE(WaitForReady(1, kDevice[1]));
    EXPECT_TRUE(WaitForReady(2, kDevice[0]));
    EXPECT_TRUE(WaitForReady(0, kDevice[2]));
    EXPECT_TRUE(WaitForReady(0, kDevice[3]));
    EXPECT_TRUE(LogLines().contains("Tio-Id: 0  127.0.0.4 - Tio - Tio1608-D #3 - Tio1608-D #3 - Tio1608-D - "
                                    "Inputs: 16 - Outputs: 8"));
    // Devices that serve no slot are connected but never given a slot's gains.
    for (const QString& device : {kDevice[2], kDevice[3]}) {
        EXPECT_TRUE(sim->HasTrace(device + " connected from")) << device.toStdString();
        EXPECT_FALSE(sim->Received(device).join('\n').contains("HAGain")) << device.toStdString();
    }
    EXPECT_TRUE(WaitUntil([&] { return sim->Received(kDevice[1]).count("set IO:Current/InCh/HAGain 0 0 -6") == 2; }));

    // A second reply from a known address renames its entry and adds none.
    DiscoveryPeer peer;
    ASSERT_TRUE(peer.Bound()) << peer.Failure().toStdString();
    ScanReplyBytes again;
    again.ip = kDevice[2];
    again.name = "Renamed";
    peer.Send(again.Build());
    TYI_Manager* devices = window->DeviceManager();
    EXPECT_TRUE(WaitUntil([&] { return devices->GetDeviceParmeter(2).DeviceParam.name == "Renamed #1"; }));

    const QStringList mapping = WaitForMapping();
    ASSERT_EQ(mapping.size(), 6) << mapping.join('\n').toStdString();
    EXPECT_TRUE(mapping[0].endsWith(" ***"));
    EXPECT_EQ(mapping.mid(1), (QStringList{"0: 1 - 16: 127.0.0.3 1", "1: 17 - 32: 127.0.0.2 0",
                                           "2: 33 - 48: Not Mapped", "3: 49 - 64: Not Mapped", "***"}));
    EXPECT_EQ(devices->NumDevAvailable(), 4);
    EXPECT_EQ(devices->GetIdByIp(window->LocalIp()), -1);  // our own probe made no entry
}

// Real boxes answer by unicast to the prober's port with their answer layout. One loses its
// answer to the first probe and is found by a repeated one; a box that answers every probe is
// entered, and started, once.
TEST_F(Scan, BoxesAnsweringByUnicastAreFoundOnceAndALostAnswerIsMadeUpByTheNextProbe)
{
    StartSim({"--devices", "3", "--lose-first-reply", kDevice[1]});
    StartWindow();
    ShowTioList();
    for (const QString& device : {kDevice[0], kDevice[1], kDevice[2]})
        EXPECT_TRUE(WaitForReady(0, device)) << device.toStdString();
    ASSERT_TRUE(sim->WaitForTrace(kDevice[1] + " > discovery reply lost"));
    ASSERT_EQ(WaitForMapping().size(), 6);
    const QStringList trace = sim->Trace();
    EXPECT_EQ(trace.filter("discovery probe from").size(), 3);
    EXPECT_EQ(trace.filter(kDevice[0] + " > discovery reply").size(), 3);

    TYI_Manager* devices = window->DeviceManager();
    ASSERT_EQ(devices->NumDevAvailable(), 3);
    const char* const names[] = {"Tio1608-D Y001 B\u00fchne Links", "Tio1608-D Y002 B\u00fchne Rechts",
                                 "Tio1608-D Y003 Schlagzeug"};
    for (int i = 0; i < 3; ++i) {
        const QString device = kDevice[i];
        const int32_t id = devices->GetIdByIp(device);
        ASSERT_GE(id, 0) << device.toStdString();
        EXPECT_EQ(devices->GetDeviceParmeter(id).DeviceParam.name, QString::fromUtf8(names[i]));
        EXPECT_EQ(devices->GetDeviceParmeter(id).DeviceParam.Manu, "YAMAHA");
        EXPECT_EQ(trace.filter(device + " connected from").size(), 1) << device.toStdString();
        EXPECT_EQ(LogLines().filter("Tio-Id: 0  " + device + " - ").size(), 1) << device.toStdString();
    }
}

TEST_F(Scan, ChoosingTheLocalAddressStartsAScan)
{
    StartSim({"--devices", "1"});
    StartWindow();
    ASSERT_TRUE(WaitForLog("Tio 4 No valid Ip found"));
    window->findChild<QComboBox*>("cbPort")->activated(0);
    ASSERT_FALSE(LogLines().isEmpty());
    EXPECT_TRUE(LogLines().first().startsWith("*** Start Tio Scanning "));
    EXPECT_TRUE(sim->WaitForTrace("discovery probe from"));
    EXPECT_TRUE(WaitForReady(0, kDevice[0]));
    EXPECT_FALSE(sim->Received(kDevice[0]).join('\n').contains("HAGain"));
}

TEST_F(Scan, ScanThatCannotListenIsLoggedAndStillEnds)
{
    QUdpSocket holder;
    ASSERT_TRUE(holder.bind(QHostAddress::AnyIPv4, 54330, QUdpSocket::DontShareAddress));
    StartWindow();
    ShowTioList();
    const QStringList log = LogLines();
    ASSERT_EQ(log.size(), 2);
    EXPECT_TRUE(log[1].startsWith("Error: bind to 0.0.0.0:54330: ")) << log[1].toStdString();
    EXPECT_EQ(WaitForMapping().size(), 6);
}

TEST_F(Scan, StoppingTheProgramDuringAScanEndsEveryLink)
{
    StartSim({"--devices", "4"});
    StartWindow();
    ShowTioList();
    ASSERT_TRUE(sim->WaitForTrace("127.0.0.2 connected from"));
    StopWindow();
    const int connected = sim->Trace().filter(" connected from").size();
    EXPECT_TRUE(WaitUntil([&] { return sim->Trace().filter(" link closed").size() == connected; }, 5000));
    sim.reset();  // the simulator shares the discovery port too
    QUdpSocket freePort;
    EXPECT_TRUE(freePort.bind(QHostAddress::AnyIPv4, 54330, QUdpSocket::DontShareAddress));
}

}  // namespace
