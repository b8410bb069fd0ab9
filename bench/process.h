// process.h -- the processes a bench run starts (the program, brokers, the device simulator):
// start with a chosen environment and output, stop by their own id, memory figures.
#pragma once

#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

class ChildProcess {
public:
    ChildProcess() = default;
    ~ChildProcess() { Stop(); }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Starts `argv` with extra environment entries ("NAME=value"; "NAME=" alone removes NAME).
    // Standard output and error go to `outputFile`, or to a pipe that OutputFd() reads when it
    // is empty. Standard input is empty, or with `input` a pipe that InputFd() writes. Returns
    // false with the reason in `error`.
    bool Start(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
               const std::string& outputFile, std::string& error, bool input = false);

    // SIGTERM, then waits up to ten seconds; SIGKILL if it is still there. Returns the exit code,
    // or -1 when it had to be killed or was not running.
    int Stop();
    // Waits for it to end by itself. Returns the exit code, or -1 when it was killed or was not
    // running.
    int Wait();

    bool Running() const { return pid > 0; }
    pid_t Pid() const { return pid; }
    int OutputFd() const { return outputPipe; }
    int InputFd() const { return inputPipe; }

private:
    void ClosePipes();

    pid_t pid = -1;
    int outputPipe = -1;
    int inputPipe = -1;
};

// Runs `argv` with its output dropped and waits for it to end. Returns its exit code, or -1 when
// it could not run or was killed.
int RunToEnd(const std::vector<std::string>& argv);

// Resident and peak resident memory of a process in KiB (VmRSS, VmHWM); 0 when unknown.
long ResidentKiB(pid_t pid);
long PeakResidentKiB(pid_t pid);

// How long the process's main thread has run on a CPU so far, in nanoseconds (schedstat); 0 when
// unknown.
int64_t MainThreadRunNs(pid_t pid);

// True once the file holds a line that contains `text` at least `count` times, within the time.
bool WaitForFileText(const std::string& path, const std::string& text, int count, int timeoutMs);

// Counts the lines of the file that contain `text`.
int CountFileText(const std::string& path, const std::string& text);
