// yi_manager_discovery.cpp -- the device manager's discovery: the listener's life, the scan that
// empties the table and sends the probe, and the entry of each device that answers.
#include "device/yi_manager.h"

#include "device/discovery_datagrams.h"
#include "platform/multicast_listener.h"

void TYI_Manager::CreateScanner(const QString& boundAddress)
{
    FreeScanner();
    hScanner = std::make_unique<MulticastListener>(ScanPort, ScanGroup, boundAddress,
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
    QByteArray probe;
    if (!BuildScanProbe(localIp, probe, error) || !hScanner->Activate(error))
        return false;
    // The broadcast probe reaches our own listener as well; DecodeScanReply drops it there.
    return hScanner->SetLoopBack(false, error) && hScanner->Broadcast(probe, ScanPort, error);
}

void TYI_Manager::ScannerRead(const QByteArray& AData)
{
    TYI_Device_Data device;
    if (!DecodeScanReply(AData, device))
        return;
    std::lock_guard<std::recursive_mutex> guard(tableLock);
    int32_t id = GetIdByIp(device.ip);
    if (id < 0) {
        TYI_Managed_Device entry;
        entry.DeviceSettings.inputs = -1;
        entry.DeviceSettings.outputs = -1;
        aMD.push_back(entry);
        id = static_cast<int32_t>(aMD.size()) - 1;
    }
    // A repeated reply replaces the identity only: settings, connection and slot stay.
    aMD[id].DeviceParam = device;
    PostYiEvent(meHandle, YI_DEVICE_FOUND, id);
}
