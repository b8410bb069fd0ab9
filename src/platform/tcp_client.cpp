// tcp_client.cpp -- the blocking line client over POSIX sockets that device control links use.
#include "platform/tcp_client.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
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

// Waits for the events on the socket until the deadline; returns poll's result.
int PollUntil(int fd, short events, Clock::time_point deadline)
{
    for (;;) {
        pollfd p{fd, events, 0};
        int ready = poll(&p, 1, RemainingMs(deadline));
        if (ready >= 0 || errno != EINTR)
            return ready;
    }
}

// Finishes a non-blocking connect within the deadline; returns 0 or an errno value.
int AwaitConnect(int fd, Clock::time_point deadline)
{
    int ready = PollUntil(fd, POLLOUT, deadline);
    if (ready < 0)
        return errno;
    if (ready == 0)
        return ETIMEDOUT;
    int err = 0;
    socklen_t len = sizeof err;
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0)
        return errno;
    return err;
}

bool SetBlocking(int fd, bool blocking)
{
    int flags = fcntl(fd, F_GETFL);
    if (flags < 0)
        return false;
    flags = blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK);
    return fcntl(fd, F_SETFL, flags) == 0;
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

bool TcpClient::Connect(const QString& host, uint16_t port, int timeoutMs, QString& error)
{
    Disconnect();
    const QString target = host + ":" + QString::number(port);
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
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = SystemError("socket", errno);
        return false;
    }
    if (!boundIp.isEmpty() && bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        error = SystemError("bind to " + boundIp, errno);
        close(fd);
        return false;
    }
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    int err = 0;
    if (!SetBlocking(fd, false))
        err = errno;
    else if (connect(fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0)
        err = errno == EINPROGRESS ? AwaitConnect(fd, deadline) : errno;
    if (err == 0 && !SetBlocking(fd, true))
        err = errno;
    if (err != 0) {
        error = err == ETIMEDOUT ? "connect to " + target + ": timed out"
                                 : SystemError("connect to " + target, err);
        close(fd);
        return false;
    }
    linkLost.store(false);
    socketFd.store(fd);
    return true;
}

bool TcpClient::Connected() const
{
    return socketFd.load() >= 0 && !linkLost.load();
}

TcpClient::ReadStatus TcpClient::ReadLn(QString& line, int timeoutMs, QString& error)
{
    line.clear();
    const int fd = socketFd.load();
    if (fd < 0) {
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
            MarkLost();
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
        const int ready = PollUntil(fd, POLLIN, deadline);
        if (ready == 0)
            return ReadStatus::TimedOut;
        const ssize_t got = ready < 0 ? -1 : recv(fd, chunk, sizeof chunk, 0);
        if (got == 0) {
            error = "read: the peer closed the link";
            MarkLost();
            return ReadStatus::Closed;
        }
        if (got < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            error = SystemError("read", errno);
            MarkLost();
            return ReadStatus::Failed;
        }
        pending.append(chunk, static_cast<std::size_t>(got));
    }
}

bool TcpClient::WriteLn(const QString& line, QString& error)
{
    const int fd = socketFd.load();
    if (fd < 0) {
        error = "write: not connected";
        return false;
    }
    const QByteArray bytes = line.toUtf8() + "\r\n";
    qsizetype sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = send(fd, bytes.constData() + sent,
                               static_cast<std::size_t>(bytes.size() - sent), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            error = SystemError("write", errno);
            MarkLost();
            return false;
        }
        sent += n;
    }
    return true;
}

void TcpClient::Disconnect()
{
    const int fd = socketFd.exchange(-1);
    if (fd >= 0)
        close(fd);
    linkLost.store(false);
    pending.clear();
}

void TcpClient::MarkLost()
{
    linkLost.store(true);
}
