// web_console.cpp -- starting and stopping the web console's thread and server.
#include "web/web_console.h"

#include "web/web_server.h"

WebConsole::WebConsole(ConsoleBackend& backend) : backend(backend) { thread.setObjectName("web console"); }

WebConsole::~WebConsole() { Stop(); }

// The server is bound on its own thread, so its sockets belong to that thread.
bool WebConsole::Start(int listenPort, bool readOnly, const AllowList& allow, QString& error)
{
    Stop();
    auto* candidate = new WebServer(backend, pending, WebServer::Options{readOnly, allow});
    candidate->moveToThread(&thread);
    thread.start();
    bool listening = false;
    QMetaObject::invokeMethod(
        candidate, [&] { listening = candidate->Listen(listenPort, error); }, Qt::BlockingQueuedConnection);
    server = candidate;
    if (!listening) {
        Stop();
        return false;
    }
    port = server->Port();
    EventStream* events = &server->Events();
    pending.SetWake([events] { QMetaObject::invokeMethod(events, [events] { events->Flush(); }, Qt::QueuedConnection); });
    return true;
}

void WebConsole::Stop()
{
    if (!thread.isRunning())
        return;
    pending.SetWake(nullptr);
    if (server) {
        WebServer* stopping = server;
        QMetaObject::invokeMethod(stopping, [stopping] { delete stopping; }, Qt::BlockingQueuedConnection);
        server = nullptr;
        port = 0;
    }
    thread.quit();
    thread.wait();
}
