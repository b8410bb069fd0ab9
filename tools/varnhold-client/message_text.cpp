// message_text.cpp -- the words for each server message; bytes without a meaning show in hex.
#include "message_text.h"

#include "gain_server/channel_map.h"

#include <cstdio>

namespace {

std::string HexBytes(const ClientMessage& bytes)
{
    // Four "0x%02x" fields and three spaces make 19 characters plus the terminator, which fits in
    // 24.
    char text[24];
    std::snprintf(text, sizeof text, "0x%02x 0x%02x 0x%02x 0x%02x", bytes[0], bytes[1], bytes[2], bytes[3]);
    return text;
}

std::string GainText(const char* name, const DecodedMessage& message)
{
    // E.g. "gain channel 5 = 23 (N dB)", with N taken from GainByteToDb of the byte.
    return std::string(name) + " channel " + std::to_string(message.channel) + " = " + std::to_string(message.value) +
           " (" + std::to_string(GainByteToDb(message.value)) + " dB)";
}

std::string FlagText(const char* name, const DecodedMessage& message)
{
    return std::string(name) + " channel " + std::to_string(message.channel) + (message.on ? " on" : " off");
}

}  // namespace

// One line of text per message, without a line break. For the shutdown notice the slot prints as
// 255, e.g. "slot 255 state 0: server shutting down".
std::string DescribeMessage(const DecodedMessage& message)
{
    switch (message.kind) {
    case MessageKind::TioState:
        return "slot " + std::to_string(message.slot) + " state " + std::to_string(message.status) + ": " +
               SlotStateMeaning(message.slot, message.status);
    case MessageKind::Gain: return GainText("gain", message);
    case MessageKind::GainDump: return GainText("gain-dump", message);
    case MessageKind::Phantom: return FlagText("phantom", message);
    case MessageKind::RSafe: return FlagText("rsafe", message);
    case MessageKind::Relayed: return "relayed " + HexBytes(message.bytes);
    case MessageKind::ServerClosing: return "server closing";
    case MessageKind::Unknown: break;
    }
    // Unknown messages fall out of the switch and show their raw bytes in hex.
    return "unknown " + HexBytes(message.bytes);
}
