// Tests of the server's write path over loopback: queued and combined writes keep every byte in
// order, a receiver that stops reading is dropped by the backlog bound or the time-out, and no
// writer ever waits for it.
#include "platform/tcp_server.h"
#include "support/loopback_client.h"

#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <thread>
#include <vector>

namespace {

std::vector<uint8_t> Messages(uint8_t tag, int count)
{
    std::vector<uint8_t> bytes;
    for (int i = 0; i < count; ++i)
        bytes.insert(bytes.end(),
                     {tag, static_cast<uint8_t>(i >> 16), static_cast<uint8_t>(i >> 8), static_cast<uint8_t>(i)});
    return bytes;
}

Message MessageAt(const std::vector<uint8_t>& bytes, int index)
{
    return {bytes[4 * index], bytes[4 * index + 1], bytes[4 * index + 2], bytes[4 * index + 3]};
}

// A server that relays every 4-byte message to all other connections, the way the client link
// does: under one list lock, from the sender's own connection thread. Two commands stand apart:
// [0xD0, ...] answers the sender with 72 messages, [0xDD, ...] ends the sender's connection.
class WritePath : public ::testing::Test {
protected:
    void SetUp() override
    {
        server.OnConnect = [this](const auto& connection) {
            std::lock_guard<std::mutex> guard(listLock);
            connections.push_back(connection);
        };
        server.OnExecute = [this](const auto& connection) { Handle(connection); };
        server.OnDisconnect = [this](const auto& connection) {
            std::lock_guard<std::mutex> guard(listLock);
            connections.erase(std::find(connections.begin(), connections.end(), connection));
        };
        server.OnException = [this](const auto&, const QString& message) {
            std::lock_guard<std::mutex> guard(listLock);
            errors.push_back(message);
        };
        QString error;
        ASSERT_TRUE(server.Activate(port, error)) << error.toStdString();
    }

    // The handlers use the members below; the connection threads must be done before those go.
    void TearDown() override { server.Deactivate(); }

    void Handle(const std::shared_ptr<TcpConnection>& connection)
    {
        Message message;
        connection->ReadBytes(message.data(), message.size());
        if (message[0] == 0xD0) {
            for (const Message& reply : Dump())
                connection->Write(reply.data(), reply.size());
        } else if (message[0] == 0xDD) {
            connection->Disconnect();
        } else {
            WriteToAll(message.data(), message.size(), connection.get());
        }
    }

    void WriteToAll(const uint8_t* data, size_t size, const TcpConnection* except)
    {
        std::lock_guard<std::mutex> guard(listLock);
        for (const auto& connection : connections) {
            if (connection.get() != except)
                connection->Write(data, size);
        }
    }

    static std::vector<Message> Dump()
    {
        std::vector<Message> replies;
        for (uint8_t channel = 1; channel <= 72; ++channel)
            replies.push_back({0x00, 0x00, channel, static_cast<uint8_t>(channel * 3)});
        return replies;
    }

    int ConnectionCount()
    {
        std::lock_guard<std::mutex> guard(listLock);
        return static_cast<int>(connections.size());
    }

    std::shared_ptr<TcpConnection> Newest()
    {
        std::lock_guard<std::mutex> guard(listLock);
        return connections.back();
    }

    bool ErrorLogged(const QString& text)
    {
        return WaitUntil(
            [&] {
                std::lock_guard<std::mutex> guard(listLock);
                return errors.contains(text);
            },
            10000);
    }

    std::unique_ptr<LoopbackClient> Connect(LoopbackClient::Buffer buffer = LoopbackClient::Buffer::Normal)
    {
        const int before = ConnectionCount();
        auto client = std::make_unique<LoopbackClient>(port, buffer);
        EXPECT_TRUE(WaitUntil([&] { return ConnectionCount() == before + 1; }));
        return client;
    }

    // Sends `messages` from `sender` in bursts and checks that `listener` gets each of them; false
    // when the listener falls silent.
    static bool RelayThrough(LoopbackClient& sender, LoopbackClient& listener, const std::vector<uint8_t>& messages)
    {
        const size_t burst = 4000;
        for (size_t offset = 0; offset < messages.size(); offset += burst) {
            const size_t size = std::min(burst, messages.size() - offset);
            sender.Send({messages.begin() + offset, messages.begin() + offset + size});
            for (size_t i = 0; i < size / 4; ++i) {
                const auto message = listener.Receive(7000);
                if (!message || *message != MessageAt(messages, static_cast<int>(offset / 4 + i)))
                    return false;
            }
        }
        return true;
    }

    int port = FreeTcpPort();
    TcpServer server;
    std::mutex listLock;
    std::vector<std::shared_ptr<TcpConnection>> connections;
    QStringList errors;
};

TEST_F(WritePath, BurstsAreRelayedWholeAndInOrder)
{
    auto sender = Connect();
    auto a = Connect();
    auto b = Connect();
    const auto messages = Messages(0x35, 20000);
    sender->Send(messages);  // many messages per read: the relays are combined per receiver
    for (auto* listener : {a.get(), b.get()}) {
        for (int i = 0; i < 20000; ++i)
            ASSERT_EQ(listener->Receive(), MessageAt(messages, i)) << "message " << i;
    }
    // The sender's own dump comes behind anything its burst made the server send it.
    sender->Send({0xD0, 0, 0, 0});
    EXPECT_EQ(sender->ReceiveBefore([](const Message& m) { return m == Dump().front(); }), std::vector<Message>{});
}

// Writers on several threads at once: each receiver gets every message whole, and each writer's
// messages in the order it wrote them.
TEST_F(WritePath, ConcurrentWritersNeverInterleaveInsideAMessage)
{
    auto listener = Connect();
    const auto receiving = Newest();
    const int perWriter = 5000;
    std::vector<std::thread> writers;
    for (uint8_t tag = 1; tag <= 4; ++tag) {
        writers.emplace_back([&receiving, tag] {
            const auto messages = Messages(tag, perWriter);
            for (int i = 0; i < perWriter; ++i)
                receiving->Write(messages.data() + 4 * i, 4);
        });
    }
    std::vector<int> next(5, 0);
    for (int received = 0; received < 4 * perWriter; ++received) {
        const auto message = listener->Receive();
        ASSERT_TRUE(message.has_value()) << "after " << received;
        const uint8_t tag = (*message)[0];
        ASSERT_TRUE(tag >= 1 && tag <= 4) << "torn message after " << received;
        ASSERT_EQ(*message, MessageAt(Messages(tag, next[tag] + 1), next[tag])) << "writer " << int(tag);
        ++next[tag];
    }
    for (auto& writer : writers)
        writer.join();
}

TEST_F(WritePath, EveryConnectionHasNoDelay)
{
    auto client = Connect();
    int noDelay = 0;
    socklen_t length = sizeof noDelay;
    ASSERT_EQ(::getsockopt(Newest()->Handle(), IPPROTO_TCP, TCP_NODELAY, &noDelay, &length), 0);
    EXPECT_NE(noDelay, 0);
}

// What a connection thread wrote before it ends its own connection still reaches the client,
// even when both requests came in one read.
TEST_F(WritePath, DisconnectSendsWhatWasWrittenBeforeIt)
{
    auto client = Connect();
    client->Send({0xD0, 0, 0, 0, 0xDD, 0, 0, 0});
    for (const Message& reply : Dump())
        ASSERT_EQ(client->Receive(), reply);
    EXPECT_TRUE(client->WaitForClose());
}

TEST_F(WritePath, ReceiverThatNeverReadsIsDroppedAtTheBacklogBoundAndHoldsNobodyUp)
{
    auto sender = Connect();
    auto stuck = Connect(LoopbackClient::Buffer::Tiny);
    auto listener = Connect();
    int relayed = 0;
    while (ConnectionCount() == 3 && relayed < 4'000'000) {
        ASSERT_TRUE(RelayThrough(*sender, *listener, Messages(0x35, 1000))) << "listener stalled after " << relayed;
        relayed += 1000;
    }
    EXPECT_TRUE(ErrorLogged("Write failed: backlog over 1 MiB"));
    EXPECT_TRUE(RelayThrough(*sender, *listener, Messages(0x08, 10)));
}

// A queue that stays under the bound but makes no progress is given up after the time-out.
TEST_F(WritePath, ReceiverThatTakesNothingForTheTimeOutIsDropped)
{
    auto stuck = Connect(LoopbackClient::Buffer::Tiny);
    const auto connection = Newest();
    int small = 4096;
    ::setsockopt(connection->Handle(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    const auto chunk = Messages(0x33, 16 * 1024);  // 64 KiB
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(connection->Write(chunk.data(), chunk.size()));
    EXPECT_TRUE(ErrorLogged("Write failed: no progress for 5 seconds"));
    EXPECT_FALSE(connection->Connected());
    EXPECT_FALSE(connection->Write(chunk.data(), 4));
}

// A thread that is no connection thread (the window's) writes to a stuck receiver without ever
// waiting: past the bound its write fails at once and the receiver is gone.
TEST_F(WritePath, WriterOutsideTheServerIsNeverHeldUpByAStuckReceiver)
{
    auto stuck = Connect(LoopbackClient::Buffer::Tiny);
    auto listener = Connect();
    const auto chunk = Messages(0x36, 16 * 1024);
    int written = 0;
    while (written < 256 && ConnectionCount() == 2) {
        WriteToAll(chunk.data(), chunk.size(), nullptr);  // 64 KiB to each
        for (int i = 0; i < 16 * 1024; ++i)
            ASSERT_EQ(listener->Receive(), MessageAt(chunk, i));
        ++written;
    }
    EXPECT_LT(written, 256) << "the stuck receiver was never dropped";
    EXPECT_TRUE(ErrorLogged("Write failed: backlog over 1 MiB"));
}

}  // namespace
