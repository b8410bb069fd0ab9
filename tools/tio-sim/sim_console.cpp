// sim_console.cpp -- "notify" and "close" commands from standard input.
#include "sim_console.h"

#include "sim_output.h"
#include "sim_server.h"

#include <QMetaObject>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

namespace {

// The reading thread may outlive the console, so it hands lines over only while one exists.
std::mutex consoleLock;
SimConsole* liveConsole = nullptr;

}  // namespace

SimConsole::SimConsole(std::vector<SimServer*> servers, QObject* parent)
    : QObject(parent), servers(std::move(servers))
{
}

SimConsole::~SimConsole()
{
    std::lock_guard<std::mutex> guard(consoleLock);
    liveConsole = nullptr;
}

void SimConsole::StartReading()
{
    {
        std::lock_guard<std::mutex> guard(consoleLock);
        liveConsole = this;
    }
    // Standard input has no portable non-blocking read, so a detached thread blocks on it; the
    // process may end while it waits.
    std::thread([] {
        std::string line;
        while (std::getline(std::cin, line)) {
            const QString text = QString::fromStdString(line);
            std::lock_guard<std::mutex> guard(consoleLock);
            if (liveConsole) {
                SimConsole* console = liveConsole;
                QMetaObject::invokeMethod(
                    console, [console, text] { console->Execute(text); }, Qt::QueuedConnection);
            }
        }
    }).detach();
}

void SimConsole::Execute(const QString& line)
{
    const QStringList words = line.split(' ', Qt::SkipEmptyParts);
    if (words.isEmpty())
        return;
    SimServer* server = words.size() >= 2 ? Find(words[1]) : nullptr;
    if (!server) {
        PrintError("no such device in: " + line);
        return;
    }
    bool done = false;
    if (words[0] == "close" && words.size() == 2) {
        server->CloseLinks();
        done = true;
    } else if (words[0] == "notify" && words.size() == 4 && words[2] == "master") {
        done = (words[3] == "on" || words[3] == "off") &&
               server->Notify("IO:Current/Dev/48VMasterOn", 0, 0, words[3] == "on" ? 1 : 0);
    } else if (words[0] == "notify" && words.size() == 6) {
        bool xOk = false, yOk = false, valueOk = false;
        const int x = words[3].toInt(&xOk);
        const int y = words[4].toInt(&yOk);
        const int value = words[5].toInt(&valueOk);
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
