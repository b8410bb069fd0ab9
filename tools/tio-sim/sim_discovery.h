// sim_discovery.h -- the discovery side of the simulated Tio devices: every probe on the discovery
// port is answered with one reply per device, sent to the discovery group on loopback only.
#pragma once

#include "sim_device.h"

#include <QByteArray>
#include <QObject>
#include <QUdpSocket>
#include <vector>

// A controller's probe: at least 41 bytes, the magic, offset 6 equal to 0 (replies have another
// value there) and the service "_ypa-scp" in any letter case.
bool IsDiscoveryProbe(const QByteArray& datagram);

// The reply that names one device: its address, hardware address, maker, model and unit label.
QByteArray DiscoveryReply(const SimDeviceConfig& device);

class SimDiscovery : public QObject {
public:
    SimDiscovery(std::vector<SimDeviceConfig> devices, QObject* parent);

    // Listens for probes on the discovery port, shared with a controller on this host. Returns
    // false with the reason in error.
    bool Listen(QString& error);

private:
    void ReadProbes();

    std::vector<SimDeviceConfig> devices;
    QUdpSocket socket;
};
