// message_decoding.cpp -- recognising the server's messages by building them again from their
// fields with the server's own builders.
#include "message_decoding.h"

#include "gain_server/channel_map.h"

DecodedMessage DecodeMessage(const ClientMessage& bytes)
{
    DecodedMessage message;
    message.bytes = bytes;
    // The candidate fields are read out of the bytes, a message is rebuilt with the server's
    // builder and compared whole, so any stray byte rejects the kind. Gain and dump share this
    // test, and byte 1 decides between them. The earlier tests win when more than one could match.
    if (bytes == GainMessage(bytes[2], bytes[3]) || bytes == GainDumpMessage(bytes[2], bytes[3])) {
        message.kind = bytes[1] == MSG_GAIN ? MessageKind::Gain : MessageKind::GainDump;
        message.channel = bytes[2];
        message.value = bytes[3];
    } else if (bytes == TioStateMessage(bytes[2], bytes[3]) && (ValidTioSlot(bytes[2]) || bytes[2] == kShutdownSlot)) {
        message.kind = MessageKind::TioState;
        message.slot = bytes[2] == kShutdownSlot ? kShutdownSlot : static_cast<uint8_t>(bytes[2] + 1);
        message.status = bytes[3];
    } else if (bytes == PhantomMessage(bytes[1], bytes[2] != 0)) {
        message.kind = MessageKind::Phantom;
        message.channel = bytes[1];
        message.on = bytes[2] != 0;
    } else if (bytes == RSafeMessage(bytes[1], bytes[2] != 0)) {
        message.kind = MessageKind::RSafe;
        message.channel = bytes[1];
        message.on = bytes[2] != 0;
    } else if (bytes == ServerClosingMessage()) {
        message.kind = MessageKind::ServerClosing;
    } else if (IsRelayCommand(bytes[0])) {
        message.kind = MessageKind::Relayed;
    }
    return message;
}

std::string SlotStateMeaning(uint8_t slot, uint8_t status)
{
    // For the shutdown slot the status byte is ignored.
    if (slot == kShutdownSlot)
        return "server shutting down";
    switch (status) {
    case 0: return "off or failed";
    case 1: return "starting";
    case 2: return "ready, 48V master off";
    case 3: return "ready, 48V master on";
    // Status codes above 3 are not known here.
    default: return "unknown status";
    }
}
