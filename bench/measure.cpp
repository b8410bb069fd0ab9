// measure.cpp -- latency, throughput, stuck-client, dump, device and floor measurements.
#include "measure.h"

#include "links.h"
#include "net.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int kStallMs = 10000;  // no arrival for this long ends a measurement as failed

}  // namespace

double Percentile(std::vector<int64_t> values, double fraction)
{
    if (values.empty())
        return 0;
    const size_t index = std::min(values.size() - 1, static_cast<size_t>(fraction * values.size()));
    std::nth_element(values.begin(), values.begin() + index, values.end());
    return static_cast<double>(values[index]);
}

bool ClientSet::Open(Peer& thePeer, int receiverCount, bool stuck, std::string& error)
{
    Close();
    peer = &thePeer;
    epollFd = ::epoll_create1(EPOLL_CLOEXEC);
    sender = peer->OpenSender();
    if (sender < 0) {
        error = peer->Name() + ": the sender could not connect";
        return false;
    }
    for (int i = 0; i < receiverCount; ++i) {
        const int fd = peer->OpenReceiver(i, 0);
        if (fd < 0) {
            error = peer->Name() + ": receiver " + std::to_string(i) + " could not connect";
            return false;
        }
        receivers.push_back(fd);
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.u32 = static_cast<uint32_t>(i);
        ::epoll_ctl(epollFd, EPOLL_CTL_ADD, fd, &event);
    }
    if (stuck && (stuckFd = peer->OpenReceiver(receiverCount, 1024)) < 0) {
        error = peer->Name() + ": the stuck receiver could not connect";
        return false;
    }
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.u32 = static_cast<uint32_t>(receiverCount);  // the sender: its answers are dropped
    ::epoll_ctl(epollFd, EPOLL_CTL_ADD, sender, &event);
    receivedBytes.assign(receivers.size(), 0);
    noticeBytes.assign(receivers.size(), 0);
    countNotices = peer->SendsNotices();
    lastArrival.assign(receivers.size(), 0);
    return true;
}

void ClientSet::Close()
{
    for (int fd : receivers)
        ::close(fd);
    for (int* fd : {&sender, &stuckFd, &epollFd}) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
    receivers.clear();
    sequence = 0;
    sent = 0;
    outgoing.clear();
    outgoingHead = 0;
}

// Waits for receivers that have bytes and counts them. False on a stall or a closed receiver.
bool ClientSet::Pump(int timeoutMs, std::string& error)
{
    epoll_event events[256];
    const int ready = ::epoll_wait(epollFd, events, 256, timeoutMs);
    if (ready < 0 && errno == EINTR)
        return true;
    if (ready == 0) {
        error += peer->Name() + ": nothing arrived for " + std::to_string(timeoutMs) + " ms";
        return false;
    }
    const int64_t now = trackGaps ? NowNs() : 0;
    static uint8_t scratch[1 << 16];
    for (int i = 0; i < ready; ++i) {
        const uint32_t index = events[i].data.u32;
        if (index == receivers.size()) {
            if (events[i].events & EPOLLOUT)
                SendSome(0);
            if ((events[i].events & EPOLLIN) && !DrainAvailable(sender)) {
                error += peer->Name() + ": the server closed the sender";
                return false;
            }
            continue;
        }
        const ssize_t n = ::recv(receivers[index], scratch, sizeof scratch, MSG_DONTWAIT);
        if (n <= 0) {
            if (n < 0 && errno == EAGAIN)
                continue;
            error += peer->Name() + ": the server closed receiver " + std::to_string(index);
            return false;
        }
        if (countNotices)
            noticeBytes[index] += peer->NoticeBytes(scratch, static_cast<size_t>(n), receivedBytes[index]);
        receivedBytes[index] += static_cast<uint64_t>(n);
        if (trackGaps) {
            maxGapNs = std::max(maxGapNs, now - lastArrival[index]);
            lastArrival[index] = now;
        }
    }
    return true;
}

// Queues `count` more messages and writes what the socket takes; the rest goes when the sender
// is writable again.
void ClientSet::SendSome(uint32_t count)
{
    if (outgoingHead == outgoing.size()) {
        outgoing.clear();
        outgoingHead = 0;
    }
    for (uint32_t i = 0; i < count; ++i)
        peer->AppendMessage(outgoing, sequence++);
    sent += count;
    while (outgoingHead < outgoing.size()) {
        const ssize_t n =
            ::send(sender, outgoing.data() + outgoingHead, outgoing.size() - outgoingHead, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n <= 0)
            break;
        outgoingHead += static_cast<size_t>(n);
    }
    epoll_event event{};
    event.events = outgoingHead < outgoing.size() ? EPOLLIN | EPOLLOUT : EPOLLIN;
    event.data.u32 = static_cast<uint32_t>(receivers.size());
    ::epoll_ctl(epollFd, EPOLL_CTL_MOD, sender, &event);
}

// Messages that every receiver has (each receives them in order).
uint64_t ClientSet::Complete() const
{
    uint64_t least = UINT64_MAX;
    for (size_t i = 0; i < receivedBytes.size(); ++i) {
        // A notice is counted as soon as its first byte is in; the rest may still be on the way.
        const uint64_t relayed = receivedBytes[i] > noticeBytes[i] ? receivedBytes[i] - noticeBytes[i] : 0;
        least = std::min(least, relayed);
    }
    return receivers.empty() ? sent : least / peer->DeliveredBytes();
}

bool ClientSet::MeasureLatency(int samples, int warmup, std::vector<int64_t>& times, std::string& error)
{
    error = "latency: ";
    for (int i = 0; i < warmup + samples; ++i) {
        const int64_t start = NowNs();
        SendSome(1);
        while (Complete() < sent) {
            if (!Pump(kStallMs, error))
                return false;
        }
        if (i >= warmup)
            times.push_back(NowNs() - start);
    }
    return true;
}

bool ClientSet::MeasureThroughput(int window, int durationMs, uint64_t& messages, int64_t& elapsedNs,
                                  std::string& error)
{
    error = "throughput: ";
    const int64_t start = NowNs();
    const int64_t countFrom = start + int64_t(durationMs) * 100'000;  // the first tenth warms up
    const int64_t end = start + int64_t(durationMs) * 1'000'000;
    uint64_t completeAtCountFrom = 0;
    bool counting = false;
    for (int64_t now = start; now < end; now = NowNs()) {
        const uint64_t complete = Complete();
        if (!counting && now >= countFrom) {
            counting = true;
            completeAtCountFrom = complete;
        }
        if (sent - complete <= static_cast<uint64_t>(window / 2))
            SendSome(static_cast<uint32_t>(window - (sent - complete)));
        if (!Pump(kStallMs, error))
            return false;
    }
    elapsedNs += NowNs() - countFrom;
    messages += Complete() - completeAtCountFrom;
    // Let the window arrive, so that no message of this run is counted in the next or reaches the
    // clients of another set.
    while (Complete() < sent) {
        if (!Pump(kStallMs, error))
            return false;
    }
    return true;
}

bool ClientSet::MeasureStuck(int messages, int window, double& maxGapMs, bool& stuckDropped, std::string& error)
{
    error = "stuck client: ";
    trackGaps = true;
    maxGapNs = 0;
    std::fill(lastArrival.begin(), lastArrival.end(), NowNs());
    const uint64_t target = sent + static_cast<uint64_t>(messages);
    bool ok = true;
    while (ok && Complete() < target) {
        const uint64_t inFlight = sent - Complete();
        if (sent < target && inFlight <= static_cast<uint64_t>(window / 2))
            SendSome(static_cast<uint32_t>(std::min<uint64_t>(window - inFlight, target - sent)));
        ok = Pump(kStallMs, error);
    }
    trackGaps = false;
    maxGapMs = static_cast<double>(ok ? maxGapNs : std::max<int64_t>(maxGapNs, int64_t(kStallMs) * 1'000'000)) / 1e6;
    // Past the write time-out (5 s) a server that drops stuck clients has dropped this one; its
    // stream then ends behind what its buffer held. One that keeps it goes on feeding it.
    usleep(6'000'000);
    stuckDropped = false;
    const int64_t deadline = NowNs() + 2'000'000'000;
    while (!stuckDropped && NowNs() < deadline) {
        pollfd readable{stuckFd, POLLIN, 0};
        if (::poll(&readable, 1, 100) > 0)
            stuckDropped = !DrainAvailable(stuckFd);
    }
    return true;
}

double MeasureFloorRttNs(int samples)
{
    const int listener = ListenLoopback(0, 1);
    const pid_t echo = ::fork();
    if (echo == 0) {
        // The echo side: blocking reads and writes of 4 bytes, nothing else.
        const int fd = ::accept(listener, nullptr, nullptr);
        int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        uint8_t message[4];
        while (::recv(fd, message, 4, MSG_WAITALL) == 4 && ::send(fd, message, 4, MSG_NOSIGNAL) == 4) {
        }
        ::_exit(0);
    }
    const int port = LocalPort(listener);
    ::close(listener);
    const int fd = ConnectLoopback(port);
    std::vector<int64_t> times;
    const int warmup = samples / 10;
    uint8_t message[4] = {1, 2, 3, 4};
    for (int i = 0; i < warmup + samples; ++i) {
        const int64_t start = NowNs();
        if (::send(fd, message, 4, MSG_NOSIGNAL) != 4 || ::recv(fd, message, 4, MSG_WAITALL) != 4)
            break;
        if (i >= warmup)
            times.push_back(NowNs() - start);
    }
    ::close(fd);
    ::waitpid(echo, nullptr, 0);
    return Percentile(times, 0.5);
}

bool MeasureDumpNs(int port, int samples, double& p50Ns, std::string& error)
{
    const int fd = ConnectLoopback(port);
    uint8_t reply[72 * 4];
    if (fd < 0 || !ReadExactly(fd, reply, 16, 10000)) {
        error = "varnhold: the dump client could not connect";
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    const uint8_t request[4] = {0x00, 0x28, 0, 255};
    std::vector<int64_t> times;
    const int warmup = samples / 10;
    for (int i = 0; i < warmup + samples; ++i) {
        const int64_t start = NowNs();
        if (!WriteAll(fd, request, 4) || !ReadExactly(fd, reply, sizeof reply, kStallMs)) {
            error = "varnhold: a gain dump did not arrive whole";
            ::close(fd);
            return false;
        }
        if (i >= warmup)
            times.push_back(NowNs() - start);
    }
    ::close(fd);
    p50Ns = Percentile(times, 0.5);
    return true;
}

namespace {

const char kSetLine[] = "< set IO:Current/InCh/HAGain";  // the device received a gain command
const char kAnswerLine[] = "> OK set IO:Current/InCh/HAGain";  // and answered it

// Reads the simulator's output until a whole line holding `marker` is in; drops what came before
// it and that line.
bool WaitForSimLine(int simOutput, const std::string& marker, std::string& pending, int timeoutMs)
{
    const int64_t deadline = NowNs() + int64_t(timeoutMs) * 1'000'000;
    for (;;) {
        const auto found = pending.find(marker);
        const auto lineEnd = found == std::string::npos ? found : pending.find('\n', found);
        if (lineEnd != std::string::npos) {
            pending.erase(0, lineEnd + 1);
            return true;
        }
        pollfd readable{simOutput, POLLIN, 0};
        const int left = static_cast<int>((deadline - NowNs()) / 1'000'000);
        if (left < 0 || ::poll(&readable, 1, left) <= 0)
            return false;
        char buffer[4096];
        const ssize_t n = ::read(simOutput, buffer, sizeof buffer);
        if (n > 0)
            pending.append(buffer, static_cast<size_t>(n));
    }
}

// Drops the simulator's output until it has been quiet for `quietMs`.
void SkipSimOutput(int simOutput, int quietMs)
{
    char buffer[4096];
    pollfd readable{simOutput, POLLIN, 0};
    while (::poll(&readable, 1, quietMs) > 0 && ::read(simOutput, buffer, sizeof buffer) > 0) {
    }
}

// Times `send(i)` until the simulator shows the gain command it caused. The samples follow each
// other as closely as the floor's round trips do: the next starts once the device has answered
// the last one, not after a pause.
bool TimeSetLines(int fd, int simOutput, int samples, const std::function<bool(int)>& send, double& p50Ns)
{
    SkipSimOutput(simOutput, 500);
    std::string pending;
    std::vector<int64_t> times;
    const int warmup = samples / 10;
    for (int i = 0; i < warmup + samples; ++i) {
        const int64_t start = NowNs();
        if (!send(i) || !WaitForSimLine(simOutput, kSetLine, pending, kStallMs))
            return false;
        if (i >= warmup)
            times.push_back(NowNs() - start);
        if (!WaitForSimLine(simOutput, kAnswerLine, pending, kStallMs))
            return false;
        DrainAvailable(fd);
    }
    p50Ns = Percentile(times, 0.5);
    return true;
}

}  // namespace

bool MeasureSimLineNs(int simOutput, int samples, double& p50Ns, std::string& error)
{
    int fd = -1;
    for (int attempt = 0; attempt < 500 && fd < 0; ++attempt) {  // until tio-sim listens
        if ((fd = ConnectLoopbackAddress("127.0.0.2", 49280)) < 0)
            usleep(10'000);
    }
    if (fd < 0) {
        error = "tio-sim: no link to 127.0.0.2:49280";
        return false;
    }
    const bool measured = TimeSetLines(
        fd, simOutput, samples,
        [fd](int i) {
            const std::string line = "set IO:Current/InCh/HAGain 0 0 " + std::to_string(i % 60) + "\r\n";
            return WriteAll(fd, reinterpret_cast<const uint8_t*>(line.data()), line.size());
        },
        p50Ns);
    ::close(fd);
    if (!measured)
        error = "tio-sim: a line did not show";
    return measured;
}

bool MeasureGainToDeviceNs(int port, int simOutput, int samples, double& p50Ns, std::string& error)
{
    const int fd = ConnectLoopback(port);
    if (fd < 0) {
        error = "varnhold: the device client could not connect";
        return false;
    }
    // Slot 0 must be ready before gains reach the device.
    if (!WaitForSlotState(fd, 0, SlotState::Ready, 20000)) {
        error = "varnhold: slot 1 did not become ready with the simulated device";
        ::close(fd);
        return false;
    }
    const bool measured = TimeSetLines(
        fd, simOutput, samples,
        [fd](int i) {
            // 14..66 dB: within what a box takes, so it answers "OK" and never "OKm".
            const uint8_t change[4] = {0x00, 0x1A, 1, static_cast<uint8_t>(10 + i % 27)};
            return WriteAll(fd, change, 4);
        },
        p50Ns);
    ::close(fd);
    if (!measured)
        error = "varnhold: a gain change did not reach the device";
    return measured;
}
