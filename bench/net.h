// net.h -- the loopback socket calls the bench's clients make, and its clock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Nanoseconds of the monotonic clock.
int64_t NowNs();

// A port on 127.0.0.1 that was free a moment ago.
int FreePort();

// A listening TCP socket on 127.0.0.1:port (0: any free port), or -1.
int ListenLoopback(int port, int backlog);
// The local port a socket is bound to.
int LocalPort(int fd);

// A blocking TCP connection to 127.0.0.1:port with TCP_NODELAY, or -1. A `receiveBuffer` above 0
// sets SO_RCVBUF first (a client that never reads fills up sooner).
int ConnectLoopback(int port, int receiveBuffer = 0);
// The same to another loopback address (a simulated device's).
int ConnectLoopbackAddress(const char* address, int port);

// Waits up to `timeoutMs` for exactly `size` bytes; false when they do not all come.
bool ReadExactly(int fd, uint8_t* buffer, size_t size, int timeoutMs);

// Writes all bytes, waiting while the socket is full; false when the connection fails.
bool WriteAll(int fd, const uint8_t* data, size_t size);
inline bool WriteAll(int fd, const std::vector<uint8_t>& bytes)
{
    return WriteAll(fd, bytes.data(), bytes.size());
}

void SetNonBlocking(int fd);

// Drops what the socket holds now without waiting. False once the peer has closed or reset it.
bool DrainAvailable(int fd);
