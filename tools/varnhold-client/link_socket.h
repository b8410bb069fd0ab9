// link_socket.h -- the client's end of one TCP link to the server: whole four-byte messages out,
// four-byte messages in, with bounded waits.
#pragma once

#include "gain_server/client_messages.h"

#include <string>

enum class ReadStatus { Message, TimedOut, Closed, Failed, Interrupted };

class LinkSocket {
public:
    LinkSocket() = default;
    ~LinkSocket();
    LinkSocket(const LinkSocket&) = delete;
    LinkSocket& operator=(const LinkSocket&) = delete;

    // Resolves host and connects to the first of its addresses that accepts within timeoutMs.
    // Returns false with the system's reason in error when none does.
    bool connect(const std::string& host, uint16_t port, int timeoutMs, std::string& error);

    // Writes the message whole. Returns false with the system's reason when the link failed.
    bool send(const ClientMessage& message, std::string& error);

    // Waits up to timeoutMs (negative: without limit) for the next whole message. Bytes of a
    // message that is not complete yet are kept for the next call. Closed means the server ended
    // the link in order; Failed carries the system's reason in error; Interrupted means a caught
    // SIGINT or SIGTERM (see interrupt_signals.h).
    ReadStatus read(ClientMessage& message, int timeoutMs, std::string& error);

    // Tells the server that nothing more will come, so that it closes its side once it has
    // handled everything sent before.
    void finishSending();

private:
    int fd = -1;
    ClientMessage pending{};
    std::size_t pendingCount = 0;
};
