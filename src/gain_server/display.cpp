// display.cpp -- what the operator sees: the channel grid, the slot status strip and the slot
// entries of the popup menu.
#include "gain_server/network_gain_manager.h"

#include <QAction>

void TNetworkGainManager::RefreshValues() { pbValues->repaint(); }

void TNetworkGainManager::RepaintTioState() { pbTioState->repaint(); }

void TNetworkGainManager::pmMainPopup()
{
    for (int slot = 0; slot < kSlotCount; ++slot) {
        const QString& address = aTio[slot].ipAddress;
        SetTioIp[slot]->setText(QString("TIO %1").arg(slot + 1)
                                + (address.isEmpty() ? QString(" nicht zugeordnet") : ": " + address));
    }
}
