// sim_discovery.h -- the discovery side of the simulated Tio devices: every probe on the discovery
// port is answered with one reply per device. A real box answers by unicast to the prober with
// its answer layout; the minimal devices send their replies to the discovery group on loopback.
#pragma once

#include "sim_device.h"

#include <QByteArray>
#include <QNetworkDatagram>
#include <QObject>
#include <QStringList>
#include <QUdpSocket>
#include <memory>
#include <vector>

// A controller's probe: at least 41 bytes, the magic, offset 6 equal to 0 (replies have another
// value there) and the service "_ypa-scp" in any letter case.
bool IsDiscoveryProbe(const QByteArray& datagram);

// The reply that names one device. A real box's answer: kind 0x8004, then after the service name
// a 16-bit label-block length and the labels maker, model, unit id and device name (UTF-8). The
// minimal reply: a kind byte of 1 and three counted texts (maker, model, unit label).
QByteArray DiscoveryReply(const SimDeviceConfig& device);

class SimDiscovery : public QObject {
public:
    // The devices whose addresses are in loseFirstReply do not answer the first probe.
    SimDiscovery(std::vector<SimDeviceConfig> devices, QStringList loseFirstReply, QObject* parent);

    // Listens for probes on the discovery port, shared with a controller on this host. Real
    // boxes listen on 255.255.255.255 only, which leaves unicast to the port to the controller.
    // Returns false with the reason in error.
    bool Listen(QString& error);

private:
    bool Real() const { return !devices.empty() && devices.front().real; }
    void ReadProbes();
    void Answer(std::size_t device, const QNetworkDatagram& probe);

    std::vector<SimDeviceConfig> devices;
    QStringList loseFirstReply;  // emptied as the replies are lost
    QUdpSocket socket;
    std::vector<std::unique_ptr<QUdpSocket>> replySockets;  // real boxes: one on each address
};
