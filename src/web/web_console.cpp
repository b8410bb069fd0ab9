// web_console.cpp -- starting and stopping the web console's thread and server.
#include "web/web_console.h"

#include "web/web_server.h"

#include "platform/posted_message.h"

#include <future>

WebConsole::WebConsole(ConsoleBackend& backend) : backend(backend)
{
    thread.setObjectName("web console");
}

WebConsole::~WebConsole()
{
    Stop();
}

namespace {

// Runs work posted to the console's thread. Posted work (not Qt's queued calls) is used for every
// hand-over, so that ThreadSanitizer sees it (platform/posted_message.h).
class ThreadAnchor : public QObject {
protected:
    bool event(QEvent* e) override
    {
        ReceivePosted(e);
        return RunPostedWork(e) || QObject::event(e);
    }
};

// Runs the work on the anchor's thread and waits until it is done.
void RunThere(QObject* anchor, const std::function<void()>& work)
{
    std::promise<void> done;
    PostWorkTo(anchor, [&] {
        work();
        done.set_value();
    });
    done.get_future().wait();
}

}  // namespace

// The server is made on its own thread: Qt keeps parts of it (its WebSocket server) outside
// its children, so moving it there afterwards would leave those behind on this thread.
bool WebConsole::Start(int listenPort, bool readOnly, const AllowList& allow, QString& error)
{
    Stop();
    anchor = new ThreadAnchor;
    anchor->moveToThread(&thread);
    thread.start();
    RunThere(anchor, [&] {
        auto candidate = std::make_unique<WebServer>(backend, pending, WebServer::Options{readOnly, allow});
        if (candidate->Listen(listenPort, error))
            server = candidate.release();
    });
    if (!server) {
        Stop();
        return false;
    }
    port = server->Port();
    EventStream* events = &server->Events();
    QObject* receiver = anchor;
    pending.SetWake([receiver, events] { PostWorkTo(receiver, [events] { events->FlushSoon(); }); });
    return true;
}

void WebConsole::Stop()
{
    if (!anchor)
        return;
    pending.SetWake(nullptr);
    RunThere(anchor, [this] {
        delete server;
        server = nullptr;
    });
    port = 0;
    thread.quit();
    thread.wait();
    delete anchor;
    anchor = nullptr;
}
