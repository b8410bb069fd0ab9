// network_gain_manager.h -- the main window of the gain server. It owns the channel store, the
// four device slots, the client link server and the device manager, and shows the log, the slot
// status strip and the channel grid.
#pragma once

#include "gain_server/channel_map.h"
#include "gain_server/client_messages.h"
#include "platform/tcp_server.h"

#include <QElapsedTimer>
#include <QStringList>
#include <QWidget>
#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class QAction;
class QComboBox;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QStatusBar;
class QTimer;
class PaintBox32;
class TYI_Manager;
class LogWriter;
class WebLink;
struct TChannelView;

// One device slot. Connection threads read `managerId` and `status` while the window thread
// writes them, hence atomics; everything else is touched by the window thread only.
struct TTioDaten {
    QString ipAddress;
    std::atomic<int32_t> managerId{-1};  // -1: no device yet
    bool master48 = false;
    std::atomic<int32_t> status{0};

    // Bringing a failed or lost device back by itself (reconnect.cpp).
    QTimer* tReconnect = nullptr;  // the next attempt; one at a time
    int reconnectAttempts = 0;  // since the slot was last ready or started by hand
    bool quietAttempt = false;  // an attempt is under way and has not connected yet
    QElapsedTimer attemptClock;  // since the last attempt began
};

class TNetworkGainManager : public QWidget {
    Q_OBJECT

public:
    explicit TNetworkGainManager(QWidget* parent = nullptr);
    ~TNetworkGainManager() override;

    // Read access for the display and for tests.
    uint8_t Gain(int channel) const { return werte[channel].load(std::memory_order_relaxed); }
    bool Phantom(int channel) const { return phantom[channel].load(std::memory_order_relaxed); }
    bool RSafe(int channel) const { return reSave[channel].load(std::memory_order_relaxed); }
    int SlotStatus(int slot) const { return aTio[slot].status.load(); }
    int SlotManagerId(int slot) const { return aTio[slot].managerId.load(); }
    const QString& SlotAddress(int slot) const { return aTio[slot].ipAddress; }
    int ListeningPort() const { return port; }
    const QString& LocalIp() const { return myIp; }
    TYI_Manager* DeviceManager() const { return hTioManager.get(); }
    int ClientCount();

    // Appends a line to the log, standard output and the log file (window thread only).
    void Log(const QString& line);

    // Lines the window's log keeps; older ones leave it (standard output and the file keep all).
    static constexpr int kLogWindowLines = 1000;

protected:
    bool event(QEvent* e) override;
    void changeEvent(QEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    // The client-link fuzz target (fuzz/) calls the connection handlers directly.
    friend struct ClientLinkFuzzAccess;
    // The web console does what the menu and the client link do, through the same functions.
    friend class WebLink;

    // Window and components (network_gain_manager.cpp).
    void CreateComponents();
    void CreatePopupMenu();
    void CreateLogOutput();
    void ClearLog();
    void RunOnUiThread(std::function<void()> work);
    void RequestRefreshValues();

    // Start-up, settings and shutdown (lifecycle.cpp).
    void FormCreate();
    void FormDestroy();
    void FormResize();
    void Button2Click();
    void cbPortChange(int index);
    int LoadSettings();
    void SaveSettings();
    void MarkSettingsChanged();
    void SetServerPort(int newPort);
    void CloseAllClients();

    // Channel store and slots (channel_store.cpp).
    enum class ChannelValue { Gain, Phantom };
    // Stores a channel's gain byte or phantom flag (0 or 1) and, when that changes it, tells every
    // client but `sender` (all of them when null), has the grid repainted and the gains saved.
    // Nothing goes to a device from here. Returns whether the stored value changed.
    bool StoreChannelValue(ChannelValue what, uint8_t channel, uint8_t value, const TcpConnection* sender);
    void ChannelToDevice(int channel, int& deviceIndex, int& input) const;
    void SetChannelGain(uint8_t value, uint8_t channel);
    void SendToChannelDevice(int channel, const std::function<void(int deviceIndex, int input)>& send);
    void SendGain(int channel, uint8_t value);
    void SendPhantom(int channel);
    void SendHpOff(int channel);
    void PushTioChannels(int slot);
    void StartTio(int slot);
    void StartAllTios();
    void RestartTio(int slot);
    void UpdateTioIds();
    QString AskTioIp(int slot);
    void SetTioIp1Click(int slot);
    void SetTioAddress(int slot, const QString& address);
    void Button3Click();
    void StartTIO1Click();
    void tStartTiosTimer();

    // Client link (client_link.cpp).
    void ServerConnect(const std::shared_ptr<TcpConnection>& context);
    void ServerExecute(const std::shared_ptr<TcpConnection>& context);
    void ServerDisconnect(const std::shared_ptr<TcpConnection>& context);
    void ServerException(const std::shared_ptr<TcpConnection>& context, const QString& message);
    // A channel change from a client, or from the web console with no sender.
    void SetGainFromClient(const TcpConnection* sender, uint8_t channel, uint8_t value);
    void SendGainDump(const std::shared_ptr<TcpConnection>& context, int first, int last);
    void SetRSafeFromClient(const TcpConnection* sender, uint8_t channel, bool on);
    void SetPhantomFromClient(const TcpConnection* sender, uint8_t channel, bool on);
    void SendTioState(int slot);
    void RelayGain(const TcpConnection* sender, uint8_t channel, uint8_t value);
    void BroadcastAllGains();
    void SendToClients(const ClientMessage& message, const TcpConnection* sender);

    // Reconnecting failed slots by themselves (reconnect.cpp).
    void CreateReconnectTimers();
    void ScheduleReconnect(int slot);
    void CancelReconnect(int slot);
    void CancelAllReconnects();
    void ReconnectTio(int slot);
    void ReconnectedTio(int slot);

    // Device events and scans (device_events.cpp).
    void YiEventMessage(int32_t code, int32_t value);
    void DeviceFailed(int slot);
    void FollowDeviceChange(int32_t code, int32_t value);
    void ReportTioProblem(int slot);
    void StartScan();
    void RepeatScanProbeLater();
    void tioScanEndTimer();
    void RescanTio1Click();
    void LogMapping();

    // Display (display.cpp).
    void RefreshValues();
    void RepaintTioState();
    void pbTioStatePaintBuffer(QImage& buffer, const QRect& client);
    void pbValuesPaintBuffer(QImage& buffer, const QRect& client);
    void pbValuesMouseMove(int x, int y);
    void pbValuesMouseEnter();
    void pbValuesMouseLeave();
    std::array<TChannelView, kChannelCount> ChannelViews() const;
    void pmMainPopup();

    // Standard output and the log file; first, so that it is the last member to go.
    std::unique_ptr<LogWriter> logOutput;

    // State, in the order the window has always kept it.
    int port = -1;
    std::unique_ptr<TYI_Manager> hTioManager;
    std::array<std::atomic<uint8_t>, kChannelCount + 1> werte{};  // index 1..72
    std::array<std::atomic<bool>, kChannelCount + 1> reSave{};
    std::array<std::atomic<bool>, kChannelCount + 1> phantom{};
    std::vector<std::shared_ptr<TcpConnection>> clients;
    std::recursive_mutex cs_Client;
    // A channel's stored value and the line that carries it to the device change together, so a
    // push of a slot's channels (a device turning ready) that crosses a client's change never
    // leaves the device with the older value. Held only around the store and the device call,
    // which queues and never waits; nothing takes cs_Client while holding it.
    std::mutex channelLock;
    bool start_zero = false;
    bool tioReconnect = true;  // the "TIO_RECONNECT" setting
    QStringList ipList;
    std::atomic<bool> showValues{false};
    QString myIp;
    int lastId = 0;
    std::array<TTioDaten, kSlotCount> aTio;

    // The web console: told of every change the clients are told of, of the slots and of the log.
    std::unique_ptr<WebLink> webLink;

    std::atomic<bool> refreshQueued{false};
    std::array<bool, kChannelCount + 1> oddGainTold{};  // window thread only
    std::atomic<bool> settingsChanged{false};
    bool settingsSaveFailing = false;  // the last save failed; the next success is logged
    static constexpr int kSettingsDelayMs = 1000;  // from a change to its save
    static constexpr int kSettingsRetryMs = 2000;  // from a failed save to the next try

    // Components, named as in the window layout.
    QPlainTextEdit* Memo1 = nullptr;
    PaintBox32* pbTioState = nullptr;
    PaintBox32* pbValues = nullptr;
    QLabel* lInfo = nullptr;
    QPushButton* Button2 = nullptr;
    QComboBox* cbPort = nullptr;
    QPushButton* Button3 = nullptr;
    QStatusBar* StatusBar1 = nullptr;
    TcpServer Server;
    QMenu* pmMain = nullptr;
    std::array<QAction*, kSlotCount> SetTioIp{};
    QAction* RescanTio1 = nullptr;
    QAction* StartTIO1 = nullptr;
    QTimer* tioScanEnd = nullptr;
    QTimer* tStartTios = nullptr;
    QTimer* tSaveSettings = nullptr;  // writes a change to the settings file soon after it happens
};
