// console_json.cpp -- the JSON objects of the web console and the checks of request bodies.
#include "web/console_json.h"

#include "web/allow_list.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QRegularExpression>

namespace {

int GainDb(uint8_t gain)
{
    // Each gain step is 2 dB from -6 dB: gain 0 is -6 dB, 23 is 40 dB, 127 is 248 dB.
    return gain * 2 - 6;
}

// The body as a JSON object, or the reason it is not one.
Parsed<QJsonObject> ParseObject(const QByteArray& body)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError)
        return {std::nullopt, "malformed JSON: " + error.errorString()};
    // Arrays and scalars parse without error but are refused here, so callers only ever see an
    // object.
    if (!document.isObject())
        return {std::nullopt, "the body must be a JSON object"};
    return {document.object(), {}};
}

QString UnknownField(const QJsonObject& object, const QStringList& known)
{
    // Gives the first key not in `known`, in the object's key order; an empty result means every
    // key is known.
    for (const QString& key : object.keys())
        if (!known.contains(key))
            return key;
    return {};
}

// A JSON boolean field, or the reason it is not one.
bool ReadFlag(const QJsonObject& object, const QString& key, std::optional<bool>& flag, QString& error)
{
    // An absent key is no error: `flag` stays unset and true tells the caller to go on.
    if (!object.contains(key))
        return true;
    // Only a JSON boolean counts; 1 or "true" is refused.
    if (!object[key].isBool()) {
        error = QString("\"%1\" must be true or false").arg(key);
        return false;
    }
    flag = object[key].toBool();
    return true;
}

}  // namespace

QJsonObject ChannelJson(const ChannelValues& values)
{
    // The dB value is derived at each call, so it always follows the raw gain.
    return {{"channel", values.channel},
            {"gain", values.gain},
            {"db", GainDb(values.gain)},
            {"phantom", values.phantom},
            {"rsafe", values.rsafe}};
}

QJsonObject SlotJson(const SlotView& slot)
{
    return {{"slot", slot.slot}, {"address", slot.address}, {"status", slot.status}, {"device", slot.device}};
}

QJsonObject StateJson(int port, const std::vector<ChannelValues>& channels, const std::vector<SlotView>& slotViews,
                      int clients)
{
    QJsonArray channelArray;
    for (const ChannelValues& values : channels)
        channelArray.append(ChannelJson(values));
    QJsonArray slotArray;
    for (const SlotView& slot : slotViews)
        slotArray.append(SlotJson(slot));
    return {{"port", port}, {"channels", channelArray}, {"slots", slotArray}, {"clients", clients}};
}

QJsonObject ChannelEventJson(ChannelField field, const ChannelValues& values)
{
    switch (field) {
    case FieldGain:
        return {{"type", "gain"}, {"channel", values.channel}, {"gain", values.gain}, {"db", GainDb(values.gain)}};
    case FieldPhantom: return {{"type", "phantom"}, {"channel", values.channel}, {"phantom", values.phantom}};
    // The return after the switch serves rsafe and any value outside the three cases, so every
    // path returns an object.
    case FieldRSafe: break;
    }
    return {{"type", "rsafe"}, {"channel", values.channel}, {"rsafe", values.rsafe}};
}

QJsonObject SlotEventJson(const SlotView& slot)
{
    // Built from the slot object, so a slot event carries the same fields as that slot in the
    // state.
    QJsonObject event = SlotJson(slot);
    event.insert("type", "slot");
    return event;
}

QJsonObject LogEventJson(const QString& line)
{
    return {{"type", "log"}, {"line", line}};
}

QJsonObject ErrorJson(const QString& reason)
{
    return {{"error", reason}};
}

QByteArray Compact(const QJsonObject& object)
{
    // One line without blanks, the form in which every event and answer body is sent.
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

Parsed<ChannelChange> ParseChannelChange(const QByteArray& body)
{
    const Parsed<QJsonObject> parsed = ParseObject(body);
    if (!parsed.value)
        return {std::nullopt, parsed.error};
    const QJsonObject& object = *parsed.value;
    // Unknown keys are checked before emptiness, so {"gian":3} names the typo instead of saying
    // nothing was given.
    const QString unknown = UnknownField(object, {"gain", "phantom", "rsafe"});
    if (!unknown.isEmpty())
        return {std::nullopt, QString("unknown field \"%1\"").arg(unknown)};
    // An empty object is refused: a POST must ask for at least one change.
    if (object.isEmpty())
        return {std::nullopt, "nothing to change: give gain, phantom or rsafe"};
    ChannelChange change;
    if (object.contains("gain")) {
        const double gain = object["gain"].toDouble(-1);
        // JSON numbers arrive as doubles: 23 passes, while 23.5, -1, 128 and "23" are refused, the
        // last by its type.
        if (!object["gain"].isDouble() || gain != static_cast<int>(gain) || gain < 0 || gain > 127)
            return {std::nullopt, "\"gain\" must be a whole number 0..127"};
        change.gain = static_cast<uint8_t>(gain);
    }
    QString error;
    // The second read only runs when the first succeeds, so one message names the first bad flag.
    if (!ReadFlag(object, "phantom", change.phantom, error) || !ReadFlag(object, "rsafe", change.rsafe, error))
        return {std::nullopt, error};
    return {change, {}};
}

Parsed<SlotRequest> ParseSlotRequest(const QByteArray& body)
{
    const Parsed<QJsonObject> parsed = ParseObject(body);
    if (!parsed.value)
        return {std::nullopt, parsed.error};
    const QJsonObject& object = *parsed.value;
    const QString unknown = UnknownField(object, {"address", "restart"});
    if (!unknown.isEmpty())
        return {std::nullopt, QString("unknown field \"%1\"").arg(unknown)};
    // Exactly one key: both together, or neither, is refused.
    if (object.size() != 1)
        return {std::nullopt, "give either \"address\" or \"restart\": true"};
    SlotRequest request;
    if (object.contains("restart")) {
        // Compared with the JSON value true, so false, 1 and "true" are all refused.
        if (object["restart"] != QJsonValue(true))
            return {std::nullopt, "\"restart\" must be true"};
        request.restart = true;
        return {request, {}};
    }
    // Only the check is needed, not the number; the text is stored as the client wrote it.
    uint32_t ignored = 0;
    const QString address = object["address"].toString();
    // toString gives an empty string for a non-string value, so isString is tested too.
    if (!object["address"].isString() || !ParseDottedIpv4(address, ignored))
        return {std::nullopt, "\"address\" must be a dotted IPv4 address such as 192.168.0.10"};
    request.address = address;
    return {request, {}};
}

std::optional<int> NumberInRange(const QString& text, int first, int last)
{
    // Nine digits at most keeps toInt within an int; signs and blanks fail the pattern, so "+3"
    // and " 3" give nothing, while "05" in 1..72 gives 5.
    static const QRegularExpression digits("^\\d{1,9}$");
    if (!digits.match(text).hasMatch())
        return std::nullopt;
    const int number = text.toInt();
    if (number < first || number > last)
        return std::nullopt;
    return number;
}
