// tio_commands.h -- the command lines the program sends to a Tio device, without line ends.
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>

// A device input's parameter address: x within a row of xMaxGain, y the row. A device that has
// not told its row width (xMaxGain below 1) is addressed by x alone.
void SplitChannel(int32_t input, int32_t xMaxGain, int32_t& x, int32_t& y);

QString GainCommand(int32_t x, int32_t y, int32_t value);
QString HpCommand(int32_t x, int32_t y, bool hpOn);
QString P48Command(int32_t x, int32_t y, bool p48On);

// Sent after every successful connect: text mode, raw values, identity, the 48 V master state.
QStringList StartupCommands();
// Sent once the start-up lines are out: port counts, category, name and the parameter count.
QStringList DeviceInfoRequests();
// Asks for the description of parameter number n.
QString ParamInfoRequest(int32_t n);
