// log_follower.cpp -- following a growing log file with inotify.
#include "log_follower.h"

#include "net.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

// Closes whichever of the two descriptors Open obtained.
LogFollower::~LogFollower()
{
    for (int fd : {file, notify}) {
        if (fd >= 0)
            ::close(fd);
    }
}

bool LogFollower::Open(const std::string& path, std::string& error)
{
    // The watch comes first: a write between reading to the end and waiting still wakes us.
    notify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    // The error text uses errno from the call that failed; a notify descriptor that is already
    // open is left for the destructor.
    if (notify < 0 || ::inotify_add_watch(notify, path.c_str(), IN_MODIFY) < 0 ||
        (file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC)) < 0) {
        error = "follow " + path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

bool LogFollower::TakeLine(std::string& line)
{
    // Only a complete line is taken; a partial tail stays in `pending` until its newline arrives.
    const auto end = pending.find('\n');
    if (end == std::string::npos)
        return false;
    line.assign(pending, 0, end);
    pending.erase(0, end + 1);
    return true;
}

bool LogFollower::NextLine(std::string& line, int timeoutMs)
{
    const int64_t deadline = NowNs() + int64_t(timeoutMs) * 1'000'000;
    char buffer[4096];
    for (;;) {
        if (TakeLine(line))
            return true;
        // Reads to end of file before waiting, so text written before the wake is not missed.
        const ssize_t n = ::read(file, buffer, sizeof buffer);
        if (n > 0) {
            pending.append(buffer, static_cast<size_t>(n));
            continue;
        }
        const int left = static_cast<int>((deadline - NowNs()) / 1'000'000);
        pollfd changed{notify, POLLIN, 0};
        // A poll that times out loops once more, reading the file again before `left` goes
        // negative; EINTR also loops.
        if (left < 0 || (::poll(&changed, 1, left) < 0 && errno != EINTR))
            return false;
        // Clears the queued events (the descriptor is non-blocking), so the next poll waits for a
        // new write.
        while (::read(notify, buffer, sizeof buffer) > 0) {
        }
    }
}

bool LogFollower::NextLineWith(const std::string& text, int timeoutMs)
{
    const int64_t deadline = NowNs() + int64_t(timeoutMs) * 1'000'000;
    std::string line;
    // Each NextLine gets only the time still left; lines without `text` are consumed and dropped.
    while (NextLine(line, static_cast<int>((deadline - NowNs()) / 1'000'000))) {
        if (line.find(text) != std::string::npos)
            return true;
    }
    return false;
}
