// tio_handler.h -- one TCP control connection to one Tio device, with its own reply reader.
#pragma once

#include "device/yi_commons.h"

#include <QString>
#include <cstdint>
#include <memory>

class QObject;
class TcpClient;
class TioResponse;

// Takes no lock of its own: the device manager holds its table lock around every call, which
// also keeps the lines that different threads send from interleaving.
class TYamahaInterface {
public:
    static constexpr uint16_t ControlPort = 49280;
    static constexpr int ConnectTimeoutMs = 2000;

    // A local address of more than 5 characters is bound to; a shorter one (empty) is not.
    explicit TYamahaInterface(const QString& myBoundIp);
    ~TYamahaInterface();
    TYamahaInterface(const TYamahaInterface&) = delete;
    TYamahaInterface& operator=(const TYamahaInterface&) = delete;

    // Connects unless connected already, then sends the start-up lines. Returns true when the
    // link is up afterwards; otherwise returns false, and YI_DEVICE_PROBLEM for myId is posted
    // once: here, or by the reader when it saw the new link go first.
    bool StartInterface(QObject* mh, const QString& deviceIp, int32_t myId);

    // Writes one line (CR LF added). Returns false when the link is down, there is no reader, or
    // the write fails; a failed write takes the link down, and the reader reports it.
    bool SendCommand(const QString& cString);

    // Stops the reader and disconnects; does nothing while the link is down.
    void EndInterface();

    // What the reader has collected; inputs and outputs -1 when there is no reader.
    TYI_SETTINGS GetSettings() const;

    // Whether the link is up now (a lost link counts as down).
    bool Connected() const;

    void TioProblem();

private:
    void CConnected();
    // Stops and frees the reader. Returns true when the reader had already reported its link
    // as lost, so that the same failure is not reported twice.
    bool StopResponse();

    QObject* meHaIntern = nullptr;
    int32_t yId = -1;
    QString myIp;
    std::unique_ptr<TcpClient> hIp;
    std::unique_ptr<TioResponse> hResponse;
};
