// sim_server.h -- the control port of one simulated Tio: accepts links, feeds every received line
// to the device model, writes the answers back (and a real box's reports to its other links) and
// plays the chosen fault.
#pragma once

#include "sim_device.h"
#include "sim_options.h"

#include <QObject>
#include <QTcpServer>
#include <cstdint>

class QTcpSocket;

class SimServer : public QObject {
public:
    SimServer(const SimDeviceConfig& config, uint16_t port, SimFault fault, int delayMs, const SimQuirks& quirks,
              QObject* parent);

    // Starts listening (a refusing device does not). Returns false with the reason in error.
    bool Listen(QString& error);

    QString Address() const { return device.Config().address; }

    // Changes a value as the device's panel would and notifies every open link; false when the
    // parameter or its address does not exist.
    bool Notify(const QString& path, int x, int y, int value);

    // Closes every open link, as a device that is switched off.
    void CloseLinks();

    // Stops reading every link, now and later, as a device whose firmware hung: what controllers
    // send piles up in the network until their writes stall.
    void Stall();

private:
    void Accept();
    void ReadLines(QTcpSocket* link);
    void Answer(QTcpSocket* link, const QString& command);
    bool Heard(QTcpSocket* link);
    SimAnswer Reply(const QString& command);
    void SendAnswer(QTcpSocket* link, const SimAnswer& answer);
    void Send(QTcpSocket* link, const QStringList& lines);
    void SendRaw(QTcpSocket* link, const QByteArray& bytes, const QString& shown);
    // A real box's line: LF-ended, and written in two pieces so that it crosses two segments.
    void SendSplit(QTcpSocket* link, const QString& line);
    bool FillBacklog(QString& error);

    SimDevice device;
    QTcpServer server;
    uint16_t port;
    SimFault fault;
    int delayMs;
    SimQuirks quirks;
    bool overlongSent = false;
    bool stalled = false;
};
