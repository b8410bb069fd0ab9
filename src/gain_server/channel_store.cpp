// channel_store.cpp -- the 72 channels and the four device slots: changing a channel and passing
// the change on to the slot's device, and starting, restarting and addressing the slots.
#include "gain_server/network_gain_manager.h"

#include "device/yi_manager.h"
#include "gain_server/dialogs.h"

#include <QTimer>

void TNetworkGainManager::ChannelToDevice(int channel, int& deviceIndex, int& input) const
{
    deviceIndex = aTio[SlotOfChannel(channel)].managerId.load();
    input = InputOfChannel(channel);
}

// The gain goes to the device before it is stored; the caller repaints and informs the clients.
void TNetworkGainManager::SetChannelGain(uint8_t value, uint8_t channel)
{
    if (value > 127 || !ValidChannel(channel))
        return;
    bool changed = false;
    {
        std::lock_guard<std::mutex> guard(channelLock);
        SendGain(channel, value);
        changed = werte[channel].exchange(value) != value;
    }
    if (changed)
        MarkSettingsChanged();
}

bool TNetworkGainManager::StoreChannelValue(ChannelValue what, uint8_t channel, uint8_t value,
                                            const TcpConnection* sender)
{
    if (!ValidChannel(channel))
        return false;
    if (what == ChannelValue::Phantom) {
        if (phantom[channel].exchange(value != 0) == (value != 0))
            return false;
        SendToClients(PhantomMessage(channel, value != 0), sender);
    } else {
        if (value > 127 || werte[channel].exchange(value) == value)
            return false;
        MarkSettingsChanged();
        SendToClients(GainMessage(channel, value), sender);
    }
    RequestRefreshValues();
    return true;
}

// Channels without a slot reach no device, and nothing is sent while there is no device manager.
void TNetworkGainManager::SendToChannelDevice(int channel, const std::function<void(int, int)>& send)
{
    if (!hTioManager || !ChannelHasSlot(channel))
        return;
    int deviceIndex, input;
    ChannelToDevice(channel, deviceIndex, input);
    send(deviceIndex, input);
}

void TNetworkGainManager::SendGain(int channel, uint8_t value)
{
    SendToChannelDevice(
        channel, [&](int deviceIndex, int input) { hTioManager->SetGain(deviceIndex, input, GainByteToDb(value)); });
}

void TNetworkGainManager::SendPhantom(int channel)
{
    SendToChannelDevice(channel,
                        [&](int deviceIndex, int input) { hTioManager->SetP48(deviceIndex, input, Phantom(channel)); });
}

// The high-pass filter is only ever switched off.
void TNetworkGainManager::SendHpOff(int channel)
{
    SendToChannelDevice(channel, [&](int deviceIndex, int input) { hTioManager->SetHp(deviceIndex, input, false); });
}

void TNetworkGainManager::PushTioChannels(int slot)
{
    if (!ValidTioSlot(slot))
        return;
    for (int channel = slot * kChannelsPerSlot + 1; channel <= (slot + 1) * kChannelsPerSlot; ++channel) {
        std::lock_guard<std::mutex> guard(channelLock);
        SendGain(channel, Gain(channel));
        SendHpOff(channel);
        SendPhantom(channel);
    }
}

void TNetworkGainManager::StartTio(int slot)
{
    if (!ValidTioSlot(slot) || !hTioManager)
        return;
    CancelReconnect(slot);
    TTioDaten& tio = aTio[slot];
    if (tio.ipAddress.length() < 7) {
        tio.status = 0;
        SendTioState(slot);
        Log(QString("Tio %1 No valid Ip found").arg(slot + 1));
        return;
    }
    tio.status = 1;
    SendTioState(slot);
    Log(QString("Starting TIO %1 %2").arg(slot + 1).arg(tio.ipAddress));
    tio.managerId = hTioManager->StartYI(tio.ipAddress, slot, myIp);
    if (tio.managerId < 0)
        tio.status = 0;
}

void TNetworkGainManager::StartAllTios()
{
    for (int slot = 0; slot < kSlotCount; ++slot)
        StartTio(slot);
}

void TNetworkGainManager::RestartTio(int slot)
{
    if (!hTioManager || !ValidTioSlot(slot))
        return;
    hTioManager->CloseYI(aTio[slot].managerId);
    StartTio(slot);
}

void TNetworkGainManager::UpdateTioIds()
{
    if (!hTioManager)
        return;
    for (TTioDaten& tio : aTio) {
        tio.managerId = hTioManager->GetIdByIp(tio.ipAddress);
        if (tio.managerId < 0)
            tio.status = 0;
    }
}

QString TNetworkGainManager::AskTioIp(int slot)
{
    return Dialogs::InputBox(this, QString("TIO %1 konfigurieren").arg(slot + 1), "IP Set IP Address",
                             aTio[slot].ipAddress);
}

// Cancelling keeps the address, and the slot is started again with it all the same.
void TNetworkGainManager::SetTioIp1Click(int slot)
{
    if (!ValidTioSlot(slot))
        return;
    SetTioAddress(slot, AskTioIp(slot));
}

void TNetworkGainManager::SetTioAddress(int slot, const QString& address)
{
    if (!ValidTioSlot(slot))
        return;
    if (address != aTio[slot].ipAddress) {
        aTio[slot].ipAddress = address;
        MarkSettingsChanged();
    }
    StartTio(slot);
}

void TNetworkGainManager::Button3Click()
{
    for (int channel = 1; channel <= kChannelCount; ++channel)
        SetChannelGain(0, static_cast<uint8_t>(channel));
    RefreshValues();
    BroadcastAllGains();
}

// Re-arming a timer that is already counting leaves its count as it is.
void TNetworkGainManager::StartTIO1Click()
{
    if (!tStartTios->isActive())
        tStartTios->start();
}

void TNetworkGainManager::tStartTiosTimer()
{
    tStartTios->stop();
    StartAllTios();
}
