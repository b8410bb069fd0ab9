// yi_manager_discovery.cpp -- the device manager's discovery: the listener's life, the scan that
// empties the table and sends the probe, and the entry of each device that answers.
#include "device/yi_manager.h"

#include "device/discovery_datagrams.h"
#include "platform/multicast_listener.h"

void TYI_Manager::CreateScanner(const QString& boundAddress)
{
    FreeScanner();
    hScanner = std::make_unique<MulticastListener>(kScanPort, kScanGroup, boundAddress,
                                                   [this](const QByteArray& data) { ScannerRead(data); });
}

void TYI_Manager::FreeScanner()
{
    if (!hScanner)
        return;
    hScanner->Deactivate();
    hScanner.reset();
}

void TYI_Manager::StopScanListening()
{
    if (hScanner)
        hScanner->Deactivate();
}

bool TYI_Manager::DoScan(QString& error)
{
    if (!hScanner)
        return true;
    QString localIp;
    {
        std::lock_guard<std::recursive_mutex> guard(tableLock);
        StopAll();
        aMD.clear();
        localIp = masterIp;
    }
    // Checked before listening, so that a bad local address leaves the listener inactive.
    QByteArray probe;
    if (!BuildScanProbe(localIp, probe, error) || !hScanner->Activate(error))
        return false;
    return hScanner->SetLoopBack(false, error) && SendProbe(error);
}

bool TYI_Manager::RepeatProbe(QString& error)
{
    return !hScanner || !hScanner->Active() || SendProbe(error);
}

// The broadcast probe reaches our own listener as well; DecodeScanReply drops it there.
bool TYI_Manager::SendProbe(QString& error)
{
    QString localIp;
    {
        std::lock_guard<std::recursive_mutex> guard(tableLock);
        localIp = masterIp;
    }
    QByteArray probe;
    return BuildScanProbe(localIp, probe, error) && hScanner->Broadcast(probe, kScanPort, error);
}

void TYI_Manager::ScannerRead(const QByteArray& AData)
{
    TYI_Device_Data device;
    if (!DecodeScanReply(AData, device))
        return;
    std::lock_guard<std::recursive_mutex> guard(tableLock);
    int32_t id = GetIdByIp(device.ip);
    // A repeated reply (a box answers every probe of a scan) replaces the identity only:
    // settings, connection and slot stay, and the box is not reported, and so not started,
    // again.
    if (id >= 0) {
        aMD[id].DeviceParam = device;
        return;
    }
    TYI_Managed_Device entry;
    entry.DeviceParam = device;
    entry.DeviceSettings.inputs = -1;
    entry.DeviceSettings.outputs = -1;
    aMD.push_back(entry);
    PostYiEvent(meHandle, YI_DEVICE_FOUND, static_cast<int32_t>(aMD.size()) - 1);
}
