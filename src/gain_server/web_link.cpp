// web_link.cpp -- the web console wired to the window.
#include "gain_server/web_link.h"

#include "device/yi_manager.h"
#include "gain_server/network_gain_manager.h"
#include "platform/posted_message.h"
#include "platform/settings_store.h"

// The console is handed this link as its backend. It is the last member, so window, settings and
// allow are set before it is built.
WebLink::WebLink(TNetworkGainManager& window) : window(window), console(*this) {}

WebSettings WebLink::ReadSettings(const SettingsStore& store)
{
    WebSettings read;
    // A missing WEB_PORT keeps the WebSettings default; a stored 0 makes Start return without
    // serving.
    read.port = static_cast<int>(store.ReadInteger("WEB_PORT", read.port));
    read.readOnly = store.ReadInteger("WEB_READONLY", 0) != 0;
    // The stored ALLOW list becomes one comma-separated text; Configure parses it again.
    read.allow = store.ReadList("ALLOW").join(',');
    return read;
}

void WebLink::Configure(const WebSettings& newSettings)
{
    settings = newSettings;
    QStringList rejected;
    // Entries ParseAllowList cannot read land in rejected and are left out of the list kept here.
    allow = ParseAllowList(settings.allow, rejected);
    for (const QString& entry : rejected)
        window.Log(QString("ALLOW: %1 is not an IPv4 address or range; left out").arg(entry));
}

// The console starts with the slots and the port as they are now.
void WebLink::Start()
{
    // The slots and the port are handed over before the console starts, so it has them from its
    // first request.
    if (settings.port == 0)
        return;
    for (int slot = 0; slot < kSlotCount; ++slot)
        NoteSlot(slot);
    NotePort(window.port);
    QString error;
    if (!console.Start(settings.port, settings.readOnly, allow, error)) {
        window.Log(QString("Cannot serve the web console on port %1: %2").arg(settings.port).arg(error));
        return;
    }
    // With no local address chosen, the logged link names the loopback address.
    const QString address = window.myIp.isEmpty() ? QString("127.0.0.1") : window.myIp;
    window.Log(QString("Web console: http://%1:%2/").arg(address).arg(console.Port()));
}

bool WebLink::Admits(const QString& peer)
{
    if (AllowListAdmits(allow, peer))
        return true;
    // This goes through this class's Log, which posts to the window thread, so a connection thread
    // may run the check.
    Log(QString("Client %1 refused: not allowed").arg(peer));
    return false;
}

void WebLink::NoteClientMessage(const ClientMessage& message)
{
    // Gain messages lead with a 0x00 byte and carry the channel in byte 2; phantom and RSafe
    // messages carry theirs in byte 1; any other message is not reported.
    if (message[0] == 0x00 && message[1] == MSG_GAIN)
        console.ChannelChanged(message[2], FieldGain);
    else if (message[0] == MSG_PHANTOM)
        console.ChannelChanged(message[1], FieldPhantom);
    else if (message[0] == MSG_RSAFE)
        console.ChannelChanged(message[1], FieldRSafe);
}

void WebLink::NoteSlot(int slot)
{
    const TTioDaten& tio = window.aTio[slot];
    // A managerId of -1 means the slot has no device yet, so the device text stays empty.
    const int deviceIndex = tio.managerId.load();
    const QString device =
        window.hTioManager && deviceIndex >= 0 ? window.hTioManager->GetInfoString(deviceIndex, " - ") : QString();
    console.SlotChanged({slot + 1, tio.ipAddress, tio.status.load(), device});
}

uint8_t WebLink::Gain(int channel) const
{
    return window.Gain(channel);
}
bool WebLink::Phantom(int channel) const
{
    return window.Phantom(channel);
}
bool WebLink::RSafe(int channel) const
{
    return window.RSafe(channel);
}
int WebLink::ClientCount()
{
    return window.ClientCount();
}

void WebLink::SetGain(int channel, uint8_t value)
{
    // A null sender means every client is told of the change.
    window.SetGainFromClient(nullptr, static_cast<uint8_t>(channel), value);
    RefreshGrid();
}

void WebLink::SetPhantom(int channel, bool on)
{
    window.SetPhantomFromClient(nullptr, static_cast<uint8_t>(channel), on);
    RefreshGrid();
}

void WebLink::SetRSafe(int channel, bool on)
{
    window.SetRSafeFromClient(nullptr, static_cast<uint8_t>(channel), on);
}

// As after a client's message: the grid is repainted when it is shown.
void WebLink::RefreshGrid()
{
    if (window.showValues)
        window.RequestRefreshValues();
}

void WebLink::SetSlotAddress(int slot, const QString& address)
{
    // The console numbers slots from 1 and the window from 0, so console slot 1 is aTio[0]; the
    // work is posted to the window thread.
    PostWorkTo(&window, [this, slot, address] { window.SetTioAddress(slot - 1, address); });
}

void WebLink::RestartSlot(int slot)
{
    PostWorkTo(&window, [this, slot] { window.RestartTio(slot - 1); });
}

void WebLink::Scan()
{
    PostWorkTo(&window, [this] { window.RescanTio1Click(); });
}

void WebLink::ClearAll()
{
    PostWorkTo(&window, [this] { window.Button3Click(); });
}

void WebLink::Log(const QString& line)
{
    PostWorkTo(&window, [this, line] { window.Log(line); });
}
