// client_process.h -- the built varnhold-client and the built program as processes for the tool
// tests: one-shot runs, long-running watchers and a server on a free loopback port.
#pragma once

#include "support/process_run.h"

#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <cstdint>
#include <memory>

using ClientRun = ProcessRun;

// Runs varnhold-client with the arguments until it ends; the event loop keeps running meanwhile,
// so a server in this process can answer.
ClientRun RunClient(const QStringList& args);

// A free TCP port on 127.0.0.1 at the time of asking.
uint16_t FreeLoopbackPort();

// A process whose output is collected as it comes; at the end it gets SIGTERM if still running
// (and SIGKILL if that does not end it).
class WatchedProcess {
public:
    WatchedProcess(const QString& program, const QStringList& args,
                   const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment());
    ~WatchedProcess();

    // Each waits a bounded time for its condition and says whether it came.
    bool waitForText(const QString& text);
    bool waitForLines(int count);
    bool waitForExit();

    QStringList lines();
    QString output();
    QString errors();
    // The exit code, or -1 when the process was ended by a signal.
    int exitCode() const { return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1; }
    void terminate() { process.terminate(); }

private:
    QProcess process;
    QString collected;
    QString collectedErrors;
};

// varnhold-client watch (with extra options) against the port. Once its four connect-time slot
// states have arrived, the server has listed it.
class Watcher : public WatchedProcess {
public:
    Watcher(uint16_t port, const QStringList& options = {});
};

// The real program with its own settings folder, listening on a free loopback port.
class VarnholdServer {
public:
    VarnholdServer();
    bool listening() { return listens; }
    uint16_t port() const { return serverPort; }
    WatchedProcess& process() { return *program; }

private:
    QTemporaryDir configHome;
    uint16_t serverPort;
    std::unique_ptr<WatchedProcess> program;
    bool listens = false;
};
