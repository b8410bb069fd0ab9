// network_gain_manager.h -- the main window of the gain server. It owns the channel store, the
// four device slots, the client link server and the device manager, and shows the log, the slot
// status strip and the channel grid.
#pragma once

#include "gain_server/channel_map.h"
#include "gain_server/client_messages.h"
#include "platform/tcp_server.h"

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
class WebLink;
struct TChannelView;

// One device slot. Connection threads read `managerId` and `status` while the window thread
// writes them, hence atomics; the address is touched by the window thread only.
struct TTioDaten {
    QString ipAddress;
    std::atomic<int32_t> managerId{-1};  // -1: no device yet
    bool master48 = false;
    std::atomic<int32_t> status{0};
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

    // Appends a line to the log and to standard output (window thread only).
    void Log(const QString& line);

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

    // Device events and scans (device_events.cpp).
    void YiEventMessage(int32_t code, int32_t value);
    void ReportTioProblem(int slot);
    void StartScan();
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

    // State, in the order the window has always kept it.
    int port = -1;
    std::unique_ptr<TYI_Manager> hTioManager;
    std::array<std::atomic<uint8_t>, kChannelCount + 1> werte{};  // index 1..72
    std::array<std::atomic<bool>, kChannelCount + 1> reSave{};
    std::array<std::atomic<bool>, kChannelCount + 1> phantom{};
    std::vector<std::shared_ptr<TcpConnection>> clients;
    std::recursive_mutex cs_Client;
    bool start_zero = false;
    QStringList ipList;
    std::atomic<bool> showValues{false};
    QString myIp;
    int lastId = 0;
    std::array<TTioDaten, kSlotCount> aTio;

    // The web console: told of every change the clients are told of, of the slots and of the log.
    std::unique_ptr<WebLink> webLink;

    std::atomic<bool> refreshQueued{false};
    std::atomic<bool> settingsChanged{false};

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
