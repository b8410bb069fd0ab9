// The four device slots as the operator sets them up: channel mapping, slot addresses from the
// menu, and the menu captions.
#include "support/gain_server_fixture.h"
#include "support/loopback_client.h"
#include "support/netns.h"

#include "gain_server/channel_map.h"
#include "gain_server/dialogs.h"

#include <QAction>
#include <QMenu>

namespace {

TEST(ChannelMapping, ChannelsLieSixteenToASlotAndTheLastEightOnNone)
{
    struct Case {
        int channel, slot, input;
        bool hasSlot;
    };
    // Channels 1–64 fall 16 to a slot, with the input counted from 0; for example, channel 20 is
    // slot (20−1)/16 = 1, input (20−1)%16 = 3. Channels 65–72 have no slot.
    const Case cases[] = {{1, 0, 0, true},   {16, 0, 15, true}, {17, 1, 0, true}, {20, 1, 3, true},
                          {64, 3, 15, true}, {65, 4, 0, false}, {72, 4, 7, false}};
    for (const Case& c : cases) {
        EXPECT_EQ(ChannelHasSlot(c.channel), c.hasSlot) << c.channel;
        if (c.hasSlot) {
            EXPECT_EQ(SlotOfChannel(c.channel), c.slot) << c.channel;
            EXPECT_EQ(InputOfChannel(c.channel), c.input) << c.channel;
        }
    }
    // A byte b stands for 2·b − 6 dB: 23 gives 40 and 127 gives 248.
    EXPECT_EQ(GainByteToDb(0), -6);
    EXPECT_EQ(GainByteToDb(23), 40);
    EXPECT_EQ(GainByteToDb(127), 248);
}

// A box's gain in whole dB as a byte: odd dB take the step below, the ends of the byte range hold.
TEST(ChannelMapping, BoxGainInDbBecomesTheByteAtOrBelowIt)
{
    // The reverse takes (dB + 6)/2 rounded down and holds it within 0..127: 13 gives 19/2 = 9, −7
    // gives 0, and 310 gives 127.
    const std::pair<int, int> cases[] = {{-6, 0},  {-5, 0},  {-4, 1}, {0, 3},    {12, 9},    {13, 9},    {40, 23},
                                         {66, 36}, {67, 36}, {-7, 0}, {-250, 0}, {248, 127}, {249, 127}, {310, 127}};
    for (const auto& [db, gainByte] : cases)
        EXPECT_EQ(GainByteFromDb(db), gainByte) << db;
}

class Slots : public GainServerFixture {
protected:
    void SetUp() override
    {
        GainServerFixture::SetUp();
        // Setting a slot address makes the window connect to it, so these tests need a private
        // network namespace.
        REQUIRE_PRIVATE_NETNS();  // slots with addresses connect to them
        StartWindow();
        ASSERT_TRUE(WaitForLog("Tio 4 No valid Ip found"));
    }
    // One queued answer feeds the address dialog opened by the slot's SetTioIp action; the slot
    // number is counted from 0 here and from 1 in the name.
    void ChooseSlotAddress(int slot, const QString& answer)
    {
        Dialogs::SetNextAnswers({answer});
        window->findChild<QAction*>(QString("SetTioIp%1").arg(slot + 1))->trigger();
    }
    QString Caption(int slot)
    {
        auto* menu = window->findChild<QMenu*>("pmMain");
        // The captions are refreshed when the menu is about to show, so the signal is emitted
        // before the text is read.
        emit menu->aboutToShow();
        return window->findChild<QAction*>(QString("SetTioIp%1").arg(slot + 1))->text();
    }
};

TEST_F(Slots, BeforeAnyDeviceIsKnownNoSlotPointsAtADevice)
{
    for (int slot = 0; slot < 4; ++slot)
        EXPECT_EQ(window->SlotManagerId(slot), -1);
}

TEST_F(Slots, AddressOfSevenCharactersIsStartedAndOneOfSixIsNot)
{
    LoopbackClient client(port);
    client.SkipGreeting();
    ChooseSlotAddress(0, "1.2.3.4");
    EXPECT_TRUE(LogLines().contains("Starting TIO 1 1.2.3.4"));
    // A started slot sends the connected client the frame 0x36 0x00 0 1.
    EXPECT_EQ(client.Receive(), (Message{0x36, 0x00, 0, 1}));
    // A six-character entry is not started; the slot is reported as having no valid address and
    // its status drops to 0.
    ChooseSlotAddress(0, "1.2.34");
    EXPECT_TRUE(WaitForLog("Tio 1 No valid Ip found"));
    EXPECT_EQ(window->SlotStatus(0), 0);
}

TEST_F(Slots, CancellingTheAddressBoxStartsTheSlotAgainWithItsAddress)
{
    ChooseSlotAddress(2, "127.0.0.9");
    EXPECT_EQ(Dialogs::AskedCaptions(), QStringList{"TIO 3 konfigurieren"});
    ChooseSlotAddress(2, Dialogs::Cancel());
    EXPECT_EQ(window->SlotAddress(2), "127.0.0.9");
    // Cancelling keeps the address and starts the slot again, so the start line appears twice.
    EXPECT_EQ(LogLines().count("Starting TIO 3 127.0.0.9"), 2);
}

TEST_F(Slots, MenuCaptionsShowEachSlotsAddress)
{
    ChooseSlotAddress(0, "192.168.0.20");
    EXPECT_EQ(Caption(0), "TIO 1: 192.168.0.20");
    // A slot without an address shows "nicht zugeordnet" in place of an address.
    EXPECT_EQ(Caption(1), "TIO 2 nicht zugeordnet");
}

}  // namespace
