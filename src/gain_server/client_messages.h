// client_messages.h -- the 4-byte messages of the client link: the codes clients send and the
// messages the server builds.
#pragma once

#include <array>
#include <cstdint>

using ClientMessage = std::array<uint8_t, 4>;

// From clients: byte 0 decides; when it is 0x00, byte 1 decides.
constexpr uint8_t CMD_SET_GAIN = 0x1A;
constexpr uint8_t CMD_GET_GAINS = 0x28;
constexpr uint8_t CMD_SET_RSAFE = 0x38;
constexpr uint8_t CMD_SET_PHANTOM = 0x50;
constexpr uint8_t CMD_DISCONNECT = 0x22;  // with byte 1 = CMD_DISCONNECT_SECOND
constexpr uint8_t CMD_DISCONNECT_SECOND = 0x44;
constexpr uint8_t CMD_RESTART_TIO = 0x23;

// Byte 0 values that are passed on unchanged to every other client.
inline bool IsRelayCommand(uint8_t first)
{
    return first == 0x08 || first == 0x33 || first == 0x35;
}

// To clients.
constexpr uint8_t MSG_GAIN = 0x8F;
constexpr uint8_t MSG_RSAFE = 0x39;
constexpr uint8_t MSG_PHANTOM = 0x51;
constexpr uint8_t MSG_TIO_STATE = 0x36;

inline uint8_t FlagByte(bool on)
{
    return on ? 0xFF : 0x00;
}

inline ClientMessage GainMessage(uint8_t channel, uint8_t value)
{
    return {0x00, MSG_GAIN, channel, value};
}
inline ClientMessage GainDumpMessage(uint8_t channel, uint8_t value)
{
    return {0x00, 0x00, channel, value};
}
inline ClientMessage RSafeMessage(uint8_t channel, bool on)
{
    return {MSG_RSAFE, channel, FlagByte(on), 0x00};
}
inline ClientMessage PhantomMessage(uint8_t channel, bool on)
{
    return {MSG_PHANTOM, channel, FlagByte(on), 0x00};
}
inline ClientMessage TioStateMessage(uint8_t slot, uint8_t status)
{
    return {MSG_TIO_STATE, 0x00, slot, status};
}
inline ClientMessage ServerClosingMessage()
{
    return {0x38, 0x00, 0x00, 0x38};
}
