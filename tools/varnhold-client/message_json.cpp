// message_json.cpp -- the JSON object of each server message. Every value is a number, a Boolean
// or one of the fixed texts below, so nothing needs escaping.
#include "message_json.h"

#include "gain_server/channel_map.h"

namespace {

// Every field starts with its own comma, so fields simply append after "type" with no
// trailing-comma handling. ServerClosing adds none and gives {"type":"server_closing"}.
std::string Field(const char* name, int value)
{
    return std::string(",\"") + name + "\":" + std::to_string(value);
}

// uint8_t arguments pick the int overload by promotion rather than this one, which takes only real
// bools such as message.on.
std::string Field(const char* name, bool value)
{
    return std::string(",\"") + name + "\":" + (value ? "true" : "false");
}

std::string Field(const char* name, const std::string& value)
{
    // The value is inserted without escaping, so it must stay one of the fixed texts.
    return std::string(",\"") + name + "\":\"" + value + "\"";
}

std::string BytesField(const ClientMessage& bytes)
{
    // Bytes are written as decimals, e.g. [8,1,2,3].
    return ",\"bytes\":[" + std::to_string(bytes[0]) + "," + std::to_string(bytes[1]) + "," + std::to_string(bytes[2]) +
           "," + std::to_string(bytes[3]) + "]";
}

std::string Fields(const DecodedMessage& message)
{
    switch (message.kind) {
    case MessageKind::TioState:
        return Field("slot", message.slot) + Field("status", message.status) +
               Field("meaning", SlotStateMeaning(message.slot, message.status));
    case MessageKind::Gain:
    case MessageKind::GainDump:
        return Field("channel", message.channel) + Field("value", message.value) +
               Field("db", GainByteToDb(message.value));
    case MessageKind::Phantom:
    case MessageKind::RSafe: return Field("channel", message.channel) + Field("on", message.on);
    case MessageKind::ServerClosing: return "";
    case MessageKind::Relayed:
    case MessageKind::Unknown: break;
    }
    // Only Relayed and Unknown carry the raw bytes, since they have no fields of their own.
    return BytesField(message.bytes);
}

const char* TypeName(MessageKind kind)
{
    switch (kind) {
    case MessageKind::TioState: return "tio_state";
    case MessageKind::Gain: return "gain";
    case MessageKind::GainDump: return "gain_dump";
    case MessageKind::Phantom: return "phantom";
    case MessageKind::RSafe: return "rsafe";
    case MessageKind::Relayed: return "relayed";
    case MessageKind::ServerClosing: return "server_closing";
    case MessageKind::Unknown: break;
    }
    return "unknown";
}

}  // namespace

std::string MessageToJson(const DecodedMessage& message)
{
    // E.g. {"type":"tio_state","slot":1,"status":3,"meaning":"ready, 48V master on"}.
    return std::string("{\"type\":\"") + TypeName(message.kind) + "\"" + Fields(message) + "}";
}
