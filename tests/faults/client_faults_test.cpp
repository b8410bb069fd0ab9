// client_faults_test.cpp -- misbehaving clients against the real window: hundreds of clients that
// come and go while others exchange gains, and a client that stops reading.
#include "support/gain_server_fixture.h"
#include "support/loopback_client.h"

#include <QPushButton>
#include <QThread>
#include <arpa/inet.h>
#include <atomic>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

class ClientFaults : public GainServerFixture {
protected:
    void SetUp() override
    {
        GainServerFixture::SetUp();
        StartWindow();
        ASSERT_TRUE(WaitForLog("Tio 4 No valid Ip found"));
    }

    // Counted in the log file: the window shows the newest lines only.
    int LogCount(const QString& line) const { return static_cast<int>(LogFileLines().count(line)); }
};

// One short-lived client, on a plain socket because it runs off the window thread. The ways it
// leaves take turns: at once, after part of its greeting, right after asking for every gain, and
// with a reset in the middle of a message.
void ComeAndGo(int port, int turn)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        switch (turn % 4) {
        case 1: {
            pollfd readable{fd, POLLIN, 0};
            uint8_t greeting[6];
            if (::poll(&readable, 1, 2000) > 0)
                (void)!::recv(fd, greeting, sizeof greeting, 0);
            break;
        }
        case 2: {
            const uint8_t dump[] = {0x00, 0x28, 1, 72};
            (void)!::send(fd, dump, sizeof dump, MSG_NOSIGNAL);
            break;
        }
        case 3: {
            const uint8_t half[] = {0x00, 0x1A, 9};
            (void)!::send(fd, half, sizeof half, MSG_NOSIGNAL);
            linger reset{1, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
            break;
        }
        default: break;
        }
    }
    ::close(fd);
}

TEST_F(ClientFaults, FiveHundredClientsComingAndGoingLeaveTheGainExchangeIntact)
{
    auto a = Connect();
    auto b = Connect();
    constexpr int kChurners = 2;
    constexpr int kVisitsEach = 250;
    std::atomic<int> churnersDone{0};
    std::vector<std::thread> churners;
    for (int c = 0; c < kChurners; ++c) {
        churners.emplace_back([&, c] {
            for (int visit = 0; visit < kVisitsEach; ++visit)
                ComeAndGo(port, c + visit);
            ++churnersDone;
        });
    }
    // Gains go back and forth the whole time; each one reaches the other side, in order.
    int round = 0;
    while (churnersDone < kChurners) {
        const uint8_t channel = static_cast<uint8_t>(1 + round % 72);
        const uint8_t value = static_cast<uint8_t>(round % 128);
        LoopbackClient& from = round % 2 ? *a : *b;
        LoopbackClient& to = round % 2 ? *b : *a;
        from.Send({0x00, 0x1A, channel, value});
        const auto relayed = to.Receive(10000);
        ASSERT_TRUE(relayed.has_value()) << "round " << round;
        ASSERT_EQ(*relayed, (Message{0x00, 0x8F, channel, value})) << "round " << round;
        ++round;
    }
    for (auto& churner : churners)
        churner.join();
    EXPECT_GT(round, 0);

    const int visits = kChurners * kVisitsEach;
    EXPECT_TRUE(WaitUntil([&] { return LogCount("Client 127.0.0.1 disconnected") == visits; }, 30000));
    EXPECT_EQ(LogCount("Client: 127.0.0.1 connected"), visits + 2);
    EXPECT_EQ(window->ClientCount(), 2);
    a->Send({0x00, 0x28, 1, 1});
    EXPECT_EQ(a->Receive(), (Message{0x00, 0x00, 1, window->Gain(1)}));
}

// The relays are numbered so that the listening client can tell that none is lost or reordered.
Message NumberedRelay(uint32_t n)
{
    return {0x35, static_cast<uint8_t>(n >> 16), static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)};
}

TEST_F(ClientFaults, ClientThatStopsReadingIsDroppedAfterTheWriteTimeOutWhileEveryoneElseGoesOn)
{
    LoopbackClient stuck(port, LoopbackClient::Buffer::Tiny);  // never reads a byte
    auto sender = Connect();
    auto listener = Connect();
    ASSERT_TRUE(WaitUntil([&] { return window->ClientCount() == 3; }));

    // Fast until far more is on its way to the stuck client than the system's buffers hold, then
    // slowly enough that its queue cannot reach its size limit before the write time-out.
    constexpr uint32_t kFastRelays = 450'000;
    constexpr uint32_t kMaxRelays = 1'500'000;
    constexpr int kBatch = 1000;
    uint32_t sent = 0;
    int gainsSeen = 0;
    bool clearedAll = false;
    while (window->ClientCount() == 3 && sent < kMaxRelays) {
        std::vector<uint8_t> batch;
        for (int i = 0; i < kBatch; ++i) {
            const Message relay = NumberedRelay(sent + i);
            batch.insert(batch.end(), relay.begin(), relay.end());
        }
        sender->Send(batch);
        for (uint32_t expected = sent; expected < sent + kBatch;) {
            const auto message = listener->Receive(10000);
            ASSERT_TRUE(message.has_value()) << "the listener was held up after " << expected << " relays";
            if ((*message)[1] == 0x8F) {
                ++gainsSeen;  // the window's broadcast below, between two relays
                continue;
            }
            ASSERT_EQ(*message, NumberedRelay(expected));
            ++expected;
        }
        sent += kBatch;
        if (sent >= kFastRelays && !clearedAll) {
            // The window thread sends to every client as well, the stuck one included.
            window->findChild<QPushButton*>("Button3")->click();
            clearedAll = true;
        }
        if (sent >= kFastRelays)
            QThread::msleep(100);
    }
    EXPECT_TRUE(clearedAll);
    ASSERT_TRUE(WaitUntil([&] { return window->ClientCount() == 2; }, 30000));
    while (gainsSeen < 72) {
        const auto message = listener->Receive(10000);
        ASSERT_TRUE(message.has_value()) << "the window's broadcast was cut short at " << gainsSeen;
        gainsSeen += (*message)[1] == 0x8F ? 1 : 0;
    }
    EXPECT_TRUE(WaitUntil([&] {
        const QStringList log = LogLines();
        return std::any_of(log.begin(), log.end(),
                           [](const QString& l) { return l.startsWith("Client error message: Write failed: "); });
    })) << LogLines().join('\n').toStdString();
    EXPECT_TRUE(stuck.WaitForClose(10000));

    // Nothing of the stuck client is left behind: a newcomer is greeted and served at once.
    auto newcomer = Connect();
    newcomer->Send({0x00, 0x1A, 3, 33});
    EXPECT_EQ(listener->Receive(), (Message{0x00, 0x8F, 3, 33}));
}

// A client that asks for every gain again and again but reads none of the replies fills its own
// queue; it is dropped, and the log says why, as for any other client that is dropped.
TEST_F(ClientFaults, ClientThatNeverReadsItsOwnDumpRepliesIsDroppedWithTheReasonLogged)
{
    LoopbackClient flooder(port, LoopbackClient::Buffer::Tiny);
    ASSERT_TRUE(WaitUntil([&] { return window->ClientCount() == 1; }));
    std::vector<uint8_t> requests;
    for (int i = 0; i < 40000; ++i)  // 11.5 MB of replies: more than the socket and the queue hold
        requests.insert(requests.end(), {0x00, 0x28, 1, 72});
    flooder.Send(requests);
    ASSERT_TRUE(WaitUntil([&] { return window->ClientCount() == 0; }, 10000)) << LogLines().join("\n").toStdString();
    ASSERT_TRUE(WaitForLog("Client 127.0.0.1 disconnected"));
    EXPECT_TRUE(WaitForLog("Client error message: Write failed: backlog over 1 MiB"));
}

}  // namespace
