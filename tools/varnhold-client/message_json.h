// message_json.h -- a server message as one JSON object for scripts reading the link.
#pragma once

#include "message_decoding.h"

#include <string>

// One object on one line without the line break, e.g.
// {"type":"gain","channel":5,"value":23,"db":40}.
std::string MessageToJson(const DecodedMessage& message);
