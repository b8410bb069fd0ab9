// tio_response.h -- the I/O thread of one device connection: it connects, writes the queued command
// lines, reads the device's lines, collects its information and reports to the window by posting
// WM_YI_EVENT. It is the only thread that ever waits on the device.
#pragma once

#include "device/command_outbox.h"
#include "device/yi_commons.h"
#include "platform/tcp_client.h"
#include "platform/wake_signal.h"
#include "platform/worker_thread.h"

#include <QString>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>

class QObject;

// Other threads only queue work for it (a start, a command line, a stop) and never wait for the
// device; its own waits end when the work signal rings, so a stop takes effect at once.
//
// A link fails, is closed and is reported as YI_DEVICE_PROBLEM (once per failure) when the connect
// is refused or takes over kConnectTimeoutMs, when the device closes it or it breaks, when the
// device vanishes without a close (keepalive and kLostPeerMs), when queued lines make no progress
// for kWriteStallMs, and when the start-up conversation has not ended in YI_PARAMS_DONE within
// kStartupTimeoutMs of the opening lines. A stop is no failure and is not reported.
class TioResponse : public WorkerThread {
public:
    static constexpr uint16_t kControlPort = 49280;
    static constexpr int kConnectTimeoutMs = 2000;
    static constexpr int kLostPeerMs = 4000;
    static constexpr int kWriteStallMs = 5000;
    static constexpr int kStartupTimeoutMs = 10000;

    // Reports go to meHa with cId as the device index. A bound address of more than 5
    // characters is the local address the link leaves from.
    TioResponse(QObject* meHa, int32_t cId, const QString& deviceIp, const QString& boundIp);
    ~TioResponse() override;

    // Connects unless the link is up or a connect is under way, then sends the opening lines (start-up
    // commands and information requests); each start sends them once. Never waits.
    void RequestStart();

    // Queues one command line (without line end) behind those queued before. Returns false, and
    // queues nothing, while the link is not up. Never waits.
    bool Queue(const QString& line);

    // Ends the thread: it closes the link without reporting it. Waits only for the thread to see
    // the request, which it does at once.
    void Stop();

    // Whether the link is up now (a lost link counts as down).
    bool Up() const { return linkUp.load(); }
    // Down, with no start pending or under way: nothing more happens unless started again.
    bool Idle() const;

    // A copy of what the device has told since the link came up; inputs and outputs -1 before the
    // link was ever up.
    TYI_SETTINGS GetSettings() const;

    // Why the link last failed ("" before any failure), for tests and diagnosis.
    QString LastFailure() const;

protected:
    void Execute() override;

private:
    using Clock = std::chrono::steady_clock;

    bool StartsPending() const;
    void BeginConnect();
    void AwaitConnect();
    void FinishConnect();
    void OpenConversationLocked();
    void ServeLink();
    bool TakeNextLine();
    void ReadLines();
    void WriteQueued();
    void CheckDeadlines();
    int WaitBudgetMs() const;
    void HandleLine(const QString& line);
    void Fail(const QString& reason);

    QObject* const messageTarget;
    const int32_t myId;
    const QString deviceIp;

    // The I/O thread's own.
    TcpClient hIp;
    QByteArray writing;  // a line the socket took only part of; it goes on before any other
    std::optional<Clock::time_point> connectDeadline;
    std::optional<Clock::time_point> startupDeadline;
    std::optional<Clock::time_point> lastWriteProgress;  // set while bytes wait for the socket
    int32_t myParamCount = 0;

    // Shared with the threads that queue work.
    WakeSignal work;
    mutable std::mutex queueLock;
    CommandOutbox outbox;  // under queueLock
    int pendingStarts = 0;  // under queueLock
    QString lastFailure;  // under queueLock
    std::atomic<bool> linkUp{false};
    std::atomic<bool> connectUnderWay{false};
    mutable std::mutex settingsLock;
    TYI_SETTINGS mySettings;  // under settingsLock
};
