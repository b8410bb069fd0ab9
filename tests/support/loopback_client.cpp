#include "support/loopback_client.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

LoopbackClient::LoopbackClient(int port, Buffer buffer)
{
    // SOCK_CLOEXEC keeps this descriptor out of any child process a test starts.
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (buffer == Buffer::Tiny) {
        // The size is set before connect, so it applies from the start of the connection.
        int size = 1024;
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // On failure fd becomes -1, which IsConnected reports.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        fd = -1;
    }
}

LoopbackClient::~LoopbackClient()
{
    if (fd >= 0)
        ::close(fd);
}

void LoopbackClient::Send(const std::vector<uint8_t>& bytes)
{
    if (fd >= 0)
        (void)!::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
}

bool LoopbackClient::WaitReadable(int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    // Each pass polls for 5 ms, then processes events for up to 5 ms; a timeout of 0 still makes
    // one pass.
    while (clock.elapsed() <= timeoutMs) {
        pollfd readable{fd, POLLIN, 0};
        if (::poll(&readable, 1, 5) > 0)
            return true;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return false;
}

std::optional<Message> LoopbackClient::Receive(int timeoutMs)
{
    // Reads until four bytes are buffered and keeps any extra: a 10-byte recv yields one message
    // now, the next call returns the second at once, and the third waits for 2 more bytes.
    while (pending.size() < 4) {
        if (fd < 0 || !WaitReadable(timeoutMs))
            return std::nullopt;
        uint8_t buffer[4096];
        ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        // 0 means the peer closed, negative an error; bytes already in pending stay there.
        if (n <= 0)
            return std::nullopt;
        pending.insert(pending.end(), buffer, buffer + n);
    }
    Message message{pending[0], pending[1], pending[2], pending[3]};
    pending.erase(pending.begin(), pending.begin() + 4);
    return message;
}

bool LoopbackClient::ReceiveUntil(const Message& wanted, int timeoutMs)
{
    // The timeout applies to each message, not to the whole search.
    while (auto message = Receive(timeoutMs)) {
        if (*message == wanted)
            return true;
    }
    return false;
}

std::optional<std::vector<Message>> LoopbackClient::ReceiveBeforeOwnReply(uint8_t channel, int timeoutMs)
{
    // For channel 1 this sends 00 28 01 01 and stops at the first message starting 00 00 01.
    Send({0x00, 0x28, channel, channel});
    return ReceiveBefore([channel](const Message& m) { return m[0] == 0x00 && m[1] == 0x00 && m[2] == channel; },
                         timeoutMs);
}

std::vector<Message> LoopbackClient::ReceiveUntilQuiet(int quietMs)
{
    std::vector<Message> received;
    // Ends only after quietMs pass without a message, so it always takes at least quietMs.
    while (auto message = Receive(quietMs))
        received.push_back(*message);
    return received;
}

bool LoopbackClient::WaitForClose(int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() <= timeoutMs) {
        // Each wait gets only the time left; data that arrives is discarded, and 0 or an error
        // from recv counts as closed.
        if (!WaitReadable(timeoutMs - static_cast<int>(clock.elapsed())))
            return false;
        uint8_t buffer[4096];
        ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            return true;
    }
    return false;
}

void LoopbackClient::SkipGreeting()
{
    // Each Receive waits up to its default 3 s, and the messages are discarded.
    for (int i = 0; i < 4; ++i)
        Receive();
}

void LoopbackClient::Kill()
{
    // Lingering on with zero time makes close send a reset instead of an orderly end.
    linger reset{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    ::close(fd);
    fd = -1;
}

int FreeTcpPort()
{
    int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(probe);
    return ntohs(address.sin_port);
}

std::vector<int> SlotStatusesUntil(LoopbackClient& client, int slot, int last, int timeoutMs)
{
    std::vector<int> statuses;
    while (auto message = client.Receive(timeoutMs)) {
        // Slot status messages start with 0x36, carry the slot at byte 2 and the status at byte 3;
        // the status equal to last is included.
        if ((*message)[0] != 0x36 || (*message)[2] != slot)
            continue;
        statuses.push_back((*message)[3]);
        if ((*message)[3] == last)
            break;
    }
    return statuses;
}
