// End-to-end tests of the client link: real window, real server, clients on loopback.
#include "support/gain_server_fixture.h"
#include "support/loopback_client.h"

#include <QThread>
#include <memory>
#include <vector>

namespace {

// Each test starts with the window already running. SetUp waits past the moment the slots start,
// so a client that a test connects sees only its own greeting and what the test itself causes.
class ClientLink : public GainServerFixture {
protected:
    void SetUp() override
    {
        // The base SetUp has to run before StartWindow. Fixtures that need settings put them into
        // initialSettings between the two calls, as DeviceEvents and Devices do.
        GainServerFixture::SetUp();
        StartWindow();
        // The slots start (and tell every client) 300 ms after the window; let that pass first.
        ASSERT_TRUE(WaitForLog("Tio 4 No valid Ip found"));
    }

    // Every client that connects is listed before its greeting is written, so once the greeting
    // arrived, relays reach it.
    std::vector<std::unique_ptr<LoopbackClient>> ConnectMany(int count)
    {
        std::vector<std::unique_ptr<LoopbackClient>> clients;
        // Clients connect one after another, so index 0 is the first one listed and the rest
        // follow in connect order.
        for (int i = 0; i < count; ++i)
            clients.push_back(Connect());
        return clients;
    }

    // What `receiver` got from `sender`'s messages so far: a marker that `sender` relays now
    // reaches it behind everything those made the server send it.
    static std::optional<std::vector<Message>> HeardBeforeMarkerFrom(LoopbackClient& sender, LoopbackClient& receiver)
    {
        sender.Send(std::vector<uint8_t>(kRelayMarker.begin(), kRelayMarker.end()));
        // An empty vector means that none of the sender's earlier messages made the server send
        // anything to the receiver.
        return receiver.ReceiveBefore([](const Message& m) { return m == kRelayMarker; });
    }
};

// No slot has a device here, so each greeting message carries the slot number in byte 2 and status
// 0 in byte 3. DeviceEvents shows byte 3 changing with the slot status.
TEST_F(ClientLink, ConnectingClientReceivesExactlyTheFourSlotStatesInOrder)
{
    LoopbackClient client(port);
    // The greeting is everything that arrives before the client's own reply, so a fifth message
    // would make the size 5 instead of going unnoticed.
    const auto greeting = client.ReceiveBeforeOwnReply();
    ASSERT_TRUE(greeting.has_value());
    ASSERT_EQ(greeting->size(), 4u);
    for (uint8_t slot = 0; slot < 4; ++slot)
        EXPECT_EQ((*greeting)[slot], (Message{0x36, 0x00, slot, 0x00}));
}

TEST_F(ClientLink, GainIsStoredAndRelayedToEveryoneButTheSender)
{
    auto a = Connect();
    auto b = Connect();
    // A gain request {0x00, 0x1A, channel, value} goes to the other clients with byte 1 changed to
    // 0x8F. The window stores the value under the 1-based channel number, and the sender gets
    // nothing back.
    a->Send({0x00, 0x1A, 5, 23});
    EXPECT_EQ(b->Receive(), (Message{0x00, 0x8F, 5, 23}));
    EXPECT_EQ(window->Gain(5), 23);
    EXPECT_EQ(a->ReceiveBeforeOwnReply(), std::vector<Message>{});
}

TEST_F(ClientLink, GainThatCannotBeStoredIsStillRelayed)
{
    struct Case {
        uint8_t channel, value;
    };
    // Values 200 and 128 are rejected for channel 5, and channels 0 and 73 lie outside 1..72. Each
    // is still relayed unchanged, yet the loop below finds every stored gain still 0.
    for (const Case c : {Case{5, 200}, Case{5, 128}, Case{0, 10}, Case{73, 10}}) {
        auto a = Connect();
        auto b = Connect();
        a->Send({0x00, 0x1A, c.channel, c.value});
        EXPECT_EQ(b->Receive(), (Message{0x00, 0x8F, c.channel, c.value}));
    }
    for (int channel = 1; channel <= 72; ++channel)
        EXPECT_EQ(window->Gain(channel), 0) << "channel " << channel;
}

TEST_F(ClientLink, GainDumpClampsItsRangeAndAnswersTheSenderOnly)
{
    auto a = Connect();
    auto b = Connect();
    // Channel 72 is given gain 9 so the dump can tell it apart. The relay this causes is drained
    // from b so that b's final check sees only what the dumps caused.
    a->Send({0x00, 0x1A, 72, 9});
    b->Receive();
    struct Case {
        uint8_t first, last;
        int firstReply, replies;
    };
    // Each case gives the request range, then the first channel expected and the reply count. {0,
    // 255} is clamped to 1..72 and gives 72 replies. Empty, reversed and fully out-of-range
    // requests give none, and {3, 4} gives channels 3 and 4.
    const Case cases[] = {{0, 255, 1, 72}, {0, 0, 0, 0}, {10, 5, 0, 0}, {73, 80, 0, 0}, {72, 72, 72, 1}, {3, 4, 3, 2}};
    for (const Case& c : cases) {
        a->Send({0x00, 0x28, c.first, c.last});
        // Whatever the request brings comes before the reply to the marker that follows it.
        std::vector<Message> replies;
        for (int i = 0; i < c.replies; ++i)
            replies.push_back(a->Receive().value_or(Message{}));
        EXPECT_EQ(a->ReceiveBeforeOwnReply(), std::vector<Message>{}) << int(c.first) << ".." << int(c.last);
        for (int i = 0; i < c.replies; ++i) {
            const uint8_t channel = static_cast<uint8_t>(c.firstReply + i);
            // A dump reply is {0x00, 0x00, channel, stored value}. Only channel 72 holds a nonzero
            // gain.
            EXPECT_EQ(replies[i], (Message{0x00, 0x00, channel, static_cast<uint8_t>(channel == 72 ? 9 : 0)}));
        }
    }
    a->Send(std::vector<uint8_t>(kRelayMarker.begin(), kRelayMarker.end()));
    // b got nothing from any of the dump requests, so dumps answer the sender only.
    EXPECT_EQ(b->ReceiveBefore([](const Message& m) { return m == kRelayMarker; }), std::vector<Message>{});
}

TEST_F(ClientLink, RSafeIsRelayedEvenWhenUnchanged)
{
    auto a = Connect();
    auto b = Connect();
    // Setting channel 7 twice to the same flag gives two relays {0x39, channel, 0xFF, 0x00}.
    // Channel 73 gives none, and a cleared flag is relayed with 0x00 in byte 2.
    a->Send({0x00, 0x38, 7, 1});
    a->Send({0x00, 0x38, 7, 1});
    a->Send({0x00, 0x38, 73, 1});
    EXPECT_EQ(HeardBeforeMarkerFrom(*a, *b), (std::vector<Message>{{0x39, 7, 0xFF, 0x00}, {0x39, 7, 0xFF, 0x00}}));
    EXPECT_TRUE(window->RSafe(7));
    a->Send({0x00, 0x38, 7, 0});
    EXPECT_EQ(b->Receive(), (Message{0x39, 7, 0x00, 0x00}));
    EXPECT_EQ(a->ReceiveBeforeOwnReply(), std::vector<Message>{});
}

TEST_F(ClientLink, PhantomIsRelayedOnlyWhenItChanges)
{
    auto a = Connect();
    auto b = Connect();
    a->Send({0x00, 0x50, 7, 1});
    // Value 5 after 1 leaves the phantom set, so the second request is not relayed. Channels 0 and
    // 73 are dropped. Relays have the form {0x51, channel, 0xFF or 0x00, 0x00}.
    a->Send({0x00, 0x50, 7, 5});
    a->Send({0x00, 0x50, 0, 1});
    a->Send({0x00, 0x50, 73, 1});
    EXPECT_EQ(HeardBeforeMarkerFrom(*a, *b), (std::vector<Message>{{0x51, 7, 0xFF, 0x00}}));
    EXPECT_TRUE(window->Phantom(7));
    a->Send({0x00, 0x50, 7, 0});
    EXPECT_EQ(b->Receive(), (Message{0x51, 7, 0x00, 0x00}));
}

TEST_F(ClientLink, RelayCommandsReachTheOthersUnchanged)
{
    auto a = Connect();
    auto b = Connect();
    auto c = Connect();
    // Messages starting with 0x08, 0x33 or 0x35 reach every other client byte for byte. Below,
    // 0x34 and the unknown {0x00, 0x99} reach no one, not even the sender.
    for (uint8_t first : {0x08, 0x33, 0x35}) {
        a->Send({first, 1, 2, 3});
        EXPECT_EQ(b->Receive(), (Message{first, 1, 2, 3}));
        EXPECT_EQ(c->Receive(), (Message{first, 1, 2, 3}));
    }
    a->Send({0x34, 1, 2, 3});
    a->Send({0x00, 0x99, 1, 2});
    EXPECT_EQ(a->ReceiveBeforeOwnReply(), std::vector<Message>{});
    EXPECT_EQ(HeardBeforeMarkerFrom(*a, *b), std::vector<Message>{});
    EXPECT_EQ(c->ReceiveBefore([](const Message& m) { return m == kRelayMarker; }), std::vector<Message>{});
}

TEST_F(ClientLink, DisconnectCommandClosesTheLinkWithoutAnErrorLine)
{
    auto a = Connect();
    a->Send({0x22, 0x44, 0, 0});
    EXPECT_TRUE(a->WaitForClose());
    EXPECT_TRUE(WaitForLog("Client 127.0.0.1 disconnected"));
    EXPECT_TRUE(WaitUntil([&] { return window->ClientCount() == 0; }));
    // An error line would come right behind the disconnect, from the same thread; the next
    // client's arrival is logged after it.
    LoopbackClient next(port);
    // Two connect lines mean the next client's arrival is logged. Any error line for a would
    // already be in the log by then.
    EXPECT_TRUE(WaitUntil([&] { return LogLines().count("Client: 127.0.0.1 connected") == 2; }));
    for (const QString& line : LogLines())
        EXPECT_FALSE(line.startsWith("Client error message: ")) << line.toStdString();
}

TEST_F(ClientLink, ClientClosingItsLinkLogsDisconnectThenTheError)
{
    auto a = Connect();
    // Destroying the client closes the link from the client's side, unlike the 0x22 0x44 command
    // above.
    a.reset();
    ASSERT_TRUE(WaitForLog("Client error message: Connection Closed Gracefully."));
    const QStringList lines = LogLines();
    EXPECT_LT(lines.indexOf("Client 127.0.0.1 disconnected"),
              lines.indexOf("Client error message: Connection Closed Gracefully."));
    EXPECT_EQ(window->ClientCount(), 0);
}

TEST_F(ClientLink, MessageSplitAcrossWritesIsHandledOnceWhole)
{
    auto a = Connect();
    auto b = Connect();
    // One four-byte message is written as 2, 1 and 1 bytes. With only 3 bytes in, b gets nothing
    // within 300 ms. The last byte completes the message, and it is relayed once.
    a->Send({0x35, 9});
    a->Send({8});
    EXPECT_FALSE(b->Receive(300).has_value());
    a->Send({7});
    EXPECT_EQ(b->Receive(), (Message{0x35, 9, 8, 7}));
}

TEST_F(ClientLink, HundredClientsAllReceiveARelay)
{
    auto clients = ConnectMany(100);
    clients[0]->Send({0x00, 0x1A, 12, 34});
    for (size_t i = 1; i < clients.size(); ++i)
        EXPECT_EQ(clients[i]->Receive(), (Message{0x00, 0x8F, 12, 34})) << "client " << i;
}

// The killed client is removed from the count. The stored gain keeps the last of the 20 values,
// read back by a one-channel dump.
TEST_F(ClientLink, KilledClientDoesNotDisturbTheOthers)
{
    auto victim = Connect();
    auto a = Connect();
    auto b = Connect();
    victim->Kill();
    for (uint8_t value = 1; value <= 20; ++value) {
        a->Send({0x00, 0x1A, 3, value});
        EXPECT_EQ(b->Receive(), (Message{0x00, 0x8F, 3, value}));
    }
    a->Send({0x00, 0x28, 3, 3});
    EXPECT_EQ(a->Receive(), (Message{0x00, 0x00, 3, 20}));
    EXPECT_TRUE(WaitUntil([&] { return window->ClientCount() == 2; }));
}

// A client that never reads is dropped once a write to it makes no progress for five seconds;
// the sender and the clients after it in the list keep receiving.
TEST_F(ClientLink, ClientThatStopsReadingIsDroppedAndHoldsNobodyUp)
{
    auto sender = Connect();
    LoopbackClient stuck(port, LoopbackClient::Buffer::Tiny);
    // Waiting for the count of 2 lists the stuck client before the listener connects, so the
    // listener is one of the clients after it.
    ASSERT_TRUE(WaitUntil([&] { return window->ClientCount() == 2; }));
    auto listener = Connect();
    int relayed = 0;
    const std::vector<uint8_t> burst = [] {
        std::vector<uint8_t> bytes;
        for (int i = 0; i < 1000; ++i)
            bytes.insert(bytes.end(), {0x35, 1, 2, 3});
        return bytes;
    }();
    // The loop runs until the stuck client is dropped, with a cap of 5,000,000 relays. It checks
    // that the listener gets every message of each 1000-message burst. The 7000 ms per message is
    // longer than the five-second limit on the stuck client.
    while (window->ClientCount() == 3 && relayed < 5'000'000) {
        sender->Send(burst);
        relayed += 1000;
        for (int i = 0; i < 1000; ++i)
            ASSERT_TRUE(listener->Receive(7000).has_value()) << "listener stalled after " << relayed;
    }
    EXPECT_EQ(window->ClientCount(), 2);
    sender->Send({0x00, 0x1A, 1, 1});
    bool gainArrived = false;
    // Relays still queued from the bursts are skipped until the gain relay turns up.
    while (auto message = listener->Receive())
        if ((gainArrived = *message == Message{0x00, 0x8F, 1, 1}))
            break;
    EXPECT_TRUE(gainArrived);
    // Dropped for its backlog or for making no progress, whichever comes first.
    EXPECT_TRUE(WaitUntil([&] { return LogLines().filter("Client error message: Write failed: ").size() == 1; }));
}

}  // namespace
