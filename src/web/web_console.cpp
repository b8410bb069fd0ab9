// web_console.cpp -- starting and stopping the web console's thread and server.
#include "web/web_console.h"

#include "web/web_server.h"

WebConsole::WebConsole(ConsoleBackend& backend) : backend(backend) { thread.setObjectName("web console"); }

WebConsole::~WebConsole() { Stop(); }

// The server is made on its own thread: Qt keeps parts of it (its WebSocket server) outside
// its children, so moving it there afterwards would leave those behind on this thread.
bool WebConsole::Start(int listenPort, bool readOnly, const AllowList& allow, QString& error)
{
    Stop();
    auto* anchor = new QObject;
    anchor->moveToThread(&thread);
    thread.start();
    QMetaObject::invokeMethod(
        anchor,
        [&] {
            server = new WebServer(backend, pending, WebServer::Options{readOnly, allow});
            const bool listening = server->Listen(listenPort, error);
            if (!listening) {
                delete server;
                server = nullptr;
            }
            delete anchor;
        },
        Qt::BlockingQueuedConnection);
    if (!server) {
        thread.quit();
        thread.wait();
        return false;
    }
    port = server->Port();
    EventStream* events = &server->Events();
    pending.SetWake([events] { QMetaObject::invokeMethod(events, [events] { events->Flush(); }, Qt::QueuedConnection); });
    return true;
}

void WebConsole::Stop()
{
    if (!server)
        return;
    pending.SetWake(nullptr);
    WebServer* stopping = server;
    QMetaObject::invokeMethod(stopping, [stopping] { delete stopping; }, Qt::BlockingQueuedConnection);
    server = nullptr;
    port = 0;
    thread.quit();
    thread.wait();
}
