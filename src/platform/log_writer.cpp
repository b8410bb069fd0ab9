// log_writer.cpp -- log lines to standard output and to the rotated log file, from a thread of
// their own that the logging thread never waits for.
#include "platform/log_writer.h"

#include "platform/file_writes.h"
#include "platform/socket_helpers.h"

#include <QDir>
#include <QFile>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Lines standard output takes from the queue ahead of what it has written.
constexpr size_t kOutputBufferBytes = 64 * 1024;
// How long the log file rests after a failure before it is opened again.
constexpr auto kFileRetry = std::chrono::seconds(2);

}  // namespace

QString LogWriter::FilePath()
{
    QString base = qEnvironmentVariable("XDG_STATE_HOME");
    if (base.isEmpty())
        base = QDir::homePath() + "/.local/state";
    return base + "/ORVANE/varnhold.log";
}

std::string LogWriter::DroppedLinesText(uint64_t count)
{
    return "Log output fell behind: " + std::to_string(count) + " lines dropped";
}

std::string LogWriter::LocalTimeText(std::chrono::system_clock::time_point time)
{
    using namespace std::chrono;
    const int64_t sinceEpochMs = duration_cast<milliseconds>(time.time_since_epoch()).count();
    const time_t seconds = static_cast<time_t>(sinceEpochMs / 1000 - (sinceEpochMs % 1000 < 0 ? 1 : 0));
    const int millis = static_cast<int>(sinceEpochMs - static_cast<int64_t>(seconds) * 1000);
    tm local{};
    localtime_r(&seconds, &local);
    char text[64];
    size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    const long offsetMinutes = local.tm_gmtoff / 60;
    const long absolute = offsetMinutes < 0 ? -offsetMinutes : offsetMinutes;
    std::snprintf(text + length, sizeof text - length, ".%03d%c%02ld:%02ld", millis, offsetMinutes < 0 ? '-' : '+',
                  absolute / 60, absolute % 60);
    return text;
}

// A pipe or terminal with room takes up to PIPE_BUF bytes without blocking; a regular file takes
// everything at once.
LogWriter::LogWriter(Options givenOptions) : options(std::move(givenOptions))
{
    std::signal(SIGPIPE, SIG_IGN);
    wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    struct stat output {};
    outputCursor.open = options.outputFd >= 0 && ::fstat(options.outputFd, &output) == 0;
    outputChunk = outputCursor.open && S_ISREG(output.st_mode) ? kOutputBufferBytes : PIPE_BUF;
    fileCursor.open = !options.filePath.isEmpty();
    thread = std::thread(&LogWriter::Run, this);
}

LogWriter::~LogWriter()
{
    {
        std::lock_guard<std::mutex> guard(lock);
        stopping = true;
    }
    (void)!::eventfd_write(wakeFd, 1);
    thread.join();
    ::close(wakeFd);
    if (fileFd >= 0)
        ::close(fileFd);
}

void LogWriter::Write(const QString& line)
{
    {
        std::lock_guard<std::mutex> guard(lock);
        queue.push_back({Clock::now(), line});
        if (queue.size() > options.queueLines) {
            queue.pop_front();
            ++firstSequence;
        }
    }
    (void)!::eventfd_write(wakeFd, 1);  // never blocks: the counter only saturates
}

void LogWriter::Run()
{
    bool stop = false;
    while (!stop) {
        WaitForWork();
        stop = Pass();
    }
    // The file has every line by now; standard output gets a short while to take the rest.
    const SocketDeadline deadline = DeadlineAfterMs(kFinalOutputWaitMs);
    for (;;) {
        {
            std::lock_guard<std::mutex> guard(lock);
            if (!outputCursor.open || (pendingOutput.empty() && outputCursor.next == firstSequence + queue.size()))
                return;
        }
        if (MsUntil(deadline) <= 0)
            return;
        pollfd output{options.outputFd, POLLOUT, 0};
        PollUntil(&output, 1, deadline);
        Pass();
    }
}

// Waits until lines are queued or, while it has bytes waiting, standard output takes more.
void LogWriter::WaitForWork()
{
    pollfd watched[2] = {{wakeFd, POLLIN, 0}, {options.outputFd, POLLOUT, 0}};
    const nfds_t count = outputCursor.open && !pendingOutput.empty() ? 2 : 1;
    PollUntil(watched, count, std::nullopt);
    eventfd_t ignored;
    (void)!::eventfd_read(wakeFd, &ignored);
}

// Takes what each output may take now and writes it. Returns true once the writer is to stop.
bool LogWriter::Pass()
{
    std::vector<Entry> fileLines, outputLines;
    uint64_t fileDropped = 0, outputDropped = 0;
    bool stop;
    {
        std::lock_guard<std::mutex> guard(lock);
        stop = stopping;
        if (fileCursor.open)
            TakeLines(fileCursor, options.queueLines, fileLines, fileDropped);
        if (outputCursor.open && pendingOutput.size() < kOutputBufferBytes)
            TakeLines(outputCursor, 1000, outputLines, outputDropped);
        Trim();
    }
    if (!fileLines.empty())
        WriteFile(fileLines, fileDropped);
    if (!outputLines.empty())
        AppendOutput(outputLines, outputDropped);
    FlushOutput();
    return stop;
}

// Copies up to `limit` lines the output has not written yet (the texts are shared, not copied),
// and the count of lines it lost since it last took any.
void LogWriter::TakeLines(Cursor& cursor, size_t limit, std::vector<Entry>& lines, uint64_t& dropped)
{
    if (cursor.next < firstSequence) {
        cursor.dropped += firstSequence - cursor.next;
        cursor.next = firstSequence;
    }
    const uint64_t end = firstSequence + queue.size();
    while (cursor.next < end && lines.size() < limit)
        lines.push_back(queue[cursor.next++ - firstSequence]);
    if (!lines.empty()) {
        dropped = cursor.dropped;
        cursor.dropped = 0;
    }
}

// Lines every open output has written leave the queue.
void LogWriter::Trim()
{
    uint64_t keepFrom = firstSequence + queue.size();
    for (const Cursor* cursor : {&fileCursor, &outputCursor})
        if (cursor->open)
            keepFrom = std::min(keepFrom, std::max(cursor->next, firstSequence));
    while (firstSequence < keepFrom) {
        queue.pop_front();
        ++firstSequence;
    }
}

void LogWriter::AppendOutput(const std::vector<Entry>& lines, uint64_t dropped)
{
    if (dropped)
        pendingOutput += DroppedLinesText(dropped) + '\n';
    for (const Entry& line : lines) {
        pendingOutput += line.text.toLocal8Bit().toStdString();
        pendingOutput += '\n';
    }
}

// Gives standard output what it takes without blocking. A pipe whose reader has gone, or any
// other failure, ends standard output for good; the window and the log file go on.
void LogWriter::FlushOutput()
{
    size_t written = 0;
    while (outputCursor.open && written < pendingOutput.size()) {
        pollfd output{options.outputFd, POLLOUT, 0};
        if (PollUntil(&output, 1, DeadlineAfterMs(0)) <= 0)
            break;
        const size_t size = std::min(pendingOutput.size() - written, outputChunk);
        const ssize_t n = ::write(options.outputFd, pendingOutput.data() + written, size);
        if (n > 0) {
            written += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        std::lock_guard<std::mutex> guard(lock);
        outputCursor.open = false;
        pendingOutput.clear();
        Trim();
        return;
    }
    pendingOutput.erase(0, written);
}

void LogWriter::WriteFile(const std::vector<Entry>& lines, uint64_t dropped)
{
    std::string reason;
    if (fileFd < 0) {
        if (std::chrono::steady_clock::now() < fileRetryAt)
            return;  // these lines are lost to the file; the window and standard output have them
        if (!OpenFile(reason))
            return FileFailed(reason);
    }
    std::string chunk;
    const auto flush = [&] {
        if (!WriteAll(fileFd, chunk.data(), chunk.size()))
            return false;
        fileSize += static_cast<int64_t>(chunk.size());
        chunk.clear();
        return true;
    };
    // Adds a line to the chunk; a line that would take the file past its size goes to a new file.
    const auto add = [&](Clock::time_point time, const std::string& text) {
        const std::string line = LocalTimeText(time) + ' ' + text + '\n';
        const int64_t size = fileSize + static_cast<int64_t>(chunk.size());
        if (size > 0 && size + static_cast<int64_t>(line.size()) > options.rotateBytes) {
            if (!flush()) {
                reason = SystemReason("write");
                return false;
            }
            if (!Rotate(reason))
                return false;
        }
        chunk += line;
        return true;
    };
    if (dropped && !add(lines.front().time, DroppedLinesText(dropped)))
        return FileFailed(reason);
    for (const Entry& line : lines)
        if (!add(line.time, line.text.toUtf8().toStdString()))
            return FileFailed(reason);
    if (!flush())
        return FileFailed(SystemReason("write"));
    fileErrorReported = false;
}

bool LogWriter::OpenFile(std::string& reason)
{
    const std::string path = QFile::encodeName(options.filePath).toStdString();
    const std::string folder = path.substr(0, path.rfind('/'));
    if (!folder.empty() && !MakeFolders(folder, 0700)) {  // private, as state folders are
        reason = SystemReason("mkdir");
        return false;
    }
    fileFd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fileFd < 0) {
        reason = SystemReason("open");
        return false;
    }
    struct stat file {};
    fileSize = ::fstat(fileFd, &file) == 0 ? file.st_size : 0;
    return true;
}

// varnhold.log becomes varnhold.log.1, .1 becomes .2 and so on; the oldest is overwritten.
bool LogWriter::Rotate(std::string& reason)
{
    ::close(fileFd);
    fileFd = -1;
    const std::string path = QFile::encodeName(options.filePath).toStdString();
    const auto numbered = [&path](int n) { return path + "." + std::to_string(n); };
    for (int n = options.keptFiles - 1; n >= 1; --n)
        ::rename(numbered(n).c_str(), numbered(n + 1).c_str());  // a gap in the numbers is fine
    const int moved = options.keptFiles > 0 ? ::rename(path.c_str(), numbered(1).c_str()) : ::unlink(path.c_str());
    if (moved != 0) {
        reason = SystemReason("rotate");
        return false;
    }
    return OpenFile(reason);
}

void LogWriter::FileFailed(const std::string& reason)
{
    if (fileFd >= 0)
        ::close(fileFd);
    fileFd = -1;
    fileRetryAt = std::chrono::steady_clock::now() + kFileRetry;
    if (fileErrorReported)
        return;
    fileErrorReported = true;
    if (options.onFileError)
        options.onFileError(options.filePath + ": " + QString::fromLocal8Bit(reason.c_str()));
}
