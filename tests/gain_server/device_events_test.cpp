// The window's handling of device reports, posted to it as the device threads do.
#include "support/gain_server_fixture.h"
#include "support/loopback_client.h"
#include "support/netns.h"

#include "device/yi_commons.h"
#include "gain_server/dialogs.h"

#include <QAction>

namespace {

class DeviceEvents : public GainServerFixture {
protected:
    void SetUp() override
    {
        GainServerFixture::SetUp();
        REQUIRE_PRIVATE_NETNS();  // a slot is started on a loopback address nobody listens on
        initialSettings["TIO_IP_0"] = "127.0.0.9";
        StartWindow();
        ASSERT_TRUE(WaitForLog("!-- PROBLEM 1 127.0.0.9"));
        ASSERT_EQ(window->SlotStatus(0), 0);
    }
    void Post(int32_t code, int32_t value)
    {
        PostYiEvent(window.get(), code, value);
        QCoreApplication::processEvents();
    }
};

TEST_F(DeviceEvents, MasterSwitchReportsSetAndClearTheLowStatusBit)
{
    LoopbackClient client(port);
    client.SkipGreeting();
    Post(YI_NOTIFY_MASTER48, PackChannelEvent(0, 0, 1));
    EXPECT_EQ(window->SlotStatus(0), 1);
    Post(YI_NOTIFY_MASTER48, PackChannelEvent(0, 0, 0));
    EXPECT_EQ(window->SlotStatus(0), 0);
    EXPECT_EQ(client.ReceiveBeforeOwnReply(), (std::vector<Message>{{0x36, 0, 0, 1}, {0x36, 0, 0, 0}}));
}

TEST_F(DeviceEvents, ReportsForDevicesOutsideTheTableChangeNoSlot)
{
    Post(YI_DEVICE_PROBLEM, 7);
    EXPECT_TRUE(LogLines().contains("Invalid Tio-ID: 0"));
    Post(YI_NOTIFY_MASTER48, PackChannelEvent(0, 7, 1));
    Post(YI_PARAMS_DONE, 7);
    for (int slot = 0; slot < 4; ++slot)
        EXPECT_EQ(window->SlotStatus(slot), 0);
}

TEST_F(DeviceEvents, ValueReportsFromDevicesNeverChangeTheChannelStore)
{
    Post(YI_NOTIFY_GAIN, PackChannelEvent(4, 0, 40 + 256));
    Post(YI_NOTIFY_48V, PackChannelEvent(4, 0, 1));
    Post(0x1234, 0);
    EXPECT_EQ(window->Gain(5), 0);
    EXPECT_FALSE(window->Phantom(5));
}

TEST_F(DeviceEvents, EventsAfterShutdownAreIgnored)
{
    PostYiEvent(window.get(), YI_DEVICE_PROBLEM, 0);
    StopWindow();  // the shutdown handles the queued report after the device manager is gone
}

}  // namespace
