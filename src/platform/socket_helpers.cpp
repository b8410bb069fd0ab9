// socket_helpers.cpp -- system-error texts, IPv4 parsing, socket options and deadline waits.
#include "platform/socket_helpers.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>

std::string SystemErrorText(const std::string& what, int err)
{
    return what + ": " + std::strerror(err);
}

bool ParseIpv4(const char* text, in_addr& address)
{
    // inet_pton gives 1 only for a valid dotted quad and 0 for other text, so only 1 counts as
    // parsed.
    return inet_pton(AF_INET, text, &address) == 1;
}

bool ParseIpv4(const char* text, uint16_t port, sockaddr_in& address)
{
    // Zeroing clears sin_zero and any padding before the fields are set, so the struct can go to
    // bind or connect as it is.
    std::memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    return ParseIpv4(text, address.sin_addr);
}

bool SetNonBlocking(int fd, bool nonBlocking)
{
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0)
        return false;
    // Read-modify-write keeps the descriptor's other status flags; only O_NONBLOCK changes.
    return fcntl(fd, F_SETFL, nonBlocking ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK)) == 0;
}

bool SetIntOption(int fd, int level, int name, int value)
{
    return setsockopt(fd, level, name, &value, sizeof value) == 0;
}

int ConnectOutcome(int fd)
{
    int err = 0;
    socklen_t length = sizeof err;
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &length) != 0)
        return errno;
    return err;
}

SocketDeadline DeadlineAfterMs(int timeoutMs)
{
    if (timeoutMs < 0)
        return std::nullopt;
    return SocketClock::now() + std::chrono::milliseconds(timeoutMs);
}

int MsUntil(SocketDeadline deadline)
{
    if (!deadline)
        return -1;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - SocketClock::now());
    // A passed deadline gives 0, so poll returns at once instead of reading a negative count as no
    // limit.
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

int PollUntil(pollfd* entries, nfds_t count, SocketDeadline deadline, const sigset_t* signalMask)
{
    for (;;) {
        timespec remaining{};
        if (deadline) {
            const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(*deadline - SocketClock::now());
            // Recomputed on each pass, so a wait resumed after EINTR only waits what is left; 1.5
            // s left gives tv_sec 1 and tv_nsec 500000000.
            const long long ns = left.count() > 0 ? static_cast<long long>(left.count()) : 0;
            remaining.tv_sec = static_cast<time_t>(ns / 1000000000);
            remaining.tv_nsec = static_cast<long>(ns % 1000000000);
        }
        const int ready = ppoll(entries, count, deadline ? &remaining : nullptr, signalMask);
        // With a mask, EINTR goes back to the caller; without one, the loop polls again.
        if (ready >= 0 || errno != EINTR || signalMask)
            return ready;
    }
}
