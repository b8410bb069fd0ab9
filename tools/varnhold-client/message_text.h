// message_text.h -- a server message as one line of words for people watching the link.
#pragma once

#include "message_decoding.h"

#include <string>

// One line without the line break, e.g. "gain channel 5 = 23 (40 dB)".
std::string DescribeMessage(const DecodedMessage& message);
