// main.cpp -- tio-sim: plays one or more Yamaha Tio devices on their control port.
#include "sim_console.h"
#include "sim_discovery.h"
#include "sim_options.h"
#include "sim_output.h"
#include "sim_server.h"

#include <QCoreApplication>
#include <QTimer>
#include <atomic>
#include <csignal>

namespace {

std::atomic<bool> stopRequested{false};

void RequestStop(int)
{
    stopRequested.store(true);
}

// Names as a crew gives its boxes, in UTF-8 as real boxes keep them.
const char* const RealNames[] = {"Bühne Links", "Bühne Rechts", "Schlagzeug", "Monitor"};

SimDeviceConfig DeviceConfig(const SimOptions& options, int index)
{
    SimDeviceConfig config;
    config.address = options.addresses[index];
    config.real = !options.minimal;
    config.mac = QString("00:A0:DE:00:00:%1").arg(index + 1, 2, 16, QChar('0')).toUpper();
    config.deviceName = QString("Tio1608-D #%1").arg(index + 1);
    if (config.real) {
        config.deviceId = QString("Y%1").arg(index + 1, 3, 10, QChar('0'));
        config.deviceName = QString::fromUtf8(RealNames[index % 4]);
    }
    config.inputs = options.inputs;
    config.outputs = options.outputs;
    config.paramCount = options.paramCount;
    config.master48 = options.master48;
    return config;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    SimOptions options;
    QString error;
    if (!ParseSimOptions(app.arguments().mid(1), options, error)) {
        PrintError(error + " (try --help)");
        return 2;
    }
    if (options.help) {
        PrintLine(SimUsage());
        return 0;
    }
    std::vector<SimServer*> servers;
    std::vector<SimDeviceConfig> configs;
    for (int i = 0; i < options.addresses.size(); ++i) {
        const QString& address = options.addresses[i];
        configs.push_back(DeviceConfig(options, i));
        auto* server = new SimServer(configs.back(), options.port, FaultFor(options, address), options.delayMs,
                                     options.quirks, &app);
        if (!server->Listen(error)) {
            PrintError(error);
            return 1;
        }
        servers.push_back(server);
    }
    // The control ports are what most uses need, so a discovery port that cannot be had is told
    // but does not stop the simulator.
    SimDiscovery discovery(configs, options.loseFirstReply, &app);
    if (!discovery.Listen(error))
        PrintError(error + "; the devices will not answer scans");
    // The signal handler only sets a flag; the event loop looks at it.
    std::signal(SIGTERM, RequestStop);
    std::signal(SIGINT, RequestStop);
    QTimer stopWatch;
    QObject::connect(&stopWatch, &QTimer::timeout, &app, [] {
        if (stopRequested.load())
            QCoreApplication::quit();
    });
    stopWatch.start(50);
    SimConsole console(servers);
    console.StartReading();
    PrintLine("tio-sim ready");
    const int status = app.exec();
    PrintLine("tio-sim stopped");
    return status;
}
