// console_json.h -- the web console's JSON: the state and event objects it sends, and the checks
// of what a request asks for. Pure functions, no sockets.
#pragma once

#include "web/console_backend.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <optional>
#include <vector>

constexpr int kWebChannelCount = 72;
constexpr int kWebSlotCount = 4;
constexpr int kMaxRequestBody = 64 * 1024;

// The channel fields an event can be about; several may be set in one mask.
enum ChannelField : uint8_t { FieldGain = 1, FieldPhantom = 2, FieldRSafe = 4 };

struct ChannelValues {
    int channel = 0;
    uint8_t gain = 0;
    bool phantom = false;
    bool rsafe = false;
};

QJsonObject ChannelJson(const ChannelValues& values);
QJsonObject SlotJson(const SlotView& slot);
// {"type": "state", "port": .., "channels": [...], "slots": [...], "clients": ..}; GET /api/state
// gives the same object without "type".
QJsonObject StateJson(int port, const std::vector<ChannelValues>& channels, const std::vector<SlotView>& slotViews,
                      int clients);
// One event object for one field of a channel: {"type":"gain","channel":5,"gain":23,"db":40}.
QJsonObject ChannelEventJson(ChannelField field, const ChannelValues& values);
QJsonObject SlotEventJson(const SlotView& slot);
QJsonObject LogEventJson(const QString& line);
QJsonObject ErrorJson(const QString& reason);

QByteArray Compact(const QJsonObject& object);

// What a POST may ask of a channel; each member absent when not asked.
struct ChannelChange {
    std::optional<uint8_t> gain;
    std::optional<bool> phantom;
    std::optional<bool> rsafe;
};

// What a POST may ask of a slot: a new address, or a restart.
struct SlotRequest {
    std::optional<QString> address;
    bool restart = false;
};

// A parsed request body, or the reason it is refused (for a 400 answer).
template <typename T>
struct Parsed {
    std::optional<T> value;
    QString error;
};

Parsed<ChannelChange> ParseChannelChange(const QByteArray& body);
Parsed<SlotRequest> ParseSlotRequest(const QByteArray& body);

// A decimal number in 1..last as the text of a path part or query value, else nothing.
std::optional<int> NumberInRange(const QString& text, int first, int last);
