// links.cpp -- the start-up stall, cable-pull and reconnect measurements.
#include "links.h"

#include "log_follower.h"
#include "measure.h"
#include "net.h"
#include "peers.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <unistd.h>

namespace {

// Box addresses given to the program: MeasureStartupStall hands it all four, and MeasureCablePulls
// only the first, whose traffic PulledCable then drops.
constexpr const char* kBoxes[] = {"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5"};
// Shared limit for every slot-state wait, 30 000 ms, the "30 s" in the error texts.
constexpr int kSlotStateWaitMs = 30000;

// Everything to and from one address dropped in this namespace, as with a pulled cable: nothing
// is closed, the packets just stop. Put back in when it goes.
class PulledCable {
public:
    // Taken as a precheck: an exit status of 0 from listing the tables means nft runs and can
    // reach the filter here.
    static bool Available() { return RunToEnd({"nft", "list", "tables"}) == 0; }

    bool Pull(const std::string& address)
    {
        // Set as soon as the table exists, so the destructor deletes it even when a later chain or
        // rule cannot be added.
        pulled = Nft({"add", "table", "inet", kTable});  // from here on the table goes with this
        // The && chain stops at the first nft call that fails; the input-hook chain gets two drop
        // rules, one matching the box as source and one as destination, so both directions of its
        // traffic stop.
        return pulled && Nft({"add", "chain", "inet", kTable, "cut", "{ type filter hook input priority 0; }"}) &&
               Nft({"add", "rule", "inet", kTable, "cut", "ip", "saddr", address, "drop"}) &&
               Nft({"add", "rule", "inet", kTable, "cut", "ip", "daddr", address, "drop"});
    }

    bool PlugBackIn()
    {
        // Cleared before the delete, so a delete that fails is not tried again by the destructor;
        // the result is nft's exit status.
        pulled = false;
        return Nft({"delete", "table", "inet", kTable});
    }

    // Any early return in MeasureCablePulls after a Pull still takes the rules back here.
    ~PulledCable()
    {
        if (pulled)
            PlugBackIn();
    }

private:
    static constexpr const char* kTable = "relay_bench_cable";

    // Taken by value so "nft" can go in front; true only for an exit status of 0.
    static bool Nft(std::vector<std::string> args)
    {
        args.insert(args.begin(), "nft");
        return RunToEnd(args) == 0;
    }

    bool pulled = false;
};

// Times, from now, until slot 1 is reported in `state`. False when that takes over 30 s.
bool SecondsUntil(int fd, SlotState state, double& seconds)
{
    // The clock starts at the call, so a pull is timed from just after its rules are in place.
    // Slot index 0 is "slot 1" in the reports; for example, a report 1.5e9 ns later gives 1.5 s.
    const int64_t start = NowNs();
    if (!WaitForSlotState(fd, 0, state, kSlotStateWaitMs))
        return false;
    seconds = static_cast<double>(NowNs() - start) / 1e9;
    return true;
}

}  // namespace

bool WaitForSlotState(int fd, int slot, SlotState state, int timeoutMs)
{
    // The deadline covers the whole wait, not each read, so messages about other slots do not
    // extend it.
    const int64_t deadline = NowNs() + int64_t(timeoutMs) * 1'000'000;
    uint8_t message[4];
    for (;;) {
        // Milliseconds left, truncated toward zero: 0.6 ms left gives a read with 0 ms, and only a
        // negative value ends the loop here.
        const int left = static_cast<int>((deadline - NowNs()) / 1'000'000);
        if (left < 0 || !ReadExactly(fd, message, 4, left))
            return false;
        // Messages are 4 bytes; one whose first byte is not 0x36, or whose third byte names
        // another slot, is skipped.
        if (message[0] != 0x36 || message[2] != slot)
            continue;
        // Ready when bit value 2 is set in the status byte (2 or 3); Off only when it is 0, so a
        // status of 1 keeps waiting.
        if (state == SlotState::Ready ? (message[3] & 2) != 0 : message[3] == 0)
            return true;
    }
}

bool StartSim(const LinkBench& bench, const std::vector<std::string>& args, int devices, const std::string& outputFile,
              ChildProcess& sim, std::string& error, bool input)
{
    // The output file's directory is made first, so the child can write its output there.
    std::filesystem::create_directories(std::filesystem::path(outputFile).parent_path());
    std::vector<std::string> argv = {bench.buildDir + "/tio-sim"};
    argv.insert(argv.end(), args.begin(), args.end());
    if (!sim.Start(argv, {}, outputFile, error, input))
        return false;
    // Waits until the line appears once per device, up to 10 s.
    if (!WaitForFileText(outputFile, "listening on port", devices, 10000)) {
        error = "tio-sim did not listen; see " + outputFile;
        return false;
    }
    return true;
}

bool MeasureStartupStall(const LinkBench& bench, StartupStall& stall, std::string& error)
{
    ChildProcess sim;
    if (!StartSim(bench, {"--devices", "4", "--fault", "blackhole"}, 4, bench.workDir + "/startup-sim.log", sim, error))
        return false;
    VarnholdPeer varnhold(
        {bench.buildDir + "/varnhold", bench.workDir + "/startup", {std::begin(kBoxes), std::end(kBoxes)}});
    LogFollower log;
    if (!varnhold.Start(error) || !log.Open(varnhold.LogFile(), error))
        return false;
    std::vector<int64_t> waits;
    int lost = 0;
    // Unbounded until the fourth PROBLEM line; then probing runs on for 3 s more.
    int64_t end = INT64_MAX;
    // An overall cap of 30 s from before the first probe, checked once per probe.
    const int64_t giveUp = NowNs() + 30'000'000'000;
    while (NowNs() < end) {
        if (NowNs() > giveUp) {
            error = "startup stall: the four boxes were not all reported lost within 30 s";
            return false;
        }
        // The clock starts before the connect: on a busy core this process may lose the CPU
        // right after it, while the program goes on.
        const int64_t start = NowNs();
        // The program's main-thread run time before the connect; the difference after the log line
        // is the CPU it used during this wait.
        const int64_t ranBefore = MainThreadRunNs(varnhold.Pid());
        const int fd = ConnectLoopback(varnhold.Port());
        std::string line;
        bool logged = false;
        // Log lines are read up to this client's connect line; PROBLEM lines passed on the way
        // count the lost boxes.
        while (!logged && fd >= 0 && log.NextLine(line, 10000)) {
            logged = line == "Client: 127.0.0.1 connected";
            if (line.rfind("!-- PROBLEM ", 0) == 0 && ++lost == 4)
                end = NowNs() + 3'000'000'000;
        }
        const int64_t waited = NowNs() - start;
        const int64_t ran = MainThreadRunNs(varnhold.Pid()) - ranBefore;
        uint8_t greeting[16];
        // The 16-byte greeting must also arrive within 10 s, so a client counts only when it is
        // served.
        const bool greeted = logged && ReadExactly(fd, greeting, sizeof greeting, 10000);
        if (fd >= 0)
            ::close(fd);
        if (!greeted) {
            error = "startup stall: a client was not taken within 10 s; see " + varnhold.LogFile();
            return false;
        }
        // The first client waits for the program's own start, before any box is started.
        if (stall.probes++ > 0) {
            waits.push_back(waited);
            stall.longestRunMs = std::max(stall.longestRunMs, static_cast<double>(ran) / 1e6);
        }
        usleep(5000);
    }
    // The longest and median waits are taken only over the probes after the first.
    stall.longestMs = static_cast<double>(*std::max_element(waits.begin(), waits.end())) / 1e6;
    stall.medianMs = Percentile(waits, 0.5) / 1e6;
    return true;
}

bool MeasureCablePulls(const LinkBench& bench, const std::vector<double>& holdsS, std::vector<CablePull>& pulls,
                       std::string& error)
{
    if (!PulledCable::Available()) {
        error = "cable pull: nft cannot filter here (scripts/setup.sh installs nftables)";
        return false;
    }
    ChildProcess sim;
    if (!StartSim(bench, {"--devices", "1"}, 1, bench.workDir + "/cable-sim.log", sim, error))
        return false;
    VarnholdPeer varnhold({bench.buildDir + "/varnhold", bench.workDir + "/cable", {kBoxes[0]}});
    if (!varnhold.Start(error))
        return false;
    // One client link, kept open across all pulls; Closer closes it on every return.
    const int fd = ConnectLoopback(varnhold.Port());
    struct Closer {
        int fd;
        ~Closer()
        {
            if (fd >= 0)
                ::close(fd);
        }
    } closer{fd};
    if (fd < 0 || !WaitForSlotState(fd, 0, SlotState::Ready, kSlotStateWaitMs)) {
        error = "cable pull: slot 1 did not become ready; see " + varnhold.LogFile();
        return false;
    }
    for (double hold : holdsS) {
        CablePull pull;
        pull.heldS = hold;
        // One PulledCable per hold, so each pull adds and deletes its own table.
        PulledCable cable;
        if (!cable.Pull(kBoxes[0])) {
            error = "cable pull: nft could not drop the box's traffic";
            return false;
        }
        if (!SecondsUntil(fd, SlotState::Off, pull.reportS)) {
            error = "cable pull: the lost box was not reported within 30 s";
            return false;
        }
        // Hold seconds to microseconds: 9.75 gives 9 750 000 µs.
        usleep(static_cast<useconds_t>(hold * 1e6));
        if (!cable.PlugBackIn()) {
            error = "cable pull: nft could not take its rules back";
            return false;
        }
        if (!SecondsUntil(fd, SlotState::Ready, pull.readyS)) {
            error = "cable pull: the box was not ready again within 30 s of being plugged back in";
            return false;
        }
        // Added only after the box is ready again, so `pulls` holds only the pulls that completed.
        pulls.push_back(pull);
    }
    return true;
}
