// multicast_listener.cpp -- the discovery socket over POSIX: bind, group membership, a receiving
// thread and the broadcast send.
#include "platform/multicast_listener.h"

#include "platform/socket_helpers.h"
#include "platform/system_error.h"
#include "platform/worker_thread.h"

#include <cerrno>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// How long the receiving thread may take to notice a stop request.
constexpr int kStopCheckMs = 100;

// An empty text stands for every local address.
bool ParseLocalIpv4(const QString& text, in_addr& address)
{
    if (text.isEmpty()) {
        address.s_addr = htonl(INADDR_ANY);
        return true;
    }
    return ParseIpv4(text.toLatin1().constData(), address);
}

// The group and the local interface to join it on (every interface when boundIp is empty).
bool ParseMembership(const QString& group, const QString& boundIp, ip_mreq& membership)
{
    return ParseIpv4(group.toLatin1().constData(), membership.imr_multiaddr) &&
           ParseLocalIpv4(boundIp, membership.imr_interface);
}

}  // namespace

class MulticastListener::ReceiveThread : public WorkerThread {
public:
    ReceiveThread(int fd, const ReadHandler& onRead) : fd(fd), onRead(onRead) {}

protected:
    void Execute() override
    {
        QByteArray buffer(kBufferSize, Qt::Uninitialized);
        while (!Terminated()) {
            pollfd p{fd, POLLIN, 0};
            if (PollUntil(&p, 1, DeadlineAfterMs(kStopCheckMs)) <= 0)
                continue;
            const ssize_t got = recv(fd, buffer.data(), static_cast<std::size_t>(buffer.size()), 0);
            // A failed receive (such as a refusal reported for an earlier send) ends nothing:
            // the next datagram is read as usual.
            if (got >= 0)
                onRead(buffer.left(static_cast<qsizetype>(got)));
        }
    }

private:
    const int fd;
    const ReadHandler& onRead;
};

MulticastListener::MulticastListener(uint16_t port, const QString& group, const QString& boundIp, ReadHandler onRead)
    : port(port), group(group), boundIp(boundIp), onRead(std::move(onRead))
{}

MulticastListener::~MulticastListener()
{
    Deactivate();
}

bool MulticastListener::Activate(QString& error)
{
    if (Active())
        return true;
    if (!OpenSocket(error))
        return false;
    receiver = std::make_unique<ReceiveThread>(socketFd, onRead);
    receiver->Start();
    return true;
}

void MulticastListener::Deactivate()
{
    if (!receiver)
        return;
    receiver->Terminate();
    receiver->WaitFor();
    receiver.reset();
    CloseSocket();
}

bool MulticastListener::Active() const
{
    return receiver != nullptr;
}

bool MulticastListener::SetLoopBack(bool on, QString& error)
{
    if (!Active()) {
        error = "multicast loopback: the listener is not active";
        return false;
    }
    if (!SetIntOption(socketFd, IPPROTO_IP, IP_MULTICAST_LOOP, on ? 1 : 0)) {
        error = SystemError("multicast loopback", errno);
        return false;
    }
    return true;
}

bool MulticastListener::Broadcast(const QByteArray& data, uint16_t targetPort, QString& error)
{
    const QString target = "255.255.255.255:" + QString::number(targetPort);
    if (!Active()) {
        error = "broadcast to " + target + ": the listener is not active";
        return false;
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(targetPort);
    to.sin_addr.s_addr = htonl(INADDR_BROADCAST);
    if (!SetIntOption(socketFd, SOL_SOCKET, SO_BROADCAST, 1)) {
        error = SystemError("broadcast to " + target, errno);
        return false;
    }
    const ssize_t sent = sendto(socketFd, data.constData(), static_cast<std::size_t>(data.size()), 0,
                                reinterpret_cast<const sockaddr*>(&to), sizeof to);
    const int sendError = errno;
    SetIntOption(socketFd, SOL_SOCKET, SO_BROADCAST, 0);
    if (sent < 0) {
        error = SystemError("broadcast to " + target, sendError);
        return false;
    }
    return true;
}

bool MulticastListener::OpenSocket(QString& error)
{
    const QString local = (boundIp.isEmpty() ? QString("0.0.0.0") : boundIp) + ":" + QString::number(port);
    ip_mreq membership{};
    if (!ParseMembership(group, boundIp, membership)) {
        error = "listen on " + local + " for group " + group + ": not an IPv4 address";
        return false;
    }
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = SystemError("socket", errno);
        return false;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr = membership.imr_interface;
    // Shared so that a device simulator on this host can use the same port. Sharing costs
    // nothing here: broadcast and multicast datagrams reach every socket bound to the port.
    QString failure;
    if (!SetIntOption(fd, SOL_SOCKET, SO_REUSEADDR, 1))
        failure = SystemError("address reuse on " + local, errno);
    else if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        failure = SystemError("bind to " + local, errno);
    else if (setsockopt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &membership, sizeof membership) != 0)
        failure = SystemError("join group " + group, errno);
    if (!failure.isEmpty()) {
        error = failure;
        close(fd);
        return false;
    }
    socketFd = fd;
    return true;
}

void MulticastListener::CloseSocket()
{
    ip_mreq membership{};
    if (ParseMembership(group, boundIp, membership))
        setsockopt(socketFd, IPPROTO_IP, IP_DROP_MEMBERSHIP, &membership, sizeof membership);
    close(socketFd);
    socketFd = -1;
}
