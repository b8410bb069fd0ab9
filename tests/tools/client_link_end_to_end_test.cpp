// client_link_end_to_end_test.cpp -- varnhold-client against the real program: what one client
// sends reaches watching clients and the channel store, and watchers see the server stop.
#include "client_process.h"
#include "support/netns.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <gtest/gtest.h>

namespace {

class ClientAgainstVarnhold : public ::testing::Test {
protected:
    void SetUp() override
    {
        REQUIRE_PRIVATE_NETNS();
        // Each test gets its own server, so nothing one test sets carries over to another.
        server = std::make_unique<VarnholdServer>();
        ASSERT_TRUE(server->listening()) << server->process().output().toStdString();
        // The slots start a moment after listening and, having no address, end at once; after
        // that the server sends nothing of its own, so watchers see only what the tests cause.
        ASSERT_TRUE(server->process().waitForText("Tio 4 No valid Ip found"));
    }

    // Prepends the port of this test's server.
    QStringList At(QStringList args) const { return QStringList{"--port", QString::number(server->port())} + args; }

    // Runs the client and expects it to succeed quietly on standard error.
    QString Run(const QStringList& args) const
    {
        // Fails the test when the client exits non-zero or writes anything to standard error, and
        // hands back only standard output.
        const ClientRun run = RunClient(At(args));
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        EXPECT_TRUE(run.err.isEmpty()) << run.err.toStdString();
        return run.out;
    }

    std::unique_ptr<Watcher> StartWatcher(const QStringList& options = {}) const
    {
        // A new watcher first receives one state line for each of the four slots. Waiting for
        // those four lines means it is connected before the test sends anything.
        auto watcher = std::make_unique<Watcher>(server->port(), options);
        EXPECT_TRUE(watcher->waitForLines(4)) << watcher->errors().toStdString();
        return watcher;
    }

    std::unique_ptr<VarnholdServer> server;
};

TEST_F(ClientAgainstVarnhold, SetGainReachesAWatcherAndTheStore)
{
    auto watcher = StartWatcher();
    // set-gain prints nothing on success. The watcher sees the gain as an event, and a later
    // get-gains run reads the same value back from the store. 23 shows as 40 dB; every byte and dB
    // pair in these tests fits dB = 2 × byte − 6.
    EXPECT_EQ(Run({"set-gain", "5", "23"}), "");
    EXPECT_TRUE(watcher->waitForText("gain channel 5 = 23 (40 dB)\n")) << watcher->output().toStdString();
    EXPECT_EQ(Run({"get-gains", "5", "5"}), "channel  byte    dB\n"
                                            "      5    23    40\n");
}

TEST_F(ClientAgainstVarnhold, GetGainsPrintsTheRangeAsATable)
{
    // Several commands run in order in one run, so the dump already sees both gains. Channel 4 was
    // never set and reads 0 (-6 dB), while 0x7f reads 127 (248 dB).
    const QString table = Run({"set-gain", "5", "23", "set-gain", "6", "0x7f", "get-gains", "4", "6"});
    EXPECT_EQ(table, "channel  byte    dB\n"
                     "      4     0    -6\n"
                     "      5    23    40\n"
                     "      6   127   248\n");
    // Without operands get-gains covers 1..72, giving one header line plus 72 rows. The empty
    // piece after the last newline is dropped, so index n holds channel n.
    const QStringList all = Run({"get-gains"}).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(all.size(), 1 + 72);
    EXPECT_EQ(all[1].simplified(), "1 0 -6");
    EXPECT_EQ(all[6].simplified(), "6 127 248");
    EXPECT_EQ(all[72].simplified(), "72 0 -6");
}

TEST_F(ClientAgainstVarnhold, PhantomAndRSafeReachAnotherWatcher)
{
    auto watcher = StartWatcher();
    // Finding the phantom line first and comparing from there checks that the three events arrive
    // in the order sent, with nothing between them, whatever came before.
    Run({"phantom", "5", "on", "rsafe", "6", "on", "rsafe", "6", "off"});
    EXPECT_TRUE(watcher->waitForText("rsafe channel 6 off\n")) << watcher->output().toStdString();
    const QStringList lines = watcher->lines();
    const int phantom = lines.indexOf("phantom channel 5 on");
    ASSERT_GE(phantom, 0) << watcher->output().toStdString();
    EXPECT_EQ(lines.mid(phantom), (QStringList{"phantom channel 5 on", "rsafe channel 6 on", "rsafe channel 6 off"}));
}

TEST_F(ClientAgainstVarnhold, RelayReachesAWatcherUnchanged)
{
    auto watcher = StartWatcher();
    // Both relays go out in one run and must show as the same bytes, in the same order.
    Run({"relay", "0x35", "1", "2", "3", "relay", "8", "0xff", "0", "16"});
    EXPECT_TRUE(watcher->waitForText("relayed 0x35 0x01 0x02 0x03\n"
                                     "relayed 0x08 0xff 0x00 0x10\n"))
        << watcher->output().toStdString();
}

TEST_F(ClientAgainstVarnhold, JsonLinesParseAsObjects)
{
    auto watcher = StartWatcher({"--json"});
    Run({"set-gain", "5", "23", "phantom", "5", "on"});
    // The phantom event is the last one sent, so once it arrives the gain event has arrived too
    // and the lines can be read.
    ASSERT_TRUE(watcher->waitForText("\"type\":\"phantom\"")) << watcher->output().toStdString();
    const QString dumps = Run({"--json", "get-gains", "4", "5"});
    QList<QJsonObject> objects;
    // Every line must parse as a single object, both from the JSON watcher and from the JSON
    // get-gains run. The collected objects then include the state line the watcher got on
    // connecting.
    for (const QString& line : watcher->lines() + dumps.split('\n', Qt::SkipEmptyParts)) {
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(line.toUtf8(), &error);
        ASSERT_EQ(error.error, QJsonParseError::NoError) << line.toStdString();
        ASSERT_TRUE(document.isObject()) << line.toStdString();
        objects.append(document.object());
    }
    // contains compares whole objects, so an expected object matches only a line with exactly
    // those keys and values.
    const auto has = [&](const QJsonObject& expected) { return objects.contains(expected); };
    EXPECT_TRUE(has({{"type", "tio_state"}, {"slot", 1}, {"status", 0}, {"meaning", "off or failed"}}));
    EXPECT_TRUE(has({{"type", "gain"}, {"channel", 5}, {"value", 23}, {"db", 40}}));
    EXPECT_TRUE(has({{"type", "phantom"}, {"channel", 5}, {"on", true}}));
    EXPECT_TRUE(has({{"type", "gain_dump"}, {"channel", 4}, {"value", 0}, {"db", -6}}));
    EXPECT_TRUE(has({{"type", "gain_dump"}, {"channel", 5}, {"value", 23}, {"db", 40}}));
}

TEST_F(ClientAgainstVarnhold, WatchShowsTheStopAndEndsWithZeroWhenTheServerCloses)
{
    auto watcher = StartWatcher();
    // The first four lines are the slot states sent on connecting, in slot order.
    EXPECT_EQ(watcher->lines().mid(0, 4),
              (QStringList{"slot 1 state 0: off or failed", "slot 2 state 0: off or failed",
                           "slot 3 state 0: off or failed", "slot 4 state 0: off or failed"}));
    // When the server is stopped, the watcher must print a state line for slot 255 saying the
    // server is shutting down, then "server closing". It must treat this as a normal end with exit
    // code 0.
    server->process().terminate();
    ASSERT_TRUE(server->process().waitForExit());
    EXPECT_EQ(server->process().exitCode(), 0);
    ASSERT_TRUE(watcher->waitForExit());
    EXPECT_EQ(watcher->exitCode(), 0) << watcher->errors().toStdString();
    const QStringList lines = watcher->lines();
    ASSERT_GE(lines.size(), 2);
    EXPECT_TRUE(lines[lines.size() - 2].startsWith("slot 255 state ")) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines[lines.size() - 2].endsWith(": server shutting down"));
    EXPECT_EQ(lines.last(), "server closing");
}

// The window's "TIO 2" is slot 2 for the client too, both in the command and in what it shows.
TEST_F(ClientAgainstVarnhold, RestartCountsSlotsAsTheWindowDoes)
{
    auto watcher = StartWatcher();
    // The restart brings one more state line, naming slot 2 as the window counts it. The server
    // log must then show "Tio 2" failing a second time while slots 1 and 3 stay at one; the wait
    // allows up to 15 s.
    Run({"restart", "2"});
    ASSERT_TRUE(watcher->waitForLines(5)) << watcher->output().toStdString();
    EXPECT_EQ(watcher->lines().value(4), "slot 2 state 0: off or failed");
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return server->process().output().count("Tio 2 No valid Ip found") == 2; }, 15000))
        << server->process().output().toStdString();
    EXPECT_EQ(server->process().output().count("Tio 1 No valid Ip found"), 1);
    EXPECT_EQ(server->process().output().count("Tio 3 No valid Ip found"), 1);
}

TEST_F(ClientAgainstVarnhold, OptionsAfterTheCommandAndHostNamesWork)
{
    Run({"set-gain", "3", "7"});
    // Options after the command, and a host name in place of an address, still reach the same
    // server. The JSON dump is the only output, one line, with 7 shown as 8 dB.
    const QString dumps = Run({"get-gains", "--json", "3", "--host", "localhost", "3"});
    EXPECT_EQ(dumps, "{\"type\":\"gain_dump\",\"channel\":3,\"value\":7,\"db\":8}\n");
}

TEST_F(ClientAgainstVarnhold, DisconnectIsAnOrderlyEndForTheServer)
{
    // A disconnect command makes the server log an orderly disconnect for the client's address and
    // no client error.
    Run({"disconnect"});
    EXPECT_TRUE(server->process().waitForText("Client 127.0.0.1 disconnected"));
    EXPECT_FALSE(server->process().output().contains("Client error message"))
        << server->process().output().toStdString();
}

}  // namespace
