// yi_commons.cpp -- packing, decoding and posting of the device side's window message.
#include "device/yi_commons.h"

#include "platform/posted_message.h"

int32_t PackChannelEvent(int32_t inputIndex, int32_t deviceIndex, int32_t flag)
{
    // Unsigned arithmetic wraps where 32-bit signed addition would overflow.
    const uint32_t packed = static_cast<uint32_t>(inputIndex) + static_cast<uint32_t>(deviceIndex) * 256u +
                            static_cast<uint32_t>(flag) * 65536u;
    return static_cast<int32_t>(packed);
}

void DecodeEventParam(uint32_t packed, int32_t& deviceIndex, int32_t& inputIndex, int32_t& flag)
{
    deviceIndex = static_cast<int32_t>((packed >> 8) & 0xFFu);
    inputIndex = static_cast<int32_t>(packed & 0xFFu);
    flag = static_cast<int32_t>(packed >> 16);
}

void PostYiEvent(QObject* window, int32_t code, int32_t lParam)
{
    PostMessageTo(window, WM_YI_EVENT, code, lParam);
}
