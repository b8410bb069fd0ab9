// process_run.h -- a program run to its end by a test: exit code and output, with a bounded
// wait during which this process's event loop keeps running (so a server in it can answer).
#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

struct ProcessRun {
    int exitCode = -1;  // -1 when the program could not start, crashed or did not end in time
    QString out;
    QString err;
};

// Runs the program with the arguments; input, when given, goes to its standard input.
ProcessRun RunProcess(const QString& program, const QStringList& args, const QByteArray& input = {},
                      const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment());
