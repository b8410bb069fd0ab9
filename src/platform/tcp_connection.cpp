#include "platform/tcp_connection.h"

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

TcpConnection::TcpConnection(int socketHandle, QString peerIp)
    : socketHandle(socketHandle), peerIp(std::move(peerIp))
{
}

// The descriptor is released only here, after the connection's thread is done with it, so that
// its number cannot be handed to a new client while another thread still compares or writes it.
TcpConnection::~TcpConnection() { ::close(socketHandle); }

void TcpConnection::ReadBytes(uint8_t* buffer, size_t size)
{
    size_t got = 0;
    while (got < size) {
        ssize_t n = ::recv(socketHandle, buffer + got, size - got, 0);
        if (n > 0) {
            got += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        const std::string systemReason = n == 0 ? "" : std::strerror(errno);
        open.store(false, std::memory_order_release);
        {
            std::lock_guard<std::mutex> guard(reasonLock);
            if (!writeFailure.empty())
                throw ConnectionError("Write failed: " + writeFailure);
        }
        if (n == 0)
            throw ConnectionError("Connection Closed Gracefully.");
        throw ConnectionError("Socket error: " + systemReason);
    }
}

bool TcpConnection::Write(const uint8_t* data, size_t size)
{
    std::lock_guard<std::mutex> guard(writeLock);
    size_t sent = 0;
    while (sent < size && Connected()) {
        ssize_t n = ::send(socketHandle, data + sent, size - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            sent += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd waitFor{socketHandle, POLLOUT, 0};
            int ready = ::poll(&waitFor, 1, kWriteTimeoutMs);
            if (ready > 0 || (ready < 0 && errno == EINTR))
                continue;
            DropAfterWriteFailure("no progress for 5 seconds");
        } else {
            DropAfterWriteFailure(std::strerror(errno));
        }
        return false;
    }
    return sent == size;
}

void TcpConnection::Disconnect()
{
    open.store(false, std::memory_order_release);
    ::shutdown(socketHandle, SHUT_RDWR);
}

void TcpConnection::DropAfterWriteFailure(const std::string& reason)
{
    {
        std::lock_guard<std::mutex> guard(reasonLock);
        writeFailure = reason;
    }
    Disconnect();
}
