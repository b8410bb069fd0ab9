// loopback_client.h -- a test client of the client link on 127.0.0.1. While it waits for bytes
// it keeps the window thread's event loop turning, so queued window work goes on meanwhile.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

using Message = std::array<uint8_t, 4>;

class LoopbackClient {
public:
    // A tiny receive buffer makes a client that never reads fill up fast.
    enum class Buffer { Normal, Tiny };
    explicit LoopbackClient(int port, Buffer buffer = Buffer::Normal);
    ~LoopbackClient();
    LoopbackClient(const LoopbackClient&) = delete;
    LoopbackClient& operator=(const LoopbackClient&) = delete;

    bool IsConnected() const { return fd >= 0; }
    void Send(const std::vector<uint8_t>& bytes);
    // The next whole message, or nothing when none arrives in time or the link ends.
    std::optional<Message> Receive(int timeoutMs = 3000);
    // Skips messages until `wanted` arrives; false when it does not come with no more than
    // `timeoutMs` between two messages, or the link ends.
    bool ReceiveUntil(const Message& wanted, int timeoutMs = 3000);
    // Every message that arrives before the first one `isMarker` accepts (which is taken too);
    // nothing when no such message comes in time.
    template <typename IsMarker>
    std::optional<std::vector<Message>> ReceiveBefore(IsMarker isMarker, int timeoutMs = 3000);
    // Asks for the stored gain of `channel` and returns every message that arrives before the
    // reply: the server handles a client's messages in order, so whatever the earlier ones made
    // it send this client comes first. Waits for an event instead of for quiet.
    std::optional<std::vector<Message>> ReceiveBeforeOwnReply(uint8_t channel = 1, int timeoutMs = 3000);
    // Every message that arrives until `quietMs` pass without one.
    std::vector<Message> ReceiveUntilQuiet(int quietMs = 300);
    // True when the server closes the link within the time.
    bool WaitForClose(int timeoutMs = 3000);
    // Skips the four slot states every client gets first.
    void SkipGreeting();
    // Closes with a reset, as a crashed peer would.
    void Kill();

private:
    bool WaitReadable(int timeoutMs);
    int fd = -1;
    std::vector<uint8_t> pending;
};

// The statuses of one slot that reach the client, other messages skipped, until `last` arrives
// (or nothing more arrives within the time).
std::vector<int> SlotStatusesUntil(LoopbackClient& client, int slot, int last, int timeoutMs);

// A relayed message that no test sends otherwise: a client that sends it after other messages
// makes every other client receive it behind whatever those made the server send them.
inline const Message kRelayMarker{0x35, 0xEE, 0xEE, 0xEE};

// A port that was free a moment ago.
int FreeTcpPort();

// Turns the window thread's event loop until `condition` holds or the time is up.
template <typename Condition>
bool WaitUntil(Condition condition, int timeoutMs = 3000);

#include "support/loopback_client_wait.h"
