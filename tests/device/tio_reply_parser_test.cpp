// tio_reply_parser_test.cpp -- the reply grammar of a Tio control link, line by line.
#include "device/tio_reply_parser.h"

#include <QStringList>
#include <gtest/gtest.h>
#include <optional>

namespace {

// The device number is handed to every parse and comes back inside each event's lParam, for
// instance 2 * 65536 + count for a parameter-count reply.
constexpr int32_t kDevice = 2;

// Forwards to ParseReplyLine with settings and a count owned by the caller, so a test can feed
// several lines that build on one another.
std::optional<YiEvent> Parse(const QString& line, TYI_SETTINGS& settings, int32_t& paramCount)
{
    return ParseReplyLine(line, kDevice, settings, paramCount);
}

// One-shot form with fresh settings and a zero count; a width of 0 leaves the input number
// unsplit.
std::optional<YiEvent> Parse(const QString& line, int32_t xMaxGain = 0)
{
    TYI_SETTINGS settings;
    settings.xMaxGain = xMaxGain;
    int32_t paramCount = 0;
    return Parse(line, settings, paramCount);
}

// ParseInteger accepts only text that is wholly one 32-bit integer, with leading blanks and a sign
// allowed; trailing blanks, a lone sign and 2147483648 all fail.
TEST(TioReplyText, ReadsIntegersOnlyWhenTheWholeTextIsOne)
{
    struct Case {
        QString text;
        bool valid;
        int32_t value;
    } cases[] = {
        {"12", true, 12},
        {"  -6", true, -6},
        {"+7", true, 7},
        {"-2147483648", true, INT32_MIN},
        {"2147483647", true, INT32_MAX},
        {"2147483648", false, 0},
        {"3 ", false, 0},
        {"", false, 0},
        {"-", false, 0},
        {"1x", false, 0},
        {"abc", false, 0},
    };
    for (const Case& c : cases) {
        // Preset to 99 to show that a failed parse leaves the output untouched.
        int32_t value = 99;
        EXPECT_EQ(ParseInteger(c.text, value), c.valid) << c.text.toStdString();
        EXPECT_EQ(value, c.valid ? c.value : 99) << c.text.toStdString();
    }
}

// With no blank in the text, AfterFirstBlank returns all of it but UpToFirstBlank returns empty
// text; TrimControls strips blanks and control characters from both ends, and StartsWithText
// ignores case.
TEST(TioReplyText, SplitsAtBlanksAndTrimsControlCharacters)
{
    EXPECT_EQ(AfterFirstBlank("a b c"), "b c");
    EXPECT_EQ(AfterFirstBlank("abc"), "abc");
    EXPECT_EQ(UpToFirstBlank("a b c"), "a");
    EXPECT_EQ(UpToFirstBlank("abc"), "");
    EXPECT_EQ(TrimControls(" \t Tio 1608\r\x01 "), "Tio 1608");
    EXPECT_TRUE(StartsWithText("ok PRMNUM 3", "Ok prmnum"));
}

// Lines under seven characters are TooShort ("Ok 123" has six). An ok prefix in any case is an
// OkReply, even in "okay then"; NOTIFY counts only when set follows it, and OKm only when a blank
// separates it from set.
TEST(TioReplyText, ClassifiesLinesFromSevenCharactersOn)
{
    struct Case {
        QString line;
        ReplyLineKind kind;
    } cases[] = {
        {"Ok 123", ReplyLineKind::TooShort},
        {"Ok 1234", ReplyLineKind::OkReply},
        {"OK prmnum 3", ReplyLineKind::OkReply},
        {"okay then", ReplyLineKind::OkReply},
        {"NOTIFY set IO:Current/InCh/HPFOn 0 0 1", ReplyLineKind::ValueNotify},
        {"notify SET x", ReplyLineKind::ValueNotify},
        {"ERROR get InvalidArgument", ReplyLineKind::ErrorReply},
        {"hello world", ReplyLineKind::Other},
        {"NOTIFY get x y", ReplyLineKind::Other},
        {"OKm set IO:Current/InCh/HAGain 4 0 66", ReplyLineKind::ClampedSet},
        {"okm SET x", ReplyLineKind::ClampedSet},
        {"OKmset x y", ReplyLineKind::OkReply},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ClassifyLine(c.line), c.kind) << c.line.toStdString();
}

TEST(TioReplyText, CountsQuotesOutBeforeTheLengthTest)
{
    TYI_SETTINGS settings;
    int32_t paramCount = 0;
    // Seven characters with the quotes, five without: ignored.
    EXPECT_FALSE(Parse("\"Ok 12\"", settings, paramCount));
    // The quotes around prmnum are dropped before matching, so the count 3 is still read and
    // stored.
    EXPECT_TRUE(Parse("Ok \"prmnum\" 3", settings, paramCount));
    EXPECT_EQ(paramCount, 3);
}

// ParseParamCount reads the first number after the leading blanks and stops at the first
// non-digit, so 12abc gives 12; negatives, text and anything above 65535 give 0.
TEST(TioReplyText, ReadsTheWholeParameterCountWithinSixteenBits)
{
    struct Case {
        QString text;
        int32_t count;
    } cases[] = {
        {" 7", 7},  {" 143", 143}, {" 65535", 65535}, {" 65536", 0},  {" 99999999999", 0},
        {" -3", 0}, {" abc", 0},   {"", 0},           {" 12abc", 12}, {"  5 more", 5},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseParamCount(c.text), c.count) << c.text.toStdString();
}

// SplitAddress skips the address token, reads x and y and returns x + y * width: 3 1 at width 16
// gives 19, 2 1 at width 8 gives 10, and width 0 gives x alone. A non-numeric x returns -1 and a
// non-numeric y leaves x as it is. The value is only the next token, and it is empty if nothing
// follows.
TEST(TioReplyText, SplitsValueLineAddresses)
{
    struct Case {
        QString line;
        int32_t xMaxGain;
        int32_t input;
        QString value;
    } cases[] = {
        {"IO:Current/InCh/HAGain 3 1 20", 16, 19, "20"},
        {"IO:Current/InCh/HAGain 3 1 20", 0, 3, "20"},
        {"IO:Current/InCh/HAGain 3 0 -6 trailing", 16, 3, "-6"},
        {"IO:Current/InCh/HPFOn x 0 1", 16, -1, "1"},
        {"IO:Current/InCh/HPFOn 2 y 1", 16, 2, "1"},
        {"IO:Current/InCh/HPFOn 2 1 ", 8, 10, ""},
    };
    for (const Case& c : cases) {
        QString value = "unset";
        EXPECT_EQ(SplitAddress(c.line, c.xMaxGain, value), c.input) << c.line.toStdString();
        EXPECT_EQ(value, c.value) << c.line.toStdString();
    }
}

// Gains travel with 256 added, so -6 becomes 250 and 40 becomes 296. A switch value of 1 gives 1,
// while 2, on or nothing give 0. Addresses and keywords match in any case and quotes are ignored,
// but OK set acknowledgements, ERROR lines and unhandled addresses such as Fader post nothing.
TEST(TioReplyGrammar, ValueLinesBecomeChannelEvents)
{
    struct Case {
        QString line;
        int32_t xMaxGain;
        std::optional<int32_t> code;  // no value: nothing is posted
        int32_t lParam;
    } cases[] = {
        {"NOTIFY set IO:Current/InCh/HAGain 3 0 -6", 0, YI_NOTIFY_GAIN, PackChannelEvent(3, kDevice, 250)},
        {"OK get IO:Current/InCh/HAGain 3 1 40", 16, YI_NOTIFY_GAIN, PackChannelEvent(19, kDevice, 296)},
        {"NOTIFY set IO:Current/InCh/HAGain 3 0 loud", 0, std::nullopt, 0},
        {"NOTIFY set IO:Current/InCh/HAGain x 0 10", 0, std::nullopt, 0},
        {"NOTIFY set IO:Current/InCh/HPFOn 4 0 1", 0, YI_NOTIFY_HPF, PackChannelEvent(4, kDevice, 1)},
        {"NOTIFY set IO:Current/InCh/HPFOn 4 0 0", 0, YI_NOTIFY_HPF, PackChannelEvent(4, kDevice, 0)},
        {"NOTIFY set IO:Current/InCh/HPFOn 4 0 2", 0, YI_NOTIFY_HPF, PackChannelEvent(4, kDevice, 0)},
        {"NOTIFY set IO:Current/InCh/HPFOn 4 0 ", 0, YI_NOTIFY_HPF, PackChannelEvent(4, kDevice, 0)},
        {"NOTIFY set IO:Current/InCh/HPFOn x 0 1", 0, std::nullopt, 0},
        {"NOTIFY set IO:Current/InCh/48VOn 7 0 1", 0, YI_NOTIFY_48V, PackChannelEvent(7, kDevice, 1)},
        {"NOTIFY set IO:Current/InCh/48VOn 7 0 on", 0, YI_NOTIFY_48V, PackChannelEvent(7, kDevice, 0)},
        {"NOTIFY set IO:Current/InCh/48VOn x 0 1", 0, std::nullopt, 0},
        {"OK get IO:Current/Dev/48VMasterOn 0 0 1", 0, YI_NOTIFY_MASTER48, PackChannelEvent(0, kDevice, 1)},
        {"Ok get IO:Current/Dev/48VMasterOn 0 0 0", 0, YI_NOTIFY_MASTER48, PackChannelEvent(0, kDevice, 0)},
        // The master switch is reported even when its address is not numeric.
        {"NOTIFY set IO:Current/Dev/48VMasterOn a b 1", 0, YI_NOTIFY_MASTER48, PackChannelEvent(-1, kDevice, 1)},
        {"notify SET io:current/inch/hpfon 1 0 1", 0, YI_NOTIFY_HPF, PackChannelEvent(1, kDevice, 1)},
        {"\"NOTIFY\" set \"IO:Current/InCh/48VOn\" 2 0 1", 0, YI_NOTIFY_48V, PackChannelEvent(2, kDevice, 1)},
        {"NOTIFY set IO:Current/InCh/Fader 1 0 1", 0, std::nullopt, 0},
        {"OK set IO:Current/InCh/HAGain 4 0 40", 0, std::nullopt, 0},
        {"ERROR get IO:Current/Dev/48VMasterOn 0 0 1", 0, std::nullopt, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        const std::optional<YiEvent> event = Parse(c.line, c.xMaxGain);
        // Whether an event exists must match the expectation; a mismatch stops the whole test, not
        // just this case.
        ASSERT_EQ(event.has_value(), c.code.has_value());
        if (!event)
            continue;
        EXPECT_EQ(event->code, *c.code);
        EXPECT_EQ(event->lParam, c.lParam);
    }
}

// A prmnum reply posts YI_PARAM_COUNT with the device above and the count in the lower sixteen
// bits, and it stores the count. Quoted counts are read, while 70000 or text give 0.
TEST(TioReplyGrammar, ParameterCountReplyCarriesDeviceAndCount)
{
    struct Case {
        QString line;
        int32_t count;
    } cases[] = {{"OK prmnum 7", 7},
                 {"OK prmnum 143", 143},
                 {"Ok prmnum \"12\"", 12},
                 {"OK prmnum 70000", 0},
                 {"OK prmnum none", 0}};
    for (const Case& c : cases) {
        TYI_SETTINGS settings;
        // Starts at -5, so the 0 from a bad count shows that the count is written rather than left
        // as it was.
        int32_t paramCount = -5;
        const std::optional<YiEvent> event = Parse(c.line, settings, paramCount);
        ASSERT_TRUE(event) << c.line.toStdString();
        EXPECT_EQ(event->code, YI_PARAM_COUNT);
        EXPECT_EQ(event->lParam, kDevice * 65536 + c.count) << c.line.toStdString();
        EXPECT_EQ(paramCount, c.count);
    }
}

// After prmnum 4, the prminfo replies for indexes 0 to 3 each fill sizes, but only index 3, one
// below the count, posts YI_PARAMS_DONE with the bare device number.
TEST(TioReplyGrammar, OnlyTheLastParameterReplyReportsDoneOnce)
{
    TYI_SETTINGS settings;
    int32_t paramCount = 0;
    ASSERT_TRUE(Parse("OK prmnum 4", settings, paramCount));
    const QString replies[] = {
        "OK prminfo 0 \"IO:Current/InCh/HAGain\" 16 1 -6 66 0 \"dB\" integer any rw 1",
        "OK prminfo 1 \"IO:Current/InCh/HPFOn\" 16 1 0 1 0 \"\" integer any rw 1",
        "OK prminfo 2 \"IO:Current/InCh/48VOn\" 8 2 0 1 0 \"\" integer any rw 1",
        "OK prminfo 3 \"IO:Current/Dev/48VMasterOn\" 1 1 0 1 0 \"\" integer any rw 1",
    };
    int done = 0;
    for (const QString& reply : replies) {
        const std::optional<YiEvent> event = Parse(reply, settings, paramCount);
        if (event) {
            EXPECT_EQ(event->code, YI_PARAMS_DONE);
            EXPECT_EQ(event->lParam, kDevice);
            EXPECT_EQ(reply, replies[3]);
            ++done;
        }
    }
    EXPECT_EQ(done, 1);
    // Sizes come from the numbers after each quoted address: the x size, the y size and, for the
    // gain, also the minimum and maximum.
    EXPECT_EQ(settings.xMaxGain, 16);
    EXPECT_EQ(settings.yMaxGain, 1);
    EXPECT_EQ(settings.minGain, -6);
    EXPECT_EQ(settings.maxGain, 66);
    EXPECT_EQ(settings.xMaxHp, 16);
    EXPECT_EQ(settings.yMaxHp, 1);
    EXPECT_EQ(settings.xMax48, 8);
    EXPECT_EQ(settings.yMax48, 2);
}

// ParseParamInfo reads a size only when another token follows it, so in HAGain 16 1 -6 66 the
// minimum is set but the maximum keeps its 99. A non-integer leaves its field as it was, and an
// unhandled address changes nothing.
TEST(TioReplyGrammar, ParameterSizesNeedATokenBehindThem)
{
    TYI_SETTINGS settings;
    settings.maxGain = 99;
    settings.yMaxHp = 7;
    ParseParamInfo("IO:Current/InCh/HAGain 16 1 -6 66", settings);
    EXPECT_EQ(settings.minGain, -6);
    EXPECT_EQ(settings.maxGain, 99);  // the last size token has nothing behind it
    ParseParamInfo("IO:Current/InCh/HPFOn 8 one 0 1 0", settings);
    EXPECT_EQ(settings.xMaxHp, 8);
    EXPECT_EQ(settings.yMaxHp, 7);  // not an integer
    ParseParamInfo("IO:Current/InCh/Fader 4 4 0 1 0", settings);
    // This is still the 16 from the first call, because the Fader line wrote no gain size.
    EXPECT_EQ(settings.xMaxGain, 16);
    EXPECT_EQ(settings.xMax48, 0);
}

// The settings that device-information replies leave; none of them posts anything.
TYI_SETTINGS SettingsFrom(const QStringList& replies)
{
    TYI_SETTINGS settings;
    int32_t paramCount = 0;
    // Replies are fed in order into the same settings, so a later reply overwrites an earlier one.
    for (const QString& reply : replies)
        EXPECT_FALSE(Parse(reply, settings, paramCount)) << reply.toStdString();
    return settings;
}

// Port counts accept quoted numbers; ids, categories and names lose their quotes and outer blanks,
// and keywords match in any case. A port reply with a non-integer or no value stores -1 and
// overrides an earlier 16, and a reply that never comes leaves its text empty.
TEST(TioReplyGrammar, DeviceInformationFillsTheSettings)
{
    struct Case {
        QStringList replies;
        int32_t inputs, outputs;
        QString id, typeInfo, devName;
    } cases[] = {
        {{"OK devinfo inputport 16", "OK devinfo outputport 8", "OK devinfo deviceid \"Tio1608-D\"",
          "ok DEVINFO CATEGORY  \"Tio\"  ", "OK devinfo devicename \"  Stage Left \t\""},
         16,
         8,
         "Tio1608-D",
         "Tio",
         "Stage Left"},
        // A real box quotes its numbers, answers its unit id and keeps its name in UTF-8.
        {{"OK devinfo deviceid \"Y001\"", "OK devinfo inputport \"16\"", "OK devinfo outputport \"8\"",
          QString::fromUtf8("OK devinfo devicename \"B\xc3\xbchne Links\"")},
         16,
         8,
         "Y001",
         "",
         QString::fromUtf8("B\xc3\xbchne Links")},
        {{"OK devinfo inputport 16", "OK devinfo inputport many", "OK devinfo outputport"}, -1, -1, "", "", ""},
    };
    for (const Case& c : cases) {
        const TYI_SETTINGS settings = SettingsFrom(c.replies);
        SCOPED_TRACE(c.replies.join(" | ").toStdString());
        EXPECT_EQ(settings.inputs, c.inputs);
        EXPECT_EQ(settings.outputs, c.outputs);
        EXPECT_EQ(settings.id, c.id);
        EXPECT_EQ(settings.typeInfo, c.typeInfo);
        EXPECT_EQ(settings.devName, c.devName);
    }
}

// Each line gets fresh settings; no event may be posted, and inputs, name and count must stay at
// their defaults.
TEST(TioReplyGrammar, AcknowledgementsErrorsAndStrangersChangeNothing)
{
    const QString lines[] = {
        "OK scpmode encoding utf8",      "OK set IO:Current/InCh/HAGain 4 0 40",
        "ERROR prminfo InvalidArgument", "OKAY then",
        "Ok devinfo tonerport 3",        "random text here",
        "NOTIFY something else",         QString::fromUtf8("\xef\xbf\xbd\xef\xbf\xbd binary junk"),
    };
    for (const QString& line : lines) {
        TYI_SETTINGS settings;
        int32_t paramCount = 0;
        EXPECT_FALSE(Parse(line, settings, paramCount)) << line.toStdString();
        EXPECT_EQ(settings.inputs, 0);
        EXPECT_EQ(settings.devName, "");
        EXPECT_EQ(paramCount, 0);
    }
}

// Lines exactly as a real stage box sends them: display texts after values, quoted numbers and
// identifiers, UTF-8 names, clamped sets, error codes and reports nobody asked for.
TEST(TioReplyGrammar, EveryLineFormOfARealBoxIsRead)
{
    // Display text after a value is ignored. A plain OK set posts nothing, but OKm set posts the
    // value the box actually applied, so 66 travels as 322. HPFFreq and devstatus reports are not
    // handled, and quoted address numbers are read like bare ones: 3 0 20 gives 276.
    struct Case {
        QString line;
        std::optional<int32_t> code;  // no value: nothing is posted
        int32_t lParam;
    } cases[] = {
        {"OK set IO:Current/InCh/HAGain 4 0 40 \"+40\"", std::nullopt, 0},
        {"OKm set IO:Current/InCh/HAGain 4 0 66 \"+66\"", YI_NOTIFY_GAIN, PackChannelEvent(4, kDevice, 66 + 256)},
        {"OKm set IO:Current/InCh/HAGain 2 0 -6 \"-6\"", YI_NOTIFY_GAIN, PackChannelEvent(2, kDevice, 250)},
        {"OKm set IO:Current/InCh/48VOn 3 0 1 \"ON\"", YI_NOTIFY_48V, PackChannelEvent(3, kDevice, 1)},
        {"NOTIFY set IO:Current/InCh/HAGain 8 0 12 \"+12\"", YI_NOTIFY_GAIN, PackChannelEvent(8, kDevice, 268)},
        {"NOTIFY set IO:Current/InCh/HAGain 8 0 13 \"+13\"", YI_NOTIFY_GAIN, PackChannelEvent(8, kDevice, 269)},
        {"NOTIFY set IO:Current/InCh/48VOn 8 0 1 \"ON\"", YI_NOTIFY_48V, PackChannelEvent(8, kDevice, 1)},
        {"NOTIFY set IO:Current/InCh/48VOn 8 0 0 \"OFF\"", YI_NOTIFY_48V, PackChannelEvent(8, kDevice, 0)},
        {"NOTIFY set IO:Current/Dev/48VMasterOn 0 0 0 \"OFF\"", YI_NOTIFY_MASTER48, PackChannelEvent(0, kDevice, 0)},
        {"NOTIFY set IO:Current/InCh/HPFFreq 8 0 80 \"80Hz\"", std::nullopt, 0},
        {"OK get IO:Current/Dev/48VMasterOn 0 0 1", YI_NOTIFY_MASTER48, PackChannelEvent(0, kDevice, 1)},
        {"OK get IO:Current/InCh/HAGain \"3\" \"0\" \"20\"", YI_NOTIFY_GAIN, PackChannelEvent(3, kDevice, 276)},
        {"NOTIFY devstatus runmode \"normal\"", std::nullopt, 0},
        {"ERROR get UnknownAddress", std::nullopt, 0},
        {"ERROR prminfo Busy", std::nullopt, 0},
        {"ERROR set IO:Current/InCh/HAGain 4 0 40 ReadOnly", std::nullopt, 0},
        {"OK scpmode keepalive 10000", std::nullopt, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        TYI_SETTINGS settings;
        int32_t paramCount = 0;
        const std::optional<YiEvent> event = Parse(c.line, settings, paramCount);
        ASSERT_EQ(event.has_value(), c.code.has_value());
        if (event) {
            EXPECT_EQ(event->code, *c.code);
            EXPECT_EQ(event->lParam, c.lParam);
        }
        // None of these lines is a device-information or parameter-count reply, so inputs and the
        // count stay at 0.
        EXPECT_EQ(settings.inputs, 0);
        EXPECT_EQ(paramCount, 0);
    }
}

// A box's own reports may come between the answers of the start-up conversation: they are read
// for what they say and leave the parameter count and sizes alone.
TEST(TioReplyGrammar, ReportsInterleavedWithTheParameterTableChangeNothingElse)
{
    // One settings object and one count carry across every line, as in a real start-up exchange.
    TYI_SETTINGS settings;
    int32_t paramCount = 0;
    const std::pair<QString, std::optional<int32_t>> lines[] = {
        {"OK prmnum 22", YI_PARAM_COUNT},
        {"OK prminfo 0 \"IO:Current/InCh/48VOn\" 16 1 0 1 0 \"\" integer button rw 1", std::nullopt},
        {"NOTIFY devstatus runmode \"normal\"", std::nullopt},
        {"OK prminfo 3 \"IO:Current/InCh/HAGain\" 16 1 -6 66 0 \"dB\" integer knob rw 1", std::nullopt},
        {"NOTIFY set IO:Current/InCh/HAGain 8 0 12 \"+12\"", YI_NOTIFY_GAIN},
        {"ERROR prminfo Busy", std::nullopt},
        {"NOTIFY set IO:Current/InCh/48VOn 15 0 1 \"ON\"", YI_NOTIFY_48V},
        {"OK prminfo 21 \"IO:Event/Dev/Identify\" 1 1 0 1 0 \"\" integer button rw 1", YI_PARAMS_DONE},
    };
    // Each line must post exactly the event paired with it: value reports post their own events
    // while the table is being read, and ERROR prminfo Busy posts nothing.
    for (const auto& [line, code] : lines) {
        SCOPED_TRACE(line.toStdString());
        const std::optional<YiEvent> event = Parse(line, settings, paramCount);
        ASSERT_EQ(event.has_value(), code.has_value());
        if (event) {
            EXPECT_EQ(event->code, *code);
        }
    }
    // The count of 22 survives the reports in between, and index 21, one below it, is the entry
    // that ended the table.
    EXPECT_EQ(paramCount, 22);
    // The 48VOn entry gave xMax48 16 and the HAGain entry gave the gain sizes; the reports in
    // between did not change them.
    EXPECT_EQ(settings.xMaxGain, 16);
    EXPECT_EQ(settings.minGain, -6);
    EXPECT_EQ(settings.maxGain, 66);
    EXPECT_EQ(settings.xMax48, 16);
}

}  // namespace
