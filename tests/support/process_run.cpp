// process_run.cpp -- running a program to its end for a test, killed when it takes too long.
#include "support/process_run.h"

#include <QProcess>
#include <QTest>

namespace {

constexpr int kRunTimeoutMs = 60000;

}  // namespace

ProcessRun RunProcess(const QString& program, const QStringList& args, const QByteArray& input,
                      const QProcessEnvironment& environment)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, args);
    ProcessRun run;
    // A program that does not start leaves exitCode at -1 and both outputs empty.
    if (!process.waitForStarted())
        return run;
    process.write(input);
    // Closing standard input gives the program end of file, so one that reads its input to the end
    // can finish.
    process.closeWriteChannel();
    // qWaitFor processes events while waiting, so a server in this process can answer the program.
    if (!QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, kRunTimeoutMs)) {
        // Killed and reaped; its output is discarded and exitCode stays -1.
        process.kill();
        process.waitForFinished();
        return run;
    }
    // A crash leaves exitCode at -1 while the outputs are still read.
    if (process.exitStatus() == QProcess::NormalExit)
        run.exitCode = process.exitCode();
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}
