// The window as the operator sees it: hover details over the grid, and a screenshot of the whole
// window with slots in different states (written to the build folder for the README).
#include "support/device_sim.h"
#include "support/gain_server_fixture.h"
#include "support/loopback_client.h"
#include "support/netns.h"

#include "gain_server/paint_box32.h"
#include "varnhold_version.h"

#include <QLabel>
#include <QMouseEvent>
#include <QTest>

namespace {

// Counts the paint events a widget receives.
class PaintCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        // Returning false lets every event, paint included, still reach the grid; the filter only
        // counts.
        return false;
    }
};

class WindowView : public GainServerFixture {
protected:
    void ShowWindow()
    {
        // qWaitForWindowExposed waits until the window is actually mapped, so hover events and
        // pixel reads below act on a laid-out grid; it fails the test after its timeout.
        window->showNormal();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    void MoveMouseOverGrid(int x, int y)
    {
        auto* grid = window->findChild<PaintBox32*>("pbValues");
        // Local and global positions are both given; no button is held, so the grid sees a plain
        // hover move.
        QMouseEvent move(QEvent::MouseMove, QPointF(x, y), grid->mapToGlobal(QPointF(x, y)), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        // sendEvent delivers the move at once and bypasses the window system, so the label can be
        // checked right after this call returns.
        QCoreApplication::sendEvent(grid, &move);
    }
    QString Label() { return window->findChild<QLabel*>("lInfo")->text(); }
};

TEST_F(WindowView, StatusBarAndFirstLogLineNameTheVersion)
{
    StartWindow();
    auto* version = window->findChild<QLabel*>("lVersion");
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(version->text(), kVarnholdTitle);
    EXPECT_EQ(LogLines().value(0), kVarnholdTitle);
}

TEST_F(WindowView, HoverShowsTheChannelAndRepaintsOnlyWhenTheCellChanges)
{
    StartWindow();
    ShowWindow();
    LoopbackClient client(port);
    client.SkipGreeting();
    client.Send({0x00, 0x1A, 5, 23});
    client.Send({0x00, 0x50, 5, 1});
    client.Send({0x00, 0x38, 5, 1});
    client.Send({0x00, 0x1A, 6, 23});
    // The client's messages are handled asynchronously, so the test waits until both channels show
    // their new state before hovering.
    ASSERT_TRUE(WaitUntil([&] { return window->RSafe(5) && window->Gain(6) == 23; }));

    PaintCounter counter;
    auto* grid = window->findChild<PaintBox32*>("pbValues");
    // The counter is installed before the first move, so that move's repaint counts as the first.
    grid->installEventFilter(&counter);
    MoveMouseOverGrid(81, 0);
    EXPECT_EQ(Label(), "Kanal 5: Gain 40dB, 48V, R-Safe");
    MoveMouseOverGrid(85, 5);
    MoveMouseOverGrid(95, 10);
    // Only one paint after three moves: the moves to (85,5) and (95,10) stay in the cell entered
    // at (81,0), and a move inside the hovered cell must not repaint.
    EXPECT_EQ(counter.paints, 1);
    MoveMouseOverGrid(105, 0);
    EXPECT_EQ(Label(), "Kanal 6: Gain 40dB");
    // The move to (105,0) enters channel 6's cell, the second cell change and so the second paint.
    EXPECT_EQ(counter.paints, 2);
    EXPECT_EQ(QColor(grid->Buffer().pixel(83, 2)), QColor(0xFF, 0, 0)) << "phantom cell is red";
    EXPECT_EQ(QColor(grid->Buffer().pixel(101, 6)), QColor(0, 0, 0x7F)) << "hovered cell is framed";
    QEvent leave(QEvent::Leave);
    // Leaving the grid clears the hover, which shows as "---" in the label.
    QCoreApplication::sendEvent(grid, &leave);
    EXPECT_EQ(Label(), "---");
}

TEST_F(WindowView, ScreenshotShowsSlotStatesGainsAndPhantomCells)
{
    REQUIRE_PRIVATE_NETNS();
    TioSimLock simLock;
    ASSERT_TRUE(simLock.Held());
    TioSimProcess sim({"--devices", "4", "--fault", "refuse@127.0.0.5"});
    ASSERT_TRUE(sim.Ready()) << sim.Failure().toStdString();
    const QString devices[] = {"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5"};
    for (int slot = 0; slot < 4; ++slot)
        initialSettings[QString("TIO_IP_%1").arg(slot)] = devices[slot];
    StartWindow();
    ASSERT_TRUE(WaitUntil([&] { return window->SlotStatus(0) == 2 && window->SlotStatus(1) == 2; }, 8000));
    sim.Command("notify 127.0.0.2 master on");
    // The notify raises slot 0 from status 2 to 3, while the refused slot 3 ends at status 0.
    ASSERT_TRUE(WaitUntil([&] { return window->SlotStatus(0) == 3 && window->SlotStatus(3) == 0; }, 8000));

    LoopbackClient client(port);
    client.SkipGreeting();
    for (uint8_t channel = 1; channel <= 64; ++channel)
        client.Send({0x00, 0x1A, channel, static_cast<uint8_t>((channel * 7) % 40)});
    for (uint8_t channel : {1, 2, 3, 10, 20, 33})
        client.Send({0x00, 0x50, channel, 1});
    ASSERT_TRUE(WaitUntil([&] { return window->Phantom(33); }));
    ShowWindow();
    // A hovered cell puts a framed cell into the screenshot as well.
    MoveMouseOverGrid(30, 20);

    const QImage strip = window->findChild<PaintBox32*>("pbTioState")->Buffer();
    const QColor expected[] = {QColor(0, 0xFF, 0), QColor(0xFF, 0xFF, 0), QColor(0xFF, 0xFF, 0), QColor(0xFF, 0, 0)};
    // One x position per slot in the state strip, sampled at y 15: slot 0 green, slots 1 and 2
    // yellow, the refused slot red.
    const int centres[] = {16, 59, 102, 146};
    for (int slot = 0; slot < 4; ++slot)
        EXPECT_EQ(QColor(strip.pixel(centres[slot], 15)), expected[slot]) << "slot " << slot;

    const QString file = VARNHOLD_BUILD_DIR "/window.png";
    ASSERT_TRUE(window->grab().save(file));
    // Reading the file back checks that the saved image has the window's full size.
    EXPECT_EQ(QImage(file).size(), window->grab().size());
}

}  // namespace
