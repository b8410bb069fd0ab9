// display_painting.cpp -- drawing of the status strip and the channel grid with aliased fills,
// inner frames and centred texts.
#include "gain_server/display_painting.h"

#include "gain_server/channel_map.h"

#include <QFont>
#include <QPainter>

namespace {

constexpr QRgb kStripBackground = 0xFFFFFFFF;
constexpr QRgb kBoxFrame = 0xFF000000;
constexpr QRgb kPhantomFill = 0xFFFF0000;
constexpr QRgb kHoverFrame = 0xFF00007F;

// No smoothing, so fills and frames land on whole pixels only and texts carry no grey fringes.
void Prepare(QPainter& painter)
{
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setRenderHint(QPainter::TextAntialiasing, false);
}

// One-pixel outline on the inner edge of rect: the outermost rows and columns of its pixels.
// Drawn as four fills, since a stroked QRect would reach one pixel past the right and bottom.
void FrameRect(QPainter& painter, const QRect& rect, QRgb colour)
{
    if (rect.isEmpty())
        return;
    painter.fillRect(QRect(rect.left(), rect.top(), rect.width(), 1), QColor::fromRgba(colour));
    painter.fillRect(QRect(rect.left(), rect.bottom(), rect.width(), 1), QColor::fromRgba(colour));
    painter.fillRect(QRect(rect.left(), rect.top(), 1, rect.height()), QColor::fromRgba(colour));
    painter.fillRect(QRect(rect.right(), rect.top(), 1, rect.height()), QColor::fromRgba(colour));
}

// The gain of one cell, its top left corner where its measured extent lies centred in the cell.
void PaintCellText(QPainter& painter, int column, int row, const QRect& client, uint8_t werte)
{
    const QString text = GainText(werte);
    const QFontMetrics metrics = painter.fontMetrics();
    const QSize extent(metrics.horizontalAdvance(text), metrics.height());
    const QPoint corner = CentredTextPos(column, row, client, extent);
    painter.drawText(corner.x(), corner.y() + metrics.ascent(), text);
}

}  // namespace

void PaintTioState(QImage& buffer, const QRect& client, const std::array<int, kSlotCount>& statuses)
{
    if (buffer.isNull())
        return;
    buffer.fill(QColor::fromRgba(kStripBackground));
    QPainter painter(&buffer);
    Prepare(painter);
    for (int slot = 0; slot < int(statuses.size()); ++slot) {
        const QRect box = TioStateBox(slot, client);
        painter.fillRect(box, QColor::fromRgba(TioStateColour(statuses[slot])));
        FrameRect(painter, box, kBoxFrame);
    }
}

void PaintValues(QImage& buffer, const QRect& client, const TChannelViews& channels, int lastId,
                 const QColor& windowColour, const QFont& font)
{
    if (buffer.isNull())
        return;
    buffer.fill(windowColour);
    QPainter painter(&buffer);
    Prepare(painter);
    painter.setFont(font);  // the text keeps the painter's own pen: black
    for (int column = 1; column <= kGridDivisions; ++column) {
        for (int row = 0; row < kGridDivisions; ++row) {
            const int id = row * kGridDivisions + column;
            const TChannelView& channel = channels[id - 1];
            const QRect cell = ValueCell(column, row, client);
            if (channel.phantom)
                painter.fillRect(cell, QColor::fromRgba(kPhantomFill));
            if (id == lastId)
                FrameRect(painter, cell, kHoverFrame);
            PaintCellText(painter, column, row, client, channel.werte);
        }
    }
}
