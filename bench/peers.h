// peers.h -- the servers the bench drives with the same clients: Varnhold itself, the reference
// relay, mosquitto (MQTT 3.1.1, QoS 0) and redis (RESP pub/sub). Each starts on a free loopback
// port and stops by its own process id.
#pragma once

#include "process.h"
#include "web_watchers.h"

#include <cstdint>
#include <string>
#include <vector>

class Peer {
public:
    virtual ~Peer() = default;
    virtual std::string Name() const = 0;
    // Starts the server and waits until it takes clients. False with the reason.
    virtual bool Start(std::string& error) = 0;
    virtual void Stop() { process.Stop(); }
    pid_t Pid() const { return process.Pid(); }
    bool Running() const { return process.Running(); }

    // A client that receives every relayed message, its handshake done; -1 on failure.
    virtual int OpenReceiver(int index, int receiveBuffer = 0) = 0;
    // The client that sends the messages; -1 on failure.
    virtual int OpenSender() = 0;
    // Bytes of one relayed message as a receiver gets it.
    virtual size_t DeliveredBytes() const = 0;
    // Whether receivers may also get notices that are not relays (Varnhold's slot states while a
    // device comes and goes); NoticeBytes then says how many of the bytes a receiver got are
    // notices, given the offset in its stream where they start.
    virtual bool SendsNotices() const { return false; }
    virtual size_t NoticeBytes(const uint8_t* data, size_t size, uint64_t streamOffset) const
    {
        (void)data, (void)size, (void)streamOffset;
        return 0;
    }
    // Appends what the sender writes for message number `sequence`.
    virtual void AppendMessage(std::vector<uint8_t>& out, uint32_t sequence) const = 0;
    // Waits until the server has taken `opened` clients in all (Varnhold logs each one, on its
    // window thread, which should be done with that before anything is timed).
    virtual void WaitForOpened(int opened) { (void)opened; }
    // Waits until the server has let go of `closed` clients in all.
    virtual void WaitForClosed(int closed) { (void)closed; }
    // Brings the server into the state it is to be measured in, right before its clients open;
    // `served` counts the clients it took and let go of meanwhile. False with the reason.
    virtual bool Prepare(int& served, std::string& error)
    {
        (void)error;
        served = 0;
        return true;
    }

protected:
    bool WaitUntilListening(std::string& error);

    ChildProcess process;
    int port = 0;
};

// A server that speaks Varnhold's client link: greets every client with the four slot states and
// relays each CMD_SET_GAIN to the others as a 4-byte MSG_GAIN.
class GainLinkPeer : public Peer {
public:
    int OpenReceiver(int index, int receiveBuffer) override;
    int OpenSender() override { return OpenReceiver(0, 0); }
    size_t DeliveredBytes() const override { return 4; }
    void AppendMessage(std::vector<uint8_t>& out, uint32_t sequence) const override;
    int Port() const { return port; }

protected:
    int channels = 72;  // the sender's changes go round channels 1..channels
};

struct VarnholdOptions {
    std::string program;  // build/varnhold
    std::string workDir;  // settings and the log live here
    std::vector<std::string> deviceIps;  // the addresses of slots 1.. (none, or up to four)
    int channels = 72;  // the sender's changes go round channels 1..channels
    int webWatchers = 0;  // WebSockets kept open on the web console; 0: no web console at all
};

class VarnholdPeer : public GainLinkPeer {
public:
    explicit VarnholdPeer(VarnholdOptions options) : options(std::move(options)) { channels = this->options.channels; }
    std::string Name() const override { return options.webWatchers ? "varnhold-web" : "varnhold"; }
    bool Start(std::string& error) override;
    void Stop() override;
    void WaitForOpened(int opened) override;
    void WaitForClosed(int closed) override;
    // With a device, slot states come and go among the relays.
    bool SendsNotices() const override { return !options.deviceIps.empty(); }
    size_t NoticeBytes(const uint8_t* data, size_t size, uint64_t streamOffset) const override;

    std::string LogFile() const { return options.workDir + "/varnhold.log"; }
    // The open WebSockets, drained by their own thread while the peer runs.
    WebWatchers& Watchers() { return watchers; }

private:
    VarnholdOptions options;
    int webPort = 0;
    WebWatchers watchers;
};

// The relay the targets were set from (reference_relay.h), run by the bench's own program.
class ReferenceRelayPeer : public GainLinkPeer {
public:
    ReferenceRelayPeer(std::string benchProgram, std::string workDir)
        : benchProgram(std::move(benchProgram)), workDir(std::move(workDir))
    {}
    std::string Name() const override { return "reference"; }
    bool Start(std::string& error) override;

private:
    std::string benchProgram;
    std::string workDir;
};

class MosquittoPeer : public Peer {
public:
    explicit MosquittoPeer(std::string workDir) : workDir(std::move(workDir)) {}
    std::string Name() const override { return "mosquitto"; }
    bool Start(std::string& error) override;
    int OpenReceiver(int index, int receiveBuffer) override;
    int OpenSender() override;
    size_t DeliveredBytes() const override { return 9; }
    void AppendMessage(std::vector<uint8_t>& out, uint32_t sequence) const override;

private:
    int Open(const std::string& clientId, bool subscribe, int receiveBuffer);
    std::string workDir;
    int senders = 0;
};

class RedisPeer : public Peer {
public:
    explicit RedisPeer(std::string workDir) : workDir(std::move(workDir)) {}
    std::string Name() const override { return "redis"; }
    bool Start(std::string& error) override;
    int OpenReceiver(int index, int receiveBuffer) override;
    int OpenSender() override;
    size_t DeliveredBytes() const override { return 34; }
    void AppendMessage(std::vector<uint8_t>& out, uint32_t sequence) const override;

private:
    std::string workDir;
};
