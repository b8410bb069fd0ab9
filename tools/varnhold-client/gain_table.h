// gain_table.h -- the answer to get-gains as a table for people.
#pragma once

#include "message_decoding.h"

#include <string>
#include <vector>

// A header line and one line per dump reply, in the order given: channel, byte and dB, right
// aligned; every line ends with a line break.
std::string FormatGainTable(const std::vector<DecodedMessage>& dumps);
