// message_encoding.h -- a command of the command line as the four bytes that go to the server.
#pragma once

#include "client_command.h"
#include "gain_server/client_messages.h"

#include <optional>

// The message that carries the command; none for watch, which only listens.
std::optional<ClientMessage> EncodeCommand(const ClientCommand& command);
