// discovery_peer.h -- a test's own hand on the discovery port: it sees the probes a scan
// broadcasts and sends reply datagrams to the discovery group as a device would, on loopback only.
#pragma once

#include <QByteArray>
#include <QString>
#include <QUdpSocket>
#include <cstdint>

// The reply datagram a device sends: magic, a non-zero kind byte, the address and hardware
// address, the service name, and the counted texts (maker, name, unit) unless all three are
// left out. Tests change single bytes of it to make broken replies.
struct ScanReplyBytes {
    QString ip = "10.0.0.5";
    QString mac = "00:1A:2B:3C:4D:5E";
    bool withTexts = true;
    QByteArray maker = "YAMAHA";
    QByteArray name = "Tio1608-D";
    QByteArray unit = "#1";
    QByteArray service = "_ypa-scp";
    // A real box's answer: kind 0x8004, a 16-bit label-block length at offset 39, and four
    // labels (maker, name as the model, unit as the unit id, deviceName).
    bool answer = false;
    QByteArray deviceName = "Stage";

    QByteArray Build() const;
};

class DiscoveryPeer {
public:
    // Binds the discovery port, shared with the program and tio-sim.
    DiscoveryPeer();

    bool Bound() const { return bound; }
    QString Failure() const { return socket.errorString(); }

    // Sends the datagram to the discovery group on loopback.
    void Send(const QByteArray& datagram);

    // Waits for a datagram whose offset 6 is 0 (a probe); gives its bytes and source port.
    bool WaitForProbe(QByteArray& probe, uint16_t& sourcePort, int timeoutMs = 3000);

private:
    QUdpSocket socket;
    bool bound = false;
};
