// package_contents_test.cpp -- what the Debian package holds, how it is named and versioned,
// what it depends on, and that `cmake --install` puts the same files in place.
#include "built_package.h"
#include "varnhold_version.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

namespace {

// Used twice: each path must be in the package, and each must be executable once unpacked.
const QStringList programs = {"usr/bin/varnhold", "usr/bin/varnhold-client", "usr/bin/tio-sim"};

TEST_F(BuiltPackage, IsNamedAfterTheProjectVersionAndTheArchitecture)
{
    EXPECT_EQ(Field("Package"), "varnhold");
    EXPECT_EQ(Field("Version"), kVarnholdVersion);
    // The expected architecture is what dpkg reports on the machine running the test, and it feeds
    // both the control field and the file name.
    const QString architecture = RunProcess("dpkg", {"--print-architecture"}).out.trimmed();
    EXPECT_EQ(Field("Architecture"), architecture);
    EXPECT_EQ(QFileInfo(deb).fileName(), QString("varnhold_%1_%2.deb").arg(kVarnholdVersion, architecture));
}

// The library packages come from the programs' own links; adduser is for the service's user.
TEST_F(BuiltPackage, DependsOnTheLibrariesTheProgramsLink)
{
    const QString depends = Field("Depends");
    QStringList names;
    // An entry such as "libc6 (>= 2.34)" is cut at its first space to "libc6", so version
    // constraints do not affect the check.
    for (const QString& entry : depends.split(','))
        names.append(entry.trimmed().section(' ', 0, 0));
    for (const char* package :
         {"libc6", "libstdc++6", "libqt6core6", "libqt6gui6", "libqt6widgets6", "libqt6network6", "adduser"})
        EXPECT_TRUE(names.contains(package)) << package << " missing in " << depends.toStdString();
    // A plain substring check, so any package whose name contains libqt6test fails it.
    EXPECT_FALSE(depends.contains("libqt6test")) << depends.toStdString();
}

TEST_F(BuiltPackage, HoldsTheProgramsDesktopEntryIconManPagesCompletionAndUnit)
{
    QStringList expected = programs;
    expected << "usr/share/applications/varnhold.desktop"
             << "usr/share/icons/hicolor/scalable/apps/varnhold.svg"
             << "usr/share/icons/hicolor/48x48/apps/varnhold.png"
             << "usr/share/man/man1/varnhold.1.gz"
             << "usr/share/man/man1/varnhold-client.1.gz"
             << "usr/share/man/man1/tio-sim.1.gz"
             << "usr/share/bash-completion/completions/varnhold-client"
             << "usr/lib/systemd/system/varnhold.service";
    // Only membership is checked here, so extra files pass; the exact set is compared in
    // CmakeInstallPutsTheSameFilesInPlace.
    const QStringList paths = Paths();
    for (const QString& path : expected)
        EXPECT_TRUE(paths.contains(path)) << path.toStdString();
    for (const QString& program : programs)
        EXPECT_TRUE(QFileInfo(Unpacked(program)).isExecutable()) << program.toStdString();
}

TEST_F(BuiltPackage, ProgramsReportThePackageVersion)
{
    const QString version = Field("Version");
    const ProcessRun program = RunProcess(Unpacked("usr/bin/varnhold"), {"--version"});
    EXPECT_EQ(program.exitCode, 0) << program.err.toStdString();
    // The whole output must match exactly: for a version "1.2.0" that is "varnhold 1.2.0\n", with
    // no other lines.
    EXPECT_EQ(program.out, "varnhold " + version + "\n");
    const ProcessRun client = RunProcess(Unpacked("usr/bin/varnhold-client"), {"--version"});
    EXPECT_EQ(client.exitCode, 0) << client.err.toStdString();
    EXPECT_EQ(client.out, "varnhold-client " + version + "\n");
}

// Installing by hand gives the same files as the package, with the unit naming the program
// where it was put.
TEST_F(BuiltPackage, CmakeInstallPutsTheSameFilesInPlace)
{
    QTemporaryDir target;
    const QString prefix = target.filePath("usr");
    // The prefix ends in "usr", so paths relative to the temporary root, such as
    // "usr/bin/varnhold", line up with the package's paths.
    const ProcessRun install = RunProcess(CMAKE_COMMAND, {"--install", VARNHOLD_BUILD_DIR, "--prefix", prefix});
    ASSERT_EQ(install.exitCode, 0) << install.err.toStdString();
    QStringList installed;
    QDirIterator files(target.path(), QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext())
        installed.append(QDir(target.path()).relativeFilePath(files.next()));
    // Both lists are sorted because the iterator's order is not defined and the comparison is
    // element by element; any missing or extra file fails it.
    installed.sort();
    QStringList packaged = Paths();
    packaged.sort();
    EXPECT_EQ(installed, packaged);
    QFile unit(target.filePath("usr/lib/systemd/system/varnhold.service"));
    ASSERT_TRUE(unit.open(QIODevice::ReadOnly));
    // The newlines on both sides make this match a whole ExecStart line, which must name the
    // temporary prefix rather than /usr.
    EXPECT_TRUE(unit.readAll().contains(("\nExecStart=" + prefix + "/bin/varnhold\n").toUtf8()));
}

}  // namespace
