// message_encoding.cpp -- the four bytes of each client command.
#include "message_encoding.h"

std::optional<ClientMessage> EncodeCommand(const ClientCommand& command)
{
    // Used only by phantom and rsafe: on sends 0x01, off sends 0x00.
    const uint8_t flag = command.on ? 0x01 : 0x00;
    switch (command.kind) {
    case CommandKind::SetGain: return ClientMessage{0x00, CMD_SET_GAIN, command.channel, command.value};
    // Bytes 2 and 3 carry the first and last channel, both 1-based as parsed.
    case CommandKind::GetGains: return ClientMessage{0x00, CMD_GET_GAINS, command.channel, command.last};
    case CommandKind::Phantom: return ClientMessage{0x00, CMD_SET_PHANTOM, command.channel, flag};
    case CommandKind::RSafe: return ClientMessage{0x00, CMD_SET_RSAFE, command.channel, flag};
    // Relay bytes go out exactly as typed.
    case CommandKind::Relay: return command.bytes;
    // The slot is already 0-based from the parser.
    case CommandKind::Restart: return ClientMessage{CMD_RESTART_TIO, command.value, 0x00, 0x00};
    case CommandKind::Disconnect: return ClientMessage{CMD_DISCONNECT, CMD_DISCONNECT_SECOND, 0x00, 0x00};
    // Watch sends nothing and yields nullopt.
    case CommandKind::Watch: break;
    }
    return std::nullopt;
}
