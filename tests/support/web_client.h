// web_client.h -- test clients of the web console: one HTTP request on its own connection (from a
// chosen loopback address when asked), a WebSocket that records every event, and a WebSocket
// that completes its handshake and then never reads.
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QWebSocket>
#include <functional>

struct HttpReply {
    int status = 0;  // 0: no answer came
    QByteArray body;
    QJsonObject Json() const;
};

// Sends one request to 127.0.0.1:port and reads the whole answer (within 5 s). `source` is the
// local address to send from (127.0.0.1 when empty). A POST's body goes as `contentType`.
HttpReply HttpRequest(int port, const QByteArray& method, const QString& path, const QByteArray& body = {},
                      const QString& source = {}, const QByteArray& contentType = "application/json");
inline HttpReply HttpGet(int port, const QString& path)
{
    return HttpRequest(port, "GET", path);
}
inline HttpReply HttpPost(int port, const QString& path, const QByteArray& body)
{
    return HttpRequest(port, "POST", path, body);
}

class EventWatcher {
public:
    // Opens ws://127.0.0.1:port/path and waits for the connection.
    explicit EventWatcher(int port, const QString& path = "/api/events");
    bool Open() const { return open; }
    bool Closed() const { return closed; }
    // Every event received so far, oldest first.
    const QList<QJsonObject>& Events() const { return events; }
    // Waits (turning the event loop) for an event the test accepts; returns it, or an empty object.
    QJsonObject WaitFor(const std::function<bool(const QJsonObject&)>& wanted, int timeoutMs = 3000);
    bool WaitForClose(int timeoutMs = 3000);

private:
    QWebSocket socket;
    QList<QJsonObject> events;
    int checked = 0;
    bool open = false;
    bool closed = false;
};

// A WebSocket to /api/events made by hand from `source` (127.0.0.1 when empty), with a tiny
// receive buffer, that reads nothing after the handshake unless asked to.
class RawWebSocket {
public:
    explicit RawWebSocket(int port, const QString& source = {});
    ~RawWebSocket();
    RawWebSocket(const RawWebSocket&) = delete;
    RawWebSocket& operator=(const RawWebSocket&) = delete;
    bool Upgraded() const { return upgraded; }
    // Reads and discards until the server ends the connection; true when it did within the time.
    bool WaitForServerClose(int timeoutMs = 3000);

private:
    int fd = -1;
    bool upgraded = false;
};
