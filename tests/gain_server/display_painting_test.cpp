// display_painting_test.cpp -- pixels of the painted status strip and channel grid.
#include "gain_server/display_painting.h"

#include <gtest/gtest.h>

namespace {

constexpr QRgb kWhite = 0xFFFFFFFF;
constexpr QRgb kBlack = 0xFF000000;
constexpr QRgb kRed = 0xFFFF0000;
constexpr QRgb kDarkBlue = 0xFF00007F;
// PaintValues takes this as the fill for cells without phantom.
const QColor kWindowColour(0xEE, 0xEE, 0xE0);

QImage Buffer(int width, int height)
{
    // QImage leaves new pixel data uninitialised, so every pixel checked below must have been
    // painted by the function under test.
    return QImage(width, height, QImage::Format_ARGB32);
}

QImage PaintedStrip(const std::array<int, 4>& statuses)
{
    QImage buffer = Buffer(162, 30);
    PaintTioState(buffer, buffer.rect(), statuses);
    return buffer;
}

QImage PaintedGrid(const TChannelViews& channels, int lastId, int width = 162, int height = 106)
{
    QImage buffer = Buffer(width, height);
    PaintValues(buffer, buffer.rect(), channels, lastId, kWindowColour);
    return buffer;
}

// Column c (1..8) and row r (0..7) of channel id.
int ColumnOf(int id)
{
    // Example: id 10 gives column 2, row 1.
    return (id - 1) % 8 + 1;
}
int RowOf(int id)
{
    return (id - 1) / 8;
}

TEST(DisplayPainting, StatusBoxesShowTheirSlotStatusColour)
{
    struct Case {
        int status;
        QRgb colour;
    };
    const Case cases[] = {{0, 0xFFFF0000}, {1, 0xFF0000FF}, {2, 0xFFFFFF00}, {3, 0xFF00FF00}, {4, 0xFFFF0000}};
    for (const Case& c : cases) {
        const QImage strip = PaintedStrip({c.status, c.status, c.status, c.status});
        // These x values are the middle of each box: 0..32, 43..75, 86..118 and 130..162.
        for (int centre : {16, 59, 102, 146})
            EXPECT_EQ(strip.pixel(centre, 15), c.colour) << "status " << c.status;
    }
}

TEST(DisplayPainting, StatusBoxesExcludeRightEdgeAndFrameTheInnerEdge)
{
    const QImage strip = PaintedStrip({1, 1, 1, 1});
    constexpr QRgb kBlue = 0xFF0000FF;
    struct Box {
        int left;
        int right;
    };
    for (const Box& box : {Box{0, 32}, Box{43, 75}, Box{86, 118}, Box{130, 162}}) {
        SCOPED_TRACE(testing::Message() << "box " << box.left << "-" << box.right);
        // The outer pixel columns and rows of each box are black, a one-pixel frame inside the
        // box's own edges.
        for (int x : {box.left, box.right - 1}) {
            EXPECT_EQ(strip.pixel(x, 15), kBlack);
            EXPECT_EQ(strip.pixel(x, 0), kBlack);
            EXPECT_EQ(strip.pixel(x, 29), kBlack);
        }
        EXPECT_EQ(strip.pixel(box.left + 1, 15), kBlue);
        EXPECT_EQ(strip.pixel(box.right - 2, 15), kBlue);
        EXPECT_EQ(strip.pixel(box.left + 1, 1), kBlue);
        EXPECT_EQ(strip.pixel(box.left + 1, 28), kBlue);
        EXPECT_EQ(strip.pixel(box.left + 1, 0), kBlack);
        EXPECT_EQ(strip.pixel(box.left + 1, 29), kBlack);
        if (box.left > 0) {
            // The gaps between boxes are painted white.
            EXPECT_EQ(strip.pixel(box.left - 1, 15), kWhite);
        }
        if (box.right < 162) {
            EXPECT_EQ(strip.pixel(box.right, 15), kWhite);
        }
    }
}

TEST(DisplayPainting, GridCellsSpanTheirEdgesWithPhantomCellsRed)
{
    // A checkerboard of phantom cells: every cell's corner pixels carry its own colour only if
    // each edge sits exactly where it should.
    TChannelViews channels{};
    // Phantom is set where column + row is odd, so neighbouring cells always differ.
    for (int id = 1; id <= 64; ++id)
        channels[id - 1].phantom = (ColumnOf(id) + RowOf(id)) % 2 == 1;
    const QImage grid = PaintedGrid(channels, -1);
    const int columnEdges[] = {0, 20, 40, 61, 81, 101, 122, 142, 162};
    const int rowEdges[] = {0, 13, 26, 40, 53, 66, 80, 93, 106};
    for (int id = 1; id <= 64; ++id) {
        const int c = ColumnOf(id);
        const int r = RowOf(id);
        const QRgb expected = channels[id - 1].phantom ? kRed : kWindowColour.rgba();
        // Each cell's four corner pixels are checked against its own fill.
        for (int x : {columnEdges[c - 1], columnEdges[c] - 1})
            for (int y : {rowEdges[r], rowEdges[r + 1] - 1})
                EXPECT_EQ(grid.pixel(x, y), expected) << "channel " << id << " at " << x << "," << y;
    }
}

TEST(DisplayPainting, HoveredCellIsFramedDarkBlueOnItsInnerEdge)
{
    TChannelViews channels{};
    // Index 9 is channel 10.
    channels[9].phantom = true;  // the frame lies over the red fill
    struct Case {
        int lastId;
        QRect cell;
        QRgb inside;
    };
    // Ids 1, 10 and 64 sit at columns 1, 2 and 8 of rows 0, 1 and 7, each 20×13 px.
    const Case cases[] = {{1, QRect(0, 0, 20, 13), kWindowColour.rgba()},
                          {10, QRect(20, 13, 20, 13), kRed},
                          {64, QRect(142, 93, 20, 13), kWindowColour.rgba()}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "lastId " << c.lastId);
        const QImage grid = PaintedGrid(channels, c.lastId);
        const QRect& cell = c.cell;
        // The frame is the cell's outermost pixel ring. The pixel just inside the top edge keeps
        // the cell's fill.
        for (int x : {cell.left(), cell.right()})
            for (int y : {cell.top(), cell.top() + 1, cell.bottom() - 1, cell.bottom()})
                EXPECT_EQ(grid.pixel(x, y), kDarkBlue) << x << "," << y;
        for (int x : {cell.left() + 1, cell.right() - 1}) {
            EXPECT_EQ(grid.pixel(x, cell.top()), kDarkBlue) << x;
            EXPECT_EQ(grid.pixel(x, cell.bottom()), kDarkBlue) << x;
            EXPECT_EQ(grid.pixel(x, cell.top() + 1), c.inside) << x;
        }
        // The frame must not reach the next cell to the right or below.
        if (cell.right() + 1 < grid.width()) {
            EXPECT_NE(grid.pixel(cell.right() + 1, cell.top()), kDarkBlue);
        }
        if (cell.bottom() + 1 < grid.height()) {
            EXPECT_NE(grid.pixel(cell.left(), cell.bottom() + 1), kDarkBlue);
        }
    }
}

TEST(DisplayPainting, NoCellIsFramedWithoutAHoveredChannel)
{
    // −1, 0 and 65 name no grid channel, so no pixel may be dark blue.
    for (int lastId : {-1, 0, 65}) {
        const QImage grid = PaintedGrid(TChannelViews{}, lastId);
        for (int y = 0; y < grid.height(); ++y)
            for (int x = 0; x < grid.width(); ++x)
                ASSERT_NE(grid.pixel(x, y), kDarkBlue) << "lastId " << lastId;
    }
}

// Bounding box of the pixels that differ from the background inside area.
QRect InkBounds(const QImage& image, const QRect& area, QRgb background)
{
    // A null QRect stays null if no pixel differs, and ORing adds each differing pixel.
    QRect bounds;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (image.pixel(x, y) != background)
                bounds |= QRect(x, y, 1, 1);
    return bounds;
}

TEST(DisplayPainting, GainTextsSitCentredInTheirCells)
{
    // Large cells keep each text well inside its own cell, so its ink can be found.
    TChannelViews channels{};
    struct Case {
        int id;
        uint8_t werte;
    };
    // Ids 1, 19 and 64 show −6, 40 and 504.
    const Case cases[] = {{1, 0}, {19, 23}, {64, 255}};
    for (const Case& c : cases)
        channels[c.id - 1].werte = c.werte;
    // A 480 square gives 60×60 cells.
    const QImage grid = PaintedGrid(channels, -1, 480, 480);
    for (const Case& c : cases) {
        const QRect cell = ValueCell(ColumnOf(c.id), RowOf(c.id), grid.rect());
        const QRect ink = InkBounds(grid, cell, kWindowColour.rgba());
        ASSERT_FALSE(ink.isNull()) << "channel " << c.id;
        const QPointF offset = QRectF(ink).center() - QRectF(cell).center();
        // The ink box must sit within 1.5 px of the cell centre across and 4 px down.
        EXPECT_LE(std::abs(offset.x()), 1.5) << "channel " << c.id;
        EXPECT_LE(std::abs(offset.y()), 4.0) << "channel " << c.id;
    }
}

TEST(DisplayPainting, WiderGainTextsTakeMoreInk)
{
    TChannelViews channels{};
    // These two texts are −6 and 504.
    channels[0].werte = 0;  // -6
    channels[1].werte = 255;  // 504
    const QImage grid = PaintedGrid(channels, -1, 480, 480);
    const QRect narrow = InkBounds(grid, ValueCell(1, 0, grid.rect()), kWindowColour.rgba());
    const QRect wide = InkBounds(grid, ValueCell(2, 0, grid.rect()), kWindowColour.rgba());
    EXPECT_GT(wide.width(), narrow.width());
}

TEST(DisplayPainting, EmptyBuffersAreLeftAlone)
{
    QImage none;
    // A null image with an empty rectangle goes through both paint functions and stays null.
    PaintTioState(none, QRect(), {1, 2, 3, 0});
    PaintValues(none, QRect(), TChannelViews{}, 1, kWindowColour);
    EXPECT_TRUE(none.isNull());
}

}  // namespace
