// discovery_replies_fuzzer.cpp -- fuzz target: one datagram received by the discovery listener,
// decoded as a device's reply. The bytes are not copied, so that a read one byte past the
// datagram is caught.
#include "device/discovery_datagrams.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray datagram =
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    TYI_Device_Data device;
    // An accepted reply always names a dotted-quad address and a six-byte hardware address.
    if (DecodeScanReply(datagram, device) && (device.ip.count('.') != 3 || device.mac.size() != 17))
        std::abort();
    return 0;
}
