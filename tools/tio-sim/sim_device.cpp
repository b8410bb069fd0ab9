// sim_device.cpp -- command handling of a simulated Tio: scpmode, devinfo, prmnum, prminfo, get, set.
#include "sim_device.h"

#include <algorithm>

namespace {

// On a real box this path lives in the unlisted parameters: get and set find it, but prmnum and
// prminfo do not count it.
const QString kMasterPath = "IO:Current/Dev/48VMasterOn";

// The table a third-party control module lists for a 16-input stage box; the input parameters
// are as wide as the box has inputs.
std::vector<SimParameter> RealParameters(const SimDeviceConfig& config)
{
    // The table has 22 entries: these five, sixteen Misc5 to Misc20 entries and Identify.
    std::vector<SimParameter> list = {
        {"IO:Current/InCh/48VOn", config.inputs, 1, 0, 1, 0, "", "button"},
        {"IO:Current/InCh/HPFOn", config.inputs, 1, 0, 1, 0, "", "button"},
        {"IO:Current/InCh/HPFFreq", config.inputs, 1, 200, 6000, 800, "Hz", "knob"},
        {"IO:Current/InCh/HAGain", config.inputs, 1, -6, 66, 0, "dB", "knob"},
        {"IO:Current/Dev/MuteOn", 1, 1, 0, 1, 0, "", "button"},
    };
    for (int n = 5; n <= 20; ++n)
        list.push_back({QString("IO:Current/Dev/Misc%1").arg(n), 1, 1, 0, 1, 0, "", "button"});
    list.push_back({"IO:Event/Dev/Identify", 1, 1, 0, 1, 0, "", "button"});
    return list;
}

std::vector<SimParameter> MinimalParameters(const SimDeviceConfig& config)
{
    std::vector<SimParameter> list = {
        {"IO:Current/InCh/HAGain", config.inputs, 1, -6, 66, 0, "dB"},
        {"IO:Current/InCh/HPFOn", config.inputs, 1, 0, 1, 0, ""},
        {"IO:Current/InCh/48VOn", config.inputs, 1, 0, 1, 0, ""},
        {kMasterPath, 1, 1, 0, 1, 0, ""},
    };
    // Padding names continue from the current size, so a paramCount of 12 adds Param4 to Param11.
    for (int i = static_cast<int>(list.size()); i < config.paramCount; ++i)
        list.push_back({QString("IO:Current/Misc/Param%1").arg(i), 1, 1, 0, 100, 0, ""});
    // Truncates when paramCount is below four. For example, 2 keeps only HAGain and HPFOn, and
    // then the master path is not found, so it gets no start value. A negative count leaves an
    // empty table.
    list.resize(static_cast<std::size_t>(std::max(0, config.paramCount)));
    return list;
}

// Quotes are dropped before splitting, so the tokens of get "IO:Current/InCh/HAGain" 0 0 come out
// as plain words.
QStringList Tokens(const QString& command)
{
    QString plain = command;
    plain.remove(QChar('"'));
    return plain.split(QChar(' '), Qt::SkipEmptyParts);
}

bool ToInt(const QString& text, int& value)
{
    bool ok = false;
    // QString::toInt leaves value at 0 when the text is not a whole number.
    value = text.toInt(&ok);
    return ok;
}

QString Error(const QString& command, const QString& reason)
{
    // For example, "ERROR set InvalidArgument".
    return "ERROR " + command + " " + reason;
}

QString Quoted(const QString& text)
{
    return '"' + text + '"';
}

// What a box's own display shows for a value: "+12" for a gain, "ON"/"OFF" for a switch.
QString DisplayText(const SimParameter& p, int value)
{
    // For example, a gain of 12 shows as "+12" and one of -6 as "-6", a switch at 1 as "ON", and
    // an HPFFreq of 800 as "800Hz".
    const QString number = QString::number(value);
    if (p.unit == "dB")
        return value > 0 ? "+" + number : number;
    if (p.min == 0 && p.max == 1)
        return value ? "ON" : "OFF";
    return number + p.unit;
}

}  // namespace

SimDevice::SimDevice(const SimDeviceConfig& config)
    : config(config), parameters(config.real ? RealParameters(config) : MinimalParameters(config))
{
    if (config.real)
        unlisted.push_back({kMasterPath, 1, 1, 0, 1, 0, "", "button"});
    // The master switch starts from config.master48, whichever table holds it.
    if (const SimParameter* master = FindParameter(kMasterPath))
        values[{master->path, 0, 0}] = config.master48 ? 1 : 0;
}

SimAnswer SimDevice::Answer(const QString& command)
{
    const QStringList tokens = Tokens(command);
    if (tokens.isEmpty())
        return {};  // a bare line end: a controller's heartbeat
    // Verbs are matched case-insensitively; only set can return a report for the other links.
    const QString verb = tokens[0].toLower();
    if (verb == "scpmode" && tokens.size() == 3)
        return {{"OK scpmode " + tokens[1] + " " + tokens[2]}, {}};
    if (verb == "devinfo" && tokens.size() == 2)
        return {AnswerDevInfo(tokens[1].toLower()), {}};
    if (verb == "prmnum")
        return {{"OK prmnum " + QString::number(parameters.size())}, {}};
    if (verb == "prminfo")
        return {AnswerParamInfo(tokens), {}};
    if (verb == "get")
        return {AnswerGet(tokens), {}};
    if (verb == "set")
        return AnswerSet(tokens);
    return {{Error(tokens[0], "UnknownCommand")}, {}};
}

QString SimDevice::ChangeValue(const QString& path, int x, int y, int value)
{
    const SimParameter* p = FindParameter(path);
    if (!p || !ValidAddress(*p, x, y))
        return {};
    // Out-of-range values are clamped rather than refused, so an HAGain of 80 is kept as 66, and
    // the notification carries the clamped value.
    values[{p->path, x, y}] = std::clamp(value, p->min, p->max);
    return "NOTIFY set " + ValueText(*p, x, y);
}

QStringList SimDevice::AnswerDevInfo(const QString& item) const
{
    // A real box quotes numbers as well as texts.
    const auto number = [this](int n) { return config.real ? Quoted(QString::number(n)) : QString::number(n); };
    // Keys are lower case because Answer lowers the item before calling this method.
    const std::map<QString, QString> answers = {
        {"inputport", number(config.inputs)},      {"outputport", number(config.outputs)},
        {"deviceid", Quoted(config.deviceId)},     {"category", Quoted(config.category)},
        {"devicename", Quoted(config.deviceName)},
    };
    const auto found = answers.find(item);
    if (found == answers.end())
        return {Error("devinfo", "UnknownCommand")};
    return {"OK devinfo " + item + " " + found->second};
}

QStringList SimDevice::AnswerParamInfo(const QStringList& tokens) const
{
    int n = -1;
    // The index must name a row of the listed table, from 0 to prmnum minus 1.
    if (tokens.size() != 2 || !ToInt(tokens[1], n) || n < 0 || n >= static_cast<int>(parameters.size()))
        return {Error("prminfo", "InvalidArgument")};
    const SimParameter& p = parameters[static_cast<std::size_t>(n)];
    // For row 3 of a real box this reads OK prminfo 3 "IO:Current/InCh/HAGain" 16 1 -6 66 0 "dB"
    // integer knob rw 1. Minimal rows show their kind as "any".
    return {QString("OK prminfo %1 \"%2\" %3 %4 %5 %6 %7 \"%8\" integer %9 rw 1")
                .arg(n)
                .arg(p.path)
                .arg(p.xSize)
                .arg(p.ySize)
                .arg(p.min)
                .arg(p.max)
                .arg(p.defaultValue)
                .arg(p.unit, p.kind)};
}

const SimParameter* SimDevice::Address(const QStringList& tokens, int& x, int& y, QString& error) const
{
    // A set carries the verb, path, x, y and value, five tokens in all; a get carries four.
    const int expected = tokens[0].toLower() == "set" ? 5 : 4;
    const SimParameter* p = tokens.size() == expected ? FindParameter(tokens[1]) : nullptr;
    // Only a real box tells a wrong token count apart from an unknown path. The minimal form
    // reports InvalidArgument for every failure, and a wrong count never reaches tokens[2] because
    // p is null then.
    if (config.real && tokens.size() != expected)
        error = "WrongFormat";
    else if (config.real && !p)
        error = "UnknownAddress";
    else if (!p || !ToInt(tokens[2], x) || !ToInt(tokens[3], y) || !ValidAddress(*p, x, y))
        error = "InvalidArgument";
    return error.isEmpty() ? p : nullptr;
}

QStringList SimDevice::AnswerGet(const QStringList& tokens) const
{
    int x = 0;
    int y = 0;
    QString error;
    const SimParameter* p = Address(tokens, x, y, error);
    if (!p)
        return {Error("get", error)};
    return {QString("OK get %1 %2 %3 %4").arg(p->path).arg(x).arg(y).arg(Value(*p, x, y))};
}

// A real box answers with the value it keeps and its display text, OKm when it had to clamp the
// value, and tells its other links about a change; setting a value to what it is tells nobody.
SimAnswer SimDevice::AnswerSet(const QStringList& tokens)
{
    int x = 0;
    int y = 0;
    int value = 0;
    QString error;
    const SimParameter* p = Address(tokens, x, y, error);
    // tokens[4] exists here because Address succeeds only with the five tokens of a set.
    if (p && !ToInt(tokens[4], value)) {
        error = "InvalidArgument";
        p = nullptr;
    }
    if (!p)
        return {{Error("set", error)}, {}};
    // The value from before is kept so that a set that changes nothing sends no report to the
    // other links.
    const int before = Value(*p, x, y);
    const QString notify = ChangeValue(p->path, x, y, value);
    if (!config.real)
        return {{QString("OK set %1 %2 %3 %4").arg(p->path).arg(x).arg(y).arg(Value(*p, x, y))}, {}};
    const int kept = Value(*p, x, y);
    // For example, set IO:Current/InCh/HAGain 0 0 80 keeps 66 and answers OKm set
    // IO:Current/InCh/HAGain 0 0 66 "+66". The path comes back in the table's spelling, not as
    // typed.
    const QString verb = kept != value ? "OKm set " : "OK set ";
    return {{verb + ValueText(*p, x, y)}, kept != before ? notify : QString()};
}

const SimParameter* SimDevice::FindParameter(const QString& path) const
{
    // The listed table is searched before the unlisted one, and path comparison ignores case.
    for (const auto* list : {&parameters, &unlisted}) {
        for (const SimParameter& p : *list) {
            if (p.path.compare(path, Qt::CaseInsensitive) == 0)
                return &p;
        }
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
    // An address never set reads as the parameter's default.
    return found == values.end() ? p.defaultValue : found->second;
}

QString SimDevice::ValueText(const SimParameter& p, int x, int y) const
{
    const int value = Value(p, x, y);
    const QString text = QString("%1 %2 %3 %4").arg(p.path).arg(x).arg(y).arg(value);
    return config.real ? text + " " + Quoted(DisplayText(p, value)) : text;
}
