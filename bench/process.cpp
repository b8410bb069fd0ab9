// process.cpp -- starting and stopping the bench's child processes, and reading their memory.
#include "process.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// The output pipe is made only when outputFile is empty and the input pipe only with input. Both
// are close-on-exec, so the started program keeps none of the parent's ends, while the copies that
// dup2 places on descriptors 0, 1 and 2 lose that flag and survive the exec.
bool ChildProcess::Start(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                         const std::string& outputFile, std::string& error, bool input)
{
    int pipeFds[2] = {-1, -1};
    int inputFds[2] = {-1, -1};
    if ((outputFile.empty() && ::pipe2(pipeFds, O_CLOEXEC) != 0) || (input && ::pipe2(inputFds, O_CLOEXEC) != 0)) {
        error = std::string("pipe: ") + std::strerror(errno);
        return false;
    }
    const pid_t child = ::fork();
    if (child < 0) {
        error = std::string("fork: ") + std::strerror(errno);
        return false;
    }
    // In the child, standard output and error share one descriptor, so both streams interleave in
    // the same file or pipe. Standard input is the input pipe's read end, or else /dev/null.
    if (child == 0) {
        int out = outputFile.empty() ? pipeFds[1] : ::open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(input ? inputFds[0] : ::open("/dev/null", O_RDONLY), 0);
        ::dup2(out, 1);
        ::dup2(out, 2);
        // The environment is edited only in the child after fork, so the bench's own stays as it
        // was. "LANG=" ends at its '=' and removes LANG, while "LANG=C" sets LANG to "C".
        for (const std::string& entry : environment) {
            const auto equals = entry.find('=');
            const std::string name = entry.substr(0, equals);
            if (equals + 1 == entry.size())
                ::unsetenv(name.c_str());
            else
                ::setenv(name.c_str(), entry.c_str() + equals + 1, 1);
        }
        // execvp takes a null-terminated array and searches PATH when argv[0] has no slash.
        std::vector<char*> args;
        for (const std::string& arg : argv)
            args.push_back(const_cast<char*>(arg.c_str()));
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        // Reached only when exec failed. The message goes to the redirected stderr, so it lands in
        // the output file or pipe, and _exit leaves the parent's atexit handlers and stdio buffers
        // alone.
        std::fprintf(stderr, "exec %s: %s\n", args[0], std::strerror(errno));
        ::_exit(127);
    }
    pid = child;
    // The parent closes its write end so that reads see end of file once the child's copies close.
    // The read end is non-blocking, so OutputFd reads return EAGAIN instead of stalling.
    if (outputFile.empty()) {
        ::close(pipeFds[1]);
        outputPipe = pipeFds[0];
        ::fcntl(outputPipe, F_SETFL, O_NONBLOCK);
    }
    // Only the write end stays here; what is written to InputFd reaches the child's standard
    // input.
    if (input) {
        ::close(inputFds[0]);
        inputPipe = inputFds[1];
    }
    return true;
}

// waitpid is polled every 10 ms. A child ended by a signal, SIGTERM's default included, yields -1
// because only WIFEXITED gives a code. A waitpid error also leads to SIGKILL and a blocking wait.
int ChildProcess::Stop()
{
    if (pid <= 0)
        return -1;
    ::kill(pid, SIGTERM);
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    int code = -1;
    for (;;) {
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            break;
        }
        if (done < 0 || std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // With pid cleared, a later Stop, including the destructor's, returns -1 at once.
    pid = -1;
    ClosePipes();
    return code;
}

void ChildProcess::ClosePipes()
{
    for (int* fd : {&outputPipe, &inputPipe}) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
}

int ChildProcess::Wait()
{
    int status = 0;
    // Blocks with no deadline; like Stop, it clears pid and the pipes even when waitpid fails.
    const bool ended = pid > 0 && ::waitpid(pid, &status, 0) == pid;
    pid = -1;
    ClosePipes();
    return ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int RunToEnd(const std::vector<std::string>& argv)
{
    ChildProcess child;
    std::string error;
    // Naming a file, here /dev/null, means no pipe is made, so nothing has to be drained while
    // waiting.
    if (!child.Start(argv, {}, "/dev/null", error))
        return -1;
    return child.Wait();
}

namespace {

// Status lines look like "VmRSS:    12345 kB". Skipping the field and one more character passes
// the colon, strtol skips the spaces and yields 12345. A missing file or field gives 0.
long StatusKiB(pid_t pid, const std::string& field)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.compare(0, field.size(), field) == 0)
            return std::strtol(line.c_str() + field.size() + 1, nullptr, 10);
    }
    return 0;
}

}  // namespace

long ResidentKiB(pid_t pid)
{
    return StatusKiB(pid, "VmRSS");
}
long PeakResidentKiB(pid_t pid)
{
    return StatusKiB(pid, "VmHWM");
}

int64_t MainThreadRunNs(pid_t pid)
{
    // The first number in schedstat is the time on a CPU in nanoseconds. The main thread's task id
    // equals the pid, and an unreadable file leaves 0.
    std::ifstream schedstat("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/schedstat");
    int64_t runNs = 0;
    schedstat >> runNs;
    return runNs;
}

int CountFileText(const std::string& path, const std::string& text)
{
    std::ifstream file(path);
    std::string line;
    int count = 0;
    // Counts lines, not occurrences, so a line holding the text twice adds one.
    while (std::getline(file, line))
        count += line.find(text) != std::string::npos;
    return count;
}

bool WaitForFileText(const std::string& path, const std::string& text, int count, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // Re-reads the whole file every 20 ms. The deadline is checked only after a short count, so a
    // file that already meets the count passes even with a timeout of 0.
    while (CountFileText(path, text) < count) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}
