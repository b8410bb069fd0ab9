// tio_handler.h -- one TCP control connection to one Tio device. Its own I/O thread (TioResponse)
// does all the waiting; the calls here only hand work to that thread.
#pragma once

#include "device/yi_commons.h"

#include <QString>
#include <cstdint>
#include <memory>

class QObject;
class TioResponse;

// Takes no lock of its own: the device manager holds its table lock around every call. None of
// these calls waits on the device, so that lock is never held across socket I/O.
class TYamahaInterface {
public:
    // A local address of more than 5 characters is bound to; a shorter one (empty) is not.
    explicit TYamahaInterface(const QString& myBoundIp);
    ~TYamahaInterface();
    TYamahaInterface(const TYamahaInterface&) = delete;
    TYamahaInterface& operator=(const TYamahaInterface&) = delete;

    // Connects unless connected or connecting already, then sends the start-up lines and the
    // information requests; returns at once. The outcome is posted to mh with myId:
    // YI_DEVICE_CONNECTED when the link is up, YI_DEVICE_PROBLEM when it could not be made or failed.
    void StartInterface(QObject* mh, const QString& deviceIp, int32_t myId);

    // Queues one line (CR LF added) for the device. Returns false, and sends nothing, while the
    // link is not up.
    bool SendCommand(const QString& cString);

    // Stops the link's thread and closes the link, without a report.
    void EndInterface();

    // What the device has told; inputs and outputs -1 before its link was ever up.
    TYI_SETTINGS GetSettings() const;

    // Whether the link is up now (a lost link counts as down).
    bool Connected() const;
    // Down, with no start under way: a failure report about it is current, not stale.
    bool Idle() const;

private:
    const QString myBoundIp;
    std::unique_ptr<TioResponse> hResponse;
};
