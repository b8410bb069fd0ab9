// tio_reply_parser.h -- the grammar of the lines a Tio device sends on its control link, as pure
// functions: text rules, numbers, value lines, parameter and device information.
#pragma once

#include "device/yi_commons.h"

#include <QString>
#include <cstdint>
#include <optional>

// One WM_YI_EVENT report: the code and the 32-bit value.
struct YiEvent {
    int32_t code = 0;
    int32_t lParam = 0;
};

// Prefix test without regard to letter case.
bool StartsWithText(const QString& text, const QString& prefix);
// The part behind the first blank, or the whole text when it has no blank.
QString AfterFirstBlank(const QString& text);
// The part before the first blank, or empty when it has no blank.
QString UpToFirstBlank(const QString& text);
// Optional leading blanks, an optional sign, then only decimal digits that fit in 32 bits.
// Returns false and leaves value alone otherwise.
bool ParseInteger(const QString& text, int32_t& value);
// The text without blanks and control characters at either end.
QString TrimControls(const QString& text);

// The count of a parameter-count reply (the text behind "prmnum"): leading blanks skipped, then
// an optional sign and the digits up to the first other character. No digits, or a count
// outside 0..65535 (it would spill into the device index of the event value), give 0.
int32_t ParseParamCount(const QString& text);

// For a value line "path x y value ...": the input index x + y * xMaxGain (-1 in place of a
// non-integer x; no y term for a non-integer y), and in valueText the value token.
int32_t SplitAddress(const QString& valueLine, int32_t xMaxGain, QString& valueText);

// Stores the sizes (and for the gain, the range) of a parameter description "path x y min max ..."
// into the settings; fields whose token is missing or not an integer keep their values.
void ParseParamInfo(const QString& description, TYI_SETTINGS& settings);

// Stores a device-information reply ("inputport 16", "devicename Tio1608-D", ...).
void ParseDevInfo(const QString& text, TYI_SETTINGS& settings);

// The event a value line ("NOTIFY set" or "Ok get", without those words) reports, if any.
std::optional<YiEvent> ParseValueNotify(const QString& valueLine, int32_t myId, int32_t xMaxGain);

enum class ReplyLineKind {
    TooShort,  // fewer than 7 characters: ignored
    ValueNotify,  // "NOTIFY set path x y value"
    ClampedSet,  // "OKm set path x y value": the device kept another value than it was sent
    OkReply,  // "Ok ..." (any letter case): answers to commands
    ErrorReply,  // "Error ...": dropped
    Other,  // anything else: ignored
};

// The kind of a line whose double quotes have been removed.
ReplyLineKind ClassifyLine(const QString& line);

// Handles one line as the reply reader receives it: updates the settings and the parameter
// count it carries, and returns the event to post, if any.
std::optional<YiEvent> ParseReplyLine(const QString& line, int32_t myId, TYI_SETTINGS& mySettings,
                                      int32_t& myParamCount);
