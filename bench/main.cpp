// main.cpp -- relay-bench: drives Varnhold, mosquitto and redis with the same clients on loopback
// and compares them with the raw ping-pong floor. Run it inside a private network namespace
// (scripts/in-netns.sh); `make bench` and `make bench-quick` do.
#include "measure.h"
#include "peers.h"
#include "report.h"

#include <algorithm>
#include <cerrno>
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
    bool stuck = true;
    std::vector<int> chosenClients;  // replaces `clients` when given
    std::vector<std::string> only;  // peers to run ("varnhold", "device", "mosquitto", "redis"); empty: all

    bool Includes(const std::string& name) const
    {
        return only.empty() || std::find(only.begin(), only.end(), name) != only.end();
    }

    int LatencySamples(int n) const
    {
        const int full = n <= 2 ? 5000 : n <= 10 ? 3000 : n <= 100 ? 1000 : 200;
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

// A peer that fails a measurement gives no further figures in this pass; the others go on.
bool Skip(Peer& peer, Report& report, const std::string& error)
{
    Fail(error);
    report.Note(peer.Name() + " gave no further figures: " + error);
    peer.Stop();
    return true;
}

// One client that never reads among nine that do: how long the others ever wait, and whether
// the server lets the stuck one go. False when the peer failed (and was stopped).
bool RunStuck(Peer& peer, Who who, const Plan& plan, Report& report)
{
    ClientSet clients;
    std::string error;
    double maxGapMs = 0;
    bool dropped = false;
    if (!clients.Open(peer, 9, true, error) || !clients.MeasureStuck(plan.stuckMessages, plan.window, maxGapMs, dropped, error))
        return !Skip(peer, report, error);
    report.Set("stuck_max_gap_ms", 10, who, maxGapMs);
    report.Note(peer.Name() + ": with one client that never reads, " + std::to_string(plan.stuckMessages) +
                " messages reached the 9 others; the stuck client was " + (dropped ? "dropped" : "kept (not dropped)") + ".");
    Say(peer.Name() + " stuck: max gap " + std::to_string(maxGapMs) + " ms, dropped " + (dropped ? "yes" : "no"));
    return true;
}

// Relay latency and throughput at every N, memory at the largest, the stuck client, and for
// Varnhold the gain dump.
bool RunPeer(Peer& peer, Who who, const Plan& plan, Report& report)
{
    if (!plan.Includes(peer.Name()))
        return true;
    std::string error;
    if (!peer.Start(error))
        return Skip(peer, report, error);
    usleep(300'000);
    const long idleKiB = ResidentKiB(peer.Pid());
    int closed = 0;
    const double floor = report.FloorNs();
    for (int n : plan.clients) {
        ClientSet clients;
        ClientSet::Latency latency{};
        double messagesPerSecond = 0;
        if (!clients.Open(peer, n - 1, false, error) || !clients.MeasureLatency(plan.LatencySamples(n), latency, error) ||
            !clients.MeasureThroughput(plan.window, plan.throughputMs, messagesPerSecond, error))
            return Skip(peer, report, error);
        report.Set("relay_p50_rtt", n, who, latency.p50Ns / floor);
        report.Set("relay_p99_rtt", n, who, latency.p99Ns / floor);
        report.Set("msgs_per_s", n, who, messagesPerSecond);
        report.Set("deliveries_per_s", n, who, messagesPerSecond * (n - 1));
        Say(peer.Name() + " n=" + std::to_string(n) + ": p50 " + std::to_string(latency.p50Ns / floor) + " RTT, " +
            std::to_string(static_cast<long>(messagesPerSecond)) + " msgs/s");
        closed += clients.Count();
        clients.Close();
        peer.WaitForClosed(closed);
        if (n == 1000)
            report.Set("rss_mb_above_idle", n, who, static_cast<double>(PeakResidentKiB(peer.Pid()) - idleKiB) / 1024);
    }
    if (plan.stuck && !RunStuck(peer, who, plan, report))
        return true;
    if (who == Who::Varnhold) {
        double dumpNs = 0;
        if (!MeasureDumpNs(static_cast<VarnholdPeer&>(peer).Port(), plan.dumpSamples, dumpNs, error))
            return Skip(peer, report, error);
        report.Set("dump_rtt", 1, who, dumpNs / floor);
    }
    peer.Stop();
    return true;
}

// A gain change from a client to the "set" line at a simulated device on 127.0.0.2.
bool RunDevice(const Plan& plan, Report& report)
{
    if (!plan.Includes("device"))
        return true;
    std::string error;
    ChildProcess sim;
    if (!sim.Start({plan.buildDir + "/tio-sim", "--devices", "1"}, {}, "", error))
        return Fail(error);
    double simNs = 0;
    if (!MeasureSimLineNs(sim.OutputFd(), plan.deviceSamples, simNs, error))
        return Fail(error);
    VarnholdPeer varnhold({plan.buildDir + "/varnhold", plan.workDir + "/device", "127.0.0.2"});
    double p50Ns = 0;
    if (!varnhold.Start(error) || !MeasureGainToDeviceNs(varnhold.Port(), sim.OutputFd(), plan.deviceSamples, p50Ns, error))
        return Skip(varnhold, report, error);
    report.Set("gain_to_device_p50_rtt", 1, Who::Varnhold, p50Ns / report.FloorNs());
    char text[200];
    std::snprintf(text, sizeof text, "Device path: the same \"set\" line written straight to tio-sim shows in its output after "
                  "%.1f µs (p50); through Varnhold from a client, %.1f µs.", simNs / 1000, p50Ns / 1000);
    report.Note(text);
    varnhold.Stop();
    sim.Stop();
    return true;
}

bool RunPass(const Plan& plan, Report& report)
{
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    for (int cpu = 0; cpu < report.Cores(); ++cpu)
        CPU_SET(cpu, &cpus);
    if (sched_setaffinity(0, sizeof cpus, &cpus) != 0)
        return Fail(std::string("sched_setaffinity: ") + std::strerror(errno));
    Say("== " + std::to_string(report.Cores()) + " core(s): generator and servers share them ==");
    // The unit: the median of three floor measurements spread over the pass, so that a burst of
    // other load on the machine moves it less. The first is taken now, the others between peers.
    const int floorSamples = plan.quick ? 5000 : 20000;
    std::vector<double> floors = {MeasureFloorRttNs(floorSamples)};
    report.SetFloorNs(floors[0]);
    Say("floor RTT " + std::to_string(report.FloorNs() / 1000) + " µs");
    VarnholdPeer varnhold({plan.buildDir + "/varnhold", plan.workDir + "/varnhold", ""});
    MosquittoPeer mosquitto(plan.workDir);
    RedisPeer redis(plan.workDir);
    RunPeer(varnhold, Who::Varnhold, plan, report);
    RunDevice(plan, report);
    floors.push_back(MeasureFloorRttNs(floorSamples));
    RunPeer(mosquitto, Who::Mosquitto, plan, report);
    floors.push_back(MeasureFloorRttNs(floorSamples));
    RunPeer(redis, Who::Redis, plan, report);
    std::sort(floors.begin(), floors.end());
    report.Rescale(floors[1]);
    char text[160];
    std::snprintf(text, sizeof text, "Floor RTT measured three times in this pass: %.2f, %.2f, %.2f µs; the median is the unit.",
                  floors[0] / 1000, floors[1] / 1000, floors[2] / 1000);
    report.Note(text);
    return true;
}

std::string Document(const Plan& plan, const std::vector<Report>& reports)
{
    std::string text = "# Relay benchmark results\n\n"
                       "Made by `make " + std::string(plan.quick ? "bench-quick" : "bench") + "` (bench/README.md says what each "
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
    "usage: relay-bench [--quick] [--only varnhold|device|mosquitto|redis]... [--clients N]... [--no-stuck]\n"
    "                   [--build DIR] [--out DIR] [--work DIR]\n"
    "Run it inside scripts/in-netns.sh. --build: where varnhold and tio-sim are (build-perf);\n"
    "--out: where results.md and results.json go (bench); --work: scratch directory (a new one in /tmp).\n";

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
        plan.stuckMessages = 200'000;  // mosquitto relays about 15 k messages/s at 10 clients
    }
    if (!plan.chosenClients.empty())
        plan.clients = plan.chosenClients;
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    Plan plan;
    int exitCode = 0;
    if (!ParseArguments(argc, argv, plan, exitCode))
        return exitCode;
    if (!std::getenv("VARNHOLD_IN_NETNS")) {
        std::fprintf(stderr, "relay-bench: run me inside scripts/in-netns.sh; I start servers and a simulated device\n");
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
    rlimit files{};
    getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);

    std::vector<Report> reports;
    for (int cores : plan.quick ? std::vector<int>{1} : std::vector<int>{1, 2}) {
        reports.emplace_back(cores);
        if (!RunPass(plan, reports.back()))
            return 1;
    }
    const std::string document = Document(plan, reports);
    std::printf("\n%s", document.c_str());
    std::ofstream(plan.outDir + "/results.md") << document;
    std::ofstream(plan.outDir + "/results.json") << reports.front().Json();
    Say("written: " + plan.outDir + "/results.md, " + plan.outDir + "/results.json");
    return 0;
}
