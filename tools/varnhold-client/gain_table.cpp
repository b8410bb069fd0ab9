// gain_table.cpp -- the get-gains table.
#include "gain_table.h"

#include "gain_server/channel_map.h"

#include <cstdio>

// The widths 7, 4 and 4 put each number's right edge under the end of its heading word. Rows keep
// the order of dumps and are not sorted by channel.
std::string FormatGainTable(const std::vector<DecodedMessage>& dumps)
{
    std::string table = "channel  byte    dB\n";
    char line[32];
    for (const DecodedMessage& dump : dumps) {
        std::snprintf(line, sizeof line, "%7d  %4d  %4d\n", dump.channel, dump.value, GainByteToDb(dump.value));
        table += line;
    }
    return table;
}
