// allow_list.h -- who may connect: IPv4 addresses and CIDR ranges, parsed from the ALLOW setting
// and matched against a peer's address.
#pragma once

#include <QHostAddress>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

struct AllowRange {
    uint32_t network = 0;  // host order, already masked
    uint32_t mask = 0;
};

struct AllowList {
    // False when the setting is empty: everyone may connect, as without the setting.
    bool restricted = false;
    std::vector<AllowRange> ranges;
};

// Strict dotted quad: four decimal parts 0..255 and nothing else. False when the text is not one;
// `address` (host order) is then unchanged.
bool ParseDottedIpv4(const QString& text, uint32_t& address);

// One entry: "a.b.c.d" or "a.b.c.d/n" (n 0..32). False when it is neither; `range` is then unchanged.
bool ParseAllowRange(const QString& text, AllowRange& range);

// The comma-separated entries; blanks around them are ignored. An entry that does not parse is
// left out and named in `rejected`, so the list only ever gets narrower: a setting whose entries
// all fail still restricts, and then admits no one.
AllowList ParseAllowList(const QString& text, QStringList& rejected);

// A peer address as text (dotted IPv4, or IPv6 where an IPv4-mapped address counts as its IPv4
// address). An unrestricted list admits everyone; a restricted one only the IPv4 peers it names.
bool AllowListAdmits(const AllowList& list, const QString& peer);

// A peer's address as the log names it: an IPv4-mapped IPv6 address as its dotted IPv4 address.
QString PeerText(const QHostAddress& address);
