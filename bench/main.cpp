// main.cpp -- relay-bench: drives Varnhold, mosquitto and redis with the same clients on loopback
// and compares them with the raw ping-pong floor. Run it inside a private network namespace
// (scripts/in-netns.sh); `make bench` and `make bench-quick` do.
#include "links.h"
#include "measure.h"
#include "peers.h"
#include "reference_relay.h"
#include "report.h"
#include "stuck_device_peer.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sched.h>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

struct Plan {
    bool quick = false;
    std::string buildDir = "build-perf";
    std::string outDir = "bench";
    std::string workDir;
    std::vector<int> clients = {2, 10, 100, 1000};
    int throughputMs = 3000;
    int window = 512;
    int stuckMessages = 1'000'000;
    int dumpSamples = 2000;
    int deviceSamples = 1000;
    int webSamples = 200;
    int floorSamples = 20000;
    bool stuck = true;
    // Seconds a pulled cable stays out after its loss is reported, one pull each: spread over one
    // period of the retries (an attempt that runs into its 2 s connect time-out, then 5 s), so
    // that the longest wait for the next attempt is among them.
    std::vector<double> cableHolds = {8, 9.75, 11.5, 13.25};
    std::vector<int> chosenClients;  // replaces `clients` when given
    // Parts to run ("varnhold", "varnhold-web", "reference", "device", "links", "mosquitto", "redis");
    // empty: all
    std::vector<std::string> only;

    bool Includes(const std::string& name) const
    {
        return only.empty() || std::find(only.begin(), only.end(), name) != only.end();
    }

    int LatencySamples(int n) const
    {
        const int full = n <= 2 ? 5000 : n <= 10 ? 3000 : n <= 100 ? 1000 : 400;
        return quick ? full / 3 : full;
    }
};

void Say(const std::string& line)
{
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

bool Fail(const std::string& error)
{
    std::fprintf(stderr, "relay-bench: %s\n", error.c_str());
    return false;
}

// A server under test in this pass: it stays up from the start of the pass to its end, so that
// every N measures all of them in turns, under the same load on the machine.
struct Contender {
    Peer& peer;
    Who who;
    std::string choice;  // its name for --only
    const char* latencyFigure = nullptr;  // set: only its relay p99 at kStuckBoxClients, as this figure
    bool alive = false;
    long idleKiB = 0;
    int opened = 0;  // clients it has taken so far
    int closed = 0;  // and let go of
};

// A peer that fails a measurement gives no further figures in this pass; the others go on.
void Drop(Contender& contender, Report& report, const std::string& error)
{
    Fail(error);
    report.Note(contender.peer.Name() + " gave no further figures: " + error);
    contender.peer.Stop();
    contender.alive = false;
}

constexpr int kRounds = 5;  // latency and throughput are taken in turns, a share per round
constexpr int kStuckBoxClients = 10;

bool TakesPart(const Contender& c, int n)
{
    return c.alive && (!c.latencyFigure || n == kStuckBoxClients);
}

// A contender measured for one latency figure: the figure, and its p50 and p99 in the notes. It has
// served its purpose then and stops, so that it loads nothing else.
void ReportLatencyOnly(Contender& c, int n, std::vector<int64_t>& times, Report& report)
{
    report.Set(c.latencyFigure, n, c.who, Percentile(times, 0.99));
    char text[200];
    std::snprintf(text, sizeof text, "%s, %d clients: relay p50 %.1f µs, p99 %.1f µs.", c.peer.Name().c_str(), n,
                  Percentile(times, 0.5) / 1000, Percentile(times, 0.99) / 1000);
    report.Note(text);
    Say(text);
    c.peer.Stop();
    c.alive = false;
}

// Relay latency and throughput at one N for every peer, and the floor between the rounds.
void MeasureAtN(std::vector<Contender>& contenders, int n, const Plan& plan, Report& report,
                std::vector<double>& floors)
{
    std::string error;
    std::vector<std::unique_ptr<ClientSet>> sets;
    for (Contender& c : contenders) {
        sets.push_back(std::make_unique<ClientSet>());
        if (!TakesPart(c, n))
            continue;
        int served = 0;
        if (!c.peer.Prepare(served, error)) {
            Drop(c, report, error);
            continue;
        }
        c.opened += served;
        c.closed += served;
        if (!sets.back()->Open(c.peer, n - 1, false, error))
            Drop(c, report, error);
        c.opened += sets.back()->Count();
        if (c.alive)
            c.peer.WaitForOpened(c.opened);
    }
    const size_t count = contenders.size();
    std::vector<std::vector<int64_t>> times(count);
    std::vector<uint64_t> messages(count, 0);
    std::vector<int64_t> elapsed(count, 0);
    const int samples = plan.LatencySamples(n) / kRounds;
    for (int round = 0; round < kRounds; ++round) {
        floors.push_back(MeasureFloorRttNs(plan.floorSamples / kRounds));
        for (size_t i = 0; i < count; ++i) {
            if (TakesPart(contenders[i], n) &&
                !sets[i]->MeasureLatency(samples, round == 0 ? samples / 5 + 10 : 0, times[i], error))
                Drop(contenders[i], report, error);
        }
        for (size_t i = 0; i < count; ++i) {
            if (TakesPart(contenders[i], n) && !contenders[i].latencyFigure &&
                !sets[i]->MeasureThroughput(plan.window, plan.throughputMs / kRounds, messages[i], elapsed[i], error))
                Drop(contenders[i], report, error);
        }
    }
    for (size_t i = 0; i < count; ++i) {
        Contender& c = contenders[i];
        if (!TakesPart(c, n))
            continue;
        if (c.latencyFigure) {
            ReportLatencyOnly(c, n, times[i], report);
            continue;
        }
        const double perSecond = static_cast<double>(messages[i]) * 1e9 / static_cast<double>(elapsed[i]);
        report.Set("relay_p50_rtt", n, c.who, Percentile(times[i], 0.5));
        report.Set("relay_p99_rtt", n, c.who, Percentile(times[i], 0.99));
        report.Set("msgs_per_s", n, c.who, perSecond);
        report.Set("deliveries_per_s", n, c.who, perSecond * (n - 1));
        Say(c.peer.Name() + " n=" + std::to_string(n) + ": p50 " +
            std::to_string(static_cast<long>(Percentile(times[i], 0.5))) + " ns, " +
            std::to_string(static_cast<long>(perSecond)) + " msgs/s");
        c.closed += sets[i]->Count();
        sets[i]->Close();
        c.peer.WaitForClosed(c.closed);
        if (n == 1000)
            report.Set("rss_mb_above_idle", n, c.who,
                       static_cast<double>(PeakResidentKiB(c.peer.Pid()) - c.idleKiB) / 1024);
    }
}

// One client that never reads among nine that do: how long the others ever wait, and whether
// the server lets the stuck one go.
void RunStuck(Contender& c, const Plan& plan, Report& report)
{
    ClientSet clients;
    std::string error;
    double maxGapMs = 0;
    bool dropped = false;
    c.opened += 11;
    if (!clients.Open(c.peer, 9, true, error) ||
        !clients.MeasureStuck(plan.stuckMessages, plan.window, maxGapMs, dropped, error))
        return Drop(c, report, error);
    c.closed += clients.Count();
    report.Set("stuck_max_gap_ms", 10, c.who, maxGapMs);
    report.Note(c.peer.Name() + ": with one client that never reads, " + std::to_string(plan.stuckMessages) +
                " messages reached the 9 others; the stuck client was " + (dropped ? "dropped" : "kept (not dropped)") +
                ".");
    Say(c.peer.Name() + " stuck: max gap " + std::to_string(maxGapMs) + " ms, dropped " + (dropped ? "yes" : "no"));
}

// A gain change from a client to the "set" line at a simulated device on 127.0.0.2.
void RunDevice(const Plan& plan, Report& report)
{
    std::string error;
    ChildProcess sim;
    if (!sim.Start({plan.buildDir + "/tio-sim", "--devices", "1"}, {}, "", error)) {
        Fail(error);
        return;
    }
    double simNs = 0;
    if (!MeasureSimLineNs(sim.OutputFd(), plan.deviceSamples, simNs, error)) {
        Fail(error);
        return;
    }
    VarnholdPeer varnhold({plan.buildDir + "/varnhold", plan.workDir + "/device", {"127.0.0.2"}});
    double p50Ns = 0;
    if (!varnhold.Start(error) ||
        !MeasureGainToDeviceNs(varnhold.Port(), sim.OutputFd(), plan.deviceSamples, p50Ns, error)) {
        Fail(error);
        report.Note("No device figure: " + error);
        return;
    }
    report.Set("gain_to_device_p50_rtt", 1, Who::Varnhold, p50Ns);
    char text[200];
    std::snprintf(text, sizeof text,
                  "Device path: the same \"set\" line written straight to tio-sim shows in its output after "
                  "%.1f µs (p50); through Varnhold from a client, %.1f µs.",
                  simNs / 1000, p50Ns / 1000);
    report.Note(text);
}

// Four boxes that cannot be reached at start-up, and a box whose cable is pulled and plugged
// back in.
void RunLinks(const Plan& plan, Report& report)
{
    const LinkBench bench{plan.buildDir, plan.workDir + "/links"};
    std::string error;
    StartupStall stall;
    if (MeasureStartupStall(bench, stall, error)) {
        report.Set("startup_ui_stall_ms", 1, Who::Varnhold, stall.longestMs);
        char text[400];
        std::snprintf(text, sizeof text,
                      "Start-up with four unreachable boxes: %d clients taken one after another, "
                      "each logged by the window thread after %.2f ms (median), %.2f ms at the longest; while one "
                      "client waited, the window thread ran %.2f ms at the most (the rest of a wait went to other "
                      "threads and processes on the core).",
                      stall.probes - 1, stall.medianMs, stall.longestMs, stall.longestRunMs);
        report.Note(text);
        Say(text);
    } else {
        Fail(error);
        report.Note("No start-up stall figure: " + error);
    }
    std::vector<CablePull> pulls;
    const bool pulled = MeasureCablePulls(bench, plan.cableHolds, pulls, error);
    if (!pulled) {
        Fail(error);
        report.Note("Cable pulls cut short: " + error);
    }
    if (pulls.empty())
        return;
    std::string text = "Cable pulls (nft drops the box's traffic): ";
    double longestReport = 0, longestReady = 0;
    for (const CablePull& pull : pulls) {
        char line[160];
        std::snprintf(line, sizeof line,
                      "%sreported off after %.2f s, out %.2f s more, ready %.2f s after being plugged "
                      "back in",
                      &pull == &pulls.front() ? "" : "; ", pull.reportS, pull.heldS, pull.readyS);
        text += line;
        longestReport = std::max(longestReport, pull.reportS);
        longestReady = std::max(longestReady, pull.readyS);
    }
    report.Set("lost_link_report_s", 1, Who::Varnhold, longestReport);
    report.Set("reconnect_ready_s", 1, Who::Varnhold, longestReady);
    report.Note(text + ". The longest of each are the figures.");
    Say(text);
}

// A client-link gain change until each of the ten open WebSockets has its event: changes that come
// after a pause (the figure), and changes that follow each other at once (the web console then
// sends one round per interval, EventStream::kFlushIntervalMs in the program).
void RunWebUpdate(VarnholdPeer& varnhold, const Plan& plan, Report& report)
{
    std::string error;
    const int client = varnhold.OpenSender();
    double pausedNs = 0, burstNs = 0;
    varnhold.Watchers().StopDraining();
    const bool measured = client >= 0 &&
                          varnhold.Watchers().MeasureUpdate(client, plan.webSamples, 30, pausedNs, error) &&
                          varnhold.Watchers().MeasureUpdate(client, plan.webSamples, 0, burstNs, error);
    if (client >= 0)
        ::close(client);
    if (!measured) {
        Fail(error.empty() ? "no client link for the web figure" : error);
        report.Note("No web figure: " + error);
        return;
    }
    report.Set("web_update_p50_ms", 10, Who::Varnhold, pausedNs / 1e6);
    char text[240];
    std::snprintf(text, sizeof text,
                  "Web console, 10 WebSockets open: a client-link change after a 30 ms pause reaches all "
                  "of them in %.3f ms (p50); changes one right after the other, in %.1f ms (one round of events per "
                  "20 ms).",
                  pausedNs / 1e6, burstNs / 1e6);
    report.Note(text);
    Say(text);
}

void RunPass(const Plan& plan, Report& report)
{
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    for (int cpu = 0; cpu < report.Cores(); ++cpu)
        CPU_SET(cpu, &cpus);
    if (sched_setaffinity(0, sizeof cpus, &cpus) != 0)
        Fail(std::string("sched_setaffinity: ") + std::strerror(errno));
    Say("== " + std::to_string(report.Cores()) + " core(s): generator and servers share them ==");
    VarnholdPeer varnhold({plan.buildDir + "/varnhold", plan.workDir + "/varnhold", {}});
    VarnholdPeer varnholdWeb({plan.buildDir + "/varnhold", plan.workDir + "/varnhold-web", {}, 72, 10});
    ReferenceRelayPeer reference(std::filesystem::read_symlink("/proc/self/exe"), plan.workDir);
    MosquittoPeer mosquitto(plan.workDir);
    RedisPeer redis(plan.workDir);
    StuckDevicePeer stuckBox(plan.buildDir, plan.workDir);
    // The stuck box comes last: its link is filled right before the rounds begin.
    std::vector<Contender> contenders = {{varnhold, Who::Varnhold, "varnhold"},
                                         {reference, Who::Reference, "reference"},
                                         {mosquitto, Who::Mosquitto, "mosquitto"},
                                         {redis, Who::Redis, "redis"},
                                         {varnholdWeb, Who::VarnholdWeb, "varnhold-web"},
                                         {stuckBox, Who::Varnhold, "links", "relay_p99_rtt_with_stuck_device"}};
    for (Contender& c : contenders) {
        std::string error;
        if (!plan.Includes(c.choice))
            continue;
        if (!c.peer.Start(error)) {
            Drop(c, report, error);
            continue;
        }
        c.alive = true;
    }
    usleep(300'000);
    for (Contender& c : contenders)
        c.idleKiB = c.alive ? ResidentKiB(c.peer.Pid()) : 0;
    std::vector<double> floors;
    for (int n : plan.clients)
        MeasureAtN(contenders, n, plan, report, floors);
    // The reference relay is left out: one client that does not read stops it for everyone, as
    // its design does. Varnhold's stuck client is measured once, without WebSockets.
    for (Contender& c : contenders) {
        if (c.alive && plan.stuck && c.who != Who::Reference && c.who != Who::VarnholdWeb && !c.latencyFigure)
            RunStuck(c, plan, report);
    }
    if (varnholdWeb.Running())
        RunWebUpdate(varnholdWeb, plan, report);
    if (varnhold.Running()) {
        std::string error;
        double dumpNs = 0;
        if (MeasureDumpNs(varnhold.Port(), plan.dumpSamples, dumpNs, error))
            report.Set("dump_rtt", 1, Who::Varnhold, dumpNs);
        else
            Drop(contenders[0], report, error);
    }
    for (Contender& c : contenders)
        c.peer.Stop();
    if (plan.Includes("device"))
        RunDevice(plan, report);
    if (plan.Includes("links"))
        RunLinks(plan, report);
    if (floors.empty())
        floors.push_back(MeasureFloorRttNs(plan.floorSamples));
    std::sort(floors.begin(), floors.end());
    report.SetFloorNs(floors[floors.size() / 2]);
    char text[200];
    std::snprintf(text, sizeof text,
                  "Floor RTT measured %zu times in this pass, between the rounds: %.2f to %.2f µs; "
                  "the median, %.2f µs, is the unit.",
                  floors.size(), floors.front() / 1000, floors.back() / 1000, report.FloorNs() / 1000);
    report.Note(text);
    Say(text);
}

std::string Document(const Plan& plan, const std::vector<Report>& reports)
{
    std::string text = "# Relay benchmark results\n\n"
                       "Made by `make " +
                       std::string(plan.quick ? "bench-quick" : "bench") +
                       "` (bench/README.md says what each "
                       "figure means). Latencies are in units of the raw loopback round trip (RTT) of the same pass; "
                       "throughput in messages per second.\n";
    for (const Report& report : reports) {
        text += "\n## " + std::to_string(report.Cores()) + " core" + (report.Cores() > 1 ? "s" : "") +
                (report.Cores() == 1 ? " (taskset: generator and servers on one core; the comparison)" : "") + "\n\n" +
                report.Table() + "\n### Targets\n\n" + report.Targets() + "\n### Notes\n\n" + report.Notes();
    }
    return text;
}

const char kUsage[] =
    "usage: relay-bench [--quick] [--only varnhold|varnhold-web|reference|device|links|mosquitto|redis]...\n"
    "                   [--clients N]... [--no-stuck] [--build DIR] [--out DIR] [--work DIR]\n"
    "Run it inside scripts/in-netns.sh. --build: where varnhold and tio-sim are (build-perf);\n"
    "--out: where results.md and results.json go (bench); --work: scratch directory (a new one in /tmp).\n"
    "--only links: the stage-box link figures (with --only varnhold --clients 10 for the stuck box's yardstick).\n";

// False when the program should end: with `exitCode` 0 after --help, 2 after a bad argument.
bool ParseArguments(int argc, char** argv, Plan& plan, int& exitCode)
{
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--quick") {
            plan.quick = true;
        } else if (arg == "--no-stuck") {
            plan.stuck = false;
        } else if (arg == "--clients" && i + 1 < argc) {
            plan.chosenClients.push_back(std::atoi(argv[++i]));
        } else if (arg == "--only" && i + 1 < argc) {
            plan.only.push_back(argv[++i]);
        } else if ((arg == "--build" || arg == "--out" || arg == "--work") && i + 1 < argc) {
            (arg == "--build" ? plan.buildDir : arg == "--out" ? plan.outDir : plan.workDir) = argv[++i];
        } else {
            const bool help = arg == "--help" || arg == "-h";
            std::fputs(kUsage, help ? stdout : stderr);
            exitCode = help ? 0 : 2;
            return false;
        }
    }
    if (plan.quick) {
        plan.clients = {2, 10, 100};
        plan.throughputMs = 1000;
        plan.dumpSamples = 500;
        plan.deviceSamples = 200;
        plan.webSamples = 100;
        plan.floorSamples = 5000;
        plan.stuckMessages = 200'000;  // mosquitto relays about 15 k messages/s at 10 clients
        plan.cableHolds = {4};
    }
    if (!plan.chosenClients.empty())
        plan.clients = plan.chosenClients;
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::string(argv[1]) == "--reference-relay")
        return RunReferenceRelay(std::atoi(argv[2]));
    Plan plan;
    int exitCode = 0;
    if (!ParseArguments(argc, argv, plan, exitCode))
        return exitCode;
    if (!std::getenv("VARNHOLD_IN_NETNS")) {
        std::fprintf(stderr,
                     "relay-bench: run me inside scripts/in-netns.sh; I start servers and a simulated device\n");
        return 2;
    }
    char workTemplate[] = "/tmp/relay-bench.XXXXXX";
    const bool ownWorkDir = plan.workDir.empty();
    if (ownWorkDir)
        plan.workDir = mkdtemp(workTemplate);
    // Settings, logs and broker files of this run go with it.
    struct Scratch {
        std::string path;
        ~Scratch()
        {
            if (!path.empty())
                std::filesystem::remove_all(path);
        }
    } scratch{ownWorkDir ? plan.workDir : ""};
    // Simulators take commands on their standard input; one that has ended must not end the bench.
    std::signal(SIGPIPE, SIG_IGN);
    rlimit files{};
    getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);

    std::vector<Report> reports;
    for (int cores : plan.quick ? std::vector<int>{1} : std::vector<int>{1, 2}) {
        reports.emplace_back(cores);
        RunPass(plan, reports.back());
    }
    const std::string document = Document(plan, reports);
    std::printf("\n%s", document.c_str());
    std::ofstream(plan.outDir + "/results.md") << document;
    std::ofstream(plan.outDir + "/results.json") << reports.front().Json();
    Say("written: " + plan.outDir + "/results.md, " + plan.outDir + "/results.json");
    return 0;
}
