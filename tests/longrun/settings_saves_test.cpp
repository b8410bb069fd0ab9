// settings_saves_test.cpp -- the real program saving its settings where it cannot: a full disk, a
// read-only disk, a lock held by another process, and an empty lock file left by a crash. Each
// failure is logged once, the change is saved once it can be, and nothing holds the window up.
#include "long_run_fixture.h"
#include "support/netns.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QThread>

namespace {

// Runs a shell command inside the program's mount namespace.
bool InProgramsMounts(pid_t pid, const QString& command)
{
    return QProcess::execute("nsenter", {"-t", QString::number(pid), "-m", "/bin/sh", "-c", command}) == 0;
}

class SettingsSaves : public LongRun {
protected:
    void SetGain(uint8_t channel, uint8_t value)
    {
        LoopbackClient client(port);
        client.SkipGreeting();
        client.Send({0x00, 0x1A, channel, value});
        client.Send({0x00, 0x28, channel, channel});  // answered once the change is stored
        EXPECT_EQ(client.Receive(), (Message{0x00, 0x00, channel, value}));
    }

    bool WaitForSaved(uint8_t channel, uint8_t value, int timeoutMs = 3000)
    {
        const QString line = QString("Werte%20%1=%2").arg(channel).arg(value);
        return WaitUntil([&] { return program->SettingsLines().contains(line); }, timeoutMs);
    }
};

// The settings folder is a small tmpfs in a mount namespace of the program's own, filled up or
// made read-only before the program starts; room is made while it runs.
TEST_F(SettingsSaves, SaveOntoAFullOrReadOnlyDiskIsLoggedOnceAndMadeOnceThereIsRoom)
{
    REQUIRE_PRIVATE_NETNS();  // where this test process is root of its own user namespace, mounts work
    const QString mountTmpfs =
        "d=$XDG_CONFIG_HOME/ORVANE; cp $d/KESSLOW.conf $XDG_CONFIG_HOME/copy.conf"
        " && mount -t tmpfs -o size=64k tmpfs $d && cp $XDG_CONFIG_HOME/copy.conf $d/KESSLOW.conf";
    struct Case {
        const char* what;
        QString prepare;  // in the program's namespace, before it starts
        QString reason;  // %1: the settings folder
        QString makeRoom;
    };
    const Case cases[] = {
        {"a full disk", "cat /dev/zero > $d/filler 2>/dev/null; true",
         "write %1/KESSLOW.conf.new: No space left on device", "rm %1/filler"},
        {"a read-only disk", "mount -o remount,ro $d", "write %1/KESSLOW.conf: Read-only file system",
         "mount -o remount,rw %1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir caseFolder;
        ProgramChild::Options options;
        options.mountScript = mountTmpfs + " && " + c.prepare + " && exec \"$@\"";
        program = std::make_unique<ProgramChild>(caseFolder.path(), port, options);
        ASSERT_TRUE(program->WaitForLog(QString("Current network port: %1").arg(port)));

        SetGain(7, 99);
        const QString failure = "Settings could not be saved: " + c.reason.arg(program->SettingsFolder());
        ASSERT_TRUE(program->WaitForLog(failure, 5000)) << program->LogLines().join('\n').toStdString();
        SetGain(8, 98);
        QThread::msleep(2500);  // at least one more try meanwhile
        EXPECT_EQ(program->LogCount(failure), 1);
        EXPECT_FALSE(program->SettingsLines().contains("Werte%207=99"));

        ASSERT_TRUE(InProgramsMounts(program->Pid(), c.makeRoom.arg(program->SettingsFolder())));
        EXPECT_TRUE(program->WaitForLog("Settings saved", 5000));
        EXPECT_TRUE(WaitForSaved(7, 99));
        EXPECT_TRUE(WaitForSaved(8, 98));
        SetGain(9, 97);  // saved as usual, without a word
        EXPECT_TRUE(WaitForSaved(9, 97));
        EXPECT_EQ(program->LogCount("Settings saved"), 1);
        EXPECT_EQ(program->Terminate(10000), 0);
    }
}

TEST_F(SettingsSaves, EmptyLockFileLeftByACrashHoldsNothingUp)
{
    QDir().mkpath(folder.path() + "/config/ORVANE");
    QFile lock(folder.path() + "/config/ORVANE/KESSLOW.conf.lock");
    ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
    lock.close();
    Start();
    SetGain(7, 99);
    EXPECT_TRUE(WaitForSaved(7, 99));
    SetGain(7, 42);
    EXPECT_EQ(program->Terminate(3000), 0);  // the shutdown saves too, at once
    EXPECT_TRUE(program->SettingsLines().contains("Werte%207=42"));
    EXPECT_TRUE(program->LogLines().filter("Settings could not be saved").isEmpty());
}

TEST_F(SettingsSaves, SaveWhileAnotherProcessHoldsTheLockIsLoggedAndMadeOnceItIsFree)
{
    Start();
    QProcess holder;
    const QString held = folder.path() + "/held";
    holder.start("flock", {program->SettingsFolder(), "-c", "touch " + held + " && sleep 3"});
    ASSERT_TRUE(WaitUntil([&] { return QFile::exists(held); }));
    SetGain(7, 99);
    EXPECT_TRUE(program->WaitForLog(
        "Settings could not be saved: " + program->SettingsFolder() + " is locked by another process", 3000));
    EXPECT_TRUE(holder.waitForFinished(5000));
    EXPECT_TRUE(program->WaitForLog("Settings saved", 5000));
    EXPECT_TRUE(WaitForSaved(7, 99));
    EXPECT_EQ(program->Terminate(10000), 0);
}

}  // namespace
