// sim_device.cpp -- command handling of a simulated Tio: scpmode, devinfo, prmnum, prminfo, get, set.
#include "sim_device.h"

#include <algorithm>

namespace {

const QString MasterPath = "IO:Current/Dev/48VMasterOn";

std::vector<SimParameter> MakeParameters(const SimDeviceConfig& config)
{
    std::vector<SimParameter> list = {
        {"IO:Current/InCh/HAGain", config.inputs, 1, -6, 66, 0, "dB"},
        {"IO:Current/InCh/HPFOn", config.inputs, 1, 0, 1, 0, ""},
        {"IO:Current/InCh/48VOn", config.inputs, 1, 0, 1, 0, ""},
        {MasterPath, 1, 1, 0, 1, 0, ""},
    };
    for (int i = static_cast<int>(list.size()); i < config.paramCount; ++i)
        list.push_back({QString("IO:Current/Misc/Param%1").arg(i), 1, 1, 0, 100, 0, ""});
    list.resize(static_cast<std::size_t>(std::max(0, config.paramCount)));
    return list;
}

QStringList Tokens(const QString& command)
{
    QString plain = command;
    plain.remove(QChar('"'));
    return plain.split(QChar(' '), Qt::SkipEmptyParts);
}

bool ToInt(const QString& text, int& value)
{
    bool ok = false;
    value = text.toInt(&ok);
    return ok;
}

QString Error(const QString& command, const QString& reason)
{
    return "ERROR " + command + " " + reason;
}

}  // namespace

SimDevice::SimDevice(const SimDeviceConfig& config) : config(config), parameters(MakeParameters(config))
{
    if (const SimParameter* master = FindParameter(MasterPath))
        values[{master->path, 0, 0}] = config.master48 ? 1 : 0;
}

QStringList SimDevice::Answer(const QString& command)
{
    const QStringList tokens = Tokens(command);
    if (tokens.isEmpty())
        return {};
    const QString verb = tokens[0].toLower();
    if (verb == "scpmode" && tokens.size() == 3)
        return {"OK scpmode " + tokens[1] + " " + tokens[2]};
    if (verb == "devinfo" && tokens.size() == 2)
        return AnswerDevInfo(tokens[1].toLower());
    if (verb == "prmnum")
        return {"OK prmnum " + QString::number(parameters.size())};
    if (verb == "prminfo")
        return AnswerParamInfo(tokens);
    if (verb == "get")
        return AnswerGet(tokens);
    if (verb == "set")
        return AnswerSet(tokens);
    return {Error(tokens[0], "UnknownCommand")};
}

QString SimDevice::ChangeValue(const QString& path, int x, int y, int value)
{
    const SimParameter* p = FindParameter(path);
    if (!p || !ValidAddress(*p, x, y))
        return {};
    const int applied = std::clamp(value, p->min, p->max);
    values[{p->path, x, y}] = applied;
    return QString("NOTIFY set %1 %2 %3 %4").arg(p->path).arg(x).arg(y).arg(applied);
}

QStringList SimDevice::AnswerDevInfo(const QString& item) const
{
    const std::map<QString, QString> answers = {
        {"inputport", QString::number(config.inputs)},
        {"outputport", QString::number(config.outputs)},
        {"deviceid", '"' + config.deviceId + '"'},
        {"category", '"' + config.category + '"'},
        {"devicename", '"' + config.deviceName + '"'},
    };
    const auto found = answers.find(item);
    if (found == answers.end())
        return {Error("devinfo", "UnknownCommand")};
    return {"OK devinfo " + item + " " + found->second};
}

QStringList SimDevice::AnswerParamInfo(const QStringList& tokens) const
{
    int n = -1;
    if (tokens.size() != 2 || !ToInt(tokens[1], n) || n < 0 || n >= static_cast<int>(parameters.size()))
        return {Error("prminfo", "InvalidArgument")};
    const SimParameter& p = parameters[static_cast<std::size_t>(n)];
    return {QString("OK prminfo %1 \"%2\" %3 %4 %5 %6 %7 \"%8\" integer any rw 1")
                .arg(n)
                .arg(p.path)
                .arg(p.xSize)
                .arg(p.ySize)
                .arg(p.min)
                .arg(p.max)
                .arg(p.defaultValue)
                .arg(p.unit)};
}

QStringList SimDevice::AnswerGet(const QStringList& tokens) const
{
    int x = 0;
    int y = 0;
    const SimParameter* p = tokens.size() == 4 ? FindParameter(tokens[1]) : nullptr;
    if (!p || !ToInt(tokens[2], x) || !ToInt(tokens[3], y) || !ValidAddress(*p, x, y))
        return {Error("get", "InvalidArgument")};
    return {QString("OK get %1 %2 %3 %4").arg(p->path).arg(x).arg(y).arg(Value(*p, x, y))};
}

QStringList SimDevice::AnswerSet(const QStringList& tokens)
{
    int x = 0;
    int y = 0;
    int value = 0;
    const SimParameter* p = tokens.size() == 5 ? FindParameter(tokens[1]) : nullptr;
    if (!p || !ToInt(tokens[2], x) || !ToInt(tokens[3], y) || !ToInt(tokens[4], value) ||
        !ValidAddress(*p, x, y))
        return {Error("set", "InvalidArgument")};
    ChangeValue(p->path, x, y, value);
    return {QString("OK set %1 %2 %3 %4").arg(p->path).arg(x).arg(y).arg(Value(*p, x, y))};
}

const SimParameter* SimDevice::FindParameter(const QString& path) const
{
    for (const SimParameter& p : parameters) {
        if (p.path.compare(path, Qt::CaseInsensitive) == 0)
            return &p;
    }
    return nullptr;
}

bool SimDevice::ValidAddress(const SimParameter& p, int x, int y) const
{
    return x >= 0 && x < p.xSize && y >= 0 && y < p.ySize;
}

int SimDevice::Value(const SimParameter& p, int x, int y) const
{
    const auto found = values.find({p.path, x, y});
    return found == values.end() ? p.defaultValue : found->second;
}
