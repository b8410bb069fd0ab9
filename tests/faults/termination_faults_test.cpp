// termination_faults_test.cpp -- SIGTERM at awkward moments: during a scan, and while the window
// thread waits for a device that never answers its connect. The whole shutdown runs either way.
#include "support/loopback_client.h"
#include "support/simulated_devices_fixture.h"

#include "platform/termination_signals.h"

#include <QAction>
#include <QFile>
#include <QProcess>
#include <csignal>
#include <memory>
#include <unistd.h>

namespace {

class Termination : public SimulatedDevicesFixture {
protected:
    // Skips what else the client hears until the shutdown notice, then expects the closing notice
    // and the end of the link.
    static void ExpectToldOfTheShutdown(LoopbackClient& client, int timeoutMs)
    {
        std::optional<Message> message;
        while ((message = client.Receive(timeoutMs)) && (*message)[2] != 0xFF) {
        }
        EXPECT_EQ(message, (Message{0x36, 0x00, 0xFF, 0x00}));
        EXPECT_EQ(client.Receive(), (Message{0x38, 0x00, 0x00, 0x38}));
        EXPECT_TRUE(client.WaitForClose());
    }

    bool EveryDeviceLinkClosed()
    {
        return WaitUntil(
            [&] {
                const QStringList trace = sim->Trace();
                return trace.filter(" connected from").size() == trace.filter(" link closed").size();
            },
            10000);
    }
};

// The program's own signal handling, installed once for this test program: a signal closes the
// current window, as it closes the program's one window.
TNetworkGainManager* signalTarget = nullptr;
bool signalled = false;

void CatchSignalsOnce()
{
    static const bool installed = [] {
        CatchTerminationSignals([] {
            signalled = true;
            if (signalTarget)
                signalTarget->close();
        });
        return true;
    }();
    (void)installed;
}

TEST_F(Termination, SigtermDuringAScanRunsTheWholeShutdown)
{
    CatchSignalsOnce();
    StartSim({"--devices", "4"});
    StartWindow();
    signalTarget = window.get();
    signalled = false;
    LoopbackClient client(port);
    client.SkipGreeting();
    window->findChild<QAction*>("RescanTio1")->trigger();
    ASSERT_TRUE(WaitUntil([&] { return LogLines().value(0).startsWith("*** Start Tio Scanning "); }));

    ::kill(::getpid(), SIGTERM);
    ASSERT_TRUE(WaitUntil([] { return signalled; }));
    StopWindow();  // what the program does once its closed window has ended the event loop
    signalTarget = nullptr;
    ExpectToldOfTheShutdown(client, 3000);
    EXPECT_TRUE(EveryDeviceLinkClosed());
}

// The first slot's device takes every connect attempt into a black hole, so the window thread is
// inside the connect's time-out when the signal comes.
TEST_F(Termination, SigtermDuringADeviceConnectRunsTheWholeShutdownOnceTheConnectGivesUp)
{
    StartSim({"--devices", "2", "--fault", "blackhole@127.0.0.2"});
    initialSettings["TIO_IP_0"] = "127.0.0.2";
    initialSettings["TIO_IP_1"] = "127.0.0.3";
    WriteSettings();

    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_CONFIG_HOME", configHome.path());
    environment.insert("XDG_STATE_HOME", configHome.path() + "/state");
    environment.remove("DISPLAY");
    environment.remove("WAYLAND_DISPLAY");
    program.setProcessEnvironment(environment);
    program.start(VARNHOLD_BUILD_DIR "/varnhold", {});
    ASSERT_TRUE(program.waitForStarted());
    QString output;
    const auto printed = [&](const QString& line) {
        return WaitUntil(
            [&] {
                output += QString::fromLocal8Bit(program.readAllStandardOutput());
                return output.split('\n').contains(line);
            },
            10000);
    };
    ASSERT_TRUE(printed(QString("Current network port: %1").arg(port)));
    LoopbackClient client(port);
    client.SkipGreeting();
    ASSERT_TRUE(printed("Starting TIO 1 127.0.0.2"));

    ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
    ExpectToldOfTheShutdown(client, 15000);
    ASSERT_TRUE(program.waitForFinished(20000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    EXPECT_TRUE(SettingsFileLines().contains("TIO_IP_0=127.0.0.2"));
    EXPECT_TRUE(EveryDeviceLinkClosed());
}

}  // namespace
