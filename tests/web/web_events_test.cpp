// The web console's event stream: the whole state first, then every change as it happens, from
// clients, from the web and from the slots; a browser that stops reading is dropped and nobody else
// waits for it.
#include "web_fixture.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QTest>
#include <algorithm>

namespace {

auto OfType(const QString& type)
{
    return [type](const QJsonObject& event) { return event["type"].toString() == type; };
}

TEST_F(WebConsoleTest, EventsStartWithTheWholeStateThenFollowEveryChange)
{
    ASSERT_NO_FATAL_FAILURE(StartWithWeb());
    auto client = Connect();
    client->Send({0x00, 0x1A, 9, 40});
    ASSERT_TRUE(WaitUntil([&] { return window->Gain(9) == 40; }));

    const auto watcher = std::make_unique<EventWatcher>(webPort);
    ASSERT_TRUE(watcher->Open());
    const QJsonObject state = watcher->WaitFor(OfType("state"));
    ASSERT_FALSE(state.isEmpty());
    EXPECT_EQ(watcher->Events().first()["type"].toString(), "state");
    EXPECT_EQ(state["channels"].toArray()[8].toObject()["gain"].toInt(), 40);
    EXPECT_EQ(state["slots"].toArray().size(), 4);
    EXPECT_EQ(state["port"].toInt(), port);

    client->Send({0x00, 0x1A, 5, 23, 0x00, 0x50, 6, 1, 0x00, 0x38, 7, 1});
    EXPECT_EQ(watcher->WaitFor(OfType("gain")),
              (QJsonObject{{"type", "gain"}, {"channel", 5}, {"gain", 23}, {"db", 40}}));
    EXPECT_EQ(watcher->WaitFor(OfType("phantom")),
              (QJsonObject{{"type", "phantom"}, {"channel", 6}, {"phantom", true}}));
    EXPECT_EQ(watcher->WaitFor(OfType("rsafe")), (QJsonObject{{"type", "rsafe"}, {"channel", 7}, {"rsafe", true}}));

    // A change from the web itself is an event too, and a slot change brings its log line.
    ASSERT_EQ(HttpPost(webPort, "/api/channels/70", R"({"gain": 3})").status, 200);
    EXPECT_EQ(watcher->WaitFor(OfType("gain"))["channel"].toInt(), 70);
    ASSERT_EQ(HttpPost(webPort, "/api/slots/4", R"({"address": "127.0.0.9"})").status, 200);
    EXPECT_EQ(watcher->WaitFor(OfType("log"))["line"].toString(), "Starting TIO 4 127.0.0.9");
    const QJsonObject slot = watcher->WaitFor(OfType("slot"));
    EXPECT_EQ(slot["slot"].toInt(), 4);
    EXPECT_EQ(slot["address"].toString(), "127.0.0.9");
    // Nothing listens there: the slot fails, and the last slot event says so.
    ASSERT_TRUE(WaitForLog("!-- PROBLEM 4 127.0.0.9"));
    QTest::qWait(100);
    QJsonObject last;
    for (const QJsonObject& event : watcher->Events())
        if (event["type"] == "slot" && event["slot"] == 4)
            last = event;
    EXPECT_EQ(last["status"].toInt(), 0);
    EXPECT_EQ(last["status"].toInt(), window->SlotStatus(3));
}

// Coalescing keeps the newest value: after a burst, the last event of each channel holds the
// value the store holds.
TEST_F(WebConsoleTest, BurstEndsWithTheStoredValueOfEveryChannel)
{
    ASSERT_NO_FATAL_FAILURE(StartWithWeb());
    const auto watcher = WatchEvents();
    auto client = Connect();
    std::vector<uint8_t> burst;
    for (int round = 0; round < 50; ++round)
        for (int channel = 1; channel <= 72; ++channel)
            burst.insert(burst.end(), {0x00, 0x1A, uint8_t(channel), uint8_t((round * 7 + channel) % 128)});
    client->Send(burst);
    const uint8_t last72 = (49 * 7 + 72) % 128;
    ASSERT_FALSE(
        watcher
            ->WaitFor(
                [&](const QJsonObject& e) { return e["type"] == "gain" && e["channel"] == 72 && e["gain"] == last72; },
                5000)
            .isEmpty());
    QTest::qWait(200);
    std::map<int, int> newest;
    for (const QJsonObject& event : watcher->Events())
        if (event["type"] == "gain")
            newest[event["channel"].toInt()] = event["gain"].toInt();
    ASSERT_EQ(newest.size(), 72u);
    for (int channel = 1; channel <= 72; ++channel)
        EXPECT_EQ(newest[channel], window->Gain(channel)) << channel;
}

// Median of twenty changes, so one late scheduling of this busy machine does not decide it.
TEST_F(WebConsoleTest, ClientLinkChangeReachesAWebSocketWithinOneHundredMilliseconds)
{
    ASSERT_NO_FATAL_FAILURE(StartWithWeb());
    const auto watcher = WatchEvents();
    auto client = Connect();
    std::vector<qint64> delays;
    for (uint8_t value = 1; value <= 20; ++value) {
        QElapsedTimer clock;
        clock.start();
        client->Send({0x00, 0x1A, 12, value});
        const QJsonObject event = watcher->WaitFor(
            [&](const QJsonObject& e) { return e["type"] == "gain" && e["channel"] == 12 && e["gain"] == value; });
        ASSERT_FALSE(event.isEmpty()) << int(value);
        delays.push_back(clock.nsecsElapsed() / 1000);
    }
    std::sort(delays.begin(), delays.end());
    RecordProperty("median_us", static_cast<int>(delays[delays.size() / 2]));
    EXPECT_LT(delays[delays.size() / 2], 100000);
}

TEST_F(WebConsoleTest, WebSocketThatStopsReadingIsDroppedWhileRelaysGoOn)
{
    ASSERT_NO_FATAL_FAILURE(StartWithWeb());
    RawWebSocket stalled(webPort);
    ASSERT_TRUE(stalled.Upgraded());
    const auto reading = WatchEvents();
    auto sender = Connect();
    auto receiver = Connect();
    ASSERT_TRUE(WaitForLog("Tio 4 No valid Ip found"));
    receiver->ReceiveUntilQuiet(200);  // the slot states of the start

    // Every gain event is about 60 bytes, and a round of 500 changes brings up to 72 of them; the
    // kernel's buffers take a few MiB before the program's own backlog grows.
    int sent = 0;
    int relayed = 0;
    const QString dropped = "Browser 127.0.0.1 dropped: backlog over 1 MiB";
    QElapsedTimer clock;
    clock.start();
    while (!LogLines().contains(dropped) && clock.elapsed() < 60000) {
        std::vector<uint8_t> batch;
        for (int i = 0; i < 500; ++i, ++sent)
            batch.insert(batch.end(), {0x00, 0x1A, uint8_t(sent % 72 + 1), uint8_t(sent % 128)});
        sender->Send(batch);
        relayed += static_cast<int>(receiver->ReceiveUntilQuiet(1).size());
    }
    ASSERT_TRUE(WaitForLog(dropped)) << "sent " << sent;
    EXPECT_TRUE(stalled.WaitForServerClose(20000));
    relayed += static_cast<int>(receiver->ReceiveUntilQuiet(300).size());
    EXPECT_EQ(relayed, sent);
    EXPECT_FALSE(reading->Closed());
    sender->Send({0x00, 0x1A, 1, 99});
    EXPECT_FALSE(reading->WaitFor([](const QJsonObject& e) { return e["channel"] == 1 && e["gain"] == 99; }).isEmpty());
}

TEST_F(WebConsoleTest, OnlyApiEventsIsAnEventStream)
{
    ASSERT_NO_FATAL_FAILURE(StartWithWeb());
    EventWatcher elsewhere(webPort, "/api/state");
    EXPECT_TRUE(elsewhere.WaitForClose());
    EXPECT_TRUE(elsewhere.Events().isEmpty());
}

}  // namespace
