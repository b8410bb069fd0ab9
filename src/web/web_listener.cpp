// web_listener.cpp -- accepted web connections with a cap on their unread input.
#include "web/web_listener.h"

#include <QTcpSocket>

namespace {

QByteArray TooLargeAnswer()
{
    const QByteArray body = R"({"error":"the body is over 64 KiB"})";
    return "HTTP/1.1 413 Payload Too Large\r\nContent-Type: application/json\r\nConnection: close\r\n"
           "Content-Length: " +
           QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

// The answer is written, then whatever else comes is read and dropped until the connection is
// closed, so the peer sees the answer rather than a reset.
void Refuse(QTcpSocket* socket)
{
    QObject::disconnect(socket, &QTcpSocket::readyRead, nullptr, nullptr);
    QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] { socket->readAll(); });
    socket->readAll();
    socket->write(TooLargeAnswer());
    socket->disconnectFromHost();
}

}  // namespace

// The cap's own check is connected before the HTTP server's, so it sees each read first.
void WebListener::incomingConnection(qintptr descriptor)
{
    auto* socket = new QTcpSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    socket->setReadBufferSize(kMaxUnreadBytes);
    connect(socket, &QTcpSocket::readyRead, socket, [socket] {
        if (socket->bytesAvailable() >= kMaxUnreadBytes)
            Refuse(socket);
    });
    addPendingConnection(socket);
}
