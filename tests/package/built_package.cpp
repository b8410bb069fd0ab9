// built_package.cpp -- finding, reading and unpacking the package under test.
#include "built_package.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

QMultiMap<QString, QString> ReadKeyValues(const QString& path)
{
    QMultiMap<QString, QString> values;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return values;
    for (const QString& line : QString::fromUtf8(file.readAll()).split('\n')) {
        // equals > 0 skips lines without '=' (section headers like "[Unit]") and lines that start
        // with one. The value keeps everything after the first '=', so "ExecStart=/x --a=b" stores
        // "/x --a=b".
        const int equals = line.indexOf('=');
        // A QMultiMap keeps every value of a repeated key, not only the last.
        if (equals > 0 && !line.startsWith('#'))
            values.insert(line.left(equals), line.mid(equals + 1));
    }
    return values;
}

bool HaveProgram(const QString& program)
{
    return !QStandardPaths::findExecutable(program).isEmpty();
}

void BuiltPackage::SetUp()
{
    // QDir::Time sorts newest first, so first() below is the newest package.
    const QStringList found = QDir(VARNHOLD_PACKAGE_DIR).entryList({"varnhold_*.deb"}, QDir::Files, QDir::Time);
    // The newest is the one the set-up test has just built; older versions may lie beside it.
    ASSERT_FALSE(found.isEmpty()) << "no package in " << VARNHOLD_PACKAGE_DIR
                                  << " (run the suite through ctest, which builds it first)";
    deb = QDir(VARNHOLD_PACKAGE_DIR).filePath(found.first());
    ASSERT_TRUE(root.isValid() && control.isValid());
    // -x unpacks the files into root, and -e unpacks the maintainer scripts into control/DEBIAN,
    // where ControlFile looks.
    const ProcessRun files = RunProcess("dpkg-deb", {"-x", deb, root.path()});
    ASSERT_EQ(files.exitCode, 0) << files.err.toStdString();
    const ProcessRun scripts = RunProcess("dpkg-deb", {"-e", deb, control.filePath("DEBIAN")});
    ASSERT_EQ(scripts.exitCode, 0) << scripts.err.toStdString();
}

QString BuiltPackage::Field(const QString& name) const
{
    return RunProcess("dpkg-deb", {"-f", deb, name}).out.trimmed();
}

QStringList BuiltPackage::Paths() const
{
    QStringList paths;
    for (const QString& line : RunProcess("dpkg-deb", {"-c", deb}).out.split('\n', Qt::SkipEmptyParts)) {
        // The last space-separated word of each listing line is the path.
        QString path = line.section(' ', -1);
        if (path.startsWith("./"))
            path.remove(0, 2);
        // Entries ending in '/' are directories and are left out.
        if (!path.isEmpty() && !path.endsWith('/'))
            paths.append(path);
    }
    return paths;
}
