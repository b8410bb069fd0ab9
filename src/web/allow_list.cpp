// allow_list.cpp -- parsing and matching of the ALLOW setting.
#include "web/allow_list.h"

#include <QRegularExpression>

// inet_aton's shorthands such as "10.1" or "0x0a.0.0.1" are refused: they would let a typo admit
// a range, or address a device, nobody meant.
bool ParseDottedIpv4(const QString& text, uint32_t& address)
{
    // Only digits and dots pass, at most three digits per part; a part such as 300 passes here and
    // is refused below.
    static const QRegularExpression pattern("^(\\d{1,3})\\.(\\d{1,3})\\.(\\d{1,3})\\.(\\d{1,3})$");
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return false;
    uint32_t value = 0;
    for (int part = 1; part <= 4; ++part) {
        const int octet = match.captured(part).toInt();
        if (octet > 255)
            return false;
        value = (value << 8) | static_cast<uint32_t>(octet);
    }
    address = value;
    return true;
}

bool ParseAllowRange(const QString& text, AllowRange& range)
{
    // More than one slash is refused; with none, the whole text is the address.
    const QStringList parts = text.split('/');
    if (parts.size() > 2)
        return false;
    uint32_t address = 0;
    if (!ParseDottedIpv4(parts[0], address))
        return false;
    int prefix = 32;
    if (parts.size() == 2) {
        static const QRegularExpression digits("^\\d{1,2}$");
        if (!digits.match(parts[1]).hasMatch())
            return false;
        prefix = parts[1].toInt();
        if (prefix > 32)
            return false;
    }
    const uint32_t mask = prefix == 0 ? 0 : ~uint32_t{0} << (32 - prefix);
    range = {address & mask, mask};
    return true;
}

AllowList ParseAllowList(const QString& text, QStringList& rejected)
{
    AllowList list;
    for (const QString& entry : text.split(',')) {
        const QString trimmed = entry.trimmed();
        if (trimmed.isEmpty())
            continue;
        // Set by any non-blank entry, even one refused below, so a bad entry narrows the list
        // instead of lifting the restriction.
        list.restricted = true;
        AllowRange range;
        if (ParseAllowRange(trimmed, range))
            list.ranges.push_back(range);
        else
            rejected << trimmed;
    }
    return list;
}

bool AllowListAdmits(const AllowList& list, const QString& peer)
{
    if (!list.restricted)
        return true;
    bool isIpv4 = false;
    // An IPv4-mapped IPv6 peer also reports isIpv4 and is matched as its IPv4 address; a plain
    // IPv6 peer, or text that is no address, is refused.
    const uint32_t address = QHostAddress(peer).toIPv4Address(&isIpv4);
    if (!isIpv4)
        return false;
    for (const AllowRange& range : list.ranges)
        if ((address & range.mask) == range.network)
            return true;
    return false;
}

QString PeerText(const QHostAddress& address)
{
    bool isIpv4 = false;
    const uint32_t v4 = address.toIPv4Address(&isIpv4);
    // Rebuilding from the 32-bit value drops the ::ffff: form of a mapped address.
    return isIpv4 ? QHostAddress(v4).toString() : address.toString();
}
