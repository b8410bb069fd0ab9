// display_paint_box32_test.cpp -- the buffered paint box: repaint through the handler, the copy to
// the screen, and mouse events reaching the handlers.
#include "gain_server/paint_box32.h"

#include <QTest>
#include <gtest/gtest.h>

namespace {

// The fill is opaque, so the grabbed screen pixels can equal it exactly.
constexpr QRgb kFill = 0xFF336699;

// A paint box at the layout place of the grid inside a host window shown on the offscreen screen.
class PaintBox32Test : public ::testing::Test {
protected:
    void SetUp() override
    {
        host.resize(456, 302);
        box = new PaintBox32(&host);
        // The box sits at (288, 44) in the host with the 162×106 grid size, so the host-to-box
        // offset is (288, 44).
        box->setGeometry(288, 44, 162, 106);
        // The handler counts its calls and keeps the client rectangle it was given.
        box->OnPaintBuffer = [this](QImage& buffer, const QRect& client) {
            ++paints;
            lastClient = client;
            buffer.fill(kFill);
        };
        host.show();
        // The host must be exposed before grabs and mouse moves act on a shown window.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
        QCoreApplication::processEvents();
    }

    QWidget host;
    PaintBox32* box = nullptr;  // owned by host
    int paints = 0;
    QRect lastClient;
};

TEST_F(PaintBox32Test, RepaintCallsTheHandlerOnceWithTheClientArea)
{
    // The count is reset because showing the host may already have painted.
    paints = 0;
    box->Repaint();
    EXPECT_EQ(paints, 1);
    EXPECT_EQ(lastClient, QRect(0, 0, 162, 106));
    EXPECT_EQ(box->Buffer().size(), QSize(162, 106));
    EXPECT_EQ(box->Buffer().format(), QImage::Format_ARGB32);
}

TEST_F(PaintBox32Test, ScreenShowsTheBuffer)
{
    const QImage shown = box->grab().toImage();
    ASSERT_EQ(shown.size(), QSize(162, 106));
    for (const QPoint& at : {QPoint(0, 0), QPoint(161, 105), QPoint(80, 50)})
        EXPECT_EQ(shown.pixel(at), kFill) << at.x() << "," << at.y();
}

TEST_F(PaintBox32Test, HiddenBoxDoesNotPaint)
{
    // Repaint on a hidden box never reaches the handler.
    box->hide();
    paints = 0;
    box->Repaint();
    EXPECT_EQ(paints, 0);
}

TEST_F(PaintBox32Test, BufferFollowsTheClientSize)
{
    // After a resize the next Repaint hands over a buffer of the new client size.
    box->resize(100, 40);
    box->Repaint();
    EXPECT_EQ(lastClient, QRect(0, 0, 100, 40));
    EXPECT_EQ(box->Buffer().size(), QSize(100, 40));
}

TEST_F(PaintBox32Test, MouseEventsReachTheHandlers)
{
    std::vector<QString> seen;
    box->OnMouseEnter = [&] { seen.push_back("enter"); };
    box->OnMouseLeave = [&] { seen.push_back("leave"); };
    box->OnMouseMove = [&](int x, int y) { seen.push_back(QString("move %1,%2").arg(x).arg(y)); };

    // Moves are in host coordinates. The first is outside the box and gives nothing, the next two
    // give box-local moves, and leaving gives "leave" with no move.
    QTest::mouseMove(&host, QPoint(10, 10));
    QTest::mouseMove(&host, QPoint(288 + 30, 44 + 40));
    QTest::mouseMove(&host, QPoint(288 + 161, 44 + 105));
    QTest::mouseMove(&host, QPoint(10, 10));

    const std::vector<QString> expected = {"enter", "move 30,40", "move 161,105", "leave"};
    EXPECT_EQ(seen, expected);
}

}  // namespace
