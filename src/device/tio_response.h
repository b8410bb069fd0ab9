// tio_response.h -- the reply reader of one device connection: a thread that reads the device's
// lines, collects its information and reports to the window by posting WM_YI_EVENT.
#pragma once

#include "device/yi_commons.h"
#include "platform/worker_thread.h"

#include <atomic>
#include <cstdint>
#include <mutex>

class QObject;
class TcpClient;

class TioResponse : public WorkerThread {
public:
    // The read time-out; it bounds how long a stop request waits for a silent device.
    static constexpr int ReadTimeoutMs = 500;

    TioResponse() = default;
    ~TioResponse() override;

    // Called once, before Start. The client stays owned by the connection.
    void Init(TcpClient* clientHandle, QObject* meHa, int32_t cId);

    // A copy of what the device has told so far; safe from any thread.
    TYI_SETTINGS GetSettings() const;

    // Whether the thread has posted YI_DEVICE_PROBLEM for a link that ended by itself.
    bool ReportedLinkLoss() const { return reportedLinkLoss.load(); }

protected:
    // Reads until a stop request, a closed link or a read error. A link that ends by itself
    // (not by a stop request) is reported as YI_DEVICE_PROBLEM, so the window does not keep
    // showing a switched-off device as ready.
    void Execute() override;

private:
    void HandleLine(const QString& line);

    int32_t myParamCount = 0;
    TYI_SETTINGS mySettings;
    int32_t myId = -1;
    TcpClient* hIp = nullptr;
    QObject* messageTarget = nullptr;
    mutable std::mutex settingsLock;
    std::atomic<bool> reportedLinkLoss{false};
};
