// tcp_client.cpp -- the non-blocking line client over POSIX sockets that device control links use.
#include "platform/tcp_client.h"

#include "platform/socket_helpers.h"
#include "platform/system_error.h"

#include <cerrno>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

QString ConnectError(const QString& target, int err)
{
    // A time-out gets a short fixed text, whether AbandonConnect reports it or the system ended
    // the attempt with ETIMEDOUT.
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
    // Closing first also empties pending, so no partial line of the old link is read as part of
    // the new one.
    Disconnect();
    target = host + ":" + QString::number(port);
    sockaddr_in remote;
    if (!ParseIpv4(host.toLatin1().constData(), port, remote)) {
        error = "connect to " + target + ": not an IPv4 address";
        return false;
    }
    sockaddr_in local;
    if (!boundIp.isEmpty() && !ParseIpv4(boundIp.toLatin1().constData(), 0, local)) {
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
    // EINPROGRESS is the normal answer of a non-blocking connect; any other errno means the
    // attempt failed at once.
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
    const int err = ConnectOutcome(socketFd);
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
    // With keepalive alone, an idle link gets its first probe after 1 s and one more each second;
    // after 3 unanswered probes, roughly 1 + 3 × 1 = 4 s, the system drops it.
    const int probeAfterSeconds = 1;
    const int probeEverySeconds = 1;
    const int probes = 3;
    // The chain stops at the first refused option, so errno in the text is that call's; options
    // set before it stay set.
    if (!SetIntOption(socketFd, SOL_SOCKET, SO_KEEPALIVE, 1) ||
        !SetIntOption(socketFd, IPPROTO_TCP, TCP_KEEPIDLE, probeAfterSeconds) ||
        !SetIntOption(socketFd, IPPROTO_TCP, TCP_KEEPINTVL, probeEverySeconds) ||
        !SetIntOption(socketFd, IPPROTO_TCP, TCP_KEEPCNT, probes) ||
        !SetIntOption(socketFd, IPPROTO_TCP, TCP_USER_TIMEOUT, userTimeoutMs)) {
        error = SystemError("setsockopt keepalive", errno);
        return false;
    }
    return true;
}

// poll ignores an entry whose descriptor is -1: without a socket (or a wake descriptor) this
// waits for the other alone.
TcpClient::Readiness TcpClient::Wait(bool forWrite, int wakeFd, int timeoutMs)
{
    pollfd watched[2] = {{socketFd, static_cast<short>(POLLIN | (forWrite ? POLLOUT : 0)), 0}, {wakeFd, POLLIN, 0}};
    Readiness readiness;
    if (PollUntil(watched, 2, DeadlineAfterMs(timeoutMs)) > 0) {
        // POLLHUP and POLLERR count as readable so that the next recv reports the close or the
        // error; a time-out or a poll failure leaves all three flags false.
        readiness.readable = watched[0].revents & (POLLIN | POLLHUP | POLLERR);
        readiness.writable = watched[0].revents & POLLOUT;
        readiness.woken = watched[1].revents & POLLIN;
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
    // One deadline for the whole call, so several partial chunks together still wait no longer
    // than timeoutMs.
    const SocketDeadline deadline = DeadlineAfterMs(timeoutMs);
    char chunk[4096];
    for (;;) {
        const std::size_t end = pending.find('\n');
        const std::size_t lineBytes = end == std::string::npos ? pending.size() : end;
        // Measured up to the LF, or over all pending bytes while no LF has come, so a line without
        // an end fails once it passes the limit instead of growing the buffer.
        if (lineBytes > kMaxLineBytes) {
            error = QString("read: line longer than %1 bytes").arg(kMaxLineBytes);
            linkLost = true;
            return ReadStatus::Failed;
        }
        if (end != std::string::npos) {
            std::size_t length = end;
            if (length > 0 && pending[length - 1] == '\r')
                --length;
            line = QString::fromUtf8(pending.data(), static_cast<qsizetype>(length));
            // Only the line and its LF leave the buffer; bytes of the next line stay for the
            // following call.
            pending.erase(0, end + 1);
            return ReadStatus::Line;
        }
        // MsUntil turns the deadline into -1 for none or 0 once passed, so a timeoutMs of 0 only
        // looks at what is already there.
        if (!Wait(false, -1, MsUntil(deadline)).readable)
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
        // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error instead of a SIGPIPE.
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
