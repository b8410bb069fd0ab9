// socket_helpers.h -- the small POSIX routines every socket (and file) of the program and of its
// command-line client shares: system-error texts, IPv4 parsing, blocking mode, socket options, the
// outcome of a connect, and waits with a deadline. Free of Qt, so that the client tool links it too.
#pragma once

#include <chrono>
#include <cstdint>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <signal.h>
#include <string>

using SocketClock = std::chrono::steady_clock;
using SocketDeadline = std::optional<SocketClock::time_point>;

// "what: " followed by the system's text for the errno value.
std::string SystemErrorText(const std::string& what, int err);

// Dotted IPv4 text into an address; false when the text is not one.
bool ParseIpv4(const char* text, in_addr& address);
bool ParseIpv4(const char* text, uint16_t port, sockaddr_in& address);

// False, with errno set, when the system refuses.
bool SetNonBlocking(int fd, bool nonBlocking);
bool SetIntOption(int fd, int level, int name, int value);

// Once the socket of a non-blocking connect turned writable: 0 when the link is up, else the
// errno value of the failure.
int ConnectOutcome(int fd);

// The deadline timeoutMs from now; none for a negative time-out.
SocketDeadline DeadlineAfterMs(int timeoutMs);
// Milliseconds left until the deadline (0 once it passed); -1 without one.
int MsUntil(SocketDeadline deadline);

// poll until the deadline (none: without limit). Without a signal mask a wait cut short by a
// signal is resumed; with one the wait runs under that mask (ppoll) and returns -1 with EINTR
// when a signal arrives, so that the caller can look at what its handler recorded. Returns poll's
// result: the number of ready entries, 0 at the deadline, -1 with errno on failure.
int PollUntil(pollfd* entries, nfds_t count, SocketDeadline deadline, const sigset_t* signalMask = nullptr);
