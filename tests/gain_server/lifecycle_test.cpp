// Changing the port while running, and the shutdown order as clients see it.
#include "support/gain_server_fixture.h"
#include "support/loopback_client.h"

#include "gain_server/dialogs.h"

#include <QPushButton>

namespace {

// Every test here starts with a running window: SetUp waits for "Tio 4 No valid Ip found", the
// last of the four slot reports a start logs, so start-up logging is done before the test acts.
class Lifecycle : public GainServerFixture {
protected:
    void SetUp() override
    {
        GainServerFixture::SetUp();
        StartWindow();
        ASSERT_TRUE(WaitForLog("Tio 4 No valid Ip found"));
    }
    // Answers are queued before Button2 is clicked and are used in order: first the port entry,
    // then, when clients are connected, the yes/no question (see PortChangeWithClients...).
    void ClickSetPort(const QStringList& answers)
    {
        Dialogs::SetNextAnswers(answers);
        window->findChild<QPushButton*>("Button2")->click();
    }
};

TEST_F(Lifecycle, PortEntriesThatAreNotANewValidPortChangeNothing)
{
    // The entries are text, zero, a negative number, a number above the TCP range, the port
    // already in use, and a cancel; the streamed entry names the one that failed.
    for (const QString& entry :
         {QString("abc"), QString("0"), QString("-5"), QString("70000"), QString::number(port), Dialogs::Cancel()}) {
        ClickSetPort({entry});
        EXPECT_EQ(window->ListeningPort(), port) << entry.toStdString();
    }
    // No "Stop Server" line means the server was never stopped, and a fresh connection to the old
    // port still succeeds.
    EXPECT_FALSE(LogLines().contains("Stop Server"));
    EXPECT_TRUE(LoopbackClient(port).IsConnected());
}

TEST_F(Lifecycle, NewPortWithoutClientsRebindsWithoutAQuestion)
{
    const int newPort = FreeTcpPort();
    ClickSetPort({QString::number(newPort)});
    EXPECT_EQ(Dialogs::AskedCaptions(), QStringList{"Change Port"});
    const QStringList lines = LogLines();
    // The latest "Stop Server" must be followed directly by the new port line, so the rebind logs
    // the stop before it reports the port.
    const int stop = lines.lastIndexOf("Stop Server");
    ASSERT_GE(stop, 0);
    EXPECT_EQ(lines.value(stop + 1), QString("Current network port: %1").arg(newPort));
    EXPECT_FALSE(LoopbackClient(port).IsConnected());
    EXPECT_TRUE(LoopbackClient(newPort).IsConnected());
}

TEST_F(Lifecycle, PortChangeWithClientsAsksFirstAndNoKeepsEverything)
{
    LoopbackClient client(port);
    client.SkipGreeting();
    // The port question depends on the client count, so the test waits until the server has
    // counted this client.
    ASSERT_TRUE(WaitUntil([&] { return window->ClientCount() == 1; }));
    const int newPort = FreeTcpPort();

    ClickSetPort({QString::number(newPort), "no"});
    EXPECT_EQ(Dialogs::AskedCaptions(), (QStringList{"Change Port", "Change TCP/IP PORT"}));
    EXPECT_EQ(window->ListeningPort(), port);
    // A 0x28 request for channels 1 to 1 is answered with one 0x00 0x00 frame per channel; here
    // channel 1 with gain 0, which shows the link survived the "no".
    client.Send({0x00, 0x28, 1, 1});
    EXPECT_EQ(client.Receive(), (Message{0x00, 0x00, 1, 0}));

    // With "yes" the server moves to the new port, closes the client and logs its disconnection,
    // leaving no clients.
    ClickSetPort({QString::number(newPort), "yes"});
    EXPECT_EQ(window->ListeningPort(), newPort);
    EXPECT_TRUE(client.WaitForClose());
    EXPECT_TRUE(WaitForLog("Client 127.0.0.1 disconnected"));
    EXPECT_EQ(window->ClientCount(), 0);
}

TEST_F(Lifecycle, ShutdownTellsEveryClientThenClosesIt)
{
    LoopbackClient a(port);
    LoopbackClient b(port);
    a.SkipGreeting();
    b.SkipGreeting();
    ASSERT_TRUE(WaitUntil([&] { return window->ClientCount() == 2; }));
    StopWindow();
    // Each client must receive the same two frames, in this order, before its connection closes.
    for (LoopbackClient* client : {&a, &b}) {
        EXPECT_EQ(client->Receive(), (Message{0x36, 0x00, 0xFF, 0x00}));
        EXPECT_EQ(client->Receive(), (Message{0x38, 0x00, 0x00, 0x38}));
        EXPECT_TRUE(client->WaitForClose());
    }
}

TEST_F(Lifecycle, ClearAllZeroesEveryGainAndTellsEveryClient)
{
    LoopbackClient a(port);
    a.SkipGreeting();
    // Channel 5 gets gain 23 (0x1A) and then a 0x50 frame that makes Phantom(5) true.
    a.Send({0x00, 0x1A, 5, 23});
    a.Send({0x00, 0x50, 5, 1});
    ASSERT_TRUE(WaitUntil([&] { return window->Phantom(5); }));
    window->findChild<QPushButton*>("Button3")->click();
    const auto messages = a.ReceiveBeforeOwnReply();
    ASSERT_TRUE(messages.has_value());
    // Clearing sends one 0x8F frame with value 0 for each of the 72 channels, in channel order,
    // before anything else; it zeroes gain 5 but leaves its phantom setting.
    ASSERT_EQ(messages->size(), 72u);
    for (uint8_t channel = 1; channel <= 72; ++channel)
        EXPECT_EQ((*messages)[channel - 1], (Message{0x00, 0x8F, channel, 0}));
    EXPECT_EQ(window->Gain(5), 0);
    EXPECT_TRUE(window->Phantom(5));
}

}  // namespace
