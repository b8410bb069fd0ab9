// measure.h -- the bench's measurements: one sender and many receivers driven from one epoll
// loop, the same for every peer, and the raw ping-pong floor.
#pragma once

#include "peers.h"

#include <cstdint>
#include <string>
#include <vector>

// One sender and its receivers on one peer. Receivers are read from one epoll loop.
class ClientSet {
public:
    ClientSet() = default;
    ~ClientSet() { Close(); }
    ClientSet(const ClientSet&) = delete;
    ClientSet& operator=(const ClientSet&) = delete;

    // Opens the sender and `receivers` receivers, and with `stuck` one more receiver with a tiny
    // buffer that is never read. False with the reason.
    bool Open(Peer& peer, int receivers, bool stuck, std::string& error);
    void Close();
    // Clients that the server had to serve: sender, receivers, stuck one.
    int Count() const { return static_cast<int>(receivers.size()) + 1 + (stuckFd >= 0); }

    // One message at a time from the sender, timed until every receiver has it: `samples` times
    // appended to `times` (in ns), after `warmup` untimed ones.
    bool MeasureLatency(int samples, int warmup, std::vector<int64_t>& times, std::string& error);
    // Sends for `durationMs` with at most `window` messages on the way; adds the messages that
    // reached every receiver and the time they took (the first tenth of the run left out).
    bool MeasureThroughput(int window, int durationMs, uint64_t& messages, int64_t& elapsedNs, std::string& error);
    // `messages` through a window while the stuck receiver reads nothing: the longest time any
    // receiver waited between two arrivals, and whether the server dropped the stuck one.
    bool MeasureStuck(int messages, int window, double& maxGapMs, bool& stuckDropped, std::string& error);

private:
    bool Pump(int timeoutMs, std::string& error);
    void SendSome(uint32_t count);
    uint64_t Complete() const;

    Peer* peer = nullptr;
    int epollFd = -1;
    int sender = -1;
    int stuckFd = -1;
    std::vector<int> receivers;
    std::vector<uint64_t> receivedBytes;
    std::vector<uint64_t> noticeBytes;  // of receivedBytes, those that were not relays
    bool countNotices = false;
    std::vector<int64_t> lastArrival;
    int64_t maxGapNs = 0;
    bool trackGaps = false;
    uint32_t sequence = 0;
    uint64_t sent = 0;  // messages since the set was opened
    std::vector<uint8_t> outgoing;
    size_t outgoingHead = 0;
};

// The value below which `fraction` of the values lie.
double Percentile(std::vector<int64_t> values, double fraction);

// Median round trip of 4 bytes over loopback TCP to an echo process, in nanoseconds.
double MeasureFloorRttNs(int samples);

// Median time from CMD_GET_GAINS [0, 0x28, 0, 255] to the last of its 72 replies.
bool MeasureDumpNs(int port, int samples, double& p50Ns, std::string& error);

// Median time from a "set" line written straight to the simulated device on 127.0.0.2 to that
// line in tio-sim's output: the part of the device path that is not Varnhold's.
bool MeasureSimLineNs(int simOutput, int samples, double& p50Ns, std::string& error);

// Median time from a client's CMD_SET_GAIN to the device's "set" line in tio-sim's output.
bool MeasureGainToDeviceNs(int port, int simOutput, int samples, double& p50Ns, std::string& error);
