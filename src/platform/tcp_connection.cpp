// tcp_connection.cpp -- client connections of the TCP server: buffered reads, per-connection send
// queues, write corks, and the one flusher thread that serves sockets that are full.
#include "platform/tcp_connection.h"

#include <cerrno>
#include <cstring>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>

// Sends the queues of connections whose socket was full as soon as the socket takes more, and
// closes those that make no progress for the write time-out. One thread for the whole process:
// it waits on epoll for sockets that became writable and wakes up now and then to check the time.
//
// Locks: a connection calls Watch and Unwatch while it holds its writeLock; the flusher never
// holds its own lock while it takes a connection's.
class WriteFlusher {
public:
    static WriteFlusher& Instance()
    {
        // Never destroyed: connections released while the process exits may still unwatch.
        static WriteFlusher* flusher = new WriteFlusher;
        return *flusher;
    }

    void Watch(const std::shared_ptr<TcpConnection>& connection)
    {
        std::lock_guard<std::mutex> guard(lock);
        epoll_event event{};
        event.events = EPOLLOUT | EPOLLONESHOT;
        event.data.ptr = connection.get();
        const bool added = watched.emplace(connection.get(), connection).second;
        ::epoll_ctl(epollFd, added ? EPOLL_CTL_ADD : EPOLL_CTL_MOD, connection->socketHandle, &event);
    }

    void Unwatch(TcpConnection* connection)
    {
        std::lock_guard<std::mutex> guard(lock);
        if (watched.erase(connection) != 0)
            ::epoll_ctl(epollFd, EPOLL_CTL_DEL, connection->socketHandle, nullptr);
    }

private:
    static constexpr int kSweepMs = 250;

    WriteFlusher() : epollFd(::epoll_create1(EPOLL_CLOEXEC)) { std::thread(&WriteFlusher::Run, this).detach(); }

    void Run()
    {
        auto nextSweep = TcpConnection::Clock::now();
        for (;;) {
            epoll_event events[64];
            const int ready = ::epoll_wait(epollFd, events, 64, kSweepMs);
            const auto now = TcpConnection::Clock::now();
            const bool sweep = now >= nextSweep;
            if (sweep)
                nextSweep = now + std::chrono::milliseconds(kSweepMs);
            for (const auto& connection : Due(events, ready, sweep))
                connection->SendForFlusher(now);
        }
    }

    // The connections to serve now: those whose socket is writable, and on a sweep all of them
    // (to check their time-out). Copies, so that none goes away while it is served.
    std::vector<std::shared_ptr<TcpConnection>> Due(const epoll_event* events, int ready, bool sweep)
    {
        std::vector<std::shared_ptr<TcpConnection>> due;
        std::lock_guard<std::mutex> guard(lock);
        if (sweep) {
            for (const auto& entry : watched)
                due.push_back(entry.second);
            return due;
        }
        for (int i = 0; i < ready; ++i) {
            auto entry = watched.find(static_cast<TcpConnection*>(events[i].data.ptr));
            if (entry != watched.end())
                due.push_back(entry->second);
        }
        return due;
    }

    const int epollFd;
    std::mutex lock;
    std::unordered_map<TcpConnection*, std::shared_ptr<TcpConnection>> watched;
};

namespace {

struct CorkState {
    bool active = false;
    std::vector<std::shared_ptr<TcpConnection>> touched;
};

thread_local CorkState cork;

// Queues this big are given back to the system once they are out; smaller ones keep their room.
constexpr size_t kKeptQueueBytes = 64 * 1024;

}  // namespace

WriteCork::WriteCork()
{
    cork.active = true;
}

WriteCork::~WriteCork()
{
    FlushThisThread();
    cork.active = false;
}

void WriteCork::FlushThisThread()
{
    if (cork.touched.empty())
        return;
    std::vector<std::shared_ptr<TcpConnection>> touched;
    touched.swap(cork.touched);
    for (const auto& connection : touched)
        connection->SendCorked();
    touched.clear();
    cork.touched.swap(touched);  // keeps the room for the next batch
}

TcpConnection::TcpConnection(int socketHandle, QString peerIp) : socketHandle(socketHandle), peerIp(std::move(peerIp))
{}

// The descriptor is released only here, after the connection's thread (and the flusher) are done
// with it, so that its number cannot be handed to a new client while another thread still
// compares or writes it.
TcpConnection::~TcpConnection()
{
    ::close(socketHandle);
}

void TcpConnection::ReadBytes(uint8_t* buffer, size_t size)
{
    while (inboxTail - inboxHead < size) {
        WriteCork::FlushThisThread();  // nothing this thread queued waits while it blocks
        std::memmove(inbox, inbox + inboxHead, inboxTail - inboxHead);
        inboxTail -= inboxHead;
        inboxHead = 0;
        const ssize_t n = ::recv(socketHandle, inbox + inboxTail, sizeof inbox - inboxTail, 0);
        if (n > 0) {
            inboxTail += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        const std::string systemReason = n == 0 ? "" : std::strerror(errno);
        open.store(false, std::memory_order_release);
        const std::string writeFailed = WriteFailureText();
        if (!writeFailed.empty())
            throw ConnectionError(writeFailed);
        if (n == 0)
            throw ConnectionError("Connection Closed Gracefully.");
        throw ConnectionError("Socket error: " + systemReason);
    }
    std::memcpy(buffer, inbox + inboxHead, size);
    inboxHead += size;
}

std::string TcpConnection::WriteFailureText()
{
    std::lock_guard<std::mutex> guard(writeLock);
    return writeFailure.empty() ? std::string() : "Write failed: " + writeFailure;
}

bool TcpConnection::Write(const uint8_t* data, size_t size)
{
    std::lock_guard<std::mutex> guard(writeLock);
    if (!Connected())
        return false;
    if (QueuedLocked() + size > kMaxBacklogBytes) {
        FailWriteLocked("backlog over 1 MiB");
        return false;
    }
    EnqueueLocked(data, size);
    if (flushBy != FlushBy::Nobody)
        return true;  // whoever sends the queue next sends these bytes too
    if (cork.active) {
        flushBy = FlushBy::Cork;
        cork.touched.push_back(shared_from_this());
        return true;
    }
    return SendQueuedLocked();
}

// Bytes go beside the lock while they fit and nothing waits in `outbox`; otherwise everything
// goes to `outbox`, the bytes beside the lock first, so the order stays.
void TcpConnection::EnqueueLocked(const uint8_t* data, size_t size)
{
    if (outboxHead == outbox.size() && queuedBeside + size <= sizeof beside) {
        std::memcpy(beside + queuedBeside, data, size);
        queuedBeside = static_cast<uint8_t>(queuedBeside + size);
        return;
    }
    if (queuedBeside) {
        outbox.insert(outbox.end(), beside, beside + queuedBeside);
        queuedBeside = 0;
    }
    outbox.insert(outbox.end(), data, data + size);
}

void TcpConnection::ConsumeLocked(size_t size)
{
    if (queuedBeside) {
        queuedBeside = static_cast<uint8_t>(queuedBeside - size);
        std::memmove(beside, beside + size, queuedBeside);
        return;
    }
    outboxHead += size;
    if (outboxHead == outbox.size()) {
        outbox.clear();
        outboxHead = 0;
    }
}

void TcpConnection::ClearQueueLocked()
{
    queuedBeside = 0;
    outbox.clear();
    outboxHead = 0;
}

// Sends as much of the queue as the socket takes now. When the socket is full the rest is left to
// the flusher. Returns false when the send failed (the connection is then closed).
bool TcpConnection::SendQueuedLocked()
{
    while (QueuedLocked() > 0) {
        const ssize_t n = ::send(socketHandle, QueueFrontLocked(), QueuedLocked(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            ConsumeLocked(static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (flushBy != FlushBy::Flusher) {
                flushBy = FlushBy::Flusher;
                lastProgress = Clock::now();
            }
            WriteFlusher::Instance().Watch(shared_from_this());
            return true;
        }
        FailWriteLocked(std::strerror(errno));
        return false;
    }
    if (outbox.capacity() > kKeptQueueBytes)
        outbox.shrink_to_fit();
    if (flushBy == FlushBy::Flusher)
        WriteFlusher::Instance().Unwatch(this);
    flushBy = FlushBy::Nobody;
    return true;
}

void TcpConnection::SendCorked()
{
    std::lock_guard<std::mutex> guard(writeLock);
    if (flushBy != FlushBy::Cork)
        return;  // closed meanwhile
    flushBy = FlushBy::Nobody;
    SendQueuedLocked();
}

void TcpConnection::SendForFlusher(Clock::time_point now)
{
    std::lock_guard<std::mutex> guard(writeLock);
    if (flushBy != FlushBy::Flusher)
        return;
    const size_t queuedBefore = QueuedLocked();
    if (!SendQueuedLocked() || flushBy != FlushBy::Flusher)
        return;
    if (QueuedLocked() < queuedBefore)
        lastProgress = now;
    else if (now - lastProgress >= std::chrono::milliseconds(kWriteTimeoutMs))
        FailWriteLocked("no progress for 5 seconds");
}

void TcpConnection::Disconnect()
{
    std::lock_guard<std::mutex> guard(writeLock);
    if (Connected() && flushBy != FlushBy::Flusher)
        SendQueuedLocked();  // what was written before the close still goes out when it can now
    CloseLocked();
}

void TcpConnection::FailWriteLocked(const std::string& reason)
{
    writeFailure = reason;
    CloseLocked();
}

void TcpConnection::CloseLocked()
{
    open.store(false, std::memory_order_release);
    if (flushBy == FlushBy::Flusher)
        WriteFlusher::Instance().Unwatch(this);
    flushBy = FlushBy::Nobody;
    ClearQueueLocked();
    outbox.shrink_to_fit();
    ::shutdown(socketHandle, SHUT_RDWR);
}
