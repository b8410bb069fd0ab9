// log_follower.h -- reads a log file line by line as another process writes it, waking on each
// write (inotify), so the time a line appears is known to well under a millisecond.
#pragma once

#include <string>

class LogFollower {
public:
    LogFollower() = default;
    ~LogFollower();
    LogFollower(const LogFollower&) = delete;
    LogFollower& operator=(const LogFollower&) = delete;

    // Starts at the beginning of the file. False with the reason in `error`.
    bool Open(const std::string& path, std::string& error);
    // Waits up to `timeoutMs` for the next whole line (without its newline); false when none
    // came in that time.
    bool NextLine(std::string& line, int timeoutMs);
    // Waits up to `timeoutMs` for the next line that contains `text`; false when none came.
    bool NextLineWith(const std::string& text, int timeoutMs);

private:
    bool TakeLine(std::string& line);

    int file = -1;
    int notify = -1;
    std::string pending;
};
