// tcp_client.cpp -- the non-blocking line client over POSIX sockets that device control links use.
#include "platform/tcp_client.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

QString SystemError(const QString& what, int err)
{
    return what + ": " + QString::fromLocal8Bit(std::strerror(err));
}

bool ParseIpv4(const QString& text, uint16_t port, sockaddr_in& address)
{
    std::memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    return inet_pton(AF_INET, text.toLatin1().constData(), &address.sin_addr) == 1;
}

int RemainingMs(Clock::time_point deadline)
{
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// poll on the socket and, when there is one, the wake descriptor; retried on EINTR. Returns poll's
// result, with the two entries' events in `socketEvents` and `woken`.
int PollWithWake(int fd, short events, int wakeFd, int timeoutMs, short& socketEvents, bool& woken)
{
    pollfd watched[2] = {{fd, events, 0}, {wakeFd, POLLIN, 0}};
    const nfds_t count = wakeFd >= 0 ? 2 : 1;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    for (;;) {
        const int ready = ::poll(watched, count, timeoutMs < 0 ? -1 : RemainingMs(deadline));
        if (ready >= 0 || errno != EINTR) {
            socketEvents = watched[0].revents;
            woken = count == 2 && (watched[1].revents & POLLIN);
            return ready;
        }
    }
}

QString ConnectError(const QString& target, int err)
{
    return err == ETIMEDOUT ? "connect to " + target + ": timed out" : SystemError("connect to " + target, err);
}

}  // namespace

TcpClient::~TcpClient()
{
    Disconnect();
}

void TcpClient::SetBoundIp(const QString& ip)
{
    boundIp = ip;
}

bool TcpClient::BeginConnect(const QString& host, uint16_t port, QString& error)
{
    Disconnect();
    target = host + ":" + QString::number(port);
    sockaddr_in remote;
    if (!ParseIpv4(host, port, remote)) {
        error = "connect to " + target + ": not an IPv4 address";
        return false;
    }
    sockaddr_in local;
    if (!boundIp.isEmpty() && !ParseIpv4(boundIp, 0, local)) {
        error = "bind to " + boundIp + ": not an IPv4 address";
        return false;
    }
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        error = SystemError("socket", errno);
        return false;
    }
    if (!boundIp.isEmpty() && bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        error = SystemError("bind to " + boundIp, errno);
        close(fd);
        return false;
    }
    if (connect(fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0 && errno != EINPROGRESS) {
        error = ConnectError(target, errno);
        close(fd);
        return false;
    }
    socketFd = fd;
    connecting = true;
    linkLost = false;
    return true;
}

bool TcpClient::FinishConnect(QString& error)
{
    int err = 0;
    socklen_t len = sizeof err;
    if (getsockopt(socketFd, SOL_SOCKET, SO_ERROR, &err, &len) != 0)
        err = errno;
    if (err != 0) {
        error = ConnectError(target, err);
        Disconnect();
        return false;
    }
    connecting = false;
    return true;
}

void TcpClient::AbandonConnect(QString& error)
{
    error = ConnectError(target, ETIMEDOUT);
    Disconnect();
}

bool TcpClient::DetectLostPeer(int userTimeoutMs, QString& error)
{
    const int on = 1;
    const int probeAfterSeconds = 1;
    const int probeEverySeconds = 1;
    const int probes = 3;
    const unsigned int userTimeout = static_cast<unsigned int>(userTimeoutMs);
    if (setsockopt(socketFd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on) != 0 ||
        setsockopt(socketFd, IPPROTO_TCP, TCP_KEEPIDLE, &probeAfterSeconds, sizeof probeAfterSeconds) != 0 ||
        setsockopt(socketFd, IPPROTO_TCP, TCP_KEEPINTVL, &probeEverySeconds, sizeof probeEverySeconds) != 0 ||
        setsockopt(socketFd, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes) != 0 ||
        setsockopt(socketFd, IPPROTO_TCP, TCP_USER_TIMEOUT, &userTimeout, sizeof userTimeout) != 0) {
        error = SystemError("setsockopt keepalive", errno);
        return false;
    }
    return true;
}

TcpClient::Readiness TcpClient::Wait(bool forWrite, int wakeFd, int timeoutMs)
{
    Readiness readiness;
    short events = 0;
    if (PollWithWake(socketFd, static_cast<short>(POLLIN | (forWrite ? POLLOUT : 0)), wakeFd, timeoutMs, events,
                     readiness.woken) > 0) {
        readiness.readable = events & (POLLIN | POLLHUP | POLLERR);
        readiness.writable = events & POLLOUT;
    }
    return readiness;
}

TcpClient::ReadStatus TcpClient::ReadLn(QString& line, int timeoutMs, QString& error)
{
    line.clear();
    if (socketFd < 0) {
        error = "read: not connected";
        return ReadStatus::Failed;
    }
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    char chunk[4096];
    for (;;) {
        const std::size_t end = pending.find('\n');
        const std::size_t lineBytes = end == std::string::npos ? pending.size() : end;
        if (lineBytes > MaxLineBytes) {
            error = QString("read: line longer than %1 bytes").arg(MaxLineBytes);
            linkLost = true;
            return ReadStatus::Failed;
        }
        if (end != std::string::npos) {
            std::size_t length = end;
            if (length > 0 && pending[length - 1] == '\r')
                --length;
            line = QString::fromUtf8(pending.data(), static_cast<qsizetype>(length));
            pending.erase(0, end + 1);
            return ReadStatus::Line;
        }
        if (!Wait(false, -1, RemainingMs(deadline)).readable)
            return ReadStatus::TimedOut;
        const ssize_t got = recv(socketFd, chunk, sizeof chunk, 0);
        if (got == 0) {
            error = "read: the peer closed the link";
            linkLost = true;
            return ReadStatus::Closed;
        }
        if (got < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            error = SystemError("read", errno);
            linkLost = true;
            return ReadStatus::Failed;
        }
        pending.append(chunk, static_cast<std::size_t>(got));
    }
}

long TcpClient::Send(const char* data, std::size_t size, QString& error)
{
    if (socketFd < 0) {
        error = "write: not connected";
        return -1;
    }
    for (;;) {
        const ssize_t n = send(socketFd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n >= 0)
            return static_cast<long>(n);
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return 0;
        error = SystemError("write", errno);
        linkLost = true;
        return -1;
    }
}

void TcpClient::Disconnect()
{
    if (socketFd >= 0)
        close(socketFd);
    socketFd = -1;
    connecting = false;
    linkLost = false;
    pending.clear();
}
