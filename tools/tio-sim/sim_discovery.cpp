// sim_discovery.cpp -- probes in, one reply datagram per simulated device out.
#include "sim_discovery.h"

#include "sim_output.h"

#include <QHostAddress>
#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QVariant>

namespace {

// The usage text names this port and the group below as the discovery address; replies in minimal
// mode go back to this same group and port.
constexpr quint16 kDiscoveryPort = 54330;
const QHostAddress kDiscoveryGroup("239.192.0.64");
constexpr int kProbeSize = 41;
const QByteArray kMagic = "YSDP";
const QByteArray kService = "_ypa-scp";

QByteArray CountedText(const QString& text)
{
    // Latin-1 and a cap of 255 bytes keep the length within the single count byte that goes in
    // front; longer text is cut, not rejected.
    const QByteArray bytes = text.toLatin1().left(255);
    return char(bytes.size()) + bytes;
}

QByteArray CountedUtf8(const QString& text)
{
    const QByteArray bytes = text.toUtf8().left(255);
    return char(bytes.size()) + bytes;
}

QByteArray BigEndianWord(int value)
{
    // Only the low 16 bits are kept, high byte first: 300 gives 0x01 0x2C.
    return QByteArray(1, char((value >> 8) & 0xFF)) + char(value & 0xFF);
}

QByteArray AddressBytes(const QString& address)
{
    // Qt returns 0 for text that is not an IPv4 address, so such an address goes out as four zero
    // bytes.
    const quint32 value = QHostAddress(address).toIPv4Address();
    QByteArray bytes;
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes.append(char((value >> shift) & 0xFF));
    return bytes;
}

QByteArray HardwareAddressBytes(const QString& mac)
{
    // The colons are stripped before hex decoding, so "00:11:22:33:44:55" gives six bytes; fewer
    // bytes are padded with zeros and more are cut to six.
    return QByteArray::fromHex(mac.toLatin1().replace(":", "")).leftJustified(6, '\0', true);
}

QString UnitLabel(const SimDeviceConfig& device)
{
    const QString model = device.deviceId + " ";
    // Drops a leading "deviceId " from the name: id "A1" and name "A1 Stage" give "Stage"; any
    // other name is used whole.
    return device.deviceName.startsWith(model) ? device.deviceName.mid(model.size()) : device.deviceName;
}

}  // namespace

bool IsDiscoveryProbe(const QByteArray& datagram)
{
    // The size check makes offsets 6 and 30..38 readable. Offset 6 is what separates probes from
    // replies, which carry 0x80 or 0x01 there but also have the service at 30, so looped-back
    // replies are rejected only by that byte.
    return datagram.size() >= kProbeSize && datagram.startsWith(kMagic) && datagram[6] == 0 &&
           datagram[30] == kService.size() && datagram.mid(31, kService.size()).toLower() == kService;
}

// Resulting layout: magic at 0, length at 4, kind at 6, IPv4 at 8, zeros at 12..23, MAC at 24..29,
// service count at 30 and name at 31, then the labels.
QByteArray DiscoveryReply(const SimDeviceConfig& device)
{
    QByteArray reply = kMagic;
    reply += QByteArray(2, '\0');  // length, filled in below
    reply += device.real ? QByteArray("\x80\x04", 2) : QByteArray("\x01\x04", 2);  // not a probe
    reply += AddressBytes(device.address);
    reply += QByteArray(12, '\0');
    reply += HardwareAddressBytes(device.mac);
    reply += char(kService.size()) + kService;
    if (device.real) {
        const QByteArray labels = CountedUtf8(device.maker) + CountedUtf8(device.model) + CountedUtf8(device.deviceId) +
                                  CountedUtf8(device.deviceName);
        reply += BigEndianWord(labels.size()) + labels;
    } else {
        reply += QByteArray("\x00\x01", 2);  // counted texts follow
        reply += CountedText(device.maker) + CountedText(device.deviceId) + CountedText(UnitLabel(device));
    }
    // The length counts every byte after the length field itself. For example, a minimal reply
    // with texts of 6, 4 and 1 bytes is 39 + 2 + 14 = 55 bytes long and stores 49.
    reply.replace(4, 2, BigEndianWord(reply.size() - 6));
    return reply;
}

SimDiscovery::SimDiscovery(std::vector<SimDeviceConfig> devices, QStringList loseFirstReply, QObject* parent)
    : QObject(parent), devices(std::move(devices)), loseFirstReply(std::move(loseFirstReply))
{
    connect(&socket, &QUdpSocket::readyRead, this, &SimDiscovery::ReadProbes);
}

bool SimDiscovery::Listen(QString& error)
{
    const auto sharing = QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint;
    const QHostAddress probes = Real() ? QHostAddress(QHostAddress::Broadcast) : QHostAddress(QHostAddress::AnyIPv4);
    // The sharing flags let a controller on this host bind the same port next to the simulator.
    if (!socket.bind(probes, kDiscoveryPort, sharing)) {
        error = "discovery port " + QString::number(kDiscoveryPort) + ": " + socket.errorString();
        return false;
    }
    if (Real()) {
        // Answers leave from the box's own address, as a real box's do.
        for (const SimDeviceConfig& device : devices) {
            auto sender = std::make_unique<QUdpSocket>();
            // Port 0 takes any free port; only the source address matters to the prober.
            if (!sender->bind(QHostAddress(device.address), 0)) {
                error = "discovery answers from " + device.address + ": " + sender->errorString();
                return false;
            }
            // One socket is pushed per device in device order, so replySockets[i] answers for
            // devices[i] in Answer.
            replySockets.push_back(std::move(sender));
        }
        PrintLine("discovery listening on 255.255.255.255 port " + QString::number(kDiscoveryPort));
        return true;
    }
    // Replies go to the group through loopback with a time-to-live of 0: they reach listeners
    // on this host and never a real network, whichever namespace the simulator runs in.
    for (const QNetworkInterface& candidate : QNetworkInterface::allInterfaces()) {
        // With several loopback interfaces the last one found is used.
        if (candidate.flags() & QNetworkInterface::IsLoopBack)
            socket.setMulticastInterface(candidate);
    }
    socket.setSocketOption(QAbstractSocket::MulticastTtlOption, QVariant(0));
    socket.setSocketOption(QAbstractSocket::MulticastLoopbackOption, QVariant(1));
    PrintLine("discovery listening on port " + QString::number(kDiscoveryPort));
    return true;
}

void SimDiscovery::ReadProbes()
{
    while (socket.hasPendingDatagrams()) {
        const QNetworkDatagram probe = socket.receiveDatagram();
        // Our own replies come back here as well and are no probes.
        if (!IsDiscoveryProbe(probe.data()))
            continue;
        PrintLine(QString("discovery probe from %1:%2").arg(probe.senderAddress().toString()).arg(probe.senderPort()));
        // Every device answers every probe, in the order of devices.
        for (std::size_t i = 0; i < devices.size(); ++i)
            Answer(i, probe);
    }
}

void SimDiscovery::Answer(std::size_t i, const QNetworkDatagram& probe)
{
    const SimDeviceConfig& device = devices[i];
    // removeAll drops every copy of the address at once, so even a duplicated --lose-first-reply
    // only loses the first reply and later probes are answered.
    if (loseFirstReply.removeAll(device.address) > 0) {
        PrintLine(device.address + " > discovery reply lost");
        return;
    }
    if (Real())
        replySockets[i]->writeDatagram(DiscoveryReply(device), probe.senderAddress(), probe.senderPort());
    else
        socket.writeDatagram(DiscoveryReply(device), kDiscoveryGroup, kDiscoveryPort);
    PrintLine(device.address + " > discovery reply");
}
