// stuck_device_peer.cpp -- a box that stops reading, under the relay measurement.
#include "stuck_device_peer.h"

#include "links.h"
#include "net.h"

#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr const char kBox[] = "127.0.0.2";
// Far more "set" lines than the socket buffers between the program and the box hold.
constexpr int kFillChanges = 40000;

}  // namespace

StuckDevicePeer::StuckDevicePeer(const std::string& buildDir, const std::string& workDir)
    : VarnholdPeer({buildDir + "/varnhold", workDir + "/stuck-box", {kBox}, 16}), buildDir(buildDir),
      simOutput(workDir + "/stuck-box-sim.log")
{}

bool StuckDevicePeer::Start(std::string& error)
{
    if (!StartSim({buildDir, ""}, {"--devices", "1"}, 1, simOutput, sim, error, true) || !VarnholdPeer::Start(error))
        return false;
    if (!WaitForFileText(LogFile(), "Tio-Id: 1 ", 1, 20000)) {
        error = Name() + ": slot 1 did not become ready; see " + LogFile();
        return false;
    }
    return true;
}

void StuckDevicePeer::Stop()
{
    VarnholdPeer::Stop();
    sim.Stop();
}

bool StuckDevicePeer::Prepare(int& served, std::string& error)
{
    served = 0;
    const std::string command = std::string("stall ") + kBox + "\n";
    if (::write(sim.InputFd(), command.data(), command.size()) != static_cast<ssize_t>(command.size()) ||
        !WaitForFileText(simOutput, std::string(kBox) + " stopped reading", 1, 5000)) {
        error = Name() + ": tio-sim did not stop reading; see " + simOutput;
        return false;
    }
    const int closedBefore = CountFileText(LogFile(), " disconnected");
    const int fd = OpenSender();
    std::vector<uint8_t> changes;
    for (uint32_t i = 0; i < kFillChanges; ++i)
        AppendMessage(changes, i);
    // Only the writing side is closed: a reset would let the program drop changes not read yet.
    const bool sent = fd >= 0 && WriteAll(fd, changes) && ::shutdown(fd, SHUT_WR) == 0;
    served = fd >= 0;
    // The program has taken every change once it has seen the client go.
    const bool taken = sent && WaitForFileText(LogFile(), " disconnected", closedBefore + 1, 30000);
    if (fd >= 0)
        ::close(fd);
    if (!taken) {
        error = Name() + ": the changes that fill the box's link did not all go in";
        return false;
    }
    return true;
}
