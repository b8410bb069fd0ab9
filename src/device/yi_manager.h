// yi_manager.h -- the one object through which the window reaches the Tio devices: the device
// table, one control connection per entry, command lines for gain, HPF and 48 V, and discovery.
#pragma once

#include "device/yi_commons.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

class MulticastListener;
class QObject;
class TYamahaInterface;

// One entry of the device table.
struct TYI_Managed_Device {
    TYI_Device_Data DeviceParam;
    TYI_SETTINGS DeviceSettings;
    TYamahaInterface* managerHandle = nullptr;  // owned by the manager
    int32_t tioDevice = 0;  // the window's slot number from the last StartYI
};

// Every public operation holds the table lock from start to end, so it may be called from the
// window thread, the client-link threads and the discovery thread alike. No operation waits on a
// device while it holds the lock: connecting and writing are the devices' own I/O threads' work, and
// ending a connection waits only for its thread to see the request. A device index names
// the same device until the next scan empties the table; an index outside the table is never
// an error (false, -1, an empty record or an "Invalid ..." text).
class TYI_Manager {
public:
    explicit TYI_Manager(QObject* meHa);
    ~TYI_Manager();
    TYI_Manager(const TYI_Manager&) = delete;
    TYI_Manager& operator=(const TYI_Manager&) = delete;

    int32_t StartYI(const QString& IP, int32_t tioId, const QString& boundIp);
    bool StartById(int32_t Id, const QString& bindIp);
    bool CloseYI(int32_t ID);
    void StopTio(int32_t Id);
    int32_t StopAll();
    bool FSendCommand(int32_t Id, const QString& command);

    bool SetGain(int32_t id, int32_t channel, int32_t value);
    bool SetHp(int32_t Id, int32_t channel, bool hpOn);
    bool SetP48(int32_t Id, int32_t channel, bool P48On);

    void YI_Message(int32_t lparam, int32_t wParam);
    bool UpdateInfo(int32_t id);

    int32_t GetIdByIp(const QString& Ip);
    int32_t GetTioId(int32_t yiId);
    QString GetInfoString(int32_t id, const QString& sepStr);
    QString GetDeviceInfo(int32_t Id);
    TYI_Managed_Device GetDeviceParmeter(int32_t id);
    bool DeviceAvailable();
    int32_t NumDevAvailable();

    // Ends every connection, empties the table and broadcasts the discovery probe; every device
    // that answers while the listener is active is entered and reported with YI_DEVICE_FOUND.
    // Returns false with the reason in error when masterIp has a part that is not a number or
    // the listener cannot be activated or cannot send; the table is empty all the same. Without
    // a listener nothing happens and the result is true. Window thread only.
    bool DoScan(QString& error);
    // Sends the probe of the running scan once more, for a box whose answer or probe was lost;
    // the table stays. Nothing is sent, and the result is true, while the listener is inactive.
    // Returns false with the reason in error otherwise. Window thread only.
    bool RepeatProbe(QString& error);
    // Replies are no longer received; a later DoScan listens again. Window thread only, and
    // never with the table lock held: it waits for a reply that is being handled.
    void StopScanListening();

private:
    bool ValidId(int32_t id) const;
    bool ValidInput(int32_t id, int32_t channel) const;
    void SplitChannel(int32_t id, int32_t input, int32_t& x, int32_t& y) const;
    // Sends the line built for the input's address; false (nothing sent) for an invalid input.
    template <typename BuildLine>
    bool SendChannelCommand(int32_t id, int32_t channel, BuildLine buildLine);
    void RequestParamInfo(int32_t lparam);
    // Stops a connection whose link is down with no start under way. A report that arrives after
    // the device was started again finds the new start and leaves it alone.
    void TioFailed(int32_t id);

    // Discovery (yi_manager_discovery.cpp).
    void CreateScanner(const QString& boundAddress);
    void FreeScanner();
    // Broadcasts the probe for the current masterIp from the active listener.
    bool SendProbe(QString& error);
    // The listener thread's handler: enters a device's reply in the table.
    void ScannerRead(const QByteArray& AData);

    std::vector<TYI_Managed_Device> aMD;
    std::unique_ptr<MulticastListener> hScanner;
    QObject* meHandle = nullptr;
    QString masterIp;
    std::recursive_mutex tableLock;
};
