// link_socket.cpp -- POSIX sockets under the client's link: connect with a time-out, blocking
// whole-message writes, and reads that wait in ppoll so that a caught signal ends the wait.
#include "link_socket.h"

#include "interrupt_signals.h"
#include "platform/socket_helpers.h"

#include <cerrno>
#include <cstring>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// How one poll ended, which lets callers tell a time-out from a caught signal.
enum class WaitResult { Ready, TimedOut, Interrupted, Failed };

// Waits for the events on fd until the deadline, or without limit when there is none. A signal
// that was not caught is retried; a caught one ends the wait.
WaitResult WaitFor(int fd, short events, SocketDeadline deadline)
{
    // Taken once per wait and handed to PollUntil along with the deadline. SIGINT and SIGTERM can
    // then land only inside the poll, never between the flag check and the wait.
    const sigset_t mask = WaitMask();
    for (;;) {
        pollfd entry{fd, events, 0};
        const int ready = PollUntil(&entry, 1, deadline, &mask);
        if (ready > 0)
            return WaitResult::Ready;
        if (ready == 0)
            return WaitResult::TimedOut;
        // errno is read only after a failed poll (ready < 0).
        if (errno != EINTR)
            return WaitResult::Failed;
        // A signal other than a caught interrupt loops back to wait for the same deadline, so
        // retries do not stretch the total wait.
        if (InterruptRequested())
            return WaitResult::Interrupted;
    }
}

// Connects fd to one address, giving up after timeoutMs. Returns 0 or the errno of the failure.
int ConnectWithin(int fd, const addrinfo& address, int timeoutMs)
{
    // Non-blocking, so connect returns EINPROGRESS at once and the poll below bounds the wait by
    // timeoutMs.
    SetNonBlocking(fd, true);
    int failure = 0;
    if (::connect(fd, address.ai_addr, address.ai_addrlen) != 0) {
        failure = errno;
        if (failure == EINPROGRESS) {
            const WaitResult waited = WaitFor(fd, POLLOUT, DeadlineAfterMs(timeoutMs));
            if (waited == WaitResult::Ready)
                failure = ConnectOutcome(fd);
            else if (waited == WaitResult::TimedOut)
                failure = ETIMEDOUT;
            else
                failure = waited == WaitResult::Interrupted ? EINTR : errno;
        }
    }
    // Back to blocking, which send and recv rely on; their waits are bounded by the polls in read
    // instead.
    SetNonBlocking(fd, false);
    return failure;
}

}  // namespace

LinkSocket::~LinkSocket()
{
    if (fd >= 0)
        ::close(fd);
}

bool LinkSocket::connect(const std::string& host, uint16_t port, int timeoutMs, std::string& error)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* addresses = nullptr;
    const int lookup = getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &addresses);
    if (lookup != 0) {
        error = gai_strerror(lookup);
        return false;
    }
    int failure = 0;
    // The loop stops at the first address that connects, because fd becomes non-negative. failure
    // keeps only the errno of the last address tried, so that is the reason reported.
    for (const addrinfo* address = addresses; address && fd < 0; address = address->ai_next) {
        // SOCK_CLOEXEC keeps the socket from leaking into any program the process later starts.
        const int candidate = ::socket(address->ai_family, address->ai_socktype | SOCK_CLOEXEC, address->ai_protocol);
        failure = candidate < 0 ? errno : ConnectWithin(candidate, *address, timeoutMs);
        if (failure == 0)
            fd = candidate;
        else if (candidate >= 0)
            ::close(candidate);
    }
    freeaddrinfo(addresses);
    if (fd < 0)
        error = std::strerror(failure);
    return fd >= 0;
}

bool LinkSocket::send(const ClientMessage& message, std::string& error)
{
    std::size_t written = 0;
    while (written < message.size()) {
        // MSG_NOSIGNAL turns a write to a closed link into an EPIPE error instead of a SIGPIPE
        // that would end the process. The loop picks up after partial writes.
        const ssize_t sent = ::send(fd, message.data() + written, message.size() - written, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent < 0) {
            error = std::strerror(errno);
            return false;
        }
        written += static_cast<std::size_t>(sent);
    }
    return true;
}

// pending and pendingCount outlive the call. If three bytes arrive and then the deadline passes,
// TimedOut is returned with pendingCount 3, and the next call waits for just one more byte. One
// deadline covers every wait in the call.
ReadStatus LinkSocket::read(ClientMessage& message, int timeoutMs, std::string& error)
{
    const SocketDeadline deadline = DeadlineAfterMs(timeoutMs);
    while (pendingCount < pending.size()) {
        const WaitResult waited = WaitFor(fd, POLLIN, deadline);
        if (waited == WaitResult::TimedOut)
            return ReadStatus::TimedOut;
        if (waited == WaitResult::Interrupted)
            return ReadStatus::Interrupted;
        // recv asks only for the bytes still missing, so it never reads into the next message.
        // After a Failed wait, received is -1 and errno still holds the poll's error, which is
        // never EINTR there.
        const ssize_t received = waited == WaitResult::Ready
                                     ? ::recv(fd, pending.data() + pendingCount, pending.size() - pendingCount, 0)
                                     : -1;
        // Zero bytes means the server closed in order. Any partial message in pending can no
        // longer complete.
        if (received == 0)
            return ReadStatus::Closed;
        if (received < 0 && errno == EINTR)
            continue;
        if (received < 0) {
            error = std::strerror(errno);
            return ReadStatus::Failed;
        }
        pendingCount += static_cast<std::size_t>(received);
    }
    message = pending;
    // Resetting the count after the copy starts the next message empty.
    pendingCount = 0;
    return ReadStatus::Message;
}

void LinkSocket::finishSending()
{
    ::shutdown(fd, SHUT_WR);
}
