// The web console's JSON API against the real window: what it shows, what its changes reach,
// and what it refuses.
#include "web_fixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpServer>
#include <QTest>

namespace {

const QString kDevice = "127.0.0.2";

// The channels array is indexed from 0, while channel numbers start at 1.
QJsonObject ChannelOf(const QJsonObject& state, int channel)
{
    return state["channels"].toArray()[channel - 1].toObject();
}

TEST_F(WebConsoleTest, StateShowsWhatClientsSetEverySlotAndTheClientCount)
{
    // Only slot 3 gets an address; the view below expects it with status 0 and no device.
    initialSettings["TIO_IP_2"] = "127.0.0.9";
    ASSERT_NO_FATAL_FAILURE(StartWithWeb());
    auto client = Connect();
    // Four four-byte messages: 0x1A sets gain (channel 5 to 23, channel 72 to 127), 0x50 sets
    // phantom on channel 6 and 0x38 sets rsafe on channel 7. The wait is on the last one.
    client->Send({0x00, 0x1A, 5, 23, 0x00, 0x50, 6, 1, 0x00, 0x38, 7, 1, 0x00, 0x1A, 72, 127});
    ASSERT_TRUE(WaitUntil([&] { return window->Gain(72) == 127; }));

    const QJsonObject state = State();
    EXPECT_EQ(state["port"].toInt(), port);
    EXPECT_EQ(state["clients"].toInt(), 1);
    // All 72 channels are listed in order, each with its own number.
    ASSERT_EQ(state["channels"].toArray().size(), 72);
    for (int channel = 1; channel <= 72; ++channel)
        ASSERT_EQ(ChannelOf(state, channel)["channel"].toInt(), channel);
    EXPECT_EQ(ChannelOf(state, 5),
              (QJsonObject{{"channel", 5}, {"gain", 23}, {"db", 40}, {"phantom", false}, {"rsafe", false}}));
    EXPECT_TRUE(ChannelOf(state, 6)["phantom"].toBool());
    EXPECT_TRUE(ChannelOf(state, 7)["rsafe"].toBool());
    // Gain 127 gives 2 × 127 − 6 = 248 dB.
    EXPECT_EQ(ChannelOf(state, 72)["db"].toInt(), 248);
    EXPECT_EQ(ChannelOf(state, 1)["db"].toInt(), -6);

    const QJsonArray slotArray = state["slots"].toArray();
    ASSERT_EQ(slotArray.size(), 4);
    for (int slot = 1; slot <= 4; ++slot) {
        const QJsonObject view = slotArray[slot - 1].toObject();
        EXPECT_EQ(view["slot"].toInt(), slot);
        EXPECT_EQ(view["address"].toString(), slot == 3 ? "127.0.0.9" : "");
        EXPECT_EQ(view["status"].toInt(), 0);
        EXPECT_EQ(view["device"].toString(), "");
    }
}

TEST_F(WebConsoleDevicesTest, ChannelChangeReachesEveryClientTheDeviceAndTheWindow)
{
    ASSERT_NO_FATAL_FAILURE(StartSim({"--devices", "1", "--master", "on"}));
    initialSettings["TIO_IP_0"] = kDevice;
    ASSERT_NO_FATAL_FAILURE(StartWithWeb());
    // The slot must reach status 3 before the change can reach the box.
    ASSERT_TRUE(WaitUntil([&] { return window->SlotStatus(0) == 3; }, 8000));
    auto first = Connect();
    auto second = Connect();
    // Drains the start messages so only the change's messages are compared.
    ASSERT_TRUE(first->ReceiveBeforeOwnReply().has_value());
    ASSERT_TRUE(second->ReceiveBeforeOwnReply().has_value());

    const HttpReply reply = HttpPost(webPort, "/api/channels/5", R"({"gain": 23, "phantom": true, "rsafe": true})");
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.Json(),
              (QJsonObject{{"channel", 5}, {"gain", 23}, {"db", 40}, {"phantom", true}, {"rsafe", true}}));
    // Outgoing codes differ from the incoming ones: 0x8F carries gain, 0x51 phantom and 0x39
    // rsafe, with 0xFF as the on value.
    const std::vector<Message> expected{{0x00, 0x8F, 5, 23}, {0x51, 5, 0xFF, 0x00}, {0x39, 5, 0xFF, 0x00}};
    // The change is made before the answer comes, so its messages come before the clients' own.
    EXPECT_EQ(first->ReceiveBeforeOwnReply(), expected);
    EXPECT_EQ(second->ReceiveBeforeOwnReply(), expected);
    // Channel 5 is box index 4, and gain 23 reaches the box as 40 dB.
    EXPECT_TRUE(sim->WaitForReceived(kDevice, "set IO:Current/InCh/HAGain 4 0 40"));
    EXPECT_TRUE(sim->WaitForReceived(kDevice, "set IO:Current/InCh/48VOn 4 0 1"));
    EXPECT_EQ(window->Gain(5), 23);
    EXPECT_TRUE(window->Phantom(5));
    EXPECT_TRUE(window->RSafe(5));
    EXPECT_EQ(ChannelOf(State(), 5)["gain"].toInt(), 23);

    // Channels 65..72 are stored and shared but reach no device.
    const int linesBefore = sim->Received(kDevice).size();
    // Channel 70 lies beyond the 64 that reach devices.
    EXPECT_EQ(HttpPost(webPort, "/api/channels/70", R"({"gain": 9})").status, 200);
    EXPECT_EQ(first->ReceiveBeforeOwnReply(), (std::vector<Message>{{0x00, 0x8F, 70, 9}}));
    // No new line reached the box.
    EXPECT_EQ(sim->Received(kDevice).size(), linesBefore);
}

TEST_F(WebConsoleDevicesTest, SlotAddressIsSavedAndStartedRestartAndScanRunAsFromTheMenu)
{
    // Two boxes with master off, so a connected slot settles at status 2.
    ASSERT_NO_FATAL_FAILURE(StartSim({"--devices", "2", "--master", "off"}));
    ASSERT_NO_FATAL_FAILURE(StartWithWeb());
    auto client = Connect();

    // /api/slots/2 is slot index 1 in the window and TIO_IP_1 in the settings.
    EXPECT_EQ(HttpPost(webPort, "/api/slots/2", R"({"address": "127.0.0.3"})").status, 200);
    ASSERT_TRUE(WaitForLog("Starting TIO 2 127.0.0.3"));
    ASSERT_TRUE(WaitUntil([&] { return window->SlotStatus(1) == 2; }, 8000));
    EXPECT_EQ(window->SlotAddress(1), "127.0.0.3");
    EXPECT_TRUE(WaitUntil([&] { return SettingsFileLines().contains("TIO_IP_1=127.0.0.3"); }, 3000));
    EXPECT_TRUE(WaitUntil([&] {
        const QJsonObject view = State()["slots"].toArray()[1].toObject();
        // Y002 names the second simulated box, the one at 127.0.0.3.
        return view["status"].toInt() == 2 && view["device"].toString().contains("Y002");
    })) << QJsonDocument(State()).toJson().toStdString();

    EXPECT_EQ(HttpPost(webPort, "/api/slots/2", R"({"restart": true})").status, 200);
    // A restart logs the same start line again, so it appears twice.
    EXPECT_TRUE(WaitUntil([&] { return LogLines().count("Starting TIO 2 127.0.0.3") == 2; }));

    EXPECT_EQ(HttpPost(webPort, "/api/scan", "").status, 200);
    // The scan header is the first log line, so the log starts over when a scan begins.
    EXPECT_TRUE(WaitUntil([&] { return LogLines().value(0).startsWith("*** Start Tio Scanning "); }));
    EXPECT_TRUE(WaitUntil(
        [&] {
            // The second box covers channels 17 to 32; either trailing flag is accepted.
            return LogLines().contains("1: 17 - 32: 127.0.0.3 1") || LogLines().contains("1: 17 - 32: 127.0.0.3 0");
        },
        8000))
        << LogLines().join('\n').toStdString();
}

TEST_F(WebConsoleTest, ClearAllSetsEveryGainToZeroAndTellsEveryClient)
{
    // With Start_Zero off, the stored value 50 is kept at start and clear-all has something to
    // clear.
    initialSettings["Start_Zero"] = "0";
    for (int channel : {1, 40, 72})
        initialSettings[QString("Werte %1").arg(channel)] = "50";
    ASSERT_NO_FATAL_FAILURE(StartWithWeb());
    auto client = Connect();
    ASSERT_TRUE(WaitForLog("Tio 4 No valid Ip found"));
    ASSERT_TRUE(client->ReceiveBeforeOwnReply().has_value());  // the slot states of the start
    EXPECT_EQ(HttpPost(webPort, "/api/clear-all", "{}").status, 200);
    QCoreApplication::sendPostedEvents();  // the window's part, queued before the answer
    const std::vector<Message> heard = client->ReceiveBeforeOwnReply().value_or(std::vector<Message>{});
    // One message per channel, in channel order, each with gain 0.
    ASSERT_EQ(heard.size(), 72u);
    for (int channel = 1; channel <= 72; ++channel)
        EXPECT_EQ(heard[channel - 1], (Message{0x00, 0x8F, uint8_t(channel), 0}));
    for (int channel = 1; channel <= 72; ++channel)
        EXPECT_EQ(ChannelOf(State(), channel)["gain"].toInt(), 0);
}

TEST_F(WebConsoleTest, BadInputGetsItsFourHundredAndChangesNothing)
{
    initialSettings["TIO_IP_0"] = "127.0.0.9";
    ASSERT_NO_FATAL_FAILURE(StartWithWeb());
    auto client = Connect();
    ASSERT_TRUE(WaitForLog("!-- PROBLEM 1 127.0.0.9"));
    ASSERT_TRUE(client->ReceiveBeforeOwnReply().has_value());
    ASSERT_TRUE(WaitForLog("Client: 127.0.0.1 connected"));
    const QJsonObject before = State();
    const QStringList logBefore = LogLines();

    struct Case {
        const char* method;
        const char* path;
        QByteArray body;
        int status;
        // Cases without a type send JSON.
        QByteArray type = "application/json";
    };
    // Wrong or missing content types get 415, channel numbers outside 1..72 or slots outside 1..4
    // get 404, bad bodies 400, a 70 KiB body 413, and an unknown method 405.
    const Case cases[] = {
        // What a page from another site could make a browser send without asking first.
        {"POST", "/api/channels/5", R"({"phantom": true})", 415, "text/plain"},
        {"POST", "/api/channels/5", R"({"gain": 100})", 415, "application/x-www-form-urlencoded"},
        {"POST", "/api/clear-all", "", 415, ""},
        {"POST", "/api/channels/0", R"({"gain": 1})", 404},
        {"POST", "/api/channels/73", R"({"gain": 1})", 404},
        {"POST", "/api/channels/x", R"({"gain": 1})", 404},
        {"POST", "/api/channels/5", R"({"gain": 128})", 400},
        {"POST", "/api/channels/5", R"({"gain": -1})", 400},
        {"POST", "/api/channels/5", R"({"gain": 12, "phantom": "on"})", 400},
        {"POST", "/api/channels/5", R"({"gain": 12)", 400},
        {"POST", "/api/channels/5", "gain=12", 400},
        {"POST", "/api/channels/5", "{\"gain\": 1, \"x\": \"" + QByteArray(70 * 1024, 'a') + "\"}", 413},
        {"POST", "/api/channels/5", "{\"gain\": 1, \"x\": \"" + QByteArray(4 << 20, 'a') + "\"}", 413},
        {"POST", "/api/slots/0", R"({"address": "127.0.0.3"})", 404},
        {"POST", "/api/slots/5", R"({"restart": true})", 404},
        {"POST", "/api/slots/1", R"({"address": "127.0.0"})", 400},
        {"POST", "/api/slots/1", R"({"address": "127.0.0.300"})", 400},
        {"POST", "/api/slots/1", R"({"address": "box.local"})", 400},
        {"POST", "/api/slots/1", R"({"address": )", 400},
        {"POST", "/api/nothing", "{}", 404},
        {"GET", "/api/nothing", "", 404},
        {"GET", "/api/log?lines=0", "", 400},
        {"GET", "/api/log?lines=abc", "", 400},
        {"PUT", "/api/channels/5", R"({"gain": 1})", 405},
    };
    for (const Case& c : cases) {
        const HttpReply reply = HttpRequest(webPort, c.method, c.path, c.body, {}, c.type);
        EXPECT_EQ(reply.status, c.status) << c.method << ' ' << c.path << ' ' << c.body.left(60).constData();
        // Every refusal, whatever its status, carries a JSON error text.
        EXPECT_FALSE(reply.Json()["error"].toString().isEmpty()) << c.path;
    }
    // Work for the window that a refusal might wrongly have queued is queued before its answer.
    QCoreApplication::sendPostedEvents();
    // No client message, state change or log line came from any refusal.
    EXPECT_EQ(client->ReceiveBeforeOwnReply(), std::vector<Message>{});
    EXPECT_EQ(State(), before);
    EXPECT_EQ(LogLines(), logBefore);
    // Slot 1 keeps its address despite the refused slot requests.
    EXPECT_EQ(window->SlotAddress(0), "127.0.0.9");
}

TEST_F(WebConsoleTest, LogGivesTheNewestLinesOldestFirst)
{
    ASSERT_NO_FATAL_FAILURE(StartWithWeb());
    ASSERT_TRUE(WaitForLog("Tio 4 No valid Ip found"));
    // The three newest lines, oldest first.
    const QJsonArray three = HttpGet(webPort, "/api/log?lines=3").Json()["lines"].toArray();
    EXPECT_EQ(three, (QJsonArray{"Tio 2 No valid Ip found", "Tio 3 No valid Ip found", "Tio 4 No valid Ip found"}));
    // Without lines, the whole log comes back, in the same order as the window's log.
    const QJsonArray all = HttpGet(webPort, "/api/log").Json()["lines"].toArray();
    EXPECT_EQ(all.first().toString(), LogLines().first());
    EXPECT_EQ(all.size(), LogLines().size());
}

TEST_F(WebConsoleTest, PortThatCannotBeBoundIsLoggedAndTheClientLinkRunsOn)
{
    QTcpServer holder;
    // Holds the web port on every address so the window cannot bind it.
    ASSERT_TRUE(holder.listen(QHostAddress::Any, static_cast<quint16>(webPort)));
    // StartWindow is used here because StartWithWeb would expect the web console to come up.
    StartWindow();
    EXPECT_TRUE(WaitForLog(
        QString("Cannot serve the web console on port %1: %2").arg(webPort).arg("The bound address is already in use")))
        << LogLines().join('\n').toStdString();
    auto client = Connect();
    // The client link still works after the web console failed.
    client->Send({0x00, 0x1A, 3, 9});
    EXPECT_TRUE(WaitUntil([&] { return window->Gain(3) == 9; }));
}

TEST_F(WebConsoleTest, PortZeroServesNoWebConsole)
{
    initialSettings["WEB_PORT"] = "0";
    StartWindow();
    ASSERT_TRUE(WaitForLog("Tio 4 No valid Ip found"));
    // No log line mentions the web console at all.
    EXPECT_TRUE(LogLines().filter("Web console").isEmpty());
    // Status 0 is expected because no HTTP server answers on that port.
    EXPECT_EQ(HttpGet(webPort, "/api/state").status, 0);
}

}  // namespace
