// sim_console.cpp -- "notify" and "close" commands from standard input.
#include "sim_console.h"

#include "sim_output.h"
#include "sim_server.h"

#include <QSocketNotifier>
#include <unistd.h>

// Takes its own copy of the server pointers; Find looks up command targets in this list.
SimConsole::SimConsole(std::vector<SimServer*> servers, QObject* parent) : QObject(parent), servers(std::move(servers))
{}

// Standard input is watched by the event loop itself, so commands run on this thread without a
// reading thread to hand them over.
void SimConsole::StartReading()
{
    auto* notifier = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, this);
    // Commands are framed by newline across reads. For example, a read of "close 10.0" followed by
    // one of ".0.2\n" runs one command, and any unended tail waits in pending for the next read.
    connect(notifier, &QSocketNotifier::activated, this, [this, notifier] {
        char chunk[4096];
        const ssize_t got = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (got <= 0) {
            // A descriptor at end of input stays readable, so the notifier would otherwise keep
            // firing for nothing.
            notifier->setEnabled(false);  // end of input (or an error): nothing more will come
            return;
        }
        pending.append(chunk, got);
        qsizetype end;
        while ((end = pending.indexOf('\n')) >= 0) {
            Execute(QString::fromUtf8(pending.left(end)));
            pending.remove(0, end + 1);
        }
    });
}

void SimConsole::Execute(const QString& line)
{
    // Runs of spaces count as one separator, and a blank line is ignored without any error.
    const QStringList words = line.split(' ', Qt::SkipEmptyParts);
    if (words.isEmpty())
        return;
    // The device address is always the second word, so a command with a single word such as
    // "close" is reported as naming no device.
    SimServer* server = words.size() >= 2 ? Find(words[1]) : nullptr;
    if (!server) {
        PrintError("no such device in: " + line);
        return;
    }
    bool done = false;
    if (words[0] == "close" && words.size() == 2) {
        server->CloseLinks();
        done = true;
    } else if (words[0] == "stall" && words.size() == 2) {
        server->Stall();
        done = true;
    } else if (words[0] == "notify" && words.size() == 4 && words[2] == "master") {
        // Only "on" and "off" are accepted; the master switch always sits at x 0, y 0.
        done = (words[3] == "on" || words[3] == "off") &&
               server->Notify("IO:Current/Dev/48VMasterOn", 0, 0, words[3] == "on" ? 1 : 0);
    } else if (words[0] == "notify" && words.size() == 6) {
        bool xOk = false, yOk = false, valueOk = false;
        const int x = words[3].toInt(&xOk);
        const int y = words[4].toInt(&yOk);
        const int value = words[5].toInt(&valueOk);
        // The parameter path is passed as typed, and all three numbers must parse before Notify is
        // tried; the result then depends on what Notify returns.
        done = xOk && yOk && valueOk && server->Notify(words[2], x, y, value);
    }
    if (!done)
        PrintError("cannot do: " + line);
}

SimServer* SimConsole::Find(const QString& address) const
{
    for (SimServer* server : servers) {
        if (server->Address() == address)
            return server;
    }
    return nullptr;
}
