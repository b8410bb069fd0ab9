// display.cpp -- what the operator sees: the slot status strip, the channel grid with the
// details of the hovered channel, and the slot entries of the popup menu.
#include "gain_server/network_gain_manager.h"

#include "gain_server/display_geometry.h"
#include "gain_server/display_painting.h"
#include "gain_server/paint_box32.h"

#include <QAction>
#include <QLabel>

void TNetworkGainManager::RefreshValues()
{
    pbValues->Repaint();
}

void TNetworkGainManager::RepaintTioState()
{
    pbTioState->Repaint();
}

void TNetworkGainManager::pbTioStatePaintBuffer(QImage& buffer, const QRect& client)
{
    PaintTioState(buffer, client, {SlotStatus(0), SlotStatus(1), SlotStatus(2), SlotStatus(3)});
}

void TNetworkGainManager::pbValuesPaintBuffer(QImage& buffer, const QRect& client)
{
    // The window's own small font keeps three-digit gains inside their cells.
    PaintValues(buffer, client, ChannelViews(), lastId, palette().color(QPalette::Window), font());
}

// The outline follows the mouse, so the grid is repainted only when another cell is entered.
void TNetworkGainManager::pbValuesMouseMove(int x, int y)
{
    const int id = HoverId(x, y, pbValues->size());
    if (id == lastId)
        return;
    lastId = id;
    const QString text = ChannelInfoText(id, ChannelViews());
    pbValues->Repaint();
    lInfo->setText(text);
}

void TNetworkGainManager::pbValuesMouseEnter()
{
    lastId = -1;
}

void TNetworkGainManager::pbValuesMouseLeave()
{
    lastId = -1;
    lInfo->setText("---");
}

TChannelViews TNetworkGainManager::ChannelViews() const
{
    TChannelViews views;
    for (int channel = 1; channel <= kChannelCount; ++channel)
        views[channel - 1] = {Gain(channel), Phantom(channel), RSafe(channel)};
    return views;
}

void TNetworkGainManager::pmMainPopup()
{
    for (int slot = 0; slot < kSlotCount; ++slot)
        SetTioIp[slot]->setText(TioMenuCaption(slot, aTio[slot].ipAddress));
}
