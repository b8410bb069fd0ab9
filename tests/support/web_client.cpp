// web_client.cpp -- the web console's test clients.
#include "support/web_client.h"

#include "support/loopback_client.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QTcpSocket>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

QJsonObject HttpReply::Json() const
{
    // A body that is not a JSON object gives an empty object.
    return QJsonDocument::fromJson(body).object();
}

namespace {

// The status line, headers and body of a whole answer; false while it is not all there.
bool ParseAnswer(const QByteArray& data, HttpReply& reply)
{
    // Without the blank line ending the head, the answer is still incomplete.
    const int headerEnd = data.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return false;
    // Lines keep their trailing \r; the status line "HTTP/1.1 200 OK" gives 200 from its second
    // field.
    const QList<QByteArray> lines = data.left(headerEnd).split('\n');
    const QList<QByteArray> statusLine = lines.value(0).split(' ');
    int length = 0;
    for (const QByteArray& line : lines)
        if (line.toLower().startsWith("content-length:"))
            length = line.mid(15).trimmed().toInt();
    // Waits for the whole body: a head ending at 40 with a length of 10 needs 54 bytes.
    if (data.size() < headerEnd + 4 + length)
        return false;
    reply.status = statusLine.value(1).toInt();
    reply.body = data.mid(headerEnd + 4, length);
    return true;
}

}  // namespace

HttpReply HttpRequest(int port, const QByteArray& method, const QString& path, const QByteArray& body,
                      const QString& source, const QByteArray& contentType)
{
    QTcpSocket socket;
    // Binding to another loopback address makes the server see the request come from there.
    if (!source.isEmpty())
        socket.bind(QHostAddress(source));
    socket.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(port));
    // A server that does not accept within 3 s gives a default HttpReply.
    if (!socket.waitForConnected(3000))
        return {};
    // Connection: close asks the server to end after the answer; only POST carries a body type and
    // length.
    QByteArray request = method + ' ' + path.toUtf8() + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
    if (method == "POST")
        request += "Content-Type: " + contentType + "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n";
    socket.write(request + "\r\n" + body);
    QByteArray answer;
    HttpReply reply;
    QElapsedTimer clock;
    clock.start();
    // Reads in 100 ms steps for up to 15 s, and stops early when the link has closed; an answer
    // cut short leaves reply unparsed.
    while (!ParseAnswer(answer, reply) && clock.elapsed() < 15000) {
        if (socket.waitForReadyRead(100))
            answer += socket.readAll();
        else if (socket.state() != QAbstractSocket::ConnectedState)
            break;
    }
    return reply;
}

EventWatcher::EventWatcher(int port, const QString& path)
{
    // The flags and events change only from signals, so only while events are processed.
    QObject::connect(&socket, &QWebSocket::connected, [this] { open = true; });
    QObject::connect(&socket, &QWebSocket::disconnected, [this] { closed = true; });
    QObject::connect(&socket, &QWebSocket::textMessageReceived,
                     [this](const QString& text) { events << QJsonDocument::fromJson(text.toUtf8()).object(); });
    socket.open(QUrl(QString("ws://127.0.0.1:%1%2").arg(port).arg(path)));
    // Waits up to 3 s for the link to open or fail, and returns either way.
    WaitUntil([this] { return open || closed; }, 3000);
}

QJsonObject EventWatcher::WaitFor(const std::function<bool(const QJsonObject&)>& wanted, int timeoutMs)
{
    QJsonObject found;
    WaitUntil(
        [&] {
            // checked persists across calls, so each event is tested once and a later WaitFor
            // starts after the last match; on a timeout, or a close with no match, found stays
            // empty.
            for (; checked < events.size(); ++checked) {
                if (wanted(events[checked])) {
                    found = events[checked++];
                    return true;
                }
            }
            return closed;
        },
        timeoutMs);
    return found;
}

bool EventWatcher::WaitForClose(int timeoutMs)
{
    return WaitUntil([this] { return closed; }, timeoutMs);
}

RawWebSocket::RawWebSocket(int port, const QString& source)
{
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The tiny receive buffer makes the server's sends back up quickly when this side does not
    // read.
    const int tiny = 1024;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &tiny, sizeof tiny);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, source.isEmpty() ? "127.0.0.1" : source.toLatin1().constData(), &local.sin_addr);
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, "127.0.0.1", &server.sin_addr);
    // A failed bind or connect returns without the handshake.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        ::connect(fd, reinterpret_cast<sockaddr*>(&server), sizeof server) != 0)
        return;
    // A standard version 13 WebSocket upgrade for /api/events with a fixed key.
    const QByteArray handshake = QString("GET /api/events HTTP/1.1\r\nHost: 127.0.0.1:%1\r\nUpgrade: websocket\r\n"
                                         "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                                         "Sec-WebSocket-Version: 13\r\n\r\n")
                                     .arg(port)
                                     .toLatin1();
    // A partial send counts as failure.
    if (::send(fd, handshake.constData(), handshake.size(), MSG_NOSIGNAL) != handshake.size())
        return;
    // The answer's head only, byte by byte, so nothing after it is taken from the kernel's buffer.
    QByteArray head;
    while (!head.endsWith("\r\n\r\n")) {
        pollfd watched{fd, POLLIN, 0};
        char byte;
        // Each byte gets up to 3 s; a timeout, error or close ends the handshake.
        if (::poll(&watched, 1, 3000) <= 0 || ::recv(fd, &byte, 1, 0) != 1)
            return;
        head += byte;
    }
    // Only a 101 status line counts as upgraded.
    upgraded = head.startsWith("HTTP/1.1 101");
}

RawWebSocket::~RawWebSocket()
{
    // fd stays open when the handshake fails, so it is closed here.
    if (fd >= 0)
        ::close(fd);
}

// Reads as fast as the data comes: a dropped connection may still deliver what the server's kernel
// had queued for it before the end shows.
bool RawWebSocket::WaitForServerClose(int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    char buffer[65536];
    while (clock.elapsed() < timeoutMs) {
        pollfd watched{fd, POLLIN, 0};
        // Polls in 10 ms steps until the time is up.
        if (::poll(&watched, 1, 10) <= 0)
            continue;
        // MSG_DONTWAIT reads whatever is queued without blocking; the data itself is discarded.
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        // An orderly end (0) or any error other than would-block, such as a reset, counts as the
        // server having closed; a timeout gives false.
        if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK))
            return true;
    }
    return false;
}
