// sim_device.h -- the behaviour of one simulated Tio device: its identity, parameters and values,
// and the reply lines it gives to each command line. No sockets: servers and tests drive it.
#pragma once

#include <QString>
#include <QStringList>
#include <map>
#include <tuple>
#include <vector>

struct SimDeviceConfig {
    QString address;  // also the device's identity on the network
    // Real: the forms a real stage box sends (its 22 parameters, quoted numbers, display texts,
    // OKm, NOTIFY to the other links). Minimal: the plain forms, with paramCount parameters.
    bool real = true;
    QString mac = "00:A0:DE:00:00:01";
    QString maker = "YAMAHA";
    QString model = "Tio1608-D";
    QString deviceId = "Tio1608-D";  // a real box answers its unit id ("Y001")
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
    QString kind = "any";  // the control kind a real box names: knob, button, ...
};

// What one command line brings: the answer for the link that sent it, and the report that every
// other link of the device receives (empty when nothing changed).
struct SimAnswer {
    QStringList lines;
    QString othersNotify;
};

class SimDevice {
public:
    explicit SimDevice(const SimDeviceConfig& config);

    const SimDeviceConfig& Config() const { return config; }
    int ParamCount() const { return static_cast<int>(parameters.size()); }

    // The answer to one command line (quotes around tokens allowed).
    SimAnswer Answer(const QString& command);

    // Changes a value as the device's own panel would, and returns the notification every
    // connected controller receives ("NOTIFY set path x y value", with the display text behind
    // it on a real box), or an empty text when the parameter or address does not exist.
    QString ChangeValue(const QString& path, int x, int y, int value);

private:
    QStringList AnswerDevInfo(const QString& item) const;
    QStringList AnswerParamInfo(const QStringList& tokens) const;
    QStringList AnswerGet(const QStringList& tokens) const;
    SimAnswer AnswerSet(const QStringList& tokens);
    // The parameter and address a get or set names; an empty error text when both exist.
    const SimParameter* Address(const QStringList& tokens, int& x, int& y, QString& error) const;
    const SimParameter* FindParameter(const QString& path) const;
    bool ValidAddress(const SimParameter& p, int x, int y) const;
    int Value(const SimParameter& p, int x, int y) const;
    // "path x y value", and on a real box the display text in quotes behind it.
    QString ValueText(const SimParameter& p, int x, int y) const;

    SimDeviceConfig config;
    std::vector<SimParameter> parameters;  // the table prmnum and prminfo tell
    std::vector<SimParameter> unlisted;  // answered to get and set, but not in the table
    std::map<std::tuple<QString, int, int>, int> values;  // only values that differ from default
};
