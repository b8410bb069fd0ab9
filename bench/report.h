// report.h -- the figures of one bench pass, printed as a table with ratios and written as
// results.md and results.json.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>

// The order of the table's columns; Varnhold with WebSockets open stands beside the others.
enum class Who { Varnhold, Reference, Mosquitto, Redis, VarnholdWeb };

class Report {
public:
    explicit Report(int cores) : cores(cores) {}

    // The unit of the *_rtt figures, which Set takes in nanoseconds.
    void SetFloorNs(double ns) { floorNs = ns; }
    double FloorNs() const { return floorNs; }
    void Set(const std::string& figure, int n, Who who, double value);
    void Note(const std::string& line) { notes += "- " + line + "\n"; }

    // A Markdown table: each figure with its value per peer and Varnhold's ratio to each of them.
    std::string Table() const;
    // The targets, each with the figures it rests on and whether it is met.
    std::string Targets() const;
    const std::string& Notes() const { return notes; }
    // [{"figure": F, "n": N, "varnhold": x, "reference": r, "mosquitto": y, "redis": z, "varnhold_web": w,
    //   "floor": f}, ...]
    std::string Json() const;
    int Cores() const { return cores; }

private:
    using Key = std::pair<int, int>;  // figure order, n
    struct Row {
        std::optional<double> value[5];
    };
    std::optional<double> Get(const std::string& figure, int n, Who who) const;
    // A stored value as shown: *_rtt figures in units of the floor.
    std::optional<double> Value(const Key& key, const Row& row, Who who) const;

    int cores;
    double floorNs = 0;
    std::map<Key, Row> rows;
    std::string notes;
};

// The figures in the order the table shows them.
extern const char* const kFigures[13];
