// tio_commands.cpp -- builds the Tio command lines for gain, HPF, 48 V and the start-up queries.
#include "device/tio_commands.h"

namespace {

QString SetLine(const char* path, int32_t x, int32_t y, int32_t value)
{
    // Four single blanks, e.g. "set IO:Current/InCh/HAGain 3 0 40", the form that SetLineKey
    // splits into key and value.
    return QString("set %1 %2 %3 %4").arg(path).arg(x).arg(y).arg(value);
}

}  // namespace

// Input 70 with xMaxGain 32 gives x 6, y 2; an xMaxGain below 1 keeps the whole input as x with y
// 0, so nothing divides by zero.
void SplitChannel(int32_t input, int32_t xMaxGain, int32_t& x, int32_t& y)
{
    if (xMaxGain < 1) {
        x = input;
        y = 0;
        return;
    }
    x = input % xMaxGain;
    y = input / xMaxGain;
}

QString GainCommand(int32_t x, int32_t y, int32_t value)
{
    return SetLine("IO:Current/InCh/HAGain", x, y, value);
}

QString HpCommand(int32_t x, int32_t y, bool hpOn)
{
    // Switches go out as 1 or 0, as P48Command's do too.
    return SetLine("IO:Current/InCh/HPFOn", x, y, hpOn ? 1 : 0);
}

QString P48Command(int32_t x, int32_t y, bool p48On)
{
    return SetLine("IO:Current/InCh/48VOn", x, y, p48On ? 1 : 0);
}

QStringList StartupCommands()
{
    return {"scpmode encoding utf8", "scpmode valuetype raw", "devinfo deviceid", "get IO:Current/Dev/48VMasterOn 0 0"};
}

QStringList DeviceInfoRequests()
{
    return {"devinfo inputport", "devinfo outputport", "devinfo category", "devinfo devicename", "prmnum"};
}

QString ParamInfoRequest(int32_t n)
{
    return "prminfo " + QString::number(n);
}
