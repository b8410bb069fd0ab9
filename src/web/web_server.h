// web_server.h -- the web console's HTTP side: the page, the JSON API and the WebSocket upgrade
// for /api/events, on Qt's HTTP server (which does all the HTTP parsing). Lives on the web
// console's thread.
#pragma once

#include "web/allow_list.h"
#include "web/console_backend.h"
#include "web/event_stream.h"

#include <QAbstractHttpServer>
#include <QByteArray>

class WebServer : public QAbstractHttpServer {
    Q_OBJECT

public:
    struct Options {
        bool readOnly = false;
        AllowList allow;
    };

    WebServer(ConsoleBackend& backend, PendingChanges& pending, Options options, QObject* parent = nullptr);

    // Listens on every local address. False with the reason in `error` when the port cannot be bound.
    bool Listen(int port, QString& error);
    quint16 Port() const { return boundPort; }
    EventStream& Events() { return stream; }

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;

private:
    struct Reply {
        int status = 200;
        QByteArray body;
        QByteArray type = "application/json";
    };

    Reply Answer(const QHttpServerRequest& request);
    Reply AnswerUpgrade(const QHttpServerRequest& request);
    Reply Get(const QStringList& path, const QHttpServerRequest& request);
    Reply Post(const QStringList& path, const QByteArray& body);
    Reply PostChannel(int channel, const QByteArray& body);
    Reply PostSlot(int slot, const QByteArray& body);
    Reply Page(const QString& name);
    static Reply Json(const QJsonObject& object, int status = 200);
    static Reply Error(int status, const QString& reason);
    static Reply Done();

    void AcceptWebSockets();

    ConsoleBackend& backend;
    Options options;
    EventStream stream;
    quint16 boundPort = 0;
};
