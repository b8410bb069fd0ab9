// tio_reply_parser.cpp -- parsing of Tio reply and notification lines, free of sockets and threads.
#include "device/tio_reply_parser.h"

namespace {

const QChar Blank(' ');

// Unsigned 32-bit arithmetic, so that hostile numbers wrap instead of overflowing.
int32_t Wrap(int64_t value)
{
    // The cast through uint32_t keeps the low 32 bits. For example, 2147483647 + 1 becomes
    // -2147483648.
    return static_cast<int32_t>(static_cast<uint32_t>(value));
}

int32_t OnOffFlag(const QString& valueText)
{
    // Only the exact text "1" counts as on; "01", " 1" or "true" give 0.
    return valueText == "1" ? 1 : 0;
}

}  // namespace

bool StartsWithText(const QString& text, const QString& prefix)
{
    return text.startsWith(prefix, Qt::CaseInsensitive);
}

QString AfterFirstBlank(const QString& text)
{
    const qsizetype blank = text.indexOf(Blank);
    return blank < 0 ? text : text.mid(blank + 1);
}

QString UpToFirstBlank(const QString& text)
{
    const qsizetype blank = text.indexOf(Blank);
    // "a b" gives "a", but "ab" gives "" because a token needs a blank behind it to be returned
    // here.
    return blank < 0 ? QString() : text.left(blank);
}

// Moves i past leading blanks and an optional sign; true when the sign is a minus.
static bool SkipBlanksAndSign(const QString& text, qsizetype& i)
{
    while (i < text.size() && text[i] == Blank)
        ++i;
    // Blanks after the sign are not skipped, so "- 5" fails later in ParseInteger. A lone sign
    // leaves i at the end.
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        return text[i++] == '-';
    return false;
}

bool ParseInteger(const QString& text, int32_t& value)
{
    qsizetype i = 0;
    const bool negative = SkipBlanksAndSign(text, i);
    // Empty text, only blanks, or only a sign is not a number.
    if (i == text.size())
        return false;
    int64_t magnitude = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        magnitude = magnitude * 10 + (text[i].unicode() - '0');
        // The limit is INT32_MAX + 1 so that -2147483648 still parses. Testing inside the loop
        // stops the 64-bit accumulator from overflowing on long digit strings.
        if (magnitude > int64_t(INT32_MAX) + 1)
            return false;
    }
    const int64_t signedValue = negative ? -magnitude : magnitude;
    // This rejects +2147483648, which got past the magnitude test only because that test allows
    // for the negative case.
    if (signedValue > INT32_MAX)
        return false;
    // value is written only on success, so a caller can preset a fallback such as -1 and keep it
    // when parsing fails.
    value = static_cast<int32_t>(signedValue);
    return true;
}

QString TrimControls(const QString& text)
{
    qsizetype first = 0;
    qsizetype last = text.size();
    // Every code unit up to and including the space counts, so CR, LF, tab and NUL are stripped at
    // both ends while inner ones stay.
    while (first < last && text[first].unicode() <= ' ')
        ++first;
    while (last > first && text[last - 1].unicode() <= ' ')
        --last;
    return text.mid(first, last - first);
}

int32_t ParseParamCount(const QString& text)
{
    qsizetype i = 0;
    const bool negative = SkipBlanksAndSign(text, i);
    int64_t count = 0;
    // Reading stops at the first non-digit without failing, so "12 abc" gives 12 and "abc" gives
    // 0.
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        count = count * 10 + (text[i].unicode() - '0');
        // The cap keeps the count within 16 bits, because ParseOkReply adds it below myId * 65536.
        if (count > 65535)
            return 0;
    }
    // A minus sign gives 0 whatever the digits, "-0" included.
    return negative ? 0 : static_cast<int32_t>(count);
}

int32_t SplitAddress(const QString& valueLine, int32_t xMaxGain, QString& valueText)
{
    // Example: "IO:Current/InCh/HAGain 3 1 -20" with xMaxGain 8. Then a = "3 1 -20" and x = 3; b =
    // "1 -20" and y = 1, so the index is 3 + 1*8 = 11; c = "-20" becomes valueText.
    int32_t inputIndex = -1;
    const QString a = AfterFirstBlank(valueLine);
    ParseInteger(UpToFirstBlank(a), inputIndex);
    const QString b = AfterFirstBlank(a);
    int32_t y = 0;
    if (ParseInteger(UpToFirstBlank(b), y))
        inputIndex = Wrap(int64_t(inputIndex) + int64_t(y) * xMaxGain);
    const QString c = AfterFirstBlank(b);
    // Words after the value token are dropped. With no further blank, c itself is the value.
    valueText = c.contains(Blank) ? UpToFirstBlank(c) : c;
    return inputIndex;
}

void ParseParamInfo(const QString& description, TYI_SETTINGS& settings)
{
    // The tokens are the four words after the path. A word with no blank behind it, such as the
    // description's last word, reads as empty, and its field keeps its value.
    QString tokens[4];
    QString rest = description;
    for (QString& token : tokens) {
        rest = AfterFirstBlank(rest);
        token = UpToFirstBlank(rest);
    }
    // The path is matched by case-insensitive prefix. Each known path fills only its own fields,
    // and any other description changes nothing.
    if (StartsWithText(description, "IO:Current/InCh/HAGain")) {
        ParseInteger(tokens[0], settings.xMaxGain);
        ParseInteger(tokens[1], settings.yMaxGain);
        ParseInteger(tokens[2], settings.minGain);
        ParseInteger(tokens[3], settings.maxGain);
    } else if (StartsWithText(description, "IO:Current/InCh/HPFOn")) {
        ParseInteger(tokens[0], settings.xMaxHp);
        ParseInteger(tokens[1], settings.yMaxHp);
    } else if (StartsWithText(description, "IO:Current/InCh/48VOn")) {
        ParseInteger(tokens[0], settings.xMax48);
        ParseInteger(tokens[1], settings.yMax48);
    }
}

void ParseDevInfo(const QString& text, TYI_SETTINGS& settings)
{
    // The key and one separator are skipped by count: "inputport 16".mid(10) gives "16". A count
    // that does not parse stays -1.
    auto portCount = [&text](int skip) {
        int32_t count = -1;
        ParseInteger(text.mid(skip), count);
        return count;
    };
    if (StartsWithText(text, "outputport"))
        settings.outputs = portCount(11);
    else if (StartsWithText(text, "inputport"))
        settings.inputs = portCount(10);
    else if (StartsWithText(text, "deviceid"))
        settings.id = TrimControls(text.mid(9));
    else if (StartsWithText(text, "category"))
        settings.typeInfo = TrimControls(text.mid(9));
    else if (StartsWithText(text, "devicename"))
        settings.devName = TrimControls(text.mid(11));
}

std::optional<YiEvent> ParseValueNotify(const QString& valueLine, int32_t myId, int32_t xMaxGain)
{
    QString valueText;
    if (StartsWithText(valueLine, "IO:Current/InCh/HAGain")) {
        const int32_t input = SplitAddress(valueLine, xMaxGain, valueText);
        int32_t gain = 0;
        // The event is dropped when the gain is not an integer or the computed input is negative.
        if (!ParseInteger(valueText, gain) || input < 0)
            return std::nullopt;
        // Example: gain -20 on input 11 of device 2 gives flag 236, so the value is 11 + 2*256 +
        // 236*65536.
        return YiEvent{YI_NOTIFY_GAIN, PackChannelEvent(input, myId, Wrap(int64_t(gain) + 256))};
    }
    struct OnOffPath {
        const char* path;
        int32_t code;
        bool needsInput;
    };
    static const OnOffPath onOffPaths[] = {
        {"IO:Current/InCh/HPFOn", YI_NOTIFY_HPF, true},
        {"IO:Current/InCh/48VOn", YI_NOTIFY_48V, true},
        // The master switch is reported whatever its address says.
        {"IO:Current/Dev/48VMasterOn", YI_NOTIFY_MASTER48, false},
    };
    // Paths are tried in table order and the first prefix match decides.
    for (const OnOffPath& p : onOffPaths) {
        if (!StartsWithText(valueLine, p.path))
            continue;
        const int32_t input = SplitAddress(valueLine, xMaxGain, valueText);
        // For the master switch, the event is built with whatever index SplitAddress returned,
        // even -1.
        if (p.needsInput && input < 0)
            return std::nullopt;
        return YiEvent{p.code, PackChannelEvent(input, myId, OnOffFlag(valueText))};
    }
    return std::nullopt;
}

ReplyLineKind ClassifyLine(const QString& line)
{
    // Lines under 7 characters are dropped before any test, so a bare "Ok" or "Error" never
    // reaches the cases below.
    if (line.size() < 7)
        return ReplyLineKind::TooShort;
    if (StartsWithText(line, "NOTIFY set"))
        return ReplyLineKind::ValueNotify;
    // This test must come before "Ok", because "OKm set " also starts with "Ok" when case is
    // ignored.
    if (StartsWithText(line, "OKm set "))
        return ReplyLineKind::ClampedSet;
    if (StartsWithText(line, "Ok"))
        return ReplyLineKind::OkReply;
    if (StartsWithText(line, "Error"))
        return ReplyLineKind::ErrorReply;
    return ReplyLineKind::Other;
}

// rest: the reply after "Ok" and its blank.
static std::optional<YiEvent> ParseOkReply(QString rest, int32_t myId, TYI_SETTINGS& mySettings, int32_t& myParamCount)
{
    // A set acknowledgement is cut short and falls through the tests below; for the addresses
    // the program sets, none of them matches.
    if (StartsWithText(rest, "set"))
        rest = rest.mid(4);
    // An "Ok get" reply carries a value line in the same form as a notification, so it updates the
    // store the same way.
    if (StartsWithText(rest, "get"))
        return ParseValueNotify(rest.mid(4), myId, mySettings.xMaxGain);
    if (StartsWithText(rest, "prmnum")) {
        myParamCount = ParseParamCount(rest.mid(6));
        // Example: device 2 reporting 40 parameters gives 2*65536 + 40 = 131112. RequestParamInfo
        // in the manager splits this back apart.
        return YiEvent{YI_PARAM_COUNT, Wrap(int64_t(myId) * 65536 + myParamCount)};
    }
    if (StartsWithText(rest, "prminfo")) {
        const QString numberAndDescription = AfterFirstBlank(rest);
        ParseParamInfo(AfterFirstBlank(numberAndDescription), mySettings);
        int32_t n = 0;
        // Completion is judged only by the reply's number: the reply for count - 1 (39 of 40) ends
        // the start-up conversation.
        if (ParseInteger(UpToFirstBlank(numberAndDescription), n) && n == myParamCount - 1)
            return YiEvent{YI_PARAMS_DONE, myId};
        return std::nullopt;
    }
    if (StartsWithText(rest, "devinfo"))
        ParseDevInfo(rest.mid(8), mySettings);
    return std::nullopt;
}

std::optional<YiEvent> ParseReplyLine(const QString& rawLine, int32_t myId, TYI_SETTINGS& mySettings,
                                      int32_t& myParamCount)
{
    QString line = rawLine;
    // All double quotes are removed before classification, so quoted paths and names compare as
    // bare words and are stored without quotes.
    line.remove(QChar('"'));
    switch (ClassifyLine(line)) {
    // 11 is the length of "NOTIFY set " with its blank, 8 that of "OKm set ", and 3 that of "Ok ".
    case ReplyLineKind::ValueNotify: return ParseValueNotify(line.mid(11), myId, mySettings.xMaxGain);
    case ReplyLineKind::ClampedSet:
        // The device changed our value to fit its range; reported like a change made at the
        // device, so that the store follows what the device really holds.
        return ParseValueNotify(line.mid(8), myId, mySettings.xMaxGain);
    case ReplyLineKind::OkReply: return ParseOkReply(line.mid(3), myId, mySettings, myParamCount);
    default: return std::nullopt;  // short lines, "Error" replies and unknown lines alike
    }
}
