// sim_device.h -- the behaviour of one simulated Tio device: its identity, parameters and values,
// and the reply lines it gives to each command line. No sockets: servers and tests drive it.
#pragma once

#include <QString>
#include <QStringList>
#include <map>
#include <tuple>
#include <vector>

struct SimDeviceConfig {
    QString address;               // also the device's identity on the network
    QString mac = "00:A0:DE:00:00:01";
    QString maker = "YAMAHA";
    QString deviceId = "Tio1608-D";
    QString category = "Tio";
    QString deviceName = "Tio1608-D #1";
    int inputs = 16;
    int outputs = 8;
    int paramCount = 12;
    bool master48 = false;
};

struct SimParameter {
    QString path;
    int xSize = 1;
    int ySize = 1;
    int min = 0;
    int max = 1;
    int defaultValue = 0;
    QString unit;
};

class SimDevice {
public:
    explicit SimDevice(const SimDeviceConfig& config);

    const SimDeviceConfig& Config() const { return config; }

    // The lines the device answers to one command line (quotes around tokens allowed).
    QStringList Answer(const QString& command);

    // Changes a value as the device's own panel would, and returns the notification every
    // connected controller receives ("NOTIFY set path x y value"), or an empty text when the
    // parameter or address does not exist.
    QString ChangeValue(const QString& path, int x, int y, int value);

private:
    QStringList AnswerDevInfo(const QString& item) const;
    QStringList AnswerParamInfo(const QStringList& tokens) const;
    QStringList AnswerGet(const QStringList& tokens) const;
    QStringList AnswerSet(const QStringList& tokens);
    const SimParameter* FindParameter(const QString& path) const;
    bool ValidAddress(const SimParameter& p, int x, int y) const;
    int Value(const SimParameter& p, int x, int y) const;

    SimDeviceConfig config;
    std::vector<SimParameter> parameters;
    std::map<std::tuple<QString, int, int>, int> values;  // only values that differ from default
};
