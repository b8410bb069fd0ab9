// discovery_datagrams.h -- the bytes of device discovery: the probe a scan broadcasts and the
// decoding of the replies that devices send back.
#pragma once

#include "device/yi_commons.h"

#include <QByteArray>
#include <QString>
#include <cstdint>

constexpr uint16_t kScanPort = 54330;
constexpr char kScanGroup[] = "239.192.0.64";
constexpr int kScanProbeSize = 41;

// The probe for a scan from masterIp: its first three dotted parts, and the rest after the third
// dot, go into the four address bytes (low 8 bits each); bytes without a part stay 0, so an
// empty masterIp gives 0.0.0.0. Returns false with the reason in error when a part that is used
// is not a decimal integer (an empty part included).
bool BuildScanProbe(const QString& masterIp, QByteArray& probe, QString& error);

// Decodes one received datagram into device. A device's answer (kind 0x8004) carries a label
// block (maker, model, unit id, device name); other replies carry three counted texts. Returns
// false, leaving device untouched, for anything that is not a device's reply for our service:
// shorter than a probe, a probe itself (offset 6 is 0), another service, or counted texts that
// reach past the end of the datagram or of the label block.
bool DecodeScanReply(const QByteArray& data, TYI_Device_Data& device);
