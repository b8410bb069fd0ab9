// display_geometry.h -- where the status boxes, grid cells and cell texts lie, which colour a slot
// status shows, and the texts of the grid, the hover label and the slot menu entries.
#pragma once

#include "gain_server/channel_map.h"

#include <QPoint>
#include <QRect>
#include <QRgb>
#include <QSize>
#include <QString>
#include <array>
#include <cstdint>

// One channel as the display shows it: gain byte, 48 V phantom flag, R-Safe flag.
struct TChannelView {
    uint8_t werte = 0;
    bool phantom = false;
    bool reSave = false;
};

// Channels 1..72; entry n - 1 holds channel n.
using TChannelViews = std::array<TChannelView, kChannelCount>;

// Status box of slot 0..3: the client width is cut into 15 units, each box 3 units wide and
// followed by a one-unit gap, over the full client height. The returned QRect ends one pixel
// before the box's excluded right and bottom edges.
QRect TioStateBox(int slot, const QRect& client);

// 1 blue, 2 yellow, 3 green; every other value (0 = off or failed) red.
QRgb TioStateColour(int status);

// Grid cell of column 1..8 and row 0..7 (channel row * 8 + column), edges rounded half to even.
QRect ValueCell(int column, int row, const QRect& client);

// The gain of a gain byte in dB, as the grid shows it.
QString GainText(uint8_t werte);

// Top left corner at which a text of the given extent sits centred in the cell.
QPoint CentredTextPos(int column, int row, const QRect& client, const QSize& extent);

// Channel of the cell under client pixel x, y: 1..64 inside the grid. Returns -1, no cell, for a
// point outside the client area (and so for an empty one).
int HoverId(int x, int y, const QSize& client);

// "Kanal 5: Gain 40dB, 48V, R-Safe"; "---" for an id outside 1..72.
QString ChannelInfoText(int id, const TChannelViews& channels);

// "TIO 1: 192.168.0.20" or "TIO 2 nicht zugeordnet" for slots 0..3; "TIO " + (slot + 1) alone
// for any other slot number.
QString TioMenuCaption(int slot, const QString& address);
