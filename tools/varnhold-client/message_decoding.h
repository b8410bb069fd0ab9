// message_decoding.h -- a message from the server taken apart into what it says.
#pragma once

#include "gain_server/client_messages.h"

#include <string>

enum class MessageKind { TioState, Gain, GainDump, Phantom, RSafe, Relayed, ServerClosing, Unknown };

// The slot number of the state message that announces the server's shutdown.
constexpr uint8_t kShutdownSlot = 255;

// Only the fields of the message's kind are meaningful; bytes always holds the message itself.
struct DecodedMessage {
    MessageKind kind = MessageKind::Unknown;
    uint8_t channel = 0;  // Gain, GainDump, Phantom, RSafe
    uint8_t value = 0;  // Gain, GainDump: the gain byte
    bool on = false;  // Phantom, RSafe
    uint8_t slot = 0;  // TioState: 1..4 as the window counts slots, or kShutdownSlot
    uint8_t status = 0;  // TioState
    ClientMessage bytes{};
};

// A message is of a kind when the server would build exactly these bytes for it; messages that
// the server passes on from other clients are Relayed, and anything else is Unknown. Slot states
// exist for the four slots and the shutdown notice only.
DecodedMessage DecodeMessage(const ClientMessage& bytes);

// What a slot's status means, or that the server is shutting down for the shutdown slot.
std::string SlotStateMeaning(uint8_t slot, uint8_t status);
