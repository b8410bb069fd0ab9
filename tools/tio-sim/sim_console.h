// sim_console.h -- commands typed or piped into tio-sim's standard input, which let a user or a
// test make a running device notify its controllers or drop its links.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <vector>

class SimServer;

class SimConsole : public QObject {
public:
    explicit SimConsole(std::vector<SimServer*> servers, QObject* parent = nullptr);

    // Reads standard input from this object's event loop until it ends; each line is carried
    // out as it completes.
    void StartReading();

    // Carries out one command line; unknown commands and devices are reported on standard error.
    void Execute(const QString& line);

private:
    SimServer* Find(const QString& address) const;

    std::vector<SimServer*> servers;
    QByteArray pending;  // a line not yet ended
};
