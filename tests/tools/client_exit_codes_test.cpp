// client_exit_codes_test.cpp -- what varnhold-client tells a script through its exit code and
// standard error when the arguments are wrong or the server cannot be reached or answers badly.
#include "client_process.h"
#include "varnhold_version.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <gtest/gtest.h>

namespace {

// A wrong argument gives exit code 2 and puts the reason and a pointer to --help on standard
// error, with nothing on standard output. The last case shows "five" is not taken as an operand of
// get-gains but read as the next command.
TEST(ClientExitCodes, BadArgumentsGiveTwoAndPointToHelp)
{
    struct Case {
        QStringList args;
        QString reason;
    };
    const Case cases[] = {
        {{}, "no command given"},
        {{"frobnicate"}, "unknown command 'frobnicate'"},
        {{"set-gain", "73", "1"}, "channel '73' is outside 1..72"},
        {{"set-gain", "5", "256"}, "value '256' is outside 0..255"},
        {{"set-gain", "5"}, "missing value"},
        {{"relay", "0x34", "0", "0", "0"}, "0x08, 0x33 or 0x35"},
        {{"restart", "0"}, "slot '0' is outside 1..4"},
        {{"get-gains", "--json", "3", "five"}, "unknown command 'five'"},
    };
    for (const Case& c : cases) {
        const ClientRun run = RunClient(c.args);
        EXPECT_EQ(run.exitCode, 2) << c.reason.toStdString();
        EXPECT_TRUE(run.err.contains(c.reason)) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains("--help")) << run.err.toStdString();
        EXPECT_TRUE(run.out.isEmpty());
    }
}

TEST(ClientExitCodes, HelpDescribesCommandsAndExitCodes)
{
    const ClientRun run = RunClient({"--help"});
    EXPECT_EQ(run.exitCode, 0);
    // Help goes to standard output with exit code 0, and its text lists exit codes 3 and 4 among
    // the parts checked.
    for (const char* part : {"set-gain CH VALUE", "get-gains [FIRST [LAST]]", "watch", "--json",
                             "Exit codes:", "  3  cannot connect", "  4  connection lost"})
        EXPECT_TRUE(run.out.contains(part)) << part;
}

TEST(ClientExitCodes, VersionIsTheProjectVersion)
{
    const ClientRun run = RunClient({"--version"});
    EXPECT_EQ(run.exitCode, 0);
    // The version line is exactly "varnhold-client", a space, kVarnholdVersion and a newline.
    EXPECT_EQ(run.out, QString("varnhold-client %1\n").arg(kVarnholdVersion));
}

TEST(ClientExitCodes, RefusedConnectionGivesThreeAndNamesTheServer)
{
    const uint16_t port = FreeLoopbackPort();
    // Nothing is expected to listen on the port from FreeLoopbackPort. The client must exit with 3
    // and name the host, the port and the system's reason.
    const ClientRun run = RunClient({"--port", QString::number(port), "get-gains"});
    EXPECT_EQ(run.exitCode, 3);
    EXPECT_TRUE(run.err.contains(QString("cannot connect to 127.0.0.1:%1: Connection refused").arg(port)))
        << run.err.toStdString();
}

// A stand-in server in this process that accepts one client and then acts as the test says.
class MisbehavingServer : public ::testing::Test {
protected:
    // Port 0 lets the system pick a free loopback port; serverPort() then gives it to At and to
    // the expected messages.
    void SetUp() override { ASSERT_TRUE(listener.listen(QHostAddress::LocalHost, 0)); }

    QStringList At(QStringList args) const
    {
        // Prepends --port so the client talks to this listener instead of the default port 14.
        return QStringList{"--port", QString::number(listener.serverPort())} + args;
    }

    QTcpServer listener;
};

TEST_F(MisbehavingServer, ClosingWithoutNoticeEndsWatchWithFour)
{
    QObject::connect(&listener, &QTcpServer::newConnection, [&] {
        // Sends one state message for slot byte 0 with state 0, which the client prints as slot 1,
        // then closes. The unannounced close ends watch with exit code 4 after that line is
        // printed.
        QTcpSocket* client = listener.nextPendingConnection();
        client->write(QByteArray("\x36\x00\x00\x00", 4));
        client->disconnectFromHost();
    });
    const ClientRun run = RunClient(At({"watch"}));
    EXPECT_EQ(run.exitCode, 4);
    EXPECT_EQ(run.out, "slot 1 state 0: off or failed\n");
    EXPECT_TRUE(
        run.err.contains(QString("connection to 127.0.0.1:%1 lost: closed by the server").arg(listener.serverPort())))
        << run.err.toStdString();
}

TEST_F(MisbehavingServer, WatchStoppedBySigtermEndsWithZero)
{
    QObject::connect(&listener, &QTcpServer::newConnection,
                     [&] { listener.nextPendingConnection()->write(QByteArray("\x36\x00\x01\x02", 4)); });
    Watcher watcher(listener.serverPort());
    ASSERT_TRUE(watcher.waitForText("slot 2 state 2: ready, 48V master off\n"));
    watcher.terminate();
    ASSERT_TRUE(watcher.waitForExit());
    EXPECT_EQ(watcher.exitCode(), 0);
    EXPECT_TRUE(watcher.errors().isEmpty()) << watcher.errors().toStdString();
}

TEST_F(MisbehavingServer, GainsThatNeverComeGiveFive)
{
    // Answers the first of the two channels asked for, then nothing more.
    QObject::connect(&listener, &QTcpServer::newConnection, [&] {
        QTcpSocket* client = listener.nextPendingConnection();
        QObject::connect(client, &QTcpSocket::readyRead, [client] {
            // Replies only when the four bytes read are exactly the get-gains request for channels
            // 1..2, and then only with one gain-dump for channel 1. The client waits for a second
            // answer that never comes, gives up with exit code 5 and says how many gains arrived.
            if (client->bytesAvailable() >= 4 && client->read(4) == QByteArray("\x00\x28\x01\x02", 4))
                client->write(QByteArray("\x00\x00\x01\x05", 4));
        });
    });
    const ClientRun run = RunClient(At({"get-gains", "1", "2"}));
    EXPECT_EQ(run.exitCode, 5);
    EXPECT_TRUE(run.err.contains("answered get-gains with 1 of 2 gains")) << run.err.toStdString();
}

}  // namespace
