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

// The slot a device serves: the slot it was last started for while that slot's address still
// names it, else the first slot whose address names it, else -1. The recorded slot alone is not
// enough: a device that a scan found records slot 0 whatever its address, and a slot whose address
// was changed may still have its old device connected; taking either for the slot would push that
// slot's gains onto the wrong stage box.
int SlotOfDevice(TYI_Manager& devices, const std::array<TTioDaten, kSlotCount>& slotTable, int32_t deviceIndex)
{
    const auto names = [&](int slot) { return devices.GetIdByIp(slotTable[slot].ipAddress) == deviceIndex; };
    const int recorded = devices.GetTioId(deviceIndex);
    if (ValidTioSlot(recorded) && names(recorded))
        return recorded;
    for (int slot = 0; slot < kSlotCount; ++slot)
        if (names(slot))
            return slot;
    return -1;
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
        const int slot = SlotOfDevice(*hTioManager, aTio, value);
        Log(QString("Tio-Id: %1  %2").arg(slot + 1).arg(hTioManager->GetInfoString(value, " - ")));
        if (ValidTioSlot(slot)) {
            aTio[slot].managerId = value;
            aTio[slot].reconnectAttempts = 0;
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
        const int slot = SlotOfDevice(*hTioManager, aTio, deviceIndex);
        if (!ValidTioSlot(slot))
            break;
        TTioDaten& tio = aTio[slot];
        tio.master48 = flag > 0;
        tio.status = tio.master48 ? (tio.status | 1) : (tio.status & ~1);
        SendTioState(slot);
        break;
    }
    case YI_DEVICE_FOUND: hTioManager->StartById(value, QString()); break;
    case YI_DEVICE_CONNECTED: {
        const int slot = SlotOfDevice(*hTioManager, aTio, value);
        if (ValidTioSlot(slot))
            ReconnectedTio(slot);
        break;
    }
    case YI_NOTIFY_GAIN:
    case YI_NOTIFY_48V:
        hTioManager->YI_Message(value, code);
        FollowDeviceChange(code, value);
        break;
    case YI_DEVICE_PROBLEM:
        hTioManager->YI_Message(value, code);
        DeviceFailed(SlotOfDevice(*hTioManager, aTio, value));
        break;
    default: hTioManager->YI_Message(value, code); break;
    }
}

// A quiet attempt that found the device still away is not reported again; the slot just waits
// for the next one.
void TNetworkGainManager::DeviceFailed(int slot)
{
    if (!ValidTioSlot(slot) || !aTio[slot].quietAttempt)
        ReportTioProblem(slot);
    if (ValidTioSlot(slot))
        ScheduleReconnect(slot);
}

// A gain or 48 V change at a box (its own panel, another controller, or a value it clamped)
// becomes the channel's stored value, so that clients see what the box does and the next push
// does not undo another controller's change. Only ready slots follow: before that, the push
// that makes a slot ready overwrites the box anyway.
void TNetworkGainManager::FollowDeviceChange(int32_t code, int32_t value)
{
    int32_t deviceIndex, input, flag;
    DecodeEventParam(static_cast<uint32_t>(value), deviceIndex, input, flag);
    const int slot = SlotOfDevice(*hTioManager, aTio, deviceIndex);
    if (!ValidTioSlot(slot) || !(aTio[slot].status & 2) || input >= kChannelsPerSlot)
        return;
    const int channel = slot * kChannelsPerSlot + input + 1;
    if (code == YI_NOTIFY_48V) {
        StoreChannelValue(ChannelValue::Phantom, channel, flag > 0, nullptr);
        return;
    }
    const int db = flag - 256;
    const int gainByte = GainByteFromDb(db);
    if (GainByteToDb(gainByte) != db && !oddGainTold[channel]) {
        oddGainTold[channel] = true;
        Log(QString("Channel %1: box gain %2 dB shown as %3 dB").arg(channel).arg(db).arg(GainByteToDb(gainByte)));
    }
    StoreChannelValue(ChannelValue::Gain, channel, static_cast<uint8_t>(gainByte), nullptr);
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
    // The scan empties the device table and ends every link: until its device is found again, no
    // slot's old index may carry a client's change to whichever device now holds it, and no slot
    // may show a link it no longer has.
    CancelAllReconnects();
    for (int slot = 0; slot < kSlotCount; ++slot) {
        aTio[slot].managerId = -1;
        if (aTio[slot].status != 0) {
            aTio[slot].status = 0;
            SendTioState(slot);
        }
    }
    QString error;
    if (!hTioManager->DoScan(error))
        Log("Error: " + error);
    else
        RepeatScanProbeLater();
    if (!tioScanEnd->isActive())
        tioScanEnd->start();
}

// One lost datagram must not hide a box: the probe goes out twice more, a second apart, well
// within the scan. The timers keep the window thread free meanwhile; once the scan has ended and
// the listener is inactive, a repeat sends nothing.
void TNetworkGainManager::RepeatScanProbeLater()
{
    for (const int delayMs : {1000, 2000}) {
        QTimer::singleShot(delayMs, this, [this] {
            QString error;
            if (hTioManager && !hTioManager->RepeatProbe(error))
                Log("Error: " + error);
        });
    }
}

void TNetworkGainManager::tioScanEndTimer()
{
    tioScanEnd->stop();
    if (hTioManager)
        hTioManager->StopScanListening();
    LogMapping();
}

void TNetworkGainManager::RescanTio1Click()
{
    StartScan();
}

void TNetworkGainManager::LogMapping()
{
    if (!hTioManager)
        return;
    Log("*** Current Mapping " + TimeOfDay() + " ***");
    for (int slot = 0; slot < kSlotCount; ++slot) {
        const TTioDaten& tio = aTio[slot];
        const QString target =
            tio.managerId < 0 ? QString("Not Mapped") : QString("%1 %2").arg(tio.ipAddress).arg(tio.managerId.load());
        Log(QString("%1: %2 - %3: %4")
                .arg(slot)
                .arg(slot * kChannelsPerSlot + 1)
                .arg((slot + 1) * kChannelsPerSlot)
                .arg(target));
    }
    Log("***");
    RepaintTioState();
}
