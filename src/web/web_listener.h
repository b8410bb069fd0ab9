// web_listener.h -- the web console's listening socket. Qt's HTTP server (6.4) keeps a request
// whole in memory before it hands it on, so each connection's unread input is capped here: a
// request that outgrows the cap is answered 413 and closed unparsed, and no browser can make the
// program hold more than that per connection.
#pragma once

#include <QTcpServer>

class WebListener : public QTcpServer {
    Q_OBJECT

public:
    // Room for the largest body the API takes (64 KiB) and its request head.
    static constexpr qint64 kMaxUnreadBytes = 80 * 1024;

    using QTcpServer::QTcpServer;

protected:
    void incomingConnection(qintptr descriptor) override;
};
