// package_service_test.cpp -- the systemd unit (headless, its own user, port 14, restarted on
// failure, valid for systemd) and the maintainer script that creates that user.
#include "built_package.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

namespace {

const char* const unitPath = "usr/lib/systemd/system/varnhold.service";

TEST_F(BuiltPackage, UnitRunsTheProgramHeadlessAsItsOwnUserAndMayBindPortFourteen)
{
    const auto unit = ReadKeyValues(Unpacked(unitPath));
    struct Case {
        const char* key;
        const char* value;
    };
    const Case cases[] = {
        {"ExecStart", "/usr/bin/varnhold"},
        {"User", "varnhold"},
        {"StateDirectory", "varnhold"},
        {"AmbientCapabilities", "CAP_NET_BIND_SERVICE"},
        {"Environment", "QT_QPA_PLATFORM=offscreen"},
        {"Restart", "on-failure"},
        {"WantedBy", "multi-user.target"},
    };
    for (const Case& c : cases)
        EXPECT_TRUE(unit.values(c.key).contains(c.value)) << c.key << "=" << c.value;
}

// systemd reads the unit without a complaint, checked in a throw-away root that holds the
// package and the system's own targets.
TEST_F(BuiltPackage, UnitPassesSystemdAnalyzeVerify)
{
    if (!HaveProgram("systemd-analyze"))
        GTEST_SKIP() << "systemd-analyze is not installed; the unit is not verified";
    for (const char* folder : {"/usr/lib/systemd/system", "/lib/systemd/system"}) {
        const QDir systemUnits(folder);
        for (const QString& target : systemUnits.entryList({"*.target", "*.slice"}, QDir::Files))
            QFile::copy(systemUnits.filePath(target), Unpacked("usr/lib/systemd/system/" + target));
    }
    const ProcessRun verify =
        RunProcess("systemd-analyze", {"--root=" + Root(), "--man=no", "verify", Unpacked(unitPath)});
    EXPECT_EQ(verify.exitCode, 0);
    EXPECT_EQ(verify.out + verify.err, "");
}

// The script runs with stand-ins for the commands it calls, which record their arguments.
class MaintainerScript : public BuiltPackage {
protected:
    // Runs postinst configure; the stand-in getent finds the user when userExists.
    QStringList Configure(bool userExists)
    {
        const QString calls = stubs.filePath("calls");
        for (const QString command : {"adduser", "systemctl", "getent"}) {
            QFile stub(stubs.filePath(command));
            stub.open(QIODevice::WriteOnly);
            const int status = command == "getent" && !userExists ? 2 : 0;
            stub.write(QString("#!/bin/sh\necho \"%1 $*\" >>'%2'\nexit %3\n").arg(command, calls).arg(status).toUtf8());
            stub.setPermissions(stub.permissions() | QFile::ExeOwner);
        }
        const ProcessRun run =
            RunProcess("env", {"PATH=" + stubs.path() + ":/usr/bin:/bin", "sh", ControlFile("postinst"), "configure"});
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        QFile recorded(calls);
        recorded.open(QIODevice::ReadOnly);
        return QString::fromUtf8(recorded.readAll()).split('\n', Qt::SkipEmptyParts);
    }

    QTemporaryDir stubs;
};

TEST_F(MaintainerScript, PostinstCreatesTheServiceUserWithItsHomeOnlyOnce)
{
    const QStringList first = Configure(false);
    const QStringList adduser = first.filter(QRegularExpression("^adduser "));
    ASSERT_EQ(adduser.size(), 1) << first.join('\n').toStdString();
    for (const char* part : {" --system ", " --group ", " --home /var/lib/varnhold ", " varnhold"})
        EXPECT_TRUE(adduser.first().contains(part)) << part << " in " << adduser.first().toStdString();
    EXPECT_TRUE(adduser.first().endsWith(" varnhold"));
    QFile::remove(stubs.filePath("calls"));
    const QStringList again = Configure(true);
    EXPECT_TRUE(again.filter(QRegularExpression("^adduser ")).isEmpty()) << again.join('\n').toStdString();
}

}  // namespace
