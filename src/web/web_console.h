// web_console.h -- the web console as the program sees it: a server on a thread of its own (so
// that neither the window nor a client's connection ever waits for a browser), fed by a few calls
// that report changes and never wait.
#pragma once

#include "web/allow_list.h"
#include "web/console_backend.h"
#include "web/console_json.h"
#include "web/pending_changes.h"

#include <QThread>
#include <memory>

class WebServer;

class WebConsole {
public:
    explicit WebConsole(ConsoleBackend& backend);
    ~WebConsole();
    WebConsole(const WebConsole&) = delete;
    WebConsole& operator=(const WebConsole&) = delete;

    // Starts the thread and listens on every local address at the port (1..65535). Waits for the
    // listening socket only. False with the reason in `error` when the port cannot be bound; the
    // console then stays stopped. Starting again stops the running console first.
    bool Start(int port, bool readOnly, const AllowList& allow, QString& error);
    // Closes every browser and ends the thread; waits for that.
    void Stop();
    bool Running() const { return server != nullptr; }
    // The port it listens on; 0 while stopped.
    int Port() const { return port; }

    // Reports, from any thread; they only note the change and wake the console's thread. Slot,
    // port and log reports are kept while the console is stopped, so it starts with the newest.
    void ChannelChanged(int channel, ChannelField field) { pending.AddChannel(channel, field); }
    void SlotChanged(const SlotView& slot) { pending.AddSlot(slot); }
    void PortChanged(int clientPort) { pending.AddPort(clientPort); }
    void LogLine(const QString& line) { pending.AddLogLine(line); }

private:
    ConsoleBackend& backend;
    PendingChanges pending;
    QThread thread;
    QObject* anchor = nullptr;  // lives on `thread` while it runs; work for it is posted here
    WebServer* server = nullptr;  // lives on `thread`
    int port = 0;
};
