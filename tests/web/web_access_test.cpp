// Who may connect (ALLOW, for the client link and the web console alike) and WEB_READONLY.
#include "web_fixture.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QTcpSocket>
#include <QTest>

namespace {

// What a client-link connection from `source` gets: the bytes it read before the server closed
// it, or before 500 ms passed with the connection still open.
struct LinkOutcome {
    // Set when the connection was no longer open at the end of the watch.
    bool closed = false;
    QByteArray received;
};

LinkOutcome ConnectClientFrom(int port, const QString& source)
{
    QTcpSocket socket;
    // Binding picks the source address; every 127.x.y.z address is loopback, so the server sees
    // the connection as coming from source.
    socket.bind(QHostAddress(source));
    socket.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(port));
    LinkOutcome outcome;
    // A connection that never opens gives closed false and no bytes.
    if (!socket.waitForConnected(3000))
        return outcome;
    QElapsedTimer clock;
    clock.start();
    // Polls in 50 ms steps for at most 500 ms, or until the server closes the link.
    while (clock.elapsed() < 500 && socket.state() == QAbstractSocket::ConnectedState) {
        socket.waitForReadyRead(50);
        outcome.received += socket.readAll();
    }
    outcome.closed = socket.state() != QAbstractSocket::ConnectedState;
    return outcome;
}

TEST_F(WebConsoleTest, AllowAdmitsOnlyTheListedPeersToTheClientLinkAndTheWebConsole)
{
    initialSettings["ALLOW"] = "127.0.0.1, 127.0.1.0/24";
    ASSERT_NO_FATAL_FAILURE(StartWithWeb());
    struct Case {
        const char* source;
        bool admitted;
    };
    const Case cases[] = {{"127.0.0.1", true}, {"127.0.1.77", true}, {"127.0.0.9", false}, {"127.0.2.1", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        const LinkOutcome link = ConnectClientFrom(port, c.source);
        EXPECT_EQ(link.closed, !c.admitted);
        // 16 bytes are four four-byte messages.
        EXPECT_EQ(link.received.size(), c.admitted ? 16 : 0);  // the four slot states, or nothing
        const QString refused = QString("Client %1 refused: not allowed").arg(c.source);
        if (!c.admitted) {
            EXPECT_TRUE(WaitForLog(refused));
        }

        const HttpReply state = HttpRequest(webPort, "GET", "/api/state", {}, c.source);
        EXPECT_EQ(state.status, c.admitted ? 200 : 403);
        const HttpReply post = HttpRequest(webPort, "POST", "/api/channels/3", R"({"gain": 77})", c.source);
        EXPECT_EQ(post.status, c.admitted ? 200 : 403);
        // A refused POST leaves the gain at 0.
        EXPECT_EQ(window->Gain(3), c.admitted ? 77 : 0);
        // Resets channel 3 through the fixture's default request so the next case starts from 0.
        HttpPost(webPort, "/api/channels/3", R"({"gain": 0})");

        // The same refusal line was already logged for the link and for the HTTP requests, so only
        // the increase shows the WebSocket refusal.
        const int refusalsBefore = LogLines().count(refused);
        RawWebSocket events(webPort, c.source);
        EXPECT_EQ(events.Upgraded(), c.admitted);
        if (!c.admitted) {
            EXPECT_TRUE(WaitUntil([&] { return LogLines().count(refused) == refusalsBefore + 1; }));
        }
    }
}

TEST_F(WebConsoleTest, AllowWithOnlyBadEntriesAdmitsNoOneAndSaysWhy)
{
    initialSettings["ALLOW"] = "everyone";
    ASSERT_NO_FATAL_FAILURE(StartWithWeb());
    // The one bad entry is reported, leaving a restricted list with no ranges.
    EXPECT_TRUE(LogLines().contains("ALLOW: everyone is not an IPv4 address or range; left out"));
    // No one is admitted: the client link is closed and HTTP answers 403.
    EXPECT_TRUE(ConnectClientFrom(port, "127.0.0.1").closed);
    EXPECT_EQ(HttpGet(webPort, "/api/state").status, 403);
}

TEST_F(WebConsoleTest, ReadOnlyRefusesEveryPostAndChangesNothingWhileServingEveryGet)
{
    initialSettings["WEB_READONLY"] = "1";
    initialSettings["TIO_IP_0"] = "127.0.0.9";
    ASSERT_NO_FATAL_FAILURE(StartWithWeb());
    // Waits until the startup log lines have come, so the line count taken below stays put.
    ASSERT_TRUE(WaitForLog("Tio 4 No valid Ip found"));
    ASSERT_TRUE(WaitForLog("!-- PROBLEM 1 127.0.0.9"));
    auto client = Connect();
    // Drains the slot states sent at connect, so later reads see only new messages.
    ASSERT_TRUE(client->ReceiveBeforeOwnReply().has_value());
    ASSERT_TRUE(WaitForLog("Client: 127.0.0.1 connected"));
    const QJsonObject before = State();
    const int logLines = LogLines().size();

    struct Case {
        const char* path;
        const char* body;
    };
    // The last case has an out-of-range channel and a malformed body, yet it must get 403 too, so
    // the read-only check comes before path and body checks.
    const Case cases[] = {{"/api/channels/5", R"({"gain": 23})"},
                          {"/api/channels/5", R"({"phantom": true})"},
                          {"/api/slots/1", R"({"address": "127.0.0.3"})"},
                          {"/api/slots/1", R"({"restart": true})"},
                          {"/api/scan", ""},
                          {"/api/clear-all", ""},
                          {"/api/channels/99", "bad"}};
    for (const Case& c : cases) {
        const HttpReply reply = HttpPost(webPort, c.path, c.body);
        EXPECT_EQ(reply.status, 403) << c.path;
        EXPECT_EQ(reply.Json()["error"].toString(), "the web console is read-only") << c.path;
    }
    // Work for the window that a refusal might wrongly have queued is queued before its answer.
    QCoreApplication::sendPostedEvents();
    // Neither the state, nor the log, nor the client may show a change.
    EXPECT_EQ(State(), before);
    EXPECT_EQ(LogLines().size(), logLines);
    EXPECT_EQ(client->ReceiveBeforeOwnReply(), std::vector<Message>{});

    // GET requests are still served in read-only mode.
    EXPECT_EQ(HttpGet(webPort, "/api/log?lines=2").status, 200);
    EXPECT_EQ(HttpGet(webPort, "/").status, 200);
    WatchEvents();
}

}  // namespace
