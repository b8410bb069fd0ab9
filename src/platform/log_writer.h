// log_writer.h -- the thread that writes log lines to standard output and to the log file, so
// that neither a stalled or closed standard output nor a slow or full disk can hold up the
// thread that logs.
#pragma once

#include <QString>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class LogWriter {
public:
    struct Options {
        QString filePath;  // empty: no log file
        int64_t rotateBytes = 10 * 1024 * 1024;
        int keptFiles = 3;  // varnhold.log.1 .. .N
        size_t queueLines = 10000;
        int outputFd = 1;  // standard output; -1: none
        // Called on the writer thread when the log file cannot be written, once until a write
        // succeeds again, with the file's path and the system's reason.
        std::function<void(const QString& reason)> onFileError;
    };

    // $XDG_STATE_HOME/ORVANE/varnhold.log (default ~/.local/state/ORVANE/varnhold.log).
    static QString FilePath();

    // Starts the writer thread. Writes to a pipe whose reader has gone fail (EPIPE) instead of
    // ending the program, so broken pipes are ignored from here on.
    explicit LogWriter(Options options);
    // Writes what is queued (giving a stalled standard output at most kFinalOutputWaitMs), then
    // ends the thread.
    ~LogWriter();
    LogWriter(const LogWriter&) = delete;
    LogWriter& operator=(const LogWriter&) = delete;

    // Queues the line with the current time; never waits for either output. When an output has
    // fallen queueLines behind, its oldest lines are dropped and counted, and it gets a line
    // with the count once it takes lines again.
    void Write(const QString& line);

    // The text of the line that stands for `count` dropped lines.
    static std::string DroppedLinesText(uint64_t count);
    // "2026-03-01T18:04:05.123+01:00": local time with milliseconds and the offset from UTC.
    static std::string LocalTimeText(std::chrono::system_clock::time_point time);

    static constexpr int kFinalOutputWaitMs = 500;

private:
    using Clock = std::chrono::system_clock;
    struct Entry {
        Clock::time_point time;
        QString text;
    };
    // Where one output stands in the queue.
    struct Cursor {
        uint64_t next = 0;  // sequence number of the next line it writes
        uint64_t dropped = 0;  // lines it lost and has not reported yet
        bool open = true;
    };

    void Run();
    bool Pass();
    void TakeLines(Cursor& cursor, size_t limit, std::vector<Entry>& lines, uint64_t& dropped);
    void Trim();
    void WaitForWork();
    void FlushOutput();
    void AppendOutput(const std::vector<Entry>& lines, uint64_t dropped);

    // The log file, written on the writer thread only.
    void WriteFile(const std::vector<Entry>& lines, uint64_t dropped);
    bool OpenFile(std::string& reason);
    bool Rotate(std::string& reason);
    void FileFailed(const std::string& reason);

    const Options options;
    std::mutex lock;  // guards the queue, the cursors and `stopping`
    int wakeFd = -1;  // an eventfd: lines are queued, or it is time to stop
    std::deque<Entry> queue;
    uint64_t firstSequence = 0;  // of queue.front()
    Cursor fileCursor;
    Cursor outputCursor;
    bool stopping = false;

    // Writer thread only.
    int fileFd = -1;
    int64_t fileSize = 0;
    bool fileErrorReported = false;
    std::chrono::steady_clock::time_point fileRetryAt{};
    std::string pendingOutput;  // taken from the queue, not yet taken by standard output
    size_t outputChunk = 0;  // the most one write gives standard output (see the constructor)

    std::thread thread;
};
