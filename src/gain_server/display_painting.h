// display_painting.h -- draws the slot status strip and the channel grid into a paint box buffer.
#pragma once

#include "gain_server/channel_map.h"
#include "gain_server/display_geometry.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QRect>
#include <array>

// Clears the buffer to white and draws one box per slot, filled with the colour of its status
// and framed in black. statuses holds the status value of slots 0..3.
void PaintTioState(QImage& buffer, const QRect& client, const std::array<int, kSlotCount>& statuses);

// Clears the buffer to windowColour and draws the 8 x 8 cells of channels 1..64: red fill where
// phantom power is on, a dark blue frame around channel lastId, and the gain in dB centred in
// the cell in the given font. Channels 65..72 have no cell and are not read.
void PaintValues(QImage& buffer, const QRect& client, const TChannelViews& channels, int lastId,
                 const QColor& windowColour, const QFont& font = QFont());
