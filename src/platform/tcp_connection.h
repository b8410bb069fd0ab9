// tcp_connection.h -- one accepted client connection of the TCP server: blocking reads on the
// connection's own thread, whole-message writes from any thread.
#pragma once

#include <QString>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <stdexcept>

// A read on a connection that has ended (closed by the peer, by us, or failed).
class ConnectionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TcpConnection {
public:
    TcpConnection(int socketHandle, QString peerIp);
    ~TcpConnection();
    TcpConnection(const TcpConnection&) = delete;
    TcpConnection& operator=(const TcpConnection&) = delete;

    // False once the connection was disconnected, closed, or a read or write failed.
    bool Connected() const { return open.load(std::memory_order_acquire); }

    // Blocks until exactly `size` bytes have arrived. Throws ConnectionError when the connection
    // ends first; bytes already read are then lost with it.
    void ReadBytes(uint8_t* buffer, size_t size);

    // Sends the bytes as one piece: writes from different threads never interleave inside it.
    // A write that fails, or makes no progress for the write time-out, closes this connection
    // (its own thread then sees the end) and returns false; the caller carries on.
    bool Write(const uint8_t* data, size_t size);

    // Ends the connection; a read blocked on it returns with ConnectionError.
    void Disconnect();
    void CloseSocket() { Disconnect(); }

    const QString& PeerIP() const { return peerIp; }
    int Handle() const { return socketHandle; }

    static constexpr int kWriteTimeoutMs = 5000;

private:
    void DropAfterWriteFailure(const std::string& reason);

    const int socketHandle;
    const QString peerIp;
    std::atomic<bool> open{true};
    std::mutex writeLock;
    std::mutex reasonLock;
    std::string writeFailure;  // why a write closed the connection; reported by the reader
};
