// device_events.cpp -- the window's side of the device reports: slots turning ready, the 48 V
// master switch, failed devices, devices found by a scan, and the mapping dump after a scan.
#include "gain_server/network_gain_manager.h"

#include "device/yi_commons.h"
#include "device/yi_manager.h"

#include <QLocale>
#include <QRegularExpression>
#include <QTime>
#include <QTimer>

namespace {

// The user's long time format, without the time zone that Qt's long format adds.
QString TimeOfDay()
{
    QString format = QLocale().timeFormat(QLocale::LongFormat);
    format.remove(QRegularExpression("\\s*t+\\s*$"));
    return QTime::currentTime().toString(format.trimmed());
}

}  // namespace

// Events still queued after the shutdown freed the device manager are dropped here.
void TNetworkGainManager::YiEventMessage(int32_t code, int32_t value)
{
    if (!hTioManager)
        return;
    switch (code) {
    case YI_PARAMS_DONE: {
        // The settings, and with them the input count, must be in the device table before the
        // push: the manager drops commands for inputs a device does not have.
        hTioManager->YI_Message(value, YI_PARAMS_DONE);
        const int slot = hTioManager->GetTioId(value);
        Log(QString("Tio-Id: %1  %2").arg(slot + 1).arg(hTioManager->GetInfoString(value, " - ")));
        if (ValidTioSlot(slot)) {
            PushTioChannels(slot);
            aTio[slot].status = aTio[slot].status | 2;
            SendTioState(slot);
        }
        UpdateTioIds();
        break;
    }
    case YI_NOTIFY_MASTER48: {
        int32_t deviceIndex, input, flag;
        DecodeEventParam(static_cast<uint32_t>(value), deviceIndex, input, flag);
        const int slot = hTioManager->GetTioId(deviceIndex);
        if (!ValidTioSlot(slot))
            break;
        TTioDaten& tio = aTio[slot];
        tio.master48 = flag > 0;
        tio.status = tio.master48 ? (tio.status | 1) : (tio.status & ~1);
        SendTioState(slot);
        break;
    }
    case YI_DEVICE_FOUND:
        hTioManager->StartById(value, QString());
        break;
    default:
        hTioManager->YI_Message(value, code);
        if (code == YI_DEVICE_PROBLEM)
            ReportTioProblem(hTioManager->GetTioId(value));
        break;
    }
}

void TNetworkGainManager::ReportTioProblem(int slot)
{
    if (!ValidTioSlot(slot)) {
        Log(QString("Invalid Tio-ID: %1").arg(slot + 1));
        return;
    }
    Log(QString("!-- PROBLEM %1 %2").arg(slot + 1).arg(aTio[slot].ipAddress));
    aTio[slot].status = 0;
    SendTioState(slot);
}

// A scan started while one runs sends a new probe but keeps the first scan's end. A scan that
// fails is logged and still ends as usual: the listener is closed and the mapping shown.
void TNetworkGainManager::StartScan()
{
    if (!hTioManager)
        return;
    ClearLog();
    Log("*** Start Tio Scanning " + TimeOfDay() + " ***");
    QString error;
    if (!hTioManager->DoScan(error))
        Log("Error: " + error);
    if (!tioScanEnd->isActive())
        tioScanEnd->start();
}

void TNetworkGainManager::tioScanEndTimer()
{
    tioScanEnd->stop();
    if (hTioManager)
        hTioManager->StopScanListening();
    LogMapping();
}

void TNetworkGainManager::RescanTio1Click() { StartScan(); }

void TNetworkGainManager::LogMapping()
{
    if (!hTioManager)
        return;
    Log("*** Current Mapping " + TimeOfDay() + " ***");
    for (int slot = 0; slot < kSlotCount; ++slot) {
        const TTioDaten& tio = aTio[slot];
        const QString target = tio.managerId < 0 ? QString("Not Mapped")
                                                 : QString("%1 %2").arg(tio.ipAddress).arg(tio.managerId.load());
        Log(QString("%1: %2 - %3: %4").arg(slot).arg(slot * kChannelsPerSlot + 1).arg((slot + 1) * kChannelsPerSlot).arg(target));
    }
    Log("***");
    RepaintTioState();
}
