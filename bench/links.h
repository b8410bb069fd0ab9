// links.h -- the stage-box link figures: how long the window thread is held while boxes that
// cannot be reached start, how soon a pulled cable is reported to clients, and how soon a box
// back on its cable is ready again. Each starts tio-sim and the program of its own.
#pragma once

#include "process.h"

#include <string>
#include <vector>

enum class SlotState { Off, Ready };

// Reads the client link until slot `slot` is reported off (status 0) or ready (status 2 or 3);
// false when that does not come within the time.
bool WaitForSlotState(int fd, int slot, SlotState state, int timeoutMs);

struct LinkBench {
    std::string buildDir;  // where varnhold and tio-sim are
    std::string workDir;  // scratch: settings and logs
};

// Starts tio-sim with `args` and its output in `outputFile`, and waits until its `devices`
// devices listen. False with the reason.
bool StartSim(const LinkBench& bench, const std::vector<std::string>& args, int devices, const std::string& outputFile,
              ChildProcess& sim, std::string& error, bool input = false);

struct StartupStall {
    int probes = 0;
    double longestMs = 0;  // the longest a client waited to be logged
    double medianMs = 0;
    double longestRunMs = 0;  // the most the window thread ran while one client waited
};

// Starts the program with four boxes whose connects are never answered, and connects one client
// after another (5 ms after the last was logged) until 3 s after the fourth box is reported lost:
// each timed from just before its connect until the window thread has logged it. False with the
// reason.
bool MeasureStartupStall(const LinkBench& bench, StartupStall& stall, std::string& error);

struct CablePull {
    double heldS = 0;  // how long the cable stayed out after the loss was reported
    double reportS = 0;  // pulled until a client was told the slot is off
    double readyS = 0;  // plugged back in until a client was told the slot is ready
};

// With a box ready on slot 1, for each hold: drops its traffic (nft), times until a client is
// told the slot is off, keeps it dropped for the hold, removes the rules and times until the
// slot is ready again. False with the reason; `pulls` holds the pulls done until then.
bool MeasureCablePulls(const LinkBench& bench, const std::vector<double>& holdsS, std::vector<CablePull>& pulls,
                       std::string& error);
