// web_watchers.h -- browsers as the bench plays them: WebSocket connections to Varnhold's web
// console at /api/events that read every event, either drained by a thread of their own (load
// beside the relay figures) or read here while one change is timed.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

class WebWatchers {
public:
    WebWatchers() = default;
    ~WebWatchers() { Close(); }
    WebWatchers(const WebWatchers&) = delete;
    WebWatchers& operator=(const WebWatchers&) = delete;

    // Opens `count` WebSockets to 127.0.0.1:webPort/api/events and reads the state each gets
    // first. False with the reason.
    bool Open(int webPort, int count, std::string& error);
    void Close();

    // A thread reads and drops every event until StopDraining.
    void StartDraining();
    void StopDraining();

    // `samples` gain changes sent from `clientFd` (a client-link connection), one at a time and
    // `pauseMs` after the last one arrived, each timed until every watcher has its gain event; the
    // median in nanoseconds. Not while draining.
    bool MeasureUpdate(int clientFd, int samples, int pauseMs, double& p50Ns, std::string& error);

private:
    // Reads what has come to watcher `index`; false when its connection ended.
    bool Read(size_t index);
    // Takes whole frames from watcher `index`'s buffer; true when one of them contains `wanted`.
    bool TakeFrames(size_t index, const std::string& wanted);

    std::vector<int> fds;
    std::vector<std::string> pending;  // received bytes not yet taken as frames
    std::thread drainer;
    std::atomic<bool> draining{false};
};
