// peers.cpp -- starting Varnhold, mosquitto and redis for the bench, and their client handshakes.
#include "peers.h"

#include "net.h"

#include <chrono>
#include <fstream>
#include <thread>
#include <unistd.h>

namespace {

constexpr int kHandshakeMs = 10000;

// The payload every peer carries: four bytes that tell messages apart.
void AppendPayload(std::vector<uint8_t>& out, uint32_t sequence)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<uint8_t>(sequence >> shift));
}

void AppendText(std::vector<uint8_t>& out, const std::string& text)
{
    out.insert(out.end(), text.begin(), text.end());
}

// Opens, writes the handshake and reads its fixed-size answer; -1 when any of it fails.
int Handshake(int port, int receiveBuffer, const std::vector<uint8_t>& request, size_t answerBytes)
{
    const int fd = ConnectLoopback(port, receiveBuffer);
    if (fd < 0)
        return -1;
    std::vector<uint8_t> answer(answerBytes);
    if ((!request.empty() && !WriteAll(fd, request)) || !ReadExactly(fd, answer.data(), answer.size(), kHandshakeMs)) {
        ::close(fd);
        return -1;
    }
    SetNonBlocking(fd);
    return fd;
}

}  // namespace

bool Peer::WaitUntilListening(std::string& error)
{
    for (int attempt = 0; attempt < 500; ++attempt) {
        const int fd = ConnectLoopback(port);
        if (fd >= 0) {
            ::close(fd);
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    error = Name() + " did not listen on port " + std::to_string(port);
    return false;
}

bool VarnholdPeer::Start(std::string& error)
{
    port = FreePort();
    const std::string configDir = options.workDir + "/config/ORVANE";
    if (std::system(("mkdir -p '" + configDir + "'").c_str()) != 0) {
        error = "cannot make " + configDir;
        return false;
    }
    webPort = options.webWatchers ? FreePort() : 0;
    std::ofstream settings(configDir + "/KESSLOW.conf");
    settings << "[General]\nPORT=" << port << "\nWEB_PORT=" << webPort << "\n";
    for (size_t slot = 0; slot < options.deviceIps.size(); ++slot)
        settings << "TIO_IP_" << slot << "=" << options.deviceIps[slot] << "\n";
    settings.close();
    const std::vector<std::string> environment = {"XDG_CONFIG_HOME=" + options.workDir + "/config",
                                                  "XDG_STATE_HOME=" + options.workDir + "/state",
                                                  "DISPLAY=", "WAYLAND_DISPLAY="};
    if (!process.Start({options.program}, environment, LogFile(), error))
        return false;
    // When slot 4 has no address, once that is reported no slot state goes to clients any more
    // unless a device changes.
    if (!WaitForFileText(LogFile(), "Current network port: " + std::to_string(port), 1, 15000) ||
        (options.deviceIps.size() < 4 && !WaitForFileText(LogFile(), "Tio 4 No valid Ip found", 1, 5000))) {
        error = "varnhold did not start; see " + LogFile();
        return false;
    }
    if (!options.webWatchers)
        return true;
    if (!watchers.Open(webPort, options.webWatchers, error))
        return false;
    watchers.StartDraining();
    return true;
}

void VarnholdPeer::Stop()
{
    watchers.Close();
    process.Stop();
}

// Every client is greeted with the four slot states; once they are in, relays reach it.
int GainLinkPeer::OpenReceiver(int, int receiveBuffer)
{
    return Handshake(port, receiveBuffer, {}, 16);
}

// A gain change of one of the channels, to a storable value.
void GainLinkPeer::AppendMessage(std::vector<uint8_t>& out, uint32_t sequence) const
{
    out.insert(out.end(), {0x00, 0x1A, static_cast<uint8_t>(1 + sequence % static_cast<uint32_t>(channels)),
                           static_cast<uint8_t>(sequence % 128)});
}

// Every message is 4 bytes; a slot state (MSG_TIO_STATE) starts with 0x36, a relayed gain with 0.
size_t VarnholdPeer::NoticeBytes(const uint8_t* data, size_t size, uint64_t streamOffset) const
{
    size_t notices = 0;
    for (size_t at = (4 - streamOffset % 4) % 4; at < size; at += 4)
        notices += data[at] == 0x36 ? 4 : 0;
    return notices;
}

bool ReferenceRelayPeer::Start(std::string& error)
{
    port = FreePort();
    return process.Start({benchProgram, "--reference-relay", std::to_string(port)}, {}, workDir + "/reference.log",
                         error) &&
           WaitUntilListening(error);
}

void VarnholdPeer::WaitForOpened(int opened)
{
    WaitForFileText(LogFile(), " connected", opened, 30000);
}

void VarnholdPeer::WaitForClosed(int closed)
{
    WaitForFileText(LogFile(), " disconnected", closed, 30000);
}

// No limit on queued messages: mosquitto would otherwise drop QoS 0 messages for a subscriber
// whose queue is long, and the bench counts only messages that reach everyone.
bool MosquittoPeer::Start(std::string& error)
{
    port = FreePort();
    const std::string config = workDir + "/mosquitto.conf";
    std::ofstream(config) << "listener " << port << " 127.0.0.1\nallow_anonymous true\npersistence false\n"
                          << "max_connections -1\nmax_queued_messages 0\nuser root\nlog_dest none\n";
    return process.Start({"mosquitto", "-c", config}, {}, workDir + "/mosquitto.log", error) &&
           WaitUntilListening(error);
}

// MQTT 3.1.1: CONNECT with a clean session and no keep-alive (so no pings), then SUBSCRIBE "g" at
// QoS 0; the answers are CONNACK (4 bytes) and SUBACK (5 bytes).
int MosquittoPeer::Open(const std::string& clientId, bool subscribe, int receiveBuffer)
{
    std::vector<uint8_t> request = {0x10, static_cast<uint8_t>(12 + clientId.size()), 0x00, 0x04};
    AppendText(request, "MQTT");
    request.insert(request.end(), {0x04, 0x02, 0x00, 0x00, 0x00, static_cast<uint8_t>(clientId.size())});
    AppendText(request, clientId);
    if (subscribe)
        request.insert(request.end(), {0x82, 0x06, 0x00, 0x01, 0x00, 0x01, 'g', 0x00});
    return Handshake(port, receiveBuffer, request, subscribe ? 9 : 4);
}

int MosquittoPeer::OpenReceiver(int index, int receiveBuffer)
{
    return Open("r" + std::to_string(index), true, receiveBuffer);
}

int MosquittoPeer::OpenSender()
{
    return Open("s" + std::to_string(senders++), false, 0);
}

// PUBLISH at QoS 0 to "g": fixed header, topic, payload; a subscriber gets the same 9 bytes.
void MosquittoPeer::AppendMessage(std::vector<uint8_t>& out, uint32_t sequence) const
{
    out.insert(out.end(), {0x30, 0x07, 0x00, 0x01, 'g'});
    AppendPayload(out, sequence);
}

bool RedisPeer::Start(std::string& error)
{
    port = FreePort();
    return process.Start({"redis-server", "--port", std::to_string(port), "--bind", "127.0.0.1", "--save", "",
                          "--appendonly", "no", "--protected-mode", "no", "--daemonize", "no", "--maxclients", "10000",
                          "--dir", workDir},
                         {}, workDir + "/redis.log", error) &&
           WaitUntilListening(error);
}

// SUBSCRIBE g; the confirmation is "*3 $9 subscribe $1 g :1" (30 bytes).
int RedisPeer::OpenReceiver(int, int receiveBuffer)
{
    std::vector<uint8_t> request;
    AppendText(request, "*2\r\n$9\r\nSUBSCRIBE\r\n$1\r\ng\r\n");
    return Handshake(port, receiveBuffer, request, 30);
}

int RedisPeer::OpenSender()
{
    std::vector<uint8_t> request;
    AppendText(request, "*1\r\n$4\r\nPING\r\n");
    return Handshake(port, 0, request, 7);
}

// PUBLISH g <4 bytes>; a subscriber gets "*3 $7 message $1 g $4 <4 bytes>" (34 bytes). The
// publisher's integer replies are read and dropped by the bench.
void RedisPeer::AppendMessage(std::vector<uint8_t>& out, uint32_t sequence) const
{
    AppendText(out, "*3\r\n$7\r\nPUBLISH\r\n$1\r\ng\r\n$4\r\n");
    AppendPayload(out, sequence);
    AppendText(out, "\r\n");
}
