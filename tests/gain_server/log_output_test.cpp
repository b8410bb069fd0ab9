// log_output_test.cpp -- the window's log and the log file: the window keeps the newest lines,
// the file gets every line with its time, and a file that cannot be written costs nothing else.
#include "support/file_lines.h"
#include "support/gain_server_fixture.h"
#include "support/loopback_client.h"

#include <QFile>
#include <QRegularExpression>

namespace {

using LogOutput = GainServerFixture;

TEST_F(LogOutput, WindowKeepsTheNewestThousandLinesWhileTheLogFileGetsEveryLineWithItsTime)
{
    StartWindow();
    ASSERT_TRUE(WaitForLog("Tio 4 No valid Ip found"));
    const int startLines = static_cast<int>(LogLines().size());
    constexpr int kLines = 2500;
    for (int n = 1; n <= kLines; ++n)
        window->Log(QString("Client: 10.0.%1.%2 connected").arg(n / 256).arg(n % 256));

    const QStringList shown = LogLines();
    ASSERT_EQ(shown.size(), TNetworkGainManager::kLogWindowLines);
    EXPECT_EQ(shown.first(), QString("Client: 10.0.%1.%2 connected").arg(1501 / 256).arg(1501 % 256));
    EXPECT_EQ(shown.last(), QString("Client: 10.0.%1.%2 connected").arg(kLines / 256).arg(kLines % 256));

    StopWindow();
    const QStringList written = FileLines(LogFile());
    // The file keeps every line: the start-up lines plus all 2500, and the port line appears only
    // once.
    ASSERT_GE(written.size(), startLines + kLines);
    EXPECT_EQ(written.filter(QRegularExpression(" Current network port: " + QString::number(port) + "$")).size(), 1);
    // Each written line must start with an ISO date and time that has milliseconds and a UTC
    // offset, then a blank, then the logged text.
    const QRegularExpression timed(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d (.*)$)");
    int clients = 0;
    for (const QString& line : written) {
        const auto match = timed.match(line);
        ASSERT_TRUE(match.hasMatch()) << line.toStdString();
        // The count moves on only when the next expected client line appears, so reaching 2500
        // shows every line was written in the order it was logged.
        if (match.captured(1) ==
            QString("Client: 10.0.%1.%2 connected").arg((clients + 1) / 256).arg((clients + 1) % 256))
            ++clients;
    }
    EXPECT_EQ(clients, kLines);
}

TEST_F(LogOutput, LogFileThatCannotBeWrittenIsReportedOnceAndTheProgramRunsOn)
{
    // A plain file set as XDG_STATE_HOME makes it impossible to create the log directory below it,
    // so the mkdir error is reported.
    QFile blocker(configHome.path() + "/state-is-a-file");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    qputenv("XDG_STATE_HOME", blocker.fileName().toLocal8Bit());
    StartWindow();
    const QString report =
        "Cannot write the log file " + blocker.fileName() + "/ORVANE/varnhold.log: mkdir: Not a directory";
    ASSERT_TRUE(WaitForLog(report));

    // Even without a log file, the server still sets and reads gains, and the settings file still
    // gets the change within 3000 ms.
    auto client = Connect();
    client->Send({0x00, 0x1A, 3, 40});
    client->Send({0x00, 0x28, 3, 3});
    EXPECT_EQ(client->Receive(), (Message{0x00, 0x00, 3, 40}));
    for (int n = 0; n < 100; ++n)
        window->Log("another line");
    ASSERT_TRUE(WaitUntil([&] { return SettingsFileLines().contains("Werte%203=40"); }, 3000));
    // After 100 more lines the failure is still reported only once, not for each line.
    EXPECT_EQ(LogLines().count(report), 1);
}

}  // namespace
