// tio_commands_test.cpp -- input addresses and the exact command lines sent to a device.
#include "device/tio_commands.h"

#include <gtest/gtest.h>

namespace {

// SplitChannel turns a flat input number into a column x and a row y of a table that is width
// wide: 17 at width 16 gives x 1 and y 1. A width of zero or below leaves the whole input in x and
// puts 0 in y.
TEST(TioCommands, SplitsInputsByTheGainRowWidth)
{
    struct Case {
        int32_t input;
        int32_t xMaxGain;
        int32_t x;
        int32_t y;
    } cases[] = {
        {5, 16, 5, 0}, {17, 16, 1, 1}, {15, 16, 15, 0}, {16, 16, 0, 1},
        {5, 0, 5, 0},  {5, -1, 5, 0},  {7, 8, 7, 0},    {8, 8, 0, 1},
    };
    for (const Case& c : cases) {
        // Both outputs start at -9, so a call that leaves either one unwritten fails the case.
        int32_t x = -9, y = -9;
        SplitChannel(c.input, c.xMaxGain, x, y);
        EXPECT_EQ(x, c.x) << "input " << c.input << " width " << c.xMaxGain;
        EXPECT_EQ(y, c.y) << "input " << c.input << " width " << c.xMaxGain;
    }
}

// Each set line is the keyword, the address, x, y and the value, with single blanks between them;
// negative values keep their minus sign and positive ones get no plus.
TEST(TioCommands, BuildsSetLinesWithSignedNumbersAndSingleBlanks)
{
    struct Case {
        QString line;
        QString expected;
    } cases[] = {
        {GainCommand(4, 0, 40), "set IO:Current/InCh/HAGain 4 0 40"},
        {GainCommand(1, 1, -6), "set IO:Current/InCh/HAGain 1 1 -6"},
        {GainCommand(0, 0, 248), "set IO:Current/InCh/HAGain 0 0 248"},
        {HpCommand(5, 0, true), "set IO:Current/InCh/HPFOn 5 0 1"},
        {HpCommand(5, 0, false), "set IO:Current/InCh/HPFOn 5 0 0"},
        {P48Command(15, 2, true), "set IO:Current/InCh/48VOn 15 2 1"},
        {P48Command(0, 0, false), "set IO:Current/InCh/48VOn 0 0 0"},
        {ParamInfoRequest(142), "prminfo 142"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.line, c.expected);
}

// Whole lists are compared, so the order of the requests is checked as well as their text.
TEST(TioCommands, StartUpAndInformationRequestsComeInOrder)
{
    EXPECT_EQ(StartupCommands(), QStringList({"scpmode encoding utf8", "scpmode valuetype raw", "devinfo deviceid",
                                              "get IO:Current/Dev/48VMasterOn 0 0"}));
    EXPECT_EQ(DeviceInfoRequests(), QStringList({"devinfo inputport", "devinfo outputport", "devinfo category",
                                                 "devinfo devicename", "prmnum"}));
}

}  // namespace
