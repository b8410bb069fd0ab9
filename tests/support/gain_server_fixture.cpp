/*
 * Each test gets a temporary directory as its XDG config and state home and a free port in
 * initialSettings, but no window until StartWindow. StartWindow writes the settings file first and
 * only then constructs TNetworkGainManager, and TearDown destroys it again. Tests then watch the
 * running window through its TCP port (Connect), its Memo1 widget (LogLines, WaitForLog) and the
 * log and settings files under that home.
 */
#include "support/gain_server_fixture.h"

#include "platform/settings_store.h"
#include "support/file_lines.h"
#include "support/loopback_client.h"

#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QTextStream>

void GainServerFixture::SetUp()
{
    // The environment variables are set before any window exists, so every path the window builds
    // from them falls inside this temporary directory.
    ASSERT_TRUE(configHome.isValid());
    qputenv("XDG_CONFIG_HOME", configHome.path().toLocal8Bit());
    qputenv("XDG_STATE_HOME", (configHome.path() + "/state").toLocal8Bit());  // the log file
    // FreeTcpPort only reports a port that was free a moment ago.
    port = FreeTcpPort();
    initialSettings["PORT"] = QString::number(port);
    initialSettings["WEB_PORT"] = "0";  // tests of the web console give it a free port
}

void GainServerFixture::TearDown()
{
    StopWindow();
}

void GainServerFixture::StartWindow()
{
    WriteSettings();
    window = std::make_unique<TNetworkGainManager>();
}

void GainServerFixture::WriteSettings()
{
    // The ORVANE subdirectory must exist before the settings file can be opened for writing.
    QDir().mkpath(configHome.path() + "/ORVANE");
    QFile file(SettingsFile());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QTextStream out(&file);
    out << "[General]\n";
    // Spaces in keys are written as %20, e.g. "A B" becomes "A%20B"; std::map writes the keys in
    // sorted order.
    for (const auto& [name, value] : initialSettings)
        out << QString(name).replace(' ', "%20") << '=' << value << '\n';
    file.close();
    // A test may have replaced PORT, so port follows the file and Connect reaches the same port;
    // without PORT the earlier value stays.
    if (initialSettings.count("PORT"))
        port = initialSettings["PORT"].toInt();
}

void GainServerFixture::StopWindow()
{
    window.reset();
}

std::unique_ptr<LoopbackClient> GainServerFixture::Connect()
{
    // EXPECT rather than ASSERT lets the client be returned even when unconnected; SkipGreeting
    // then returns at once, since Receive gives nothing while fd is -1.
    auto client = std::make_unique<LoopbackClient>(port);
    EXPECT_TRUE(client->IsConnected());
    client->SkipGreeting();
    return client;
}

QStringList GainServerFixture::LogLines() const
{
    if (!window)
        return {};
    // The log widget is found by its object name.
    auto* memo = window->findChild<QPlainTextEdit*>("Memo1");
    return memo->toPlainText().split('\n', Qt::SkipEmptyParts);
}

QString GainServerFixture::LogFile() const
{
    return configHome.path() + "/state/ORVANE/varnhold.log";
}

QStringList GainServerFixture::LogFileLines() const
{
    QStringList texts;
    // section(' ', 1) drops the first space-separated field and keeps the rest, e.g. "T started
    // now" gives "started now".
    for (const QString& line : FileLines(LogFile()))
        texts << line.section(' ', 1);
    return texts;
}

bool GainServerFixture::WaitForLog(const QString& line, int timeoutMs) const
{
    // WaitUntil keeps the event loop turning, so the window can go on logging while this polls.
    return WaitUntil([&] { return LogLines().contains(line); }, timeoutMs);
}

QString GainServerFixture::SettingsFile() const
{
    return configHome.path() + "/ORVANE/KESSLOW.conf";
}

QStringList GainServerFixture::SettingsFileLines() const
{
    QFile file(SettingsFile());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
}
