// client_command.h -- one command of the command line, as the client carries it out on one link.
#pragma once

#include <array>
#include <cstdint>

enum class CommandKind { SetGain, GetGains, Phantom, RSafe, Relay, Restart, Disconnect, Watch };

// Only the fields of the command's kind are meaningful; the others keep their zero values, so
// that two commands compare equal exactly when they send the same thing.
struct ClientCommand {
    CommandKind kind = CommandKind::Watch;
    uint8_t channel = 0;  // SetGain, Phantom, RSafe; the first channel of GetGains
    uint8_t last = 0;  // GetGains
    uint8_t value = 0;  // SetGain: the gain byte; Restart: the slot
    bool on = false;  // Phantom, RSafe
    std::array<uint8_t, 4> bytes{};  // Relay

    bool operator==(const ClientCommand& other) const
    {
        return kind == other.kind && channel == other.channel && last == other.last && value == other.value &&
               on == other.on && bytes == other.bytes;
    }
};
