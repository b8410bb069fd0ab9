// built_package.h -- the Debian package that the suite's set-up test builds with CPack, opened
// for the tests: its fields, its file list, and its files unpacked into a throw-away root.
#pragma once

#include "support/process_run.h"

#include <QMultiMap>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// The "Key=Value" lines of a desktop entry or a systemd unit, with every value of a repeated key;
// sections and comments are left out.
QMultiMap<QString, QString> ReadKeyValues(const QString& path);

// True when the program is on PATH.
bool HaveProgram(const QString& program);

class BuiltPackage : public ::testing::Test {
protected:
    void SetUp() override;

    // A control field of the package (dpkg-deb -f).
    QString Field(const QString& name) const;
    // The paths the package holds, without the leading "./" (dpkg-deb -c).
    QStringList Paths() const;
    // The throw-away root the package is unpacked into.
    QString Root() const { return root.path(); }
    // A file of the unpacked package, by its installed path ("usr/bin/varnhold").
    QString Unpacked(const QString& path) const { return root.filePath(path); }
    // The package's maintainer scripts, unpacked (dpkg-deb -e): "postinst", ...
    QString ControlFile(const QString& name) const { return control.filePath("DEBIAN/" + name); }

    QString deb;  // the package file

private:
    QTemporaryDir root;
    QTemporaryDir control;
};
