// tcp_client_test.cpp -- the line client of the device links against a loopback peer.
#include "platform/tcp_client.h"
#include "platform/wake_signal.h"
#include "support/netns.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <gtest/gtest.h>

namespace {

const QString kPeerAddress = "127.0.0.2";

// The device thread's way of connecting: start, wait for the socket, then ask how it went.
bool ConnectWithin(TcpClient& client, const QString& host, uint16_t port, int timeoutMs, QString& error)
{
    if (!client.BeginConnect(host, port, error))
        return false;
    // Waits for writability with no wake handle (-1). If neither flag is set, the timeout ran out
    // and AbandonConnect fills the error.
    const TcpClient::Readiness ready = client.Wait(true, -1, timeoutMs);
    if (!ready.writable && !ready.readable) {
        client.AbandonConnect(error);
        return false;
    }
    // Readiness alone does not mean success: FinishConnect reports the outcome, such as a refused
    // connection.
    return client.FinishConnect(error);
}

class TcpClientLink : public testing::Test {
protected:
    void SetUp() override
    {
        REQUIRE_PRIVATE_NETNS();
        // Port 0 lets the system choose a free port, read back with serverPort().
        ASSERT_TRUE(server.listen(QHostAddress(kPeerAddress), 0));
        QString error;
        ASSERT_TRUE(ConnectWithin(client, kPeerAddress, server.serverPort(), 2000, error)) << error.toStdString();
        ASSERT_TRUE(server.waitForNewConnection(2000));
        peer = server.nextPendingConnection();
    }

    void PeerSends(const QByteArray& bytes)
    {
        peer->write(bytes);
        // The loop flushes every byte before the client reads, so a read never races a partial
        // write.
        while (peer->bytesToWrite() > 0)
            ASSERT_TRUE(peer->waitForBytesWritten(2000));
    }

    TcpClient::ReadStatus Read(QString& line)
    {
        QString error;
        return client.ReadLn(line, 500, error);
    }

    QTcpServer server;
    TcpClient client;
    QTcpSocket* peer = nullptr;
};

TEST_F(TcpClientLink, LinesEndAtLineFeedAndLoseOneCarriageReturn)
{
    // "x\r\r\n" loses only the last carriage return and gives "x\r". The final "\n" gives an empty
    // line.
    PeerSends("one\r\ntwo\nsp\xc3\xa4t\r\nx\r\r\n\n");
    const QString expected[] = {"one", "two", QString::fromUtf8("sp\xc3\xa4t"), "x\r", ""};
    for (const QString& want : expected) {
        QString line;
        ASSERT_EQ(Read(line), TcpClient::ReadStatus::Line);
        EXPECT_EQ(line, want);
    }
}

TEST_F(TcpClientLink, PartialLineWaitsThroughATimeOut)
{
    PeerSends("OK prm");
    QString line = "stale";
    // The timed-out read clears line and keeps "OK prm" buffered, so the next read joins it with
    // the rest.
    EXPECT_EQ(Read(line), TcpClient::ReadStatus::TimedOut);
    EXPECT_EQ(line, "");
    EXPECT_TRUE(client.Connected());
    PeerSends("num 12\r\n");
    ASSERT_EQ(Read(line), TcpClient::ReadStatus::Line);
    EXPECT_EQ(line, "OK prmnum 12");
}

TEST_F(TcpClientLink, OverlongLineFailsTheReadAndEndsTheLink)
{
    // A line of exactly kMaxLineBytes is accepted. One byte more fails the read and disconnects.
    PeerSends(QByteArray(TcpClient::kMaxLineBytes, 'x') + "\n");
    QString line;
    ASSERT_EQ(Read(line), TcpClient::ReadStatus::Line);
    EXPECT_EQ(line.size(), static_cast<qsizetype>(TcpClient::kMaxLineBytes));

    PeerSends(QByteArray(TcpClient::kMaxLineBytes + 1, 'y') + "\n");
    EXPECT_EQ(Read(line), TcpClient::ReadStatus::Failed);
    EXPECT_FALSE(client.Connected());
}

TEST_F(TcpClientLink, EndlessLineWithoutLineFeedFailsInsteadOfGrowing)
{
    // With no line feed, the client fails once its buffer passes the limit instead of waiting for
    // more.
    PeerSends(QByteArray(3 * TcpClient::kMaxLineBytes, 'z'));
    QString line;
    QString error;
    EXPECT_EQ(client.ReadLn(line, 500, error), TcpClient::ReadStatus::Failed);
    EXPECT_TRUE(error.contains("longer than")) << error.toStdString();
}

TEST_F(TcpClientLink, PeerClosingIsToldApartFromErrors)
{
    peer->close();
    QString line;
    // A clean close by the peer gives Closed, not Failed, and disconnects. Calling Disconnect
    // afterwards leaves it disconnected.
    EXPECT_EQ(Read(line), TcpClient::ReadStatus::Closed);
    EXPECT_FALSE(client.Connected());
    client.Disconnect();
    EXPECT_FALSE(client.Connected());
}

TEST_F(TcpClientLink, SendTakesWhatTheSocketTakesAndNeverWaits)
{
    QString error;
    const QByteArray line = "set IO:Current/InCh/HAGain 1 0 -6\r\n";
    ASSERT_EQ(client.Send(line.constData(), line.size(), error), line.size());
    QByteArray received;
    while (received.size() < line.size() && (peer->bytesAvailable() > 0 || peer->waitForReadyRead(2000)))
        received += peer->readAll();
    EXPECT_EQ(received, line);

    // A peer that reads nothing: the socket fills up and Send says so at once with 0.
    const QByteArray block(64 * 1024, 'x');
    long sent = 0;
    // The loop sends until Send returns 0 or less, capped at 10000 blocks so it cannot spin
    // forever.
    for (int i = 0; i < 10000 && (sent = client.Send(block.constData(), block.size(), error)) > 0; ++i) {
    }
    // A full buffer gives 0 without ending the link, and a zero-timeout Wait shows it is not
    // writable.
    EXPECT_EQ(sent, 0) << error.toStdString();
    EXPECT_TRUE(client.Connected());
    EXPECT_FALSE(client.Wait(true, -1, 0).writable);
}

TEST_F(TcpClientLink, WaitEndsWhenTheWakeSignalRings)
{
    WakeSignal wake;
    wake.Ring();
    // The signal was rung before Wait, so Wait returns at once marked woken, without waiting 5 s.
    const TcpClient::Readiness ready = client.Wait(false, wake.Handle(), 5000);
    EXPECT_TRUE(ready.woken);
    EXPECT_FALSE(ready.readable);
    wake.Drain();
    // After Drain, the handle is quiet again and a zero-timeout wait reports no wake.
    EXPECT_FALSE(client.Wait(false, wake.Handle(), 0).woken);
}

TEST(TcpClientConnect, FailuresCarryTheReason)
{
    REQUIRE_PRIVATE_NETNS();
    QTcpServer server;  // only to find a port that nobody listens on at another address
    ASSERT_TRUE(server.listen(QHostAddress(kPeerAddress), 0));
    struct Case {
        QString host;
        QString boundIp;
        QString reason;
    } cases[] = {
        {"127.0.0.3", "", "Connection refused"},
        {"tio.local", "", "not an IPv4 address"},
        {kPeerAddress, "10.255.0.1", "bind to 10.255.0.1"},
    };
    for (const Case& c : cases) {
        TcpClient client;
        client.SetBoundIp(c.boundIp);
        QString error;
        EXPECT_FALSE(ConnectWithin(client, c.host, server.serverPort(), 2000, error)) << c.host.toStdString();
        EXPECT_TRUE(error.contains(c.reason)) << error.toStdString();
        EXPECT_FALSE(client.Connected());
    }
}

TEST(TcpClientConnect, LeavesFromTheBoundAddress)
{
    REQUIRE_PRIVATE_NETNS();
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress(kPeerAddress), 0));
    TcpClient client;
    client.SetBoundIp("127.0.0.4");
    QString error;
    ASSERT_TRUE(ConnectWithin(client, kPeerAddress, server.serverPort(), 2000, error)) << error.toStdString();
    ASSERT_TRUE(server.waitForNewConnection(2000));
    EXPECT_EQ(server.nextPendingConnection()->peerAddress().toString(), "127.0.0.4");
}

}  // namespace
