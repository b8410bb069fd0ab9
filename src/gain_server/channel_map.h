// channel_map.h -- how the 72 console channels lie on the four device slots, and what a gain
// byte means.
#pragma once

#include <algorithm>

constexpr int kChannelCount = 72;
constexpr int kSlotCount = 4;
constexpr int kChannelsPerSlot = 16;
// The window's grid shows the channels that have a slot, kGridDivisions to a row.
constexpr int kGridDivisions = 8;
static_assert(kGridDivisions * kGridDivisions == kSlotCount * kChannelsPerSlot);

inline bool ValidChannel(int n)
{
    return n >= 1 && n <= kChannelCount;
}
inline bool ValidTioSlot(int s)
{
    return s >= 0 && s < kSlotCount;
}

// Channels 65..72 are stored and exchanged with clients but belong to no slot.
inline bool ChannelHasSlot(int channel)
{
    return channel >= 1 && channel <= kSlotCount * kChannelsPerSlot;
}
inline int SlotOfChannel(int channel)
{
    return (channel - 1) / kChannelsPerSlot;
}
inline int InputOfChannel(int channel)
{
    return (channel - 1) % kChannelsPerSlot;
}

// A gain byte b stands for b * 2 - 6 dB; devices are sent the dB number.
inline int GainByteToDb(int b)
{
    return b * 2 - 6;
}
// The byte that shows a device's dB value. An odd dB lies between two bytes and takes the lower
// one; values beyond what a byte up to 127 stands for are held at the ends (-6 and 248 dB).
inline int GainByteFromDb(int db)
{
    return std::clamp(db + 6, 0, 2 * 127) / 2;
}
