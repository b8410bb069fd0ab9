// program_child.h -- the real program as a child process for the long-run tests: its own settings
// and state folders on a free port, standard output to a file or to a pipe that is never read or
// already closed, an optional descriptor limit and wrapper command, and what /proc says of it.
#pragma once

#include <QString>
#include <QStringList>
#include <sys/resource.h>
#include <sys/types.h>

class ProgramChild {
public:
    enum class Output { File, StalledPipe, ClosedPipe };
    struct Options {
        Output output = Output::File;
        rlim_t softOpenFiles = 0;  // with hardOpenFiles; 0: as inherited
        rlim_t hardOpenFiles = 0;
        // A shell script run under `unshare -m` (its own mount namespace) that ends with
        // `exec "$@"`, the program's command line; empty: the program is started directly.
        QString mountScript;
    };

    // Writes "[General] PORT=<port>" into <folder>/config/ORVANE/KESSLOW.conf and starts the
    // program with XDG_CONFIG_HOME=<folder>/config and XDG_STATE_HOME=<folder>/state.
    ProgramChild(const QString& folder, int port, const Options& options);
    // Kills the program if it still runs.
    ~ProgramChild();
    ProgramChild(const ProgramChild&) = delete;
    ProgramChild& operator=(const ProgramChild&) = delete;

    pid_t Pid() const { return pid; }
    QString SettingsFolder() const { return folder + "/config/ORVANE"; }
    // The settings file as the program sees it (inside its own mounts while it runs).
    QString SettingsFileSeen() const;
    QStringList SettingsLines() const;

    // The lines of the log file, without their times.
    QStringList LogLines() const;
    int LogCount(const QString& line) const { return static_cast<int>(LogLines().count(line)); }
    bool WaitForLog(const QString& line, int timeoutMs = 10000) const;
    // Waits until the line was logged `count` times.
    bool WaitForLogCount(const QString& line, int count, int timeoutMs = 10000) const;

    // SIGTERM, then waits. The exit status, or -1 when it ended by a signal or did not end in time.
    int Terminate(int timeoutMs);
    bool Running();

    // From /proc: resident memory, open descriptors, threads, and CPU time used so far.
    long ResidentKb() const;
    int OpenDescriptors() const;
    int Threads() const;
    double CpuSeconds() const;
    // The soft and hard limit of open descriptors.
    std::pair<long, long> OpenFileLimits() const;

private:
    QString folder;
    bool ownMounts;
    pid_t pid = -1;
    int outputReader = -1;  // the read end of a stalled pipe, held open and never read
    bool reaped = false;
};
