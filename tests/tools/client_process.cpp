// client_process.cpp -- starting, feeding and reading the client and the program in the tool
// tests; every wait is bounded.
#include "client_process.h"

#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QTest>

namespace {

// Bound, in milliseconds, for every wait in this file: text, lines, exit, and the graceful end in
// the destructor.
constexpr int kWaitMs = 15000;

QString ClientProgram()
{
    // VARNHOLD_BUILD_DIR must expand to a string literal, because it is joined to the program name
    // at compile time.
    return QStringLiteral(VARNHOLD_BUILD_DIR "/varnhold-client");
}

}  // namespace

ClientRun RunClient(const QStringList& args)
{
    return RunProcess(ClientProgram(), args);
}

uint16_t FreeLoopbackPort()
{
    // Port 0 lets the system choose a free port. The probe closes when it goes out of scope, so
    // another process may take the port before the caller binds it.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

WatchedProcess::WatchedProcess(const QString& program, const QStringList& args, const QProcessEnvironment& environment)
{
    process.setProcessEnvironment(environment);
    process.start(program, args);
}

WatchedProcess::~WatchedProcess()
{
    // A process that already ended, or never started, needs no ending.
    if (process.state() == QProcess::NotRunning)
        return;
    // SIGTERM comes first so the program can shut down in order; SIGKILL follows only after
    // kWaitMs, and the final wait uses QProcess's default timeout.
    process.terminate();
    if (!process.waitForFinished(kWaitMs)) {
        process.kill();
        process.waitForFinished();
    }
}

bool WatchedProcess::waitForText(const QString& text)
{
    // qWaitFor keeps processing events between checks, so a server in this process can answer.
    // output() drains the pipe on every check, so text split across reads still matches.
    return QTest::qWaitFor([&] { return output().contains(text); }, kWaitMs);
}

bool WatchedProcess::waitForLines(int count)
{
    // Only non-empty lines count (see lines()), and an unterminated last line already counts as
    // one.
    return QTest::qWaitFor([&] { return lines().size() >= count; }, kWaitMs);
}

bool WatchedProcess::waitForExit()
{
    return QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, kWaitMs);
}

QStringList WatchedProcess::lines()
{
    return output().split('\n', Qt::SkipEmptyParts);
}

QString WatchedProcess::output()
{
    // Reading empties QProcess's buffer, so everything read is kept in collected; each call
    // returns all output so far, not just the new part.
    collected += QString::fromUtf8(process.readAllStandardOutput());
    return collected;
}

QString WatchedProcess::errors()
{
    // Kept apart from standard output, and accumulated in the same way.
    collectedErrors += QString::fromUtf8(process.readAllStandardError());
    return collectedErrors;
}

// The extra options come before --port and the watch subcommand, so they reach the client as
// general options.
Watcher::Watcher(uint16_t port, const QStringList& options)
    : WatchedProcess(ClientProgram(), options + QStringList{"--port", QString::number(port), "watch"})
{}

VarnholdServer::VarnholdServer() : serverPort(FreeLoopbackPort())
{
    // The settings go under the temporary XDG_CONFIG_HOME set below, so the program reads this
    // port and not the user's own settings.
    QDir(configHome.path()).mkpath("ORVANE");
    QFile settings(configHome.filePath("ORVANE/KESSLOW.conf"));
    settings.open(QIODevice::WriteOnly);
    settings.write(QString("[General]\nPORT=%1\n").arg(serverPort).toUtf8());
    settings.close();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_CONFIG_HOME", configHome.path());
    // State also goes into the temporary folder, which is removed with the server object.
    environment.insert("XDG_STATE_HOME", configHome.path() + "/state");
    // The offscreen platform lets the program's window start without a display.
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    program =
        std::make_unique<WatchedProcess>(QStringLiteral(VARNHOLD_BUILD_DIR "/varnhold"), QStringList{}, environment);
    // Stays false if the program never logs its port within kWaitMs, for example when it fails to
    // bind.
    listens = program->waitForText(QString("Current network port: %1").arg(serverPort));
}
