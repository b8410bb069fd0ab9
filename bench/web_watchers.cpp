// web_watchers.cpp -- WebSocket clients of the web console for the bench.
#include "web_watchers.h"

#include "measure.h"
#include "net.h"

#include <algorithm>
#include <cerrno>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Bounds the upgrade answer, the first state event of each socket and each sample's event.
constexpr int kTimeoutMs = 10000;

// The upgrade request and the head of the answer, read byte by byte so that no event after it
// is taken from the socket here.
bool Upgrade(int fd, int port, std::string& error)
{
    const std::string request = "GET /api/events HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                                "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                                "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
    if (!WriteAll(fd, reinterpret_cast<const uint8_t*>(request.data()), request.size())) {
        error = "the web console took no upgrade request";
        return false;
    }
    std::string head;
    uint8_t byte = 0;
    // Reads until the blank line that ends the headers, so the first frame stays unread in the
    // socket.
    while (head.size() < 4 || head.compare(head.size() - 4, 4, "\r\n\r\n") != 0) {
        if (!ReadExactly(fd, &byte, 1, kTimeoutMs)) {
            error = "the web console did not answer the upgrade";
            return false;
        }
        head += static_cast<char>(byte);
    }
    // Only the status line's 101 is checked. The refusal message carries that line alone, cut at
    // its first CR.
    if (head.compare(0, 12, "HTTP/1.1 101") != 0) {
        error = "the web console refused the upgrade: " + head.substr(0, head.find('\r'));
        return false;
    }
    return true;
}

}  // namespace

bool WebWatchers::Open(int webPort, int count, std::string& error)
{
    for (int i = 0; i < count; ++i) {
        const int fd = ConnectLoopback(webPort);
        if (fd < 0) {
            error = "cannot connect to the web console on port " + std::to_string(webPort);
            return false;
        }
        // The socket goes into fds and pending before the upgrade, so Close releases it even when
        // Open fails later.
        fds.push_back(fd);
        pending.emplace_back();
        if (!Upgrade(fd, webPort, error))
            return false;
        SetNonBlocking(fd);
        const int64_t until = NowNs() + int64_t{kTimeoutMs} * 1'000'000;
        // The socket is non-blocking from here, and the loop waits for a frame holding a state
        // event. Each watcher thus has its state before anything is timed, and earlier frames are
        // dropped.
        while (!TakeFrames(fds.size() - 1, "\"type\":\"state\"")) {
            pollfd watched{fd, POLLIN, 0};
            // A poll timeout just loops again. Failure comes when the deadline passes, or when the
            // socket is readable but Read reports an end or an error.
            if (NowNs() > until || (::poll(&watched, 1, 100) > 0 && !Read(fds.size() - 1))) {
                error = "no state from the web console";
                return false;
            }
        }
    }
    return true;
}

void WebWatchers::Close()
{
    // The drainer is stopped first so that it never polls or reads a descriptor already closed.
    StopDraining();
    for (int fd : fds)
        ::close(fd);
    fds.clear();
    pending.clear();
}

bool WebWatchers::Read(size_t index)
{
    // Needs a non-blocking socket. It appends until recv would block and returns true only then,
    // so a close (recv 0) or any other error gives false.
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::recv(fds[index], buffer, sizeof buffer, 0);
        if (got > 0) {
            pending[index].append(buffer, static_cast<size_t>(got));
            continue;
        }
        return got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
}

// Server frames are not masked: a two-byte head, then a 16- or 64-bit length when the 7-bit one
// says 126 or 127.
bool WebWatchers::TakeFrames(size_t index, const std::string& wanted)
{
    std::string& bytes = pending[index];
    bool found = false;
    size_t at = 0;
    for (;;) {
        if (bytes.size() - at < 2)
            break;
        // The mask bit is cut off by 0x7F. A second byte of 5 gives a head of 2 and a 7-byte
        // frame. 126 reads a two-byte length (head 4), and 127 reads an eight-byte one (head 10).
        uint64_t length = static_cast<uint8_t>(bytes[at + 1]) & 0x7F;
        size_t head = 2;
        if (length >= 126) {
            const size_t extra = length == 126 ? 2 : 8;
            if (bytes.size() - at < 2 + extra)
                break;
            length = 0;
            for (size_t i = 0; i < extra; ++i)
                length = (length << 8) | static_cast<uint8_t>(bytes[at + 2 + i]);
            head += extra;
        }
        // A partial frame stops the loop and stays in pending for the next call.
        if (bytes.size() - at < head + length)
            break;
        // An empty wanted discards frames unsearched. Otherwise a match anywhere in any complete
        // payload counts.
        if (!wanted.empty() && bytes.substr(at + head, length).find(wanted) != std::string::npos)
            found = true;
        at += head + length;
    }
    bytes.erase(0, at);
    return found;
}

void WebWatchers::StartDraining()
{
    draining = true;
    // Polls with a 50 ms timeout so a cleared flag is seen within about that long. Reading and
    // discarding frames keeps the console's sends from backing up.
    drainer = std::thread([this] {
        std::vector<pollfd> watched;
        for (int fd : fds)
            watched.push_back({fd, POLLIN, 0});
        while (draining) {
            if (::poll(watched.data(), watched.size(), 50) <= 0)
                continue;
            for (size_t i = 0; i < watched.size(); ++i) {
                if (!watched[i].revents)
                    continue;
                if (Read(i))
                    TakeFrames(i, "");
                else
                    watched[i].events = 0;  // ended: nothing more to read there
            }
        }
    });
}

void WebWatchers::StopDraining()
{
    draining = false;
    if (drainer.joinable())
        drainer.join();
}

// Each sample changes channel 1 to a value it did not have, so every watcher gets one event for it.
bool WebWatchers::MeasureUpdate(int clientFd, int samples, int pauseMs, double& p50Ns, std::string& error)
{
    std::vector<int64_t> times;
    std::vector<pollfd> watched;
    for (int fd : fds)
        watched.push_back({fd, POLLIN, 0});
    for (int sample = 0; sample < samples; ++sample) {
        // The value cycles 1 to 126, so samples 0, 125 and 126 send 1, 126 and 1. Consecutive
        // samples always differ.
        const uint8_t value = static_cast<uint8_t>(1 + sample % 126);
        const std::string wanted = "\"gain\":" + std::to_string(value) + ",\"type\":\"gain\"";
        const uint8_t change[4] = {0x00, 0x1A, 1, value};
        if (pauseMs > 0)
            ::poll(nullptr, 0, pauseMs);
        std::vector<bool> got(fds.size(), false);
        size_t arrived = 0;
        const int64_t start = NowNs();
        if (!WriteAll(clientFd, change, sizeof change)) {
            error = "the client link closed";
            return false;
        }
        while (arrived < fds.size()) {
            if (NowNs() - start > int64_t{kTimeoutMs} * 1'000'000) {
                error = "a gain event did not reach every WebSocket";
                return false;
            }
            if (::poll(watched.data(), watched.size(), 100) <= 0)
                continue;
            for (size_t i = 0; i < fds.size(); ++i) {
                if (!watched[i].revents)
                    continue;
                if (!Read(i)) {
                    error = "the web console closed a WebSocket";
                    return false;
                }
                // got keeps a watcher from counting twice. Frames with other values are still
                // consumed by TakeFrames.
                if (TakeFrames(i, wanted) && !got[i]) {
                    got[i] = true;
                    ++arrived;
                }
            }
        }
        // The clock stops when the last watcher has the event, so each sample is the slowest
        // watcher's delay.
        times.push_back(NowNs() - start);
    }
    p50Ns = Percentile(times, 0.5);
    return true;
}
