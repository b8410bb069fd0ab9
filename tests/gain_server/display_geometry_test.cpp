// display_geometry_test.cpp -- status box and grid edges, colours, hover ids and the display texts.
#include "gain_server/display_geometry.h"

#include <gtest/gtest.h>

namespace {

// These are the client rectangles of the status strip and the value grid. The paint-box test
// places its box at the grid's size.
const QRect kStrip(0, 0, 162, 30);
const QRect kGrid(0, 0, 162, 106);

TEST(DisplayGeometry, StatusBoxesFillThreeOfEveryFifteenUnits)
{
    struct Case {
        int slot;
        int left;
        int right;
    };
    // The expected edges fit a unit of 162/15 = 10.8 px. Each box starts at slot·4 units rounded
    // (0, 43.2→43, 86.4→86, 129.6→130) and is 3 units, 32.4→32 px, wide.
    const Case cases[] = {{0, 0, 32}, {1, 43, 75}, {2, 86, 118}, {3, 130, 162}};
    for (const Case& c : cases) {
        const QRect box = TioStateBox(c.slot, kStrip);
        EXPECT_EQ(box.left(), c.left) << "slot " << c.slot;
        // QRect::right() is x + width − 1, so x + width is the first pixel past the box.
        EXPECT_EQ(box.x() + box.width(), c.right) << "slot " << c.slot;  // excluded right edge
        EXPECT_EQ(box.top(), 0);
        EXPECT_EQ(box.height(), 30);
    }
}

TEST(DisplayGeometry, StatusBoxesFollowTheClientLeftEdge)
{
    const QRect box = TioStateBox(1, QRect(5, 0, 162, 30));
    // A client left edge of 5 shifts box 1 from 43..75 to 48..80.
    EXPECT_EQ(box.left(), 48);
    EXPECT_EQ(box.x() + box.width(), 80);
}

TEST(DisplayGeometry, StatusColourByValue)
{
    struct Case {
        int status;
        QRgb colour;
    };
    // Only 1, 2 and 3 have colours of their own. 0, 4, −1 and 257 all give red, so 257 is not
    // taken as its low byte 1.
    const Case cases[] = {{0, 0xFFFF0000}, {1, 0xFF0000FF},  {2, 0xFFFFFF00},  {3, 0xFF00FF00},
                          {4, 0xFFFF0000}, {-1, 0xFFFF0000}, {257, 0xFFFF0000}};
    for (const Case& c : cases)
        EXPECT_EQ(TioStateColour(c.status), c.colour) << "status " << c.status;
}

TEST(DisplayGeometry, GridEdgesRoundHalvesToEven)
{
    // Columns are 162/8 = 20.25 px wide and rows 106/8 = 13.25 px tall, with halves rounding to
    // even. For example, 40.5→40 and 121.5→122, while 26.5→26 and 79.5→80.
    const int columnEdges[] = {0, 20, 40, 61, 81, 101, 122, 142, 162};
    const int rowEdges[] = {0, 13, 26, 40, 53, 66, 80, 93, 106};
    // Columns are numbered 1..8 and rows 0..7.
    for (int column = 1; column <= 8; ++column) {
        for (int row = 0; row < 8; ++row) {
            const QRect cell = ValueCell(column, row, kGrid);
            EXPECT_EQ(cell.left(), columnEdges[column - 1]) << column << "," << row;
            EXPECT_EQ(cell.x() + cell.width(), columnEdges[column]) << column << "," << row;
            EXPECT_EQ(cell.top(), rowEdges[row]) << column << "," << row;
            EXPECT_EQ(cell.y() + cell.height(), rowEdges[row + 1]) << column << "," << row;
        }
    }
}

TEST(DisplayGeometry, GainTextIsTwiceTheByteLessSix)
{
    struct Case {
        uint8_t werte;
        const char* text;
    };
    // The text is 2·werte − 6 with no clamping: 3 gives 0 and 255 gives 504.
    const Case cases[] = {{0, "-6"}, {3, "0"}, {23, "40"}, {127, "248"}, {255, "504"}};
    for (const Case& c : cases)
        EXPECT_EQ(GainText(c.werte), QString(c.text)) << int(c.werte);
}

TEST(DisplayGeometry, TextIsCentredOnTheUnroundedCellCentre)
{
    // Cell 2 of row 1 has its centre at 30.375, 19.875 at the layout size.
    EXPECT_EQ(CentredTextPos(2, 1, kGrid, QSize(14, 13)), QPoint(23, 13));
    // A 160 square has 20 px cells, so cell (1, 0) centres on (10, 10), less half of 10×10.
    EXPECT_EQ(CentredTextPos(1, 0, QRect(0, 0, 160, 160), QSize(10, 10)), QPoint(5, 5));
    // 7.5 and 4.5 round to the even neighbours 8 and 4.
    EXPECT_EQ(CentredTextPos(1, 0, QRect(0, 0, 160, 160), QSize(5, 11)), QPoint(8, 4));
}

TEST(DisplayGeometry, HoverIdNumbersCellsLikeTheGrid)
{
    struct Case {
        int x;
        int y;
        int id;
    };
    // Ids are row·8 + column. The first column edge lies at 20.25, so x 20 is still id 1. y 14 is
    // past 13.25, so it is row 1, and x 21 gives id 10.
    const Case cases[] = {{0, 0, 1}, {161, 105, 64}, {81, 0, 5}, {20, 0, 1}, {21, 14, 10}, {0, 105, 57}, {161, 0, 8}};
    for (const Case& c : cases)
        EXPECT_EQ(HoverId(c.x, c.y, kGrid.size()), c.id) << c.x << "," << c.y;
}

TEST(DisplayGeometry, HoverOutsideTheGridIsNoCell)
{
    // Dragging reports points beyond the edges; x = 170 would otherwise give channel 9.
    struct Case {
        int x;
        int y;
        QSize client;
    };
    // Coordinates equal to the width or height lie outside, as do negatives, and a client of zero
    // width or height has no cells at all.
    const Case cases[] = {{170, 0, kGrid.size()}, {162, 50, kGrid.size()}, {-1, 0, kGrid.size()}, {0, -1, kGrid.size()},
                          {0, 106, kGrid.size()}, {0, 0, QSize(0, 106)},   {0, 0, QSize(162, 0)}};
    for (const Case& c : cases)
        EXPECT_EQ(HoverId(c.x, c.y, c.client), -1) << c.x << "," << c.y;
}

TEST(DisplayGeometry, InfoTextNamesGainAndFlags)
{
    // Each entry sits at index id − 1, in brace order gain byte, 48 V flag, R-Safe flag.
    TChannelViews channels{};
    channels[4] = {23, true, true};
    channels[5] = {23, false, false};
    channels[6] = {0, true, false};
    channels[7] = {255, false, true};
    channels[71] = {1, false, false};
    struct Case {
        int id;
        const char* text;
    };
    // Flags appear only when set. Ids outside 1..72 give "---", and werte 1 on channel 72 gives −4
    // dB.
    const Case cases[] = {{5, "Kanal 5: Gain 40dB, 48V, R-Safe"},
                          {6, "Kanal 6: Gain 40dB"},
                          {7, "Kanal 7: Gain -6dB, 48V"},
                          {8, "Kanal 8: Gain 504dB, R-Safe"},
                          {72, "Kanal 72: Gain -4dB"},
                          {0, "---"},
                          {-1, "---"},
                          {73, "---"}};
    for (const Case& c : cases)
        EXPECT_EQ(ChannelInfoText(c.id, channels), QString(c.text)) << c.id;
}

TEST(DisplayGeometry, MenuCaptionShowsAddressOrUnassigned)
{
    struct Case {
        int slot;
        const char* address;
        const char* caption;
    };
    // Slots are 0-based here and 1-based in the caption. An empty address gives "nicht
    // zugeordnet", and slots 4 and −1 get the bare number without their address.
    const Case cases[] = {{0, "192.168.0.20", "TIO 1: 192.168.0.20"},
                          {1, "", "TIO 2 nicht zugeordnet"},
                          {3, "10.0.0.4", "TIO 4: 10.0.0.4"},
                          {4, "10.0.0.5", "TIO 5"},
                          {-1, "", "TIO 0"}};
    for (const Case& c : cases)
        EXPECT_EQ(TioMenuCaption(c.slot, c.address), QString(c.caption)) << c.slot;
}

}  // namespace
