// discovery_datagrams.cpp -- building the scan probe and decoding device replies, without sockets.
#include "device/discovery_datagrams.h"

#include <QRegularExpression>
#include <QStringList>

namespace {

constexpr char kServiceName[] = "_ypa-scp";
constexpr int kServiceNameSize = 8;

// Offsets shared by the probe and the replies.
constexpr int kKindOffset = 6;
constexpr int kAddressOffset = 8;
constexpr int kHardwareAddressOffset = 24;
constexpr int kServiceLengthOffset = 30;
constexpr int kServiceNameOffset = 31;
constexpr int kTextsFlagOffset = 39;  // in a real answer: the length of the label block
constexpr int kTextsOffset = 41;
// The kind a device gives its answer to a probe; it is followed by a counted label block.
constexpr uint16_t kAnswerKind = 0x8004;
constexpr int kAnswerLabelCount = 4;  // maker, model, unit id, device name

uint8_t ByteAt(const QByteArray& data, int offset)
{
    return static_cast<uint8_t>(data[offset]);
}

// Bytes above 127 are not ASCII and become "?".
QString AsciiText(const QByteArray& bytes)
{
    QString text;
    text.reserve(bytes.size());
    for (char byte : bytes)
        text.append(static_cast<uint8_t>(byte) < 0x80 ? QChar(byte) : QChar('?'));
    return text;
}

uint16_t WordAt(const QByteArray& data, int offset)
{
    return static_cast<uint16_t>(static_cast<uint8_t>(data[offset]) << 8 | static_cast<uint8_t>(data[offset + 1]));
}

// The texts that fill the four address bytes: the parts before each of the first three dots,
// then everything after the third dot. Fewer dots give fewer parts.
QStringList AddressParts(const QString& masterIp)
{
    QStringList parts;
    QString rest = masterIp;
    for (int i = 0; i < 3; ++i) {
        const int dot = rest.indexOf('.');
        if (dot < 0)
            return parts;
        parts << rest.left(dot);
        rest = rest.mid(dot + 1);
    }
    return parts << rest;
}

// A decimal integer with an optional sign that fits 32 bits gives its low 8 bits.
bool AddressByte(const QString& part, char& byte)
{
    static const QRegularExpression decimal("^[+-]?[0-9]+$");
    bool ok = decimal.match(part).hasMatch();
    const int value = ok ? part.toInt(&ok) : 0;
    byte = static_cast<char>(value & 0xFF);
    return ok;
}

// Reads one length byte and that many bytes of text at offset, moving offset past them; false
// when either reaches past the end of the data. The text is read as ASCII, or as UTF-8.
bool ReadCountedText(const QByteArray& data, int& offset, QString& text, bool utf8 = false)
{
    if (offset >= data.size())
        return false;
    const int length = ByteAt(data, offset);
    if (offset + 1 + length > data.size())
        return false;
    const QByteArray bytes = data.mid(offset + 1, length);
    text = utf8 ? QString::fromUtf8(bytes) : AsciiText(bytes);
    offset += 1 + length;
    return true;
}

QString DottedAddress(const QByteArray& data, int offset)
{
    QStringList parts;
    for (int i = 0; i < 4; ++i)
        parts << QString::number(ByteAt(data, offset + i));
    return parts.join('.');
}

QString HardwareAddress(const QByteArray& data, int offset)
{
    QStringList parts;
    for (int i = 0; i < 6; ++i)
        parts << QString("%1").arg(ByteAt(data, offset + i), 2, 16, QChar('0')).toUpper();
    return parts.join(':');
}

// The label block of a device's answer: its 16-bit length at offset 39, then counted labels
// (maker, model, unit id, device name) that must all lie inside it. Manu is the maker; name is the
// other labels that are not empty, joined by blanks. Boxes keep their names in UTF-8 (ASCII reads
// the same either way). A block that names a length beyond the datagram, or whose labels overrun
// it, makes the answer malformed: false.
bool ReadAnswerLabels(const QByteArray& data, TYI_Device_Data& device)
{
    const int blockEnd = kTextsOffset + WordAt(data, kTextsFlagOffset);
    if (blockEnd > data.size())
        return false;
    const QByteArray block = data.left(blockEnd);
    QStringList labels;
    int offset = kTextsOffset;
    for (int i = 0; i < kAnswerLabelCount && offset < blockEnd; ++i) {
        QString label;
        if (!ReadCountedText(block, offset, label, true))
            return false;
        labels << label;
    }
    device.Manu = labels.value(0);
    device.name = labels.mid(1).filter(QRegularExpression(".")).join(' ');
    return true;
}

// Any other reply: when offset 39 or 40 is not 0, three counted texts follow: maker, name, and a
// third text that is added to the name after a blank.
bool ReadThreeTexts(const QByteArray& data, TYI_Device_Data& device)
{
    if (ByteAt(data, kTextsFlagOffset) == 0 && ByteAt(data, kTextsFlagOffset + 1) == 0)
        return true;
    int offset = kTextsOffset;
    QString third;
    if (!ReadCountedText(data, offset, device.Manu) || !ReadCountedText(data, offset, device.name) ||
        !ReadCountedText(data, offset, third))
        return false;
    if (!third.isEmpty())
        device.name += " " + third;
    return true;
}

bool IsReplyForOurService(const QByteArray& data)
{
    if (data.size() < kScanProbeSize || ByteAt(data, kKindOffset) == 0 ||
        ByteAt(data, kServiceLengthOffset) != kServiceNameSize)
        return false;
    const QString service = AsciiText(data.mid(kServiceNameOffset, kServiceNameSize));
    return service.compare(kServiceName, Qt::CaseInsensitive) == 0;
}

}  // namespace

bool BuildScanProbe(const QString& masterIp, QByteArray& probe, QString& error)
{
    QByteArray bytes(kScanProbeSize, '\0');
    bytes.replace(0, 4, "YSDP");
    bytes[4] = 0x00;
    bytes[5] = kScanProbeSize - 6;
    bytes[7] = 4;
    const QStringList parts = AddressParts(masterIp);
    for (int i = 0; i < parts.size(); ++i) {
        if (!AddressByte(parts[i], bytes[kAddressOffset + i])) {
            error = QString("local address \"%1\": \"%2\" is not a valid integer value").arg(masterIp, parts[i]);
            return false;
        }
    }
    bytes.replace(kHardwareAddressOffset, 6, QByteArray(6, '\xFF'));
    bytes[kServiceLengthOffset] = kServiceNameSize;
    bytes.replace(kServiceNameOffset, kServiceNameSize, kServiceName);
    probe = bytes;
    return true;
}

bool DecodeScanReply(const QByteArray& data, TYI_Device_Data& device)
{
    if (!IsReplyForOurService(data))
        return false;
    TYI_Device_Data decoded;
    decoded.ip = DottedAddress(data, kAddressOffset);
    decoded.mac = HardwareAddress(data, kHardwareAddressOffset);
    const bool answer = WordAt(data, kKindOffset) == kAnswerKind;
    if (!(answer ? ReadAnswerLabels(data, decoded) : ReadThreeTexts(data, decoded)))
        return false;
    device = decoded;
    return true;
}
