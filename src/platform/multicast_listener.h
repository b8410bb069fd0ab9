// multicast_listener.h -- a UDP listener that joins one IPv4 multicast group, hands every received
// datagram to a handler on its own thread, and can send one datagram as a limited broadcast.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

// Set up once, then activated and deactivated as often as needed. Activate, Deactivate,
// SetLoopBack and Broadcast belong to one owning thread; the read handler runs on the listener's
// own thread, one datagram at a time. The owner must not hold a lock during Deactivate that the
// handler may wait for: deactivation waits for the handler to return.
class MulticastListener {
public:
    using ReadHandler = std::function<void(const QByteArray& data)>;

    // Datagrams longer than this are cut to this size.
    static constexpr int kBufferSize = 8192;

    // boundIp empty means every local address.
    MulticastListener(uint16_t port, const QString& group, const QString& boundIp, ReadHandler onRead);
    ~MulticastListener();
    MulticastListener(const MulticastListener&) = delete;
    MulticastListener& operator=(const MulticastListener&) = delete;

    // Binds the socket, joins the group and starts the listener thread. True at once when active
    // already; false with the system's reason in error when the socket cannot be made, bound or
    // joined to the group, and the listener then stays inactive.
    bool Activate(QString& error);

    // Stops the listener thread and waits for it, leaves the group and closes the socket.
    // Harmless when inactive.
    void Deactivate();

    bool Active() const;

    // Whether our own multicast datagrams come back to this host. False with the reason in error
    // when inactive or refused.
    bool SetLoopBack(bool on, QString& error);

    // Sends one datagram from the listener's socket to 255.255.255.255 on the port, with
    // broadcasting permitted for this send only. False with the reason in error when inactive or
    // when the send fails.
    bool Broadcast(const QByteArray& data, uint16_t port, QString& error);

private:
    class ReceiveThread;

    bool OpenSocket(QString& error);
    void CloseSocket();

    const uint16_t port;
    const QString group;
    const QString boundIp;
    const ReadHandler onRead;
    int socketFd = -1;
    std::unique_ptr<ReceiveThread> receiver;
};
