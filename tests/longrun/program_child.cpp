// program_child.cpp -- starting the built program with fork and exec, and reading /proc.
#include "program_child.h"

#include "support/file_lines.h"
#include "support/loopback_client.h"

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QThread>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

QString ProcFile(pid_t pid, const char* name)
{
    QFile file(QString("/proc/%1/%2").arg(pid).arg(name));
    // Returns an empty string when the file cannot be opened, e.g. once the process is gone.
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

long StatusField(pid_t pid, const QString& field)
{
    for (const QString& line : ProcFile(pid, "status").split('\n'))
        if (line.startsWith(field + ':'))
            return line.section(':', 1).simplified().section(' ', 0, 0).toLong();
    // -1 when the field is absent, so callers can tell that from a zero reading.
    return -1;
}

std::vector<char*> Pointers(std::vector<std::string>& strings)
{
    // The pointers point into the strings, so those strings must stay alive and unchanged until
    // execve. The closing nullptr ends the array as execve requires.
    std::vector<char*> pointers;
    for (std::string& s : strings)
        pointers.push_back(s.data());
    pointers.push_back(nullptr);
    return pointers;
}

}  // namespace

ProgramChild::ProgramChild(const QString& folder, int port, const Options& options)
    : folder(folder), ownMounts(!options.mountScript.isEmpty())
{
    // The settings file is written before the child starts, so the program reads the chosen port
    // on its first load.
    QDir().mkpath(SettingsFolder());
    QFile settings(SettingsFolder() + "/KESSLOW.conf");
    settings.open(QIODevice::WriteOnly);
    settings.write(QString("[General]\nPORT=%1\n").arg(port).toUtf8());
    settings.close();

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_CONFIG_HOME", folder + "/config");
    environment.insert("XDG_STATE_HOME", folder + "/state");
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.remove("DISPLAY");
    environment.remove("WAYLAND_DISPLAY");
    std::vector<std::string> variables;
    for (const QString& variable : environment.toStringList())
        variables.push_back(variable.toStdString());
    std::vector<std::string> arguments;
    if (!options.mountScript.isEmpty())
        arguments = {"/usr/bin/unshare", "-m", "/bin/sh", "-c", options.mountScript.toStdString(), "sh"};
    arguments.push_back(VARNHOLD_BUILD_DIR "/varnhold");
    std::vector<char*> argv = Pointers(arguments);
    std::vector<char*> envp = Pointers(variables);

    int output =
        ::open(QFile::encodeName(folder + "/stdout.txt").constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    // stdout.txt is always created, then replaced by a pipe for the two pipe modes. For ClosedPipe
    // the read end is closed at once, so every write by the child finds no reader.
    if (options.output != Output::File) {
        ::close(output);
        int ends[2];
        ::pipe2(ends, O_CLOEXEC);
        output = ends[1];
        outputReader = ends[0];
        if (options.output == Output::ClosedPipe) {
            ::close(outputReader);
            outputReader = -1;
        }
    }
    const int errors =
        ::open(QFile::encodeName(folder + "/stderr.txt").constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    // Built before fork because only async-signal-safe calls may follow in the child.
    const rlimit limit{options.softOpenFiles, options.hardOpenFiles};

    pid = ::fork();
    // dup2 copies drop O_CLOEXEC, so only stdout and stderr survive exec; _exit(127) ends the
    // child if execve fails.
    if (pid == 0) {  // only async-signal-safe calls from here to exec
        ::dup2(output, STDOUT_FILENO);
        ::dup2(errors, STDERR_FILENO);
        // Both limits at 0 leave the inherited limits in place.
        if (options.hardOpenFiles)
            ::setrlimit(RLIMIT_NOFILE, &limit);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(output);
    ::close(errors);
}

ProgramChild::~ProgramChild()
{
    // SIGKILL plus waitpid reaps a child that Terminate did not end, leaving no zombie behind.
    if (pid > 0 && !reaped) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    if (outputReader >= 0)
        ::close(outputReader);
}

QString ProgramChild::SettingsFileSeen() const
{
    if (!ownMounts || reaped)
        return SettingsFolder() + "/KESSLOW.conf";
    // Inside the program's own mount namespace the settings folder can be a tmpfs visible only
    // through /proc/PID/root. After the child is reaped, the plain path is used instead.
    return QString("/proc/%1/root%2/KESSLOW.conf").arg(pid).arg(SettingsFolder());
}

QStringList ProgramChild::SettingsLines() const
{
    return FileLines(SettingsFileSeen());
}

QStringList ProgramChild::LogLines() const
{
    QStringList texts;
    for (const QString& line : FileLines(folder + "/state/ORVANE/varnhold.log"))
        texts << line.section(' ', 1);
    return texts;
}

bool ProgramChild::WaitForLog(const QString& line, int timeoutMs) const
{
    return WaitForLogCount(line, 1, timeoutMs);
}

bool ProgramChild::WaitForLogCount(const QString& line, int count, int timeoutMs) const
{
    return WaitUntil([&] { return LogCount(line) >= count; }, timeoutMs);
}

int ProgramChild::Terminate(int timeoutMs)
{
    if (reaped)
        return -1;
    ::kill(pid, SIGTERM);
    int status = 0;
    // waitpid with WNOHANG is polled, so a child still running after the timeout stays unreaped
    // for the destructor to kill.
    const bool ended = WaitUntil([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, timeoutMs);
    if (!ended)
        return -1;
    reaped = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool ProgramChild::Running()
{
    if (reaped)
        return false;
    int status = 0;
    // A successful waitpid reaps the child, so later calls and the destructor leave it alone.
    reaped = ::waitpid(pid, &status, WNOHANG) == pid;
    return !reaped;
}

long ProgramChild::ResidentKb() const
{
    return StatusField(pid, "VmRSS");
}

int ProgramChild::Threads() const
{
    return static_cast<int>(StatusField(pid, "Threads"));
}

int ProgramChild::OpenDescriptors() const
{
    return static_cast<int>(
        QDir(QString("/proc/%1/fd").arg(pid)).entryList(QDir::NoDotAndDotDot | QDir::System).size());
}

// Fields 14 and 15 of /proc/PID/stat (user and system time in clock ticks), counted after the
// command name, which may hold spaces.
double ProgramChild::CpuSeconds() const
{
    const QString stat = ProcFile(pid, "stat");
    // Everything after ") " starts at field 3. Field N is therefore fields[N-3], and fields[11]
    // and fields[12] are utime and stime.
    const QStringList fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    // Ticks over ticks per second, e.g. 250 ticks at 100 Hz give 2.5 s.
    return (fields[11].toDouble() + fields[12].toDouble()) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

std::pair<long, long> ProgramChild::OpenFileLimits() const
{
    for (const QString& line : ProcFile(pid, "limits").split('\n'))
        if (line.startsWith("Max open files")) {
            // After the 14 characters of "Max open files", the first two words are the soft and
            // hard limit, e.g. "1024 4096 files".
            const QStringList fields = line.mid(14).simplified().split(' ');
            return {fields.value(0).toLong(), fields.value(1).toLong()};
        }
    // -1, -1 when the limits file or its line is missing.
    return {-1, -1};
}
