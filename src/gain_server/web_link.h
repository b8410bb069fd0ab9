// web_link.h -- the window's side of the web console: its settings, the access check shared with
// the client link, the reports of changes, and the console's operations done by the window's own
// functions (channel changes as a client's are, slot, scan and clear-all work on the window thread).
#pragma once

#include "gain_server/client_messages.h"
#include "web/allow_list.h"
#include "web/console_backend.h"
#include "web/web_console.h"

class SettingsStore;
class TNetworkGainManager;

struct WebSettings {
    int port = 8014;  // 0: no web console
    bool readOnly = false;
    QString allow;  // the ALLOW setting: empty admits everyone
};

class WebLink : public ConsoleBackend {
public:
    explicit WebLink(TNetworkGainManager& window);

    static WebSettings ReadSettings(const SettingsStore& store);
    // Takes the settings (window thread, before the client link listens). ALLOW entries that are
    // no address or range are logged and left out.
    void Configure(const WebSettings& settings);
    // Starts the console unless its port is 0, and logs where it serves or why it cannot.
    void Start();
    void Stop() { console.Stop(); }

    // The access check of both the client link and the web console; a refusal is logged. Any thread.
    bool Admits(const QString& peer);

    // Reports to the console; none of them waits.
    void NoteClientMessage(const ClientMessage& message);  // any thread
    void NoteSlot(int slot);  // window thread (slot 0..3)
    void NotePort(int port) { console.PortChanged(port); }
    void NoteLog(const QString& line) { console.LogLine(line); }

    // ConsoleBackend.
    uint8_t Gain(int channel) const override;
    bool Phantom(int channel) const override;
    bool RSafe(int channel) const override;
    int ClientCount() override;
    void SetGain(int channel, uint8_t value) override;
    void SetPhantom(int channel, bool on) override;
    void SetRSafe(int channel, bool on) override;
    void SetSlotAddress(int slot, const QString& address) override;
    void RestartSlot(int slot) override;
    void Scan() override;
    void ClearAll() override;
    void Log(const QString& line) override;

private:
    void RefreshGrid();

    TNetworkGainManager& window;
    WebSettings settings;
    AllowList allow;
    WebConsole console;
};
