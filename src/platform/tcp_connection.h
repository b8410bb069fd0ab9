// tcp_connection.h -- one accepted client connection of the TCP server: buffered blocking reads on
// the connection's own thread, whole-message writes from any thread that never wait for the peer.
#pragma once

#include <QString>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

// A read on a connection that has ended (closed by the peer, by us, or failed).
class ConnectionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class WriteFlusher;

// While a thread holds a WriteCork, the writes it makes are queued, and every connection it wrote
// to is sent its queue once: when the thread is about to wait in ReadBytes, or when the cork goes.
// A connection thread that handles a batch of messages it already read so makes one system call
// per receiver per batch instead of one per message. Bytes and their order are the same.
class WriteCork {
public:
    WriteCork();
    ~WriteCork();
    WriteCork(const WriteCork&) = delete;
    WriteCork& operator=(const WriteCork&) = delete;

    // Sends what this thread's cork holds; does nothing on a thread without one.
    static void FlushThisThread();
};

// Made only through std::make_shared (the server does): a connection whose socket is full hands
// itself to the flusher thread, which keeps it alive until its queue is out.
class TcpConnection : public std::enable_shared_from_this<TcpConnection> {
public:
    TcpConnection(int socketHandle, QString peerIp);
    ~TcpConnection();
    TcpConnection(const TcpConnection&) = delete;
    TcpConnection& operator=(const TcpConnection&) = delete;

    // False once the connection was disconnected, closed, or a read or write failed.
    bool Connected() const { return open.load(std::memory_order_acquire); }

    // Blocks until exactly `size` (at most 4096) bytes have arrived. Reads as much as the socket
    // has and hands it out in order. Throws ConnectionError when the connection ends first; bytes
    // already read are then lost with it.
    void ReadBytes(uint8_t* buffer, size_t size);

    // Queues the bytes as one piece behind everything written before and sends what the socket
    // takes at once (or at the end of the writing thread's cork). Never waits for the peer: what
    // the socket cannot take yet goes out from the flusher thread as soon as it can. Returns
    // false, and closes this connection only (its own thread then sees the end and reports
    // "Write failed: <reason>"), when the connection is already closed, the send fails, or the
    // queue would pass kMaxBacklogBytes. The flusher closes it the same way when its queue makes
    // no progress for kWriteTimeoutMs. The caller carries on either way.
    bool Write(const uint8_t* data, size_t size);

    // "Write failed: <reason>" when a write closed this connection; empty otherwise.
    std::string WriteFailureText();

    // Sends what the socket takes of the queue at once, then ends the connection; a read blocked
    // on it returns with ConnectionError.
    void Disconnect();
    void CloseSocket() { Disconnect(); }

    const QString& PeerIP() const { return peerIp; }
    int Handle() const { return socketHandle; }

    static constexpr int kWriteTimeoutMs = 5000;
    static constexpr size_t kMaxBacklogBytes = 1 << 20;

private:
    friend class WriteCork;
    friend class WriteFlusher;
    enum class FlushBy : uint8_t { Nobody, Cork, Flusher };
    using Clock = std::chrono::steady_clock;

    bool SendQueuedLocked();
    void SendCorked();
    void SendForFlusher(Clock::time_point now);
    void FailWriteLocked(const std::string& reason);
    void CloseLocked();

    // The send queue: a few bytes fit beside the lock; more go to `outbox`, behind them.
    void EnqueueLocked(const uint8_t* data, size_t size);
    size_t QueuedLocked() const { return queuedBeside + outbox.size() - outboxHead; }
    const uint8_t* QueueFrontLocked() const { return queuedBeside ? beside : outbox.data() + outboxHead; }
    void ConsumeLocked(size_t size);
    void ClearQueueLocked();

    // A relay looks at every client in turn and writes to it, so what that needs sits in one cache
    // line: the handle, the open flag, the write lock, who sends next and the first queued bytes.
    alignas(64) const int socketHandle;
    std::atomic<bool> open{true};
    FlushBy flushBy = FlushBy::Nobody;  // who sends the queue next; Nobody while it is empty
    uint8_t queuedBeside = 0;
    std::mutex writeLock;  // guards the write side: the fields below `open`
    uint8_t beside[16];  // the rest of the line
    std::vector<uint8_t> outbox;  // only when `beside` is empty
    size_t outboxHead = 0;
    Clock::time_point lastProgress;  // while the flusher has it
    std::string writeFailure;  // why a write closed the connection; reported by the reader

    const QString peerIp;

    // Read side, used by the connection's own thread only.
    uint8_t inbox[4096];
    size_t inboxHead = 0;
    size_t inboxTail = 0;
};
