// stuck_device_peer.h -- Varnhold whose slot 1 box (tio-sim on 127.0.0.2) has stopped reading its
// link, with every change the sender makes going to that box: the relays measured while the box
// hangs, its link is lost and it is tried again.
#pragma once

#include "peers.h"

class StuckDevicePeer : public VarnholdPeer {
public:
    StuckDevicePeer(const std::string& buildDir, const std::string& workDir);
    std::string Name() const override { return "varnhold with a stuck box"; }
    // Starts the box and the program, and waits until the slot is ready.
    bool Start(std::string& error) override;
    void Stop() override;
    // Makes the box stop reading and fills its link with gain changes from a client of its own.
    bool Prepare(int& served, std::string& error) override;

private:
    std::string buildDir;
    std::string simOutput;
    ChildProcess sim;
};
