// The program as a user runs it: headless, log on standard output, SIGTERM closing it cleanly.
#include "support/loopback_client.h"
#include "support/process_run.h"
#include "varnhold_version.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Runs the built program as a separate process. SetUp gives it a temporary config home whose
// settings file sets only PORT, to a free port.
class Program : public ::testing::Test {
protected:
    void SetUp() override
    {
        port = FreeTcpPort();
        QDir().mkpath(configHome.path() + "/ORVANE");
        QFile settings(configHome.path() + "/ORVANE/KESSLOW.conf");
        ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
        settings.write(QString("[General]\nPORT=%1\n").arg(port).toUtf8());
    }

    // Config and state directories point into the temporary directory, and the display variables
    // are removed so the program must run without a display.
    void Start()
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("XDG_CONFIG_HOME", configHome.path());
        environment.insert("XDG_STATE_HOME", configHome.path() + "/state");
        environment.remove("DISPLAY");
        environment.remove("WAYLAND_DISPLAY");
        environment.remove("QT_QPA_PLATFORM");
        program.setProcessEnvironment(environment);
        program.start(VARNHOLD_BUILD_DIR "/varnhold", {});
        ASSERT_TRUE(program.waitForStarted());
    }

    // Standard output builds up in output across calls, so a later wait still sees lines read by
    // an earlier one; only whole lines match.
    bool WaitForOutput(const QString& line, int timeoutMs = 5000)
    {
        return WaitUntil(
            [&] {
                output += QString::fromLocal8Bit(program.readAllStandardOutput());
                return output.split('\n').contains(line);
            },
            timeoutMs);
    }

    QTemporaryDir configHome;
    QProcess program;
    QString output;
    int port = 0;
};

TEST_F(Program, RunsHeadlessAndMirrorsItsLogToStandardOutput)
{
    Start();
    EXPECT_TRUE(WaitForOutput(QString("Current network port: %1").arg(port)));
    // The title must be the very first line of standard output, before the port line.
    EXPECT_TRUE(output.startsWith(QString(kVarnholdTitle) + "\n")) << output.toStdString();
    EXPECT_TRUE(WaitForOutput("Tio 1 No valid Ip found"));
    // QProcess::terminate sends SIGTERM on Unix; the program must end within 10 seconds.
    program.terminate();
    EXPECT_TRUE(program.waitForFinished(10000));
}

// Runs the program for a text that it prints and ends with; DISPLAY as given (empty: none).
ProcessRun RunForText(const QStringList& args, const QString& display = {})
{
    // All display variables are cleared first, so only the DISPLAY given by the case is seen.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove("WAYLAND_DISPLAY");
    environment.remove("QT_QPA_PLATFORM");
    environment.remove("DISPLAY");
    if (!display.isEmpty())
        environment.insert("DISPLAY", display);
    return RunProcess(VARNHOLD_BUILD_DIR "/varnhold", args, {}, environment);
}

// Help and version print and end at once, also where the named display cannot be reached;
// Qt's own options still work beside them; anything else is refused.
TEST(ProgramCommandLine, HelpAndVersionPrintAndEndWhileOtherArgumentsAreRefused)
{
    const QString version = QString("varnhold %1\n").arg(kVarnholdVersion);
    struct Case {
        QStringList args;
        QString display;
        int exitCode;
        QString out;  // expected in standard output
        QString err;  // expected in standard error
    };
    // The version cases must print exactly the version line; --help must name the settings file
    // and the -v option; --help-all must list Qt's -platform option; an unknown option or a bare
    // argument must exit with 1 and an error text.
    const Case cases[] = {
        {{"--version"}, {}, 0, version, {}},
        {{"-v"}, {}, 0, version, {}},
        {{"--version"}, ":97", 0, version, {}},
        {{"-platform", "offscreen", "--version"}, {}, 0, version, {}},
        {{"--help"}, {}, 0, "KESSLOW.conf", {}},
        {{"--help"}, {}, 0, "-v, --version", {}},
        {{"--help-all"}, {}, 0, "-platform", {}},
        {{"--verbose"}, {}, 1, {}, "Unknown option 'verbose'"},
        {{"14"}, {}, 1, {}, "unexpected argument '14'"},
    };
    for (const Case& c : cases) {
        const ProcessRun run = RunForText(c.args, c.display);
        const std::string name = c.args.join(' ').toStdString();
        EXPECT_EQ(run.exitCode, c.exitCode) << name << ": " << run.err.toStdString();
        // Version output is compared in full, an empty expectation requires empty output, and any
        // other text only has to appear somewhere.
        if (c.out == version)
            EXPECT_EQ(run.out, version) << name;
        else if (c.out.isEmpty())
            EXPECT_TRUE(run.out.isEmpty()) << name << ": " << run.out.toStdString();
        else
            EXPECT_TRUE(run.out.contains(c.out)) << name << ": " << run.out.toStdString();
        EXPECT_TRUE(run.err.contains(c.err)) << name << ": " << run.err.toStdString();
    }
}

TEST_F(Program, SigtermRunsTheShutdownAndExitsWithZero)
{
    Start();
    ASSERT_TRUE(WaitForOutput(QString("Current network port: %1").arg(port)));
    LoopbackClient client(port);
    client.SkipGreeting();
    client.Send({0x00, 0x1A, 9, 42});
    // Waiting for the connect line in standard output ensures the server handles the client before
    // the signal arrives.
    ASSERT_TRUE(WaitForOutput("Client: 127.0.0.1 connected"));
    ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
    // On SIGTERM a client gets the same two frames as when the window is stopped, then the close;
    // the program exits normally with 0.
    EXPECT_EQ(client.Receive(), (Message{0x36, 0x00, 0xFF, 0x00}));
    EXPECT_EQ(client.Receive(), (Message{0x38, 0x00, 0x00, 0x38}));
    EXPECT_TRUE(client.WaitForClose());
    ASSERT_TRUE(program.waitForFinished(10000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    QFile settings(configHome.path() + "/ORVANE/KESSLOW.conf");
    ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
    // QSettings writes the blank in the key "Werte 9" as %20, so the gain sent before the signal
    // was saved at shutdown.
    EXPECT_TRUE(settings.readAll().contains("Werte%209=42"));
}

TEST_F(Program, PortAlreadyTakenIsLoggedWithTheReasonAndTheProgramKeepsRunning)
{
    // A socket already listening on the configured port makes the program's listen fail.
    const int holder = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(holder, 1), 0);
    Start();
    // The failure is logged with the bind error text, yet the program goes on to report its slots
    // and still exits with 0.
    EXPECT_TRUE(WaitForOutput(QString("Cannot listen on port %1: bind: Address already in use").arg(port)));
    EXPECT_TRUE(WaitForOutput("Tio 4 No valid Ip found"));
    EXPECT_EQ(program.state(), QProcess::Running);
    program.terminate();
    EXPECT_TRUE(program.waitForFinished(10000));
    EXPECT_EQ(program.exitCode(), 0);
    ::close(holder);
}

}  // namespace

namespace {

// A change reaches the settings file within about a second, so even a kill -9 keeps it.
TEST_F(Program, GainsSurviveAKillAndComeBackWithStartZeroOff)
{
    Start();
    ASSERT_TRUE(WaitForOutput(QString("Current network port: %1").arg(port)));
    {
        LoopbackClient client(port);
        client.SkipGreeting();
        // Channel n is set to n + 10, so for example channel 72 gets 82.
        for (uint8_t channel = 1; channel <= 72; ++channel)
            client.Send({0x00, 0x1A, channel, static_cast<uint8_t>(channel + 10)});
        client.Send({0x00, 0x28, 72, 72});
        // The read-back of channel 72 shows the server has reached the requests sent before it.
        ASSERT_EQ(client.Receive(), (Message{0x00, 0x00, 72, 82}));
    }
    // Written about a second after the change: the last channel's value in the file is the sign.
    ASSERT_TRUE(WaitUntil(
        [&] {
            QFile file(configHome.path() + "/ORVANE/KESSLOW.conf");
            return file.open(QIODevice::ReadOnly) && file.readAll().contains("Werte%2072=82\n");
        },
        5000));
    ::kill(static_cast<pid_t>(program.processId()), SIGKILL);
    ASSERT_TRUE(program.waitForFinished(5000));

    QFile settings(configHome.path() + "/ORVANE/KESSLOW.conf");
    ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
    const QByteArray saved = settings.readAll();
    settings.close();
    for (int channel = 1; channel <= 72; ++channel)
        EXPECT_TRUE(saved.contains(QString("Werte%20%1=%2\n").arg(channel).arg(channel + 10).toUtf8())) << channel;
    // Start_Zero is never saved, so it is appended as 0; the next start then loads the stored
    // gains instead of starting from zero.
    EXPECT_FALSE(saved.contains("Start_Zero"));
    ASSERT_TRUE(settings.open(QIODevice::WriteOnly | QIODevice::Append));
    settings.write("Start_Zero=0\n");
    settings.close();

    // Cleared so the waits see only the second run's output.
    output.clear();
    Start();
    ASSERT_TRUE(WaitForOutput(QString("Current network port: %1").arg(port)));
    LoopbackClient client(port);
    client.SkipGreeting();
    // A single request for channels 1 to 72 is answered with 72 frames in channel order.
    client.Send({0x00, 0x28, 1, 72});
    for (uint8_t channel = 1; channel <= 72; ++channel)
        ASSERT_EQ(client.Receive(), (Message{0x00, 0x00, channel, static_cast<uint8_t>(channel + 10)}));
    program.terminate();
    EXPECT_TRUE(program.waitForFinished(10000));
}

}  // namespace
