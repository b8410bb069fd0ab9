// device_sim.cpp -- starting, driving and reading tio-sim from tests.
#include "device_sim.h"

#include "device/tio_commands.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTest>
#include <algorithm>

namespace {

// Tests in another network namespace use other loopback devices and need not wait for us.
QString NamespaceKey()
{
    // The digits of the namespace link's target name the namespace, so each namespace gets its own
    // lock file; a target without digits falls back to "default".
    const QString target = QFileInfo("/proc/self/ns/net").symLinkTarget();
    QString key = QFileInfo(target).fileName();
    key.remove(QRegularExpression("[^0-9]"));
    return key.isEmpty() ? QString("default") : key;
}

}  // namespace

QStringList StartupConversation(int params)
{
    // Startup commands, then device info requests, then one parameter request for each index from
    // 0 to params-1; params of 0 or less adds none.
    QStringList lines = StartupCommands() + DeviceInfoRequests();
    for (int n = 0; n < params; ++n)
        lines << ParamInfoRequest(n);
    return lines;
}

TioSimLock::TioSimLock()
    : file(std::make_unique<QLockFile>(QDir::temp().filePath("varnhold-tio-sim-" + NamespaceKey() + ".lock")))
{
    file->setStaleLockTime(0);  // only a dead owner makes the lock stale
    // Waits up to 180 s for another test process of this namespace to let go; Held reports the
    // outcome, and QLockFile unlocks when destroyed.
    held = file->tryLock(180000);
}

TioSimProcess::TioSimProcess(const QStringList& args)
{
    // Readiness needs a start within 5 s and then the ready trace line; the last HasTrace tells a
    // ready line from an exit, since either one ends the wait.
    process.start(VARNHOLD_BUILD_DIR "/tio-sim", args);
    // A simulator that cannot listen exits at once; there is no need to wait the full time then.
    ready = process.waitForStarted(5000) &&
            QTest::qWaitFor([this] { return HasTrace("tio-sim ready") || process.state() == QProcess::NotRunning; },
                            5000) &&
            HasTrace("tio-sim ready");
}

TioSimProcess::~TioSimProcess()
{
    // Nothing to stop when it never started or has already exited.
    if (process.state() == QProcess::NotRunning)
        return;
    // Asks it to end, kills it after 5 s, then waits again so the process is reaped before
    // QProcess goes away.
    process.terminate();
    if (!process.waitForFinished(5000))
        process.kill();
    process.waitForFinished(2000);
}

QString TioSimProcess::Failure()
{
    // Standard error, exit code and QProcess's error text, in one line for an assertion message.
    return QString::fromUtf8(process.readAllStandardError()) + " (exit " + QString::number(process.exitCode()) + ", " +
           process.errorString() + ")";
}

void TioSimProcess::Command(const QString& line)
{
    // Each command is one newline-ended line; the wait hands the bytes to the pipe before the test
    // goes on.
    process.write((line + "\n").toUtf8());
    process.waitForBytesWritten(2000);
}

QStringList TioSimProcess::Received(const QString& address)
{
    Drain();
    const QString prefix = address + " < ";
    QStringList received;
    for (const QString& line : lines) {
        if (line.startsWith(prefix))
            received.append(line.mid(prefix.size()));
    }
    return received;
}

bool TioSimProcess::WaitForReceivedCount(const QString& address, int count, int timeoutMs)
{
    // Each poll drains new output again before counting.
    return QTest::qWaitFor([&] { return Received(address).size() >= count; }, timeoutMs);
}

bool TioSimProcess::WaitForReceived(const QString& address, const QString& line, int timeoutMs)
{
    return QTest::qWaitFor([&] { return Received(address).contains(line); }, timeoutMs);
}

bool TioSimProcess::WaitForTrace(const QString& start, int timeoutMs)
{
    return QTest::qWaitFor([&] { return HasTrace(start); }, timeoutMs);
}

bool TioSimProcess::HasTrace(const QString& start)
{
    const QStringList trace = Trace();
    return std::any_of(trace.begin(), trace.end(), [&](const QString& l) { return l.startsWith(start); });
}

QStringList TioSimProcess::Trace()
{
    Drain();
    return lines;
}

void TioSimProcess::Drain()
{
    // Output arrives in arbitrary chunks: after "ab\ncd", lines gains "ab" and partial keeps "cd"
    // until its newline comes, so lines holds only whole lines, in order, and is never cleared.
    partial += process.readAllStandardOutput();
    qsizetype end;
    while ((end = partial.indexOf('\n')) >= 0) {
        lines.append(QString::fromUtf8(partial.left(end)));
        partial.remove(0, end + 1);
    }
}
