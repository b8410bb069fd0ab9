// report.cpp -- formatting the bench's figures: Markdown table, target check, JSON.
#include "report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>

// The position here is the first part of each row's key, and the map sorts by it and then by n, so
// the table lists figures in this order.
const char* const kFigures[13] = {"relay_p50_rtt",       "relay_p99_rtt",      "relay_p99_rtt_with_stuck_device",
                                  "msgs_per_s",          "deliveries_per_s",   "dump_rtt",
                                  "stuck_max_gap_ms",    "rss_mb_above_idle",  "gain_to_device_p50_rtt",
                                  "startup_ui_stall_ms", "lost_link_report_s", "reconnect_ready_s",
                                  "web_update_p50_ms"};

namespace {

int FigureIndex(const std::string& figure)
{
    // The figure's index in kFigures, used by Set and Get to build the key.
    return static_cast<int>(std::find(std::begin(kFigures), std::end(kFigures), figure) - std::begin(kFigures));
}

std::string Number(std::optional<double> value)
{
    if (!value)
        return "–";
    char text[32];
    const double v = *value;
    if (std::fabs(v) >= 1e6)
        std::snprintf(text, sizeof text, "%.2f M", v / 1e6);
    else if (std::fabs(v) >= 1e4)
        std::snprintf(text, sizeof text, "%.0f k", v / 1e3);
    else if (std::fabs(v) >= 100)
        std::snprintf(text, sizeof text, "%.0f", v);
    else
        std::snprintf(text, sizeof text, "%.2f", v);
    return text;
}

std::string Ratio(std::optional<double> ours, std::optional<double> theirs)
{
    // Our value over theirs, so 3 and 2 give "1.50×". A dash is shown when either value is absent
    // or the divisor is zero.
    if (!ours || !theirs || *theirs == 0)
        return "–";
    char text[32];
    std::snprintf(text, sizeof text, "%.2f×", *ours / *theirs);
    return text;
}

std::string JsonNumber(std::optional<double> value)
{
    // JSON has no way to write an absent number, so null stands for it. %.6g keeps six significant
    // digits.
    if (!value)
        return "null";
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", *value);
    return text;
}

}  // namespace

void Report::Set(const std::string& figure, int n, Who who, double value)
{
    // Overwrites any earlier value for the same figure, n and peer. A new row starts with the
    // other four peers empty.
    rows[{FigureIndex(figure), n}].value[static_cast<int>(who)] = value;
}

std::optional<double> Report::Get(const std::string& figure, int n, Who who) const
{
    const auto row = rows.find({FigureIndex(figure), n});
    return row == rows.end() ? std::nullopt : Value(row->first, row->second, who);
}

std::optional<double> Report::Value(const Key& key, const Row& row, Who who) const
{
    const std::string figure = kFigures[key.first];
    // Any figure whose name contains "_rtt" is divided by the floor, dump_rtt and
    // gain_to_device_p50_rtt included, so 30,000 ns over a floor of 20,000 ns shows as 1.5.
    const bool inRtt = figure.find("_rtt") != std::string::npos;
    const auto value = row.value[static_cast<int>(who)];
    return value && inRtt ? std::optional<double>(*value / floorNs) : value;
}

std::string Report::Table() const
{
    std::string table = "| figure | n | Varnhold | reference relay | mosquitto | redis | Varnhold ÷ reference | "
                        "Varnhold ÷ mosquitto | Varnhold ÷ redis | Varnhold, 10 WebSockets open | open ÷ none |\n"
                        "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n";
    // Rows come in map order, by figure and then by ascending n. The last column compares the
    // WebSocket run with plain Varnhold, not with a broker.
    for (const auto& [key, row] : rows) {
        const auto ours = Value(key, row, Who::Varnhold), reference = Value(key, row, Who::Reference);
        const auto mosquitto = Value(key, row, Who::Mosquitto), redis = Value(key, row, Who::Redis);
        const auto web = Value(key, row, Who::VarnholdWeb);
        table += "| " + std::string(kFigures[key.first]) + " | " + std::to_string(key.second) + " | " + Number(ours) +
                 " | " + Number(reference) + " | " + Number(mosquitto) + " | " + Number(redis) + " | " +
                 Ratio(ours, reference) + " | " + Ratio(ours, mosquitto) + " | " + Ratio(ours, redis) + " | " +
                 Number(web) + " | " + Ratio(web, ours) + " |\n";
    }
    char floor[96];
    // The floor is shown in µs, so 18,400 ns prints as 18.40 µs.
    std::snprintf(floor, sizeof floor,
                  "\nFloor: raw loopback ping-pong of 4 bytes, RTT = %.2f µs (the unit of *_rtt).\n", floorNs / 1000);
    return table + floor;
}

std::string Report::Targets() const
{
    struct Target {
        const char* text;
        std::string figure;
        int n;
        double limit;
        bool atMost;
        bool belowBrokers;
    };
    // atMost picks ≤ or ≥ against limit. belowBrokers also requires Varnhold to be strictly below
    // each broker that has a value for the same figure and n.
    const Target targets[] = {
        {"relay p50 ≤ 1.5 RTT, below both brokers", "relay_p50_rtt", 2, 1.5, true, true},
        {"relay p50 ≤ 5 RTT, below both brokers", "relay_p50_rtt", 10, 5, true, true},
        {"relay p50 ≤ 45 RTT, below both brokers", "relay_p50_rtt", 100, 45, true, true},
        {"relay p50 ≤ 620 RTT, below both brokers", "relay_p50_rtt", 1000, 620, true, true},
        {"deliveries/s ≥ 10 M", "deliveries_per_s", 10, 10e6, false, false},
        {"deliveries/s ≥ 10 M", "deliveries_per_s", 100, 10e6, false, false},
        {"stuck client: no gap over 50 ms", "stuck_max_gap_ms", 10, 50, true, false},
        {"72-gain dump ≤ 1.5 RTT", "dump_rtt", 1, 1.5, true, false},
        {"peak memory ≤ 20 MB above idle", "rss_mb_above_idle", 1000, 20, true, false},
        {"gain to device p50 ≤ 3 RTT", "gain_to_device_p50_rtt", 1, 3, true, false},
        {"window thread busy ≤ 50 ms while four unreachable boxes start", "startup_ui_stall_ms", 1, 50, true, false},
        {"pulled cable reported ≤ 6 s", "lost_link_report_s", 1, 6, true, false},
        {"box plugged back in ready ≤ 6 s", "reconnect_ready_s", 1, 6, true, false},
    };
    std::string text = "| target | n | Varnhold | met | reference relay |\n|---|---:|---:|:---:|---:|\n";
    for (const Target& t : targets) {
        const auto ours = Get(t.figure, t.n, Who::Varnhold);
        // A target whose Varnhold figure was not measured is left out of the table rather than
        // shown as unmet.
        if (!ours)
            continue;
        bool met = t.atMost ? *ours <= t.limit : *ours >= t.limit;
        if (t.belowBrokers) {
            for (Who broker : {Who::Mosquitto, Who::Redis}) {
                const auto theirs = Get(t.figure, t.n, broker);
                // A broker without a value does not count against the target. Ours at 1.2 RTT with
                // mosquitto at 3.0 and redis absent is met.
                met = met && (!theirs || *ours < *theirs);
            }
        }
        text += std::string("| ") + t.text + " | " + std::to_string(t.n) + " | " + Number(ours) + " | " +
                (met ? "yes" : "**no**") + " | " + Number(Get(t.figure, t.n, Who::Reference)) + " |\n";
    }
    const auto stuck = Get("relay_p99_rtt_with_stuck_device", 10, Who::Varnhold);
    const auto unstuck = Get("relay_p99_rtt", 10, Who::Varnhold);
    if (stuck && unstuck) {
        // Both values are in floor units, so the ratio has no unit. A stuck value of 3.0 against
        // 2.5 unstuck meets 3.0 ≤ 3.75 and shows "1.20×".
        const bool met = *stuck <= 1.5 * *unstuck;
        text += "| relay p99 with a stuck box ≤ 1.5× without | 10 | " + Ratio(stuck, unstuck) + " | " +
                (met ? "yes" : "**no**") + " | – |\n";
    }
    const auto ours = Get("msgs_per_s", 100, Who::Varnhold);
    const auto mosquitto = Get("msgs_per_s", 100, Who::Mosquitto);
    const auto redis = Get("msgs_per_s", 100, Who::Redis);
    if (ours && mosquitto && redis) {
        // All three rates are needed. With mosquitto at 40 k, ours must reach 2 M and also beat
        // redis. The last column gives the reference relay's ratio to mosquitto.
        const bool met = *ours >= 50 * *mosquitto && *ours > *redis;
        text += "| messages/s ≥ 50× mosquitto's, ahead of redis | 100 | " + Ratio(ours, mosquitto) + " | " +
                (met ? "yes" : "**no**") + " | " + Ratio(Get("msgs_per_s", 100, Who::Reference), mosquitto) + " |\n";
    }
    return text;
}

std::string Report::Json() const
{
    std::string json = "[\n";
    char floor[32];
    // The floor stays in µs, as in the table, and the *_rtt values are in floor units through
    // Value.
    std::snprintf(floor, sizeof floor, "%.4g", floorNs / 1000);
    for (auto row = rows.begin(); row != rows.end(); ++row) {
        const auto value = [&](Who who) { return JsonNumber(Value(row->first, row->second, who)); };
        // Every object but the last ends with a comma, so the array stays valid JSON.
        json += "  {\"figure\": \"" + std::string(kFigures[row->first.first]) +
                "\", \"n\": " + std::to_string(row->first.second) + ", \"varnhold\": " + value(Who::Varnhold) +
                ", \"reference\": " + value(Who::Reference) + ", \"mosquitto\": " + value(Who::Mosquitto) +
                ", \"redis\": " + value(Who::Redis) + ", \"varnhold_web\": " + value(Who::VarnholdWeb) +
                ", \"floor\": " + floor + "}" + (std::next(row) == rows.end() ? "\n" : ",\n");
    }
    return json + "]\n";
}
