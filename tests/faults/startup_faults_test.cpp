// startup_faults_test.cpp -- a start in bad conditions: the port is taken, or the settings file
// cannot be read, cannot be written, or holds garbage. The window comes up with what it can use,
// keeps serving, and its shutdown still runs to the end.
#include "support/gain_server_fixture.h"
#include "support/loopback_client.h"

#include "gain_server/dialogs.h"

#include <QDir>
#include <QFile>
#include <QPushButton>
#include <linux/capability.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// Root reads and writes files whatever their mode says. While this object lives, the calling
// thread (the window's, which reads and writes the settings) does without those overrides, so
// that a file's mode holds for the window as it holds for an operator.
class WithoutFileOverrides {
public:
    WithoutFileOverrides()
    {
        ::syscall(SYS_capget, &header, saved);
        __user_cap_data_struct reduced[2] = {saved[0], saved[1]};
        reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        ::syscall(SYS_capset, &header, reduced);
    }
    ~WithoutFileOverrides() { ::syscall(SYS_capset, &header, saved); }
    WithoutFileOverrides(const WithoutFileOverrides&) = delete;
    WithoutFileOverrides& operator=(const WithoutFileOverrides&) = delete;

private:
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct saved[2]{};
};

class StartupFaults : public GainServerFixture {
protected:
    void TearDown() override
    {
        GainServerFixture::TearDown();
        ::chmod(QFile::encodeName(configHome.path() + "/ORVANE").constData(), 0755);
        ::chmod(QFile::encodeName(SettingsFile()).constData(), 0644);
    }

    void WriteSettingsFile(const QByteArray& content)
    {
        QDir().mkpath(configHome.path() + "/ORVANE");
        QFile file(SettingsFile());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
    }

    QByteArray SettingsFileContent() const
    {
        QFile file(SettingsFile());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // The settings a healthy file would give, on the fixture's free port.
    QByteArray GoodSettings() const
    {
        return QString("[General]\nPORT=%1\nStart_Zero=0\nWerte%201=50\nTIO_IP_0=192.0.2.1\n").arg(port).toUtf8();
    }

    void ExpectDefaults()
    {
        EXPECT_EQ(window->ListeningPort(), 14);
        for (int channel = 1; channel <= 72; ++channel)
            EXPECT_EQ(window->Gain(channel), 0) << channel;
        for (int slot = 0; slot < 4; ++slot)
            EXPECT_TRUE(window->SlotAddress(slot).isEmpty()) << slot;
    }

    // The shutdown runs to its end: the window is gone and every client was told.
    void ExpectCompleteShutdown(LoopbackClient& client)
    {
        StopWindow();
        EXPECT_EQ(client.Receive(), (Message{0x36, 0x00, 0xFF, 0x00}));
        EXPECT_EQ(client.Receive(), (Message{0x38, 0x00, 0x00, 0x38}));
        EXPECT_TRUE(client.WaitForClose());
    }

    // A new client on the port is greeted and answered; then the whole shutdown runs.
    void ExpectServedThenCompleteShutdown(int onPort)
    {
        LoopbackClient client(onPort);
        client.SkipGreeting();
        client.Send({0x00, 0x28, 1, 1});
        EXPECT_EQ(client.Receive(), (Message{0x00, 0x00, 1, 0}));
        ExpectCompleteShutdown(client);
    }

    // Listens on the fixture's port from outside the window, so that the window cannot bind it.
    // The socket, or -1 when the port could not be taken.
    int HoldPort() const
    {
        const int holder = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        if (::bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(holder, 1) != 0) {
            ::close(holder);
            return -1;
        }
        return holder;
    }
};

TEST_F(StartupFaults, TakenPortIsLoggedAndAnotherPortCanBeChosenWhileRunning)
{
    const int holder = HoldPort();
    ASSERT_GE(holder, 0);
    StartWindow();
    EXPECT_TRUE(WaitForLog(QString("Cannot listen on port %1: bind: Address already in use").arg(port)));
    EXPECT_TRUE(WaitForLog("Tio 4 No valid Ip found"));
    ::close(holder);

    const int newPort = FreeTcpPort();
    Dialogs::SetNextAnswers({QString::number(newPort)});
    window->findChild<QPushButton*>("Button2")->click();
    EXPECT_TRUE(WaitForLog(QString("Current network port: %1").arg(newPort)));
    ExpectServedThenCompleteShutdown(newPort);
}

// A port that could not be bound is not the current port: once it is free, the same number works.
TEST_F(StartupFaults, PortThatCouldNotBeBoundCanBeEnteredAgain)
{
    const int holder = HoldPort();
    ASSERT_GE(holder, 0);
    StartWindow();
    const QString refused = QString("Cannot listen on port %1: bind: Address already in use").arg(port);
    ASSERT_TRUE(WaitForLog(refused));

    Dialogs::SetNextAnswers({QString::number(port)});  // still taken: tried and refused again
    window->findChild<QPushButton*>("Button2")->click();
    EXPECT_EQ(LogLines().count(refused), 2);
    ::close(holder);
    Dialogs::SetNextAnswers({QString::number(port)});
    window->findChild<QPushButton*>("Button2")->click();
    EXPECT_TRUE(WaitForLog(QString("Current network port: %1").arg(port)));
    ExpectServedThenCompleteShutdown(port);
}

TEST_F(StartupFaults, UnreadableSettingsGiveTheDefaults)
{
    WriteSettingsFile(GoodSettings());
    ASSERT_EQ(::chmod(QFile::encodeName(SettingsFile()).constData(), 0), 0);
    WithoutFileOverrides operatorRights;
    window = std::make_unique<TNetworkGainManager>();
    ExpectDefaults();
    EXPECT_TRUE(WaitForLog("Tio 4 No valid Ip found"));
    StopWindow();
}

TEST_F(StartupFaults, SettingsThatCannotBeWrittenAreStillUsedAndTheShutdownCompletes)
{
    WriteSettingsFile(GoodSettings());
    const QByteArray before = SettingsFileContent();
    ASSERT_EQ(::chmod(QFile::encodeName(SettingsFile()).constData(), 0444), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(configHome.path() + "/ORVANE").constData(), 0555), 0);
    WithoutFileOverrides operatorRights;
    window = std::make_unique<TNetworkGainManager>();
    EXPECT_EQ(window->ListeningPort(), port);
    EXPECT_EQ(window->Gain(1), 50);
    EXPECT_EQ(window->SlotAddress(0), "192.0.2.1");

    LoopbackClient client(port);
    client.SkipGreeting();
    client.Send({0x00, 0x1A, 1, 60});
    ASSERT_TRUE(WaitUntil([&] { return window->Gain(1) == 60; }));
    ExpectCompleteShutdown(client);  // which tries to write the change
    EXPECT_EQ(SettingsFileContent(), before);
}

TEST_F(StartupFaults, GarbageSettingsGiveTheDefaultsAndAreWrittenAnewAtShutdown)
{
    static const char kNoise[] = "\x00\xff\xfe\x01[\x80\x81]\n\x00=\x00\n";
    struct Case {
        const char* what;
        QByteArray content;
    };
    const Case cases[] = {
        {"binary noise", QByteArray(kNoise, sizeof kNoise - 1).repeated(64)},
        {"values of other types",
         QByteArray("[General]\nPORT=@Variant(\\0\\0\\0\\x7f\\0\\0\\0\\aQRect)\nStart_Zero=@ByteArray(\\xff)\n"
                    "Werte%201=@Rect(1 2 3)\nTIO_IP_0=@Variant(\\0\\0\\0\\n\\xff\\xff\\xff\\xff)\nmyIp=@Size(\n")},
        {"numbers out of range", QByteArray("[General]\nPORT=99999999999999999999999\nStart_Zero=\nWerte%201=1e9\n")},
        {"broken structure", QByteArray("[General\n=\n==\n[]\n\\\\\\\n%%%=%zz\n") + QByteArray(100000, 'k')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteSettingsFile(c.content);
        window = std::make_unique<TNetworkGainManager>();
        ExpectDefaults();
        EXPECT_TRUE(WaitForLog("Tio 4 No valid Ip found"));
        StopWindow();
        EXPECT_TRUE(SettingsFileContent().contains("\nPORT=14\n"));
    }
}

}  // namespace
