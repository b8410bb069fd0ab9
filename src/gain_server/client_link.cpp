// client_link.cpp -- the client link: every 4-byte message from a client, handled on that
// client's own connection thread, and every message the server sends to its clients.
#include "gain_server/network_gain_manager.h"

#include "device/yi_manager.h"
#include "gain_server/web_link.h"

void TNetworkGainManager::ServerConnect(const std::shared_ptr<TcpConnection>& context)
{
    const QString peer = context->PeerIP();
    RunOnUiThread([this, peer] { Log("Client: " + peer + " connected"); });
    std::lock_guard<std::recursive_mutex> guard(cs_Client);
    clients.push_back(context);
    for (int slot = 0; slot < kSlotCount; ++slot) {
        const ClientMessage state = TioStateMessage(static_cast<uint8_t>(slot), static_cast<uint8_t>(SlotStatus(slot)));
        context->Write(state.data(), state.size());
    }
}

void TNetworkGainManager::ServerExecute(const std::shared_ptr<TcpConnection>& context)
{
    if (!context->Connected())
        return;
    ClientMessage message;
    context->ReadBytes(message.data(), message.size());
    const uint8_t first = message[0];
    if (first == 0x00) {
        switch (message[1]) {
        case CMD_SET_GAIN: SetGainFromClient(context.get(), message[2], message[3]); break;
        case CMD_GET_GAINS: SendGainDump(context, message[2], message[3]); break;
        case CMD_SET_RSAFE: SetRSafeFromClient(context.get(), message[2], message[3] != 0); break;
        case CMD_SET_PHANTOM: SetPhantomFromClient(context.get(), message[2], message[3] != 0); break;
        default: break;
        }
    } else if (IsRelayCommand(first)) {
        SendToClients(message, context.get());
    } else if (first == CMD_DISCONNECT && message[1] == CMD_DISCONNECT_SECOND) {
        std::lock_guard<std::recursive_mutex> guard(cs_Client);
        context->Disconnect();
    } else if (first == CMD_RESTART_TIO) {
        const int slot = message[1];
        RunOnUiThread([this, slot] { RestartTio(slot); });
    }
    if (showValues)
        RequestRefreshValues();
}

// An out-of-range gain is not stored, yet the other clients still hear of it. The channel
// changes below serve the web console too: its changes have no sender, so every client hears.
void TNetworkGainManager::SetGainFromClient(const TcpConnection* sender, uint8_t channel, uint8_t value)
{
    SetChannelGain(value, channel);
    RelayGain(sender, channel, value);
}

// The replies go to the requester's own connection only, so no client-list lock is needed.
void TNetworkGainManager::SendGainDump(const std::shared_ptr<TcpConnection>& context, int first, int last)
{
    first = std::max(first, 1);
    last = std::min(last, kChannelCount);
    for (int channel = first; channel <= last; ++channel) {
        if (!context->Connected())
            return;
        const ClientMessage reply = GainDumpMessage(static_cast<uint8_t>(channel), Gain(channel));
        context->Write(reply.data(), reply.size());
    }
}

// Sent on even when the flag did not change.
void TNetworkGainManager::SetRSafeFromClient(const TcpConnection* sender, uint8_t channel, bool on)
{
    if (!ValidChannel(channel))
        return;
    reSave[channel] = on;
    RequestRefreshValues();
    SendToClients(RSafeMessage(channel, on), sender);
}

void TNetworkGainManager::SetPhantomFromClient(const TcpConnection* sender, uint8_t channel, bool on)
{
    if (!StoreChannelValue(ChannelValue::Phantom, channel, on, sender))
        return;
    std::lock_guard<std::mutex> guard(channelLock);
    SendPhantom(channel);
}

void TNetworkGainManager::ServerDisconnect(const std::shared_ptr<TcpConnection>& context)
{
    {
        std::lock_guard<std::recursive_mutex> guard(cs_Client);
        for (auto entry = clients.rbegin(); entry != clients.rend(); ++entry) {
            if ((*entry)->Handle() == context->Handle()) {
                clients.erase(std::next(entry).base());
                break;
            }
        }
    }
    const QString peer = context->PeerIP();
    RunOnUiThread([this, peer] { Log("Client " + peer + " disconnected"); });
    context->CloseSocket();
}

void TNetworkGainManager::ServerException(const std::shared_ptr<TcpConnection>&, const QString& message)
{
    RunOnUiThread([this, message] { Log("Client error message: " + message); });
}

// Slot 255 is the shutdown notice and names no slot; its status byte is 0.
void TNetworkGainManager::SendTioState(int slot)
{
    RepaintTioState();
    if (ValidTioSlot(slot))
        webLink->NoteSlot(slot);
    const uint8_t status = ValidTioSlot(slot) ? static_cast<uint8_t>(SlotStatus(slot)) : 0;
    SendToClients(TioStateMessage(static_cast<uint8_t>(slot), status), nullptr);
}

void TNetworkGainManager::RelayGain(const TcpConnection* sender, uint8_t channel, uint8_t value)
{
    SendToClients(GainMessage(channel, value), sender);
}

// The lock is taken once per channel, so other senders may come in between two channels.
void TNetworkGainManager::BroadcastAllGains()
{
    for (int channel = 1; channel <= kChannelCount; ++channel)
        SendToClients(GainMessage(static_cast<uint8_t>(channel), Gain(channel)), nullptr);
}

// To every connected client but the sender (none when `sender` is null). A client whose write
// fails is closed by its connection and leaves the list through its own disconnect; the loop goes
// on to the others. Every channel change the clients hear of passes here, so the web console
// hears of it here too.
void TNetworkGainManager::SendToClients(const ClientMessage& message, const TcpConnection* sender)
{
    webLink->NoteClientMessage(message);
    std::lock_guard<std::recursive_mutex> guard(cs_Client);
    for (const auto& client : clients) {
        if (client->Connected() && (!sender || client->Handle() != sender->Handle()))
            client->Write(message.data(), message.size());
    }
}
