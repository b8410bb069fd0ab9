// The settings kept between runs: what a start loads, and what a shutdown writes back.
#include "support/gain_server_fixture.h"
#include "support/loopback_client.h"

#include "platform/local_addresses.h"

#include <QComboBox>
#include <QFile>
#include <QTest>

namespace {

using Settings = GainServerFixture;

// With no settings file, the window uses port 14 and zero for all 72 gains, and it reports all
// four slots in order as having no address.
TEST_F(Settings, FirstStartListensOnPort14WithZeroGainsAndReportsEverySlotWithoutAddress)
{
    initialSettings.clear();  // no settings file at all
    window = std::make_unique<TNetworkGainManager>();
    EXPECT_EQ(window->ListeningPort(), 14);
    for (int channel = 1; channel <= 72; ++channel)
        ASSERT_EQ(window->Gain(channel), 0);
    ASSERT_TRUE(WaitForLog("Tio 4 No valid Ip found"));
    QStringList slotLines;
    for (const QString& line : LogLines())
        if (line.endsWith("No valid Ip found"))
            slotLines << line;
    EXPECT_EQ(slotLines, (QStringList{"Tio 1 No valid Ip found", "Tio 2 No valid Ip found", "Tio 3 No valid Ip found",
                                      "Tio 4 No valid Ip found"}));
}

// Each case uses a new free port and stops the window afterwards. Only Start_Zero "0" loads stored
// gains; an absent key or "1" starts at zero.
TEST_F(Settings, StoredGainsLoadOnlyWhenStartZeroIsZero)
{
    struct Case {
        const char* startZero;
        int expected5;
        int expected72;
    };
    // The stored 300 for channel 72 comes back as 44, that is 300 − 256.
    const Case cases[] = {{nullptr, 0, 0}, {"1", 0, 0}, {"0", 23, 44}};
    for (const Case& c : cases) {
        initialSettings = {{"PORT", QString::number(FreeTcpPort())}, {"Werte 5", "23"}, {"Werte 72", "300"}};
        if (c.startZero)
            initialSettings["Start_Zero"] = c.startZero;
        StartWindow();
        EXPECT_EQ(window->Gain(5), c.expected5) << (c.startZero ? c.startZero : "absent");
        EXPECT_EQ(window->Gain(72), c.expected72) << (c.startZero ? c.startZero : "absent");
        StopWindow();
    }
}

TEST_F(Settings, GarbageSettingsFallBackToDefaults)
{
    QDir().mkpath(configHome.path() + "/ORVANE");
    QFile file(SettingsFile());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // A port and a Start_Zero that cannot be read as numbers fall back to port 14 and zero gains.
    file.write("\x01\x02 not an ini file [[[\nPORT=abc\nStart_Zero=zero\n");
    file.close();
    window = std::make_unique<TNetworkGainManager>();
    EXPECT_EQ(window->ListeningPort(), 14);
    EXPECT_EQ(window->Gain(1), 0);
}

TEST_F(Settings, AddressThatIsNoLongerLocalIsReplacedByTheFirstLocalAddress)
{
    // An address outside the local list is replaced by the first local one in the window title,
    // the address box and the "Server start" line, and it is saved that way at stop.
    initialSettings["myIp"] = "203.0.113.77";
    StartWindow();
    const QString first = GetLocalIpList().first();
    EXPECT_EQ(window->LocalIp(), first);
    EXPECT_EQ(window->windowTitle(), "TIO - Remote Gain: " + first);
    auto* addressBox = window->findChild<QComboBox*>("cbPort");
    EXPECT_EQ(addressBox->currentText(), first);
    // The address box can be changed only when there is more than one local address.
    EXPECT_EQ(addressBox->isEnabled(), GetLocalIpList().size() > 1);
    EXPECT_TRUE(LogLines().contains(QString("Server start: %1:%2").arg(first).arg(port)));
    StopWindow();
    EXPECT_TRUE(SettingsFileLines().contains("myIp=" + first));
}

TEST_F(Settings, ShutdownWritesGainsPortAddressAndSlotAddressesButNotStartZero)
{
    initialSettings["TIO_IP_2"] = "127.0.0.33";
    initialSettings["Start_Zero"] = "0";
    StartWindow();
    {
        LoopbackClient client(port);
        client.SkipGreeting();
        client.Send({0x00, 0x1A, 5, 23});
        client.Send({0x00, 0x1A, 72, 127});
        ASSERT_TRUE(WaitUntil([&] { return window->Gain(72) == 127; }));
    }
    // The file is removed before the stop, so every line read afterwards comes from the shutdown
    // write.
    QFile::remove(SettingsFile());
    StopWindow();
    const QStringList lines = SettingsFileLines();
    EXPECT_TRUE(lines.contains("Werte%205=23"));
    EXPECT_TRUE(lines.contains("Werte%2072=127"));
    // Gains that were never set are written as 0, and a slot without an address is written with an
    // empty value.
    EXPECT_TRUE(lines.contains("Werte%201=0"));
    EXPECT_TRUE(lines.contains(QString("PORT=%1").arg(port)));
    EXPECT_TRUE(lines.contains("TIO_IP_2=127.0.0.33"));
    EXPECT_TRUE(lines.contains("TIO_IP_0="));
    for (const QString& line : lines)
        EXPECT_FALSE(line.startsWith("Start_Zero")) << line.toStdString();
}

}  // namespace

namespace {

TEST_F(Settings, AChangeIsWrittenWithinAboutASecondAndNothingIsWrittenWithoutOne)
{
    // A start whose address is already local leaves nothing to change, so waiting 1500 ms must
    // leave the file as it was.
    initialSettings["myIp"] = GetLocalIpList().first();
    StartWindow();
    const QStringList before = SettingsFileLines();
    QTest::qWait(1500);
    EXPECT_EQ(SettingsFileLines(), before);

    LoopbackClient client(port);
    client.SkipGreeting();
    client.Send({0x00, 0x1A, 7, 99});
    // A gain change then shows up in the file within 2500 ms, together with the port.
    EXPECT_TRUE(WaitUntil([&] { return SettingsFileLines().contains("Werte%207=99"); }, 2500));
    EXPECT_TRUE(SettingsFileLines().contains(QString("PORT=%1").arg(port)));
}

}  // namespace
