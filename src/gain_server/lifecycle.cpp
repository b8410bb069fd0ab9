// lifecycle.cpp -- start-up, the settings kept between runs, the two settings the user can
// change while running (listening port, local address), and the ordered shutdown.
#include "gain_server/network_gain_manager.h"

#include "device/yi_manager.h"
#include "gain_server/dialogs.h"
#include "gain_server/web_link.h"
#include "platform/local_addresses.h"
#include "platform/settings_store.h"
#include "varnhold_version.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QThread>
#include <QTimer>

namespace {

constexpr int kDefaultPort = 14;

QString GainValueName(int channel)
{
    return QString("Werte %1").arg(channel);
}
QString SlotAddressName(int slot)
{
    return QString("TIO_IP_%1").arg(slot);
}

}  // namespace

void TNetworkGainManager::FormCreate()
{
    // The first line of every log says which version wrote it.
    Log(kVarnholdTitle);
    port = -1;
    hTioManager = std::make_unique<TYI_Manager>(this);
    for (auto& flag : reSave)
        flag = false;
    const int loadedPort = LoadSettings();
    SetServerPort(loadedPort);

    ipList = GetLocalIpList();
    if (ipList.isEmpty()) {
        cbPort->hide();
        Log("No valid IP address found. Please check the network settings.");
        webLink->Start();
        return;
    }
    cbPort->clear();
    for (int i = 0; i < ipList.size(); ++i)
        cbPort->addItem(ipList[i], i);
    int selected = ipList.indexOf(myIp);
    if (selected < 0) {
        selected = 0;
        myIp = ipList.first();
        MarkSettingsChanged();
    }
    cbPort->setCurrentIndex(selected);
    setWindowTitle("TIO - Remote Gain: " + myIp);
    RefreshValues();
    Log(QString("Server start: %1:%2").arg(myIp).arg(port));
    cbPort->show();
    cbPort->setEnabled(ipList.size() > 1);
    webLink->Start();
    tStartTios->start();
}

int TNetworkGainManager::LoadSettings()
{
    const auto store = SettingsStore::OpenReadOnly();
    if (!store) {
        for (int channel = 1; channel <= kChannelCount; ++channel)
            werte[channel] = 0;
        webLink->Configure({});
        return kDefaultPort;
    }
    start_zero = store->ReadInteger("Start_Zero", 1) != 0;
    tioReconnect = store->ReadInteger("TIO_RECONNECT", 1) != 0;
    for (int channel = 1; channel <= kChannelCount; ++channel) {
        const qint64 stored = start_zero ? 0 : store->ReadInteger(GainValueName(channel), 0);
        werte[channel] = static_cast<uint8_t>(stored & 0xFF);
    }
    const int loadedPort = static_cast<int>(store->ReadInteger("PORT", kDefaultPort));
    myIp = store->ReadString("myIp", QString());
    for (int slot = 0; slot < kSlotCount; ++slot)
        aTio[slot].ipAddress = store->ReadString(SlotAddressName(slot), QString());
    webLink->Configure(WebLink::ReadSettings(*store));
    return loadedPort;
}

// "Start_Zero" is the operator's own choice and is never written back. A save that fails (a full
// or read-only disk, another process holding the lock) is logged once, the values stay marked
// as changed, and the save is tried again every two seconds until one succeeds.
void TNetworkGainManager::SaveSettings()
{
    settingsChanged = false;
    const auto store = SettingsStore::OpenForWriting();
    for (int channel = 1; channel <= kChannelCount; ++channel)
        store->WriteInteger(GainValueName(channel), Gain(channel));
    store->WriteInteger("PORT", port);
    store->WriteString("myIp", myIp);
    for (int slot = 0; slot < kSlotCount; ++slot)
        store->WriteString(SlotAddressName(slot), aTio[slot].ipAddress);
    QString error;
    if (store->Close(error)) {
        if (settingsSaveFailing) {
            Log("Settings saved");
            tSaveSettings->setInterval(kSettingsDelayMs);
        }
        settingsSaveFailing = false;
        return;
    }
    if (!settingsSaveFailing)
        Log("Settings could not be saved: " + error);
    settingsSaveFailing = true;
    settingsChanged = true;
    tSaveSettings->start(kSettingsRetryMs);
}

// The settings are written about a second after a change as well as at shutdown, so that a
// crash or power cut loses little. Many changes in a row make one write; any thread may call this,
// and the write itself always happens on the window thread.
void TNetworkGainManager::MarkSettingsChanged()
{
    if (settingsChanged.exchange(true))
        return;
    RunOnUiThread([this] {
        if (!tSaveSettings->isActive())
            tSaveSettings->start();
    });
}

// A port that cannot be bound is logged with the system's reason; the program goes on so that
// the operator can choose another port, or the same one again (a port not listened on is not
// the current one).
void TNetworkGainManager::SetServerPort(int newPort)
{
    if (newPort == port && Server.Active())
        return;
    Server.Deactivate();
    port = newPort;
    QString error;
    if (!Server.Activate(port, error)) {
        Log(QString("Cannot listen on port %1: %2").arg(port).arg(error));
        return;
    }
    Log(QString("Current network port: %1").arg(port));
    webLink->NotePort(port);
}

void TNetworkGainManager::Button2Click()
{
    QString text = QString::number(port);
    if (!Dialogs::InputQuery(this, "Change Port", "Enter new port", text))
        return;
    bool isNumber = false;
    int newPort = text.trimmed().toInt(&isNumber);
    if (!isNumber)
        newPort = -1;
    if (newPort <= 0 || newPort > 65535 || (newPort == port && Server.Active()))
        return;
    if (ClientCount() > 0 &&
        !Dialogs::ConfirmWarning(this, "All Connection will disconnect!\r\n\r\nSure to change the port?",
                                 "Change TCP/IP PORT"))
        return;
    Log("Stop Server");
    {
        std::lock_guard<std::recursive_mutex> guard(cs_Client);
        for (const auto& client : clients) {
            client->Disconnect();
            client->CloseSocket();
        }
        clients.clear();
    }
    SetServerPort(newPort);
    MarkSettingsChanged();
}

void TNetworkGainManager::cbPortChange(int index)
{
    const int listIndex = cbPort->itemData(index).toInt();
    if (listIndex < 0 || listIndex >= ipList.size())
        return;
    myIp = ipList[listIndex];
    MarkSettingsChanged();
    StartScan();
}

void TNetworkGainManager::FormResize()
{
    if (isMinimized()) {
        showValues = false;
        return;
    }
    showValues = true;
    RefreshValues();
}

// The web console stops first, so no browser changes anything while the rest shuts down.
void TNetworkGainManager::FormDestroy()
{
    webLink->Stop();
    CancelAllReconnects();
    tSaveSettings->stop();
    SaveSettings();
    SendTioState(255);
    QThread::msleep(100);
    CloseAllClients();
    hTioManager.reset();
    QCoreApplication::processEvents();
    QThread::msleep(100);
}

void TNetworkGainManager::CloseAllClients()
{
    const ClientMessage notice = ServerClosingMessage();
    {
        std::lock_guard<std::recursive_mutex> guard(cs_Client);
        for (size_t i = 0; i < clients.size(); ++i) {
            const auto client = clients[i];
            if (client->Connected()) {
                client->Write(notice.data(), notice.size());
                client->Disconnect();
            }
            client->CloseSocket();
            QCoreApplication::processEvents();
        }
    }
    Server.Deactivate();
    if (hTioManager)
        hTioManager->StopAll();
}
