// reconnect.cpp -- slots whose device failed to connect, was lost, or did not finish its start-up
// are started again by themselves: after 1 s, then 2 s, then every 5 s, until the device is ready.
// Attempts are quiet (no log line, no status message) until one connects, so a slot whose device
// is away all evening shows "off" once and does not flicker.
#include "gain_server/network_gain_manager.h"

#include "device/yi_manager.h"

#include <QTimer>
#include <algorithm>

namespace {

constexpr int kReconnectDelaysMs[] = {1000, 2000, 5000};

int ReconnectDelayMs(int attempt)
{
    constexpr int kLast = static_cast<int>(std::size(kReconnectDelaysMs)) - 1;
    return kReconnectDelaysMs[std::min(attempt, kLast)];
}

}  // namespace

void TNetworkGainManager::CreateReconnectTimers()
{
    for (int slot = 0; slot < kSlotCount; ++slot) {
        QTimer*& timer = aTio[slot].tReconnect;
        timer = new QTimer(this);
        timer->setObjectName(QString("tReconnect%1").arg(slot + 1));
        timer->setSingleShot(true);
        connect(timer, &QTimer::timeout, this, [this, slot] { ReconnectTio(slot); });
    }
}

// A slot without an address is never retried, nor any slot while "TIO_RECONNECT" is 0. A new
// schedule replaces a pending one, so attempts never stack up. The pause after a failed attempt
// counts from that attempt's start, so that a connect that timed out does not stretch it.
void TNetworkGainManager::ScheduleReconnect(int slot)
{
    TTioDaten& tio = aTio[slot];
    const qint64 spent = tio.quietAttempt ? tio.attemptClock.elapsed() : 0;
    tio.quietAttempt = false;
    if (!tioReconnect || tio.ipAddress.length() < 7)
        return;
    tio.tReconnect->start(static_cast<int>(std::max<qint64>(0, ReconnectDelayMs(tio.reconnectAttempts) - spent)));
    ++tio.reconnectAttempts;
}

void TNetworkGainManager::CancelReconnect(int slot)
{
    TTioDaten& tio = aTio[slot];
    tio.tReconnect->stop();
    tio.reconnectAttempts = 0;
    tio.quietAttempt = false;
}

void TNetworkGainManager::CancelAllReconnects()
{
    for (int slot = 0; slot < kSlotCount; ++slot)
        CancelReconnect(slot);
}

void TNetworkGainManager::ReconnectTio(int slot)
{
    TTioDaten& tio = aTio[slot];
    if (!hTioManager || tio.ipAddress.length() < 7)
        return;
    tio.quietAttempt = true;
    tio.attemptClock.start();
    tio.managerId = hTioManager->StartYI(tio.ipAddress, slot, myIp);
}

// The device answers again: from here on the slot starts as a started slot does.
void TNetworkGainManager::ReconnectedTio(int slot)
{
    TTioDaten& tio = aTio[slot];
    if (!tio.quietAttempt)
        return;
    tio.quietAttempt = false;
    tio.status = 1;
    SendTioState(slot);
    Log(QString("Starting TIO %1 %2").arg(slot + 1).arg(tio.ipAddress));
}
