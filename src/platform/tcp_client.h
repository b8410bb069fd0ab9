// tcp_client.h -- a blocking IPv4 TCP client for line-based control links: bound local address,
// connect with time-out, UTF-8 lines read with a time-out and written whole.
#pragma once

#include <QString>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

// One thread may read lines while other threads write them; the writers must not overlap each
// other, and Connect/Disconnect must not overlap a read (the owner stops its reader first).
// Every failing call says why in its error text, with the system's reason where there is one.
class TcpClient {
public:
    // A line of more bytes than this before its LF fails the read, so the buffer stays bounded.
    static constexpr std::size_t MaxLineBytes = 16 * 1024;

    enum class ReadStatus {
        Line,      // a whole line arrived
        TimedOut,  // no whole line within the time-out; bytes of a partial line are kept
        Closed,    // the peer closed the link
        Failed,    // a read error, or a line over MaxLineBytes
    };

    TcpClient() = default;
    ~TcpClient();
    TcpClient(const TcpClient&) = delete;
    TcpClient& operator=(const TcpClient&) = delete;

    // The local address the next Connect binds to; empty means any.
    void SetBoundIp(const QString& ip);

    // Opens the link to an IPv4 address given as dotted text, giving up after timeoutMs.
    // Drops any previous link first. Returns false with the reason in error on failure.
    bool Connect(const QString& host, uint16_t port, int timeoutMs, QString& error);

    // True from a successful Connect until Disconnect, a closed link or a read/write error.
    bool Connected() const;

    // Waits at most timeoutMs for one line. The line is decoded as UTF-8; LF ends it and a CR
    // right before the LF is dropped. Closed and Failed mark the link as no longer connected.
    ReadStatus ReadLn(QString& line, int timeoutMs, QString& error);

    // Sends the line and CR LF as one piece. Returns false with the reason in error; the link
    // then counts as no longer connected.
    bool WriteLn(const QString& line, QString& error);

    // Closes the socket; harmless when there is none.
    void Disconnect();

private:
    void MarkLost();

    std::atomic<int> socketFd{-1};
    std::atomic<bool> linkLost{false};
    QString boundIp;
    std::string pending;  // received bytes not yet returned as a line; the reader's alone
};
