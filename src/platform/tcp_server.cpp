// tcp_server.cpp -- thread-per-connection server of the client link over POSIX sockets.
#include "platform/tcp_server.h"

#include "platform/socket_helpers.h"
#include "platform/system_error.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

QString PeerAddress(const sockaddr_storage& peer)
{
    char text[INET6_ADDRSTRLEN] = {};
    if (peer.ss_family == AF_INET) {
        auto* v4 = reinterpret_cast<const sockaddr_in*>(&peer);
        inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
    } else {
        auto* v6 = reinterpret_cast<const sockaddr_in6*>(&peer);
        if (IN6_IS_ADDR_V4MAPPED(&v6->sin6_addr))
            inet_ntop(AF_INET, &v6->sin6_addr.s6_addr[12], text, sizeof text);
        else
            inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
    }
    return QString::fromLatin1(text);
}

}  // namespace

TcpServer::~TcpServer()
{
    Deactivate();
}

bool TcpServer::Activate(int port, QString& error)
{
    Deactivate();
    if (port < 1 || port > 65535) {
        error = QString("port %1 is outside 1..65535").arg(port);
        return false;
    }
    if (!Listen(AF_INET, port, error))
        return false;
    QString ignored;
    Listen(AF_INET6, port, ignored);  // IPv6 where the system has it; IPv4 alone is enough
    if (::pipe2(wakePipe, O_CLOEXEC) != 0) {
        error = SystemError("pipe", errno);
        Deactivate();
        return false;
    }
    acceptThread = std::thread(&TcpServer::AcceptLoop, this);
    return true;
}

bool TcpServer::Listen(int family, int port, QString& error)
{
    int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = SystemError("socket", errno);
        return false;
    }
    SetIntOption(fd, SOL_SOCKET, SO_REUSEADDR, 1);
    sockaddr_storage address{};
    socklen_t length;
    if (family == AF_INET) {
        auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
        v4->sin_family = AF_INET;
        v4->sin_port = htons(static_cast<uint16_t>(port));
        v4->sin_addr.s_addr = htonl(INADDR_ANY);
        length = sizeof(sockaddr_in);
    } else {
        SetIntOption(fd, IPPROTO_IPV6, IPV6_V6ONLY, 1);
        auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(static_cast<uint16_t>(port));
        v6->sin6_addr = in6addr_any;
        length = sizeof(sockaddr_in6);
    }
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0) {
        error = SystemError("bind", errno);
        ::close(fd);
        return false;
    }
    if (::listen(fd, SOMAXCONN) != 0) {
        error = SystemError("listen", errno);
        ::close(fd);
        return false;
    }
    listeners.push_back(fd);
    return true;
}

void TcpServer::AcceptLoop()
{
    std::vector<pollfd> watched;
    watched.push_back({wakePipe[0], POLLIN, 0});
    for (int fd : listeners)
        watched.push_back({fd, POLLIN, 0});
    bool acceptFailureReported = false;
    for (;;) {
        if (PollUntil(watched.data(), watched.size(), std::nullopt) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (watched[0].revents)
            return;
        for (size_t i = 1; i < watched.size(); ++i) {
            if (!(watched[i].revents & POLLIN))
                continue;
            sockaddr_storage peer{};
            socklen_t peerLength = sizeof peer;
            int fd = ::accept4(watched[i].fd, reinterpret_cast<sockaddr*>(&peer), &peerLength, SOCK_CLOEXEC);
            if (fd < 0) {
                if (!RestAfterAcceptFailure(errno, acceptFailureReported))
                    return;
                continue;
            }
            acceptFailureReported = false;
            if (Admit && !Admit(PeerAddress(peer))) {
                ::close(fd);
                continue;
            }
            SetIntOption(fd, IPPROTO_TCP, TCP_NODELAY, 1);
            auto connection = std::make_shared<TcpConnection>(fd, PeerAddress(peer));
            {
                std::lock_guard<std::mutex> guard(connectionsLock);
                connections.push_back(connection);
            }
            StartConnectionThread(connection);
        }
    }
}

// Without a free descriptor (or memory) accept fails at once for as long as the shortage lasts,
// and the client stays in the listen queue; so the loop rests instead of spinning, and tries
// again once a descriptor may be free. The first failure of each shortage is reported. Returns
// false when Deactivate ended the rest.
bool TcpServer::RestAfterAcceptFailure(int error, bool& reported)
{
    if (error != EMFILE && error != ENFILE && error != ENOBUFS && error != ENOMEM)
        return true;  // the others (a client that reset before it was taken) concern one client
    if (!reported && OnAcceptError)
        OnAcceptError(QString::fromLocal8Bit(std::strerror(error)));
    reported = true;
    pollfd wake{wakePipe[0], POLLIN, 0};
    return PollUntil(&wake, 1, DeadlineAfterMs(kAcceptRetryMs)) <= 0;
}

namespace {

struct ConnectionStart {
    TcpServer* server;
    std::shared_ptr<TcpConnection> connection;
};

}  // namespace

// A small stack: a thousand clients are a thousand threads, and their handlers go no deeper than
// the device manager and the event posting.
void TcpServer::StartConnectionThread(const std::shared_ptr<TcpConnection>& connection)
{
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, kConnectionStackBytes);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    auto* start = new ConnectionStart{this, connection};
    pthread_t thread;
    const int failed = pthread_create(&thread, &attributes, &TcpServer::ConnectionThread, start);
    pthread_attr_destroy(&attributes);
    if (failed) {
        delete start;
        connection->Disconnect();
        Forget(connection.get());
    }
}

void* TcpServer::ConnectionThread(void* argument)
{
    std::unique_ptr<ConnectionStart> start(static_cast<ConnectionStart*>(argument));
    start->server->Serve(std::move(start->connection));
    return nullptr;
}

// The handlers run under a write cork: what they send to anyone while this thread works through
// messages it already read goes out once per receiver, before the thread waits for more.
void TcpServer::Serve(std::shared_ptr<TcpConnection> connection)
{
    QString error;
    bool failed = false;
    {
        WriteCork cork;
        try {
            if (OnConnect)
                OnConnect(connection);
            while (connection->Connected())
                OnExecute(connection);
            // A write of this thread's own (a reply it could not queue) ends the loop without a
            // failed read; it is reported the same way.
            error = QString::fromStdString(connection->WriteFailureText());
            failed = !error.isEmpty();
        } catch (const std::exception& e) {
            failed = true;
            error = QString::fromUtf8(e.what());
        }
    }
    connection->Disconnect();
    try {
        if (OnDisconnect)
            OnDisconnect(connection);
        if (failed && OnException)
            OnException(connection, error);
    } catch (...) {
        // The connection is over either way; nothing is left to tell.
    }
    Forget(connection.get());
}

void TcpServer::Forget(const TcpConnection* connection)
{
    std::lock_guard<std::mutex> guard(connectionsLock);
    connections.erase(std::remove_if(connections.begin(), connections.end(),
                                     [connection](const auto& c) { return c.get() == connection; }),
                      connections.end());
    if (connections.empty())
        allServed.notify_all();
}

void TcpServer::Deactivate()
{
    if (acceptThread.joinable()) {
        const char wake = 1;
        (void)!::write(wakePipe[1], &wake, 1);
        acceptThread.join();
    }
    for (int fd : listeners)
        ::close(fd);
    listeners.clear();
    for (int& fd : wakePipe) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
    std::unique_lock<std::mutex> guard(connectionsLock);
    for (const auto& connection : connections)
        connection->Disconnect();
    allServed.wait(guard, [this] { return connections.empty(); });
}
