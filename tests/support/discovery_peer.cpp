// discovery_peer.cpp -- reply datagrams and the shared discovery socket for tests.
#include "support/discovery_peer.h"

#include <QHostAddress>
#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QTest>
#include <QVariant>

namespace {

constexpr quint16 kDiscoveryPort = 54330;

QByteArray Counted(const QByteArray& text)
{
    // One length byte before the text, e.g. "#1" becomes 0x02 '#' '1'.
    return char(text.size()) + text;
}

}  // namespace

QByteArray ScanReplyBytes::Build() const
{
    // An 8-byte head: "YSDP", two bytes of which byte 5 is patched at the end, then the kind,
    // whose first byte at offset 6 is never zero for a reply.
    QByteArray reply = answer ? QByteArray("YSDP\x00\x00\x80\x04", 8) : QByteArray("YSDP\x00\x00\x01\x04", 8);
    const quint32 address = QHostAddress(ip).toIPv4Address();
    for (int shift = 24; shift >= 0; shift -= 8)
        reply += char((address >> shift) & 0xFF);
    // Twelve zero bytes fill offsets 12 to 23, and the colon-free hex of mac gives six bytes at 24
    // to 29.
    reply += QByteArray(12, '\0');
    reply += QByteArray::fromHex(mac.toLatin1().replace(":", ""));
    // A length byte at 30, then the service; the default "_ypa-scp" fills 31 to 38, so what
    // follows begins at 39.
    reply += char(service.size()) + service;
    if (answer) {
        const QByteArray labels = Counted(maker) + Counted(name) + Counted(unit) + Counted(deviceName);
        // The label block's length goes first as a 16-bit big-endian value.
        reply += char(labels.size() >> 8) + QByteArray(1, char(labels.size() & 0xFF)) + labels;
    } else if (withTexts)
        reply += QByteArray("\x00\x01", 2) + Counted(maker) + Counted(name) + Counted(unit);
    else
        reply += QByteArray(2, '\0');
    // Byte 5 counts the bytes after the first six, e.g. a 60-byte reply stores 54.
    reply[5] = char(reply.size() - 6);
    return reply;
}

DiscoveryPeer::DiscoveryPeer()
{
    // Sharing lets the program and tio-sim bind the same port on this host.
    const auto sharing = QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint;
    bound = socket.bind(QHostAddress::AnyIPv4, kDiscoveryPort, sharing);
    for (const QNetworkInterface& candidate : QNetworkInterface::allInterfaces()) {
        // Multicast goes out on a loopback interface; with several, the last one listed wins.
        if (candidate.flags() & QNetworkInterface::IsLoopBack)
            socket.setMulticastInterface(candidate);
    }
    // A time-to-live of 0 keeps the datagrams on this host.
    socket.setSocketOption(QAbstractSocket::MulticastTtlOption, QVariant(0));
}

void DiscoveryPeer::Send(const QByteArray& datagram)
{
    socket.writeDatagram(datagram, QHostAddress("239.192.0.64"), kDiscoveryPort);
}

bool DiscoveryPeer::WaitForProbe(QByteArray& probe, uint16_t& sourcePort, int timeoutMs)
{
    return QTest::qWaitFor(
        [&] {
            while (socket.hasPendingDatagrams()) {
                const QNetworkDatagram datagram = socket.receiveDatagram();
                // Only datagrams longer than 6 bytes with a zero at offset 6 count as probes; any
                // others are read and dropped.
                if (datagram.data().size() > 6 && datagram.data()[6] == 0) {
                    probe = datagram.data();
                    sourcePort = static_cast<uint16_t>(datagram.senderPort());
                    return true;
                }
            }
            return false;
        },
        timeoutMs);
}
