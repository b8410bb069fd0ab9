// display_geometry.cpp -- layout, colours and texts of the status strip, channel grid, hover label
// and slot menu entries.
#include "gain_server/display_geometry.h"

#include "gain_server/channel_map.h"

#include <cmath>

namespace {

constexpr int kStripUnits = 15;

// Nearest integer with halves to the even neighbour (the default rounding mode), so 40.5 gives 40
// and 121.5 gives 122.
int Nearest(double value)
{
    return static_cast<int>(std::nearbyint(value));
}

QRect FromEdges(int left, int top, int right, int bottom)
{
    return QRect(left, top, right - left, bottom - top);
}

}  // namespace

QRect TioStateBox(int slot, const QRect& client)
{
    const double u = client.width() / double(kStripUnits);
    const int left = Nearest(4 * slot * u) + client.left();
    const int right = Nearest(left + 3 * u);
    return FromEdges(left, client.top(), right, client.top() + client.height());
}

QRgb TioStateColour(int status)
{
    switch (status) {
    case 1: return 0xFF0000FF;
    case 2: return 0xFFFFFF00;
    case 3: return 0xFF00FF00;
    default: return 0xFFFF0000;
    }
}

QRect ValueCell(int column, int row, const QRect& client)
{
    const double a = client.width() / double(kGridDivisions);
    const double b = client.height() / double(kGridDivisions);
    return FromEdges(Nearest((column - 1) * a), Nearest(row * b), Nearest(column * a), Nearest((row + 1) * b));
}

QString GainText(uint8_t werte)
{
    return QString::number(GainByteToDb(werte));
}

QPoint CentredTextPos(int column, int row, const QRect& client, const QSize& extent)
{
    const double a = client.width() / double(kGridDivisions);
    const double b = client.height() / double(kGridDivisions);
    return QPoint(Nearest((column - 0.5) * a - extent.width() * 0.5), Nearest((row + 0.5) * b - extent.height() * 0.5));
}

int HoverId(int x, int y, const QSize& client)
{
    // While a button is held the mouse keeps reporting beyond the grid; such a point would
    // otherwise name a cell of another row (x past the right edge gives column 9).
    if (!QRect(QPoint(0, 0), client).contains(x, y))
        return -1;
    const int column = static_cast<int>(std::floor(x * double(kGridDivisions) / client.width())) + 1;
    const int row = static_cast<int>(std::floor(y * double(kGridDivisions) / client.height()));
    return row * kGridDivisions + column;
}

QString ChannelInfoText(int id, const TChannelViews& channels)
{
    if (id < 1 || id > int(channels.size()))
        return QStringLiteral("---");
    const TChannelView& channel = channels[id - 1];
    QString text = QStringLiteral("Kanal %1: Gain %2dB").arg(id).arg(GainByteToDb(channel.werte));
    if (channel.phantom)
        text += QStringLiteral(", 48V");
    if (channel.reSave)
        text += QStringLiteral(", R-Safe");
    return text;
}

QString TioMenuCaption(int slot, const QString& address)
{
    const QString caption = QStringLiteral("TIO %1").arg(slot + 1);
    if (slot < 0 || slot >= kSlotCount)
        return caption;
    if (address.isEmpty())
        return caption + QStringLiteral(" nicht zugeordnet");
    return caption + QStringLiteral(": ") + address;
}
