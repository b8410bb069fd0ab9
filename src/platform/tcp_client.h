// tcp_client.h -- a non-blocking IPv4 TCP client for line-based control links: bound local address,
// connect with time-out, UTF-8 lines read as they arrive, bytes written as far as the socket takes
// them, and the socket options that notice a peer that vanished.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <string>

// Belongs to one thread at a time (a device link's own I/O thread). No call waits for the peer but
// Wait, which a wake descriptor cuts short, and ReadLn with a time-out. Every failing call says why
// in its error text, with the system's reason where there is one.
class TcpClient {
public:
    // A line of more bytes than this before its LF fails the read, so the buffer stays bounded.
    static constexpr std::size_t kMaxLineBytes = 16 * 1024;

    enum class ReadStatus {
        Line,  // a whole line arrived
        TimedOut,  // no whole line within the time-out; bytes of a partial line are kept
        Closed,  // the peer closed the link
        Failed,  // a read error, or a line over kMaxLineBytes
    };

    // What Wait saw.
    struct Readiness {
        bool readable = false;  // bytes, a close or an error wait to be read
        bool writable = false;
        bool woken = false;  // the wake descriptor rang
    };

    TcpClient() = default;
    ~TcpClient();
    TcpClient(const TcpClient&) = delete;
    TcpClient& operator=(const TcpClient&) = delete;

    // The local address the next Connect binds to; empty means any.
    void SetBoundIp(const QString& ip);

    // Starts opening the link to an IPv4 address given as dotted text, without waiting; the socket
    // turns writable when the attempt has ended, and FinishConnect tells how. Drops any previous
    // link first. Returns false with the reason in error when the attempt cannot even start.
    bool BeginConnect(const QString& host, uint16_t port, QString& error);
    // After BeginConnect and a writable socket: true when the link is up; otherwise false with the
    // reason in error, and the socket is closed.
    bool FinishConnect(QString& error);
    // Gives up an attempt that took too long; the reason goes into error.
    void AbandonConnect(QString& error);
    bool Connecting() const { return socketFd >= 0 && connecting; }

    // A peer that vanishes without a close (cable pulled, power cut) ends the link by itself: TCP
    // keepalive probes an idle link every second, and data or probes left unanswered for
    // userTimeoutMs fail the link. False with the reason in error when the system refuses.
    bool DetectLostPeer(int userTimeoutMs, QString& error);

    // True from a successful FinishConnect until Disconnect, a closed link or a read/write error.
    bool Connected() const { return socketFd >= 0 && !connecting && !linkLost; }

    // Waits at most timeoutMs (-1: no limit) until the socket can be read, or written when
    // forWrite, or wakeFd rings.
    Readiness Wait(bool forWrite, int wakeFd, int timeoutMs);

    // Waits at most timeoutMs for one line (0: only what has arrived already). The line is decoded
    // as UTF-8; LF ends it and a CR right before the LF is dropped. Closed and Failed mark the link
    // as no longer connected.
    ReadStatus ReadLn(QString& line, int timeoutMs, QString& error);

    // Sends as much of the bytes as the socket takes now, without waiting. Returns how many it
    // took (0 when the socket is full), or -1 with the reason in error; the link then counts as no
    // longer connected.
    long Send(const char* data, std::size_t size, QString& error);

    // Closes the socket; harmless when there is none.
    void Disconnect();

private:
    int socketFd = -1;
    bool connecting = false;
    bool linkLost = false;
    QString target;  // "address:port" of the last attempt, for error texts
    QString boundIp;
    std::string pending;  // received bytes not yet returned as a line
};
