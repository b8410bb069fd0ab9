// net.cpp -- loopback sockets for the bench's clients.
#include "net.h"

#include <arpa/inet.h>
#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

int64_t NowNs()
{
    timespec now;
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    // Seconds are scaled to nanoseconds before the fraction is added, so tv_sec 2 and tv_nsec 5
    // give 2'000'000'005.
    return int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

namespace {

sockaddr_in Loopback(int port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

bool WaitFor(int fd, short events, int timeoutMs)
{
    pollfd watched{fd, events, 0};
    int ready;
    // A signal restarts the poll with the full `timeoutMs` again. Any other error or a timeout
    // returns false.
    do
        ready = ::poll(&watched, 1, timeoutMs);
    while (ready < 0 && errno == EINTR);
    return ready > 0;
}

int Connect(sockaddr_in address, int receiveBuffer)
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    // The receive buffer is set before connect, since its size shapes the window the connection
    // starts with.
    if (receiveBuffer > 0)
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    // Small messages such as 4-byte gains go out at once instead of waiting to be coalesced.
    int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return fd;
}

}  // namespace

int FreePort()
{
    // Binding port 0 lets the kernel choose, and the probe is closed at once, so another process
    // may take the port before it is used.
    const int probe = ListenLoopback(0, 1);
    const int port = LocalPort(probe);
    ::close(probe);
    return port;
}

int ListenLoopback(int port, int backlog)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in address = Loopback(port);
    // A failed socket() skips this branch and returns its -1 unchanged.
    if (fd >= 0 &&
        (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, backlog) != 0)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

int LocalPort(int fd)
{
    sockaddr_in address{};
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
}

int ConnectLoopback(int port, int receiveBuffer)
{
    return Connect(Loopback(port), receiveBuffer);
}

int ConnectLoopbackAddress(const char* text, int port)
{
    sockaddr_in address = Loopback(port);
    ::inet_pton(AF_INET, text, &address.sin_addr);
    return Connect(address, 0);
}

bool ReadExactly(int fd, uint8_t* buffer, size_t size, int timeoutMs)
{
    size_t got = 0;
    const int64_t deadline = NowNs() + int64_t(timeoutMs) * 1'000'000;
    while (got < size) {
        // The remaining time rounds down to whole ms. With 0.4 ms left, poll gets 0 and returns at
        // once; once the deadline has passed, `left` is negative and the read fails.
        const int left = static_cast<int>((deadline - NowNs()) / 1'000'000);
        if (left < 0 || !WaitFor(fd, POLLIN, left))
            return false;
        const ssize_t n = ::recv(fd, buffer + got, size - got, MSG_DONTWAIT);
        // A return of 0 means the peer closed before `size` bytes came.
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR))
            return false;
        if (n > 0)
            got += static_cast<size_t>(n);
    }
    return true;
}

bool WriteAll(int fd, const uint8_t* data, size_t size)
{
    size_t sent = 0;
    while (sent < size) {
        const ssize_t n = ::send(fd, data + sent, size - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            sent += static_cast<size_t>(n);
        } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            // The result of this wait is ignored and send is simply tried again, so a socket that
            // stays full keeps the loop waiting with no overall limit.
            WaitFor(fd, POLLOUT, 1000);
        } else {
            return false;
        }
    }
    return true;
}

void SetNonBlocking(int fd)
{
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}

bool DrainAvailable(int fd)
{
    uint8_t scratch[65536];
    for (;;) {
        const ssize_t n = ::recv(fd, scratch, sizeof scratch, MSG_DONTWAIT);
        if (n > 0)
            continue;
        // Only an empty would-block socket counts as still open; n == 0 (closed) or a hard error
        // gives false.
        return n < 0 && (errno == EAGAIN || errno == EINTR);
    }
}
