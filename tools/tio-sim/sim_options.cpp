// sim_options.cpp -- parsing and usage text of tio-sim's options.
#include "sim_options.h"

#include <QHostAddress>
#include <functional>

namespace {

// Keys are matched exactly, so fault names are case-sensitive.
const std::map<QString, SimFault> kFaultNames = {
    {"refuse", SimFault::Refuse},     {"close", SimFault::Close},   {"garbage", SimFault::Garbage},
    {"overlong", SimFault::Overlong}, {"silent", SimFault::Silent}, {"blackhole", SimFault::Blackhole},
};

// toInt fails on any non-numeric text such as "12abc"; value is still written when it is out of
// range, but the false result makes the caller reject it.
bool ParseNumber(const QString& text, int low, int high, int& value)
{
    bool ok = false;
    value = text.toInt(&ok);
    return ok && value >= low && value <= high;
}

bool ValidIpv4(const QString& text)
{
    QHostAddress address;
    // setAddress also accepts IPv6 text, so the protocol check is what limits addresses to IPv4.
    return address.setAddress(text) && address.protocol() == QHostAddress::IPv4Protocol;
}

// "KIND" or "KIND@ADDRESS".
bool ParseFault(const QString& text, SimOptions& options)
{
    const QString kind = text.section('@', 0, 0);
    const QString address = text.section('@', 1);
    const auto found = kFaultNames.find(kind);
    // An empty address, from "close" or "close@", is not validated and becomes the "" key that
    // FaultFor applies to every device.
    if (found == kFaultNames.end() || (!address.isEmpty() && !ValidIpv4(address)))
        return false;
    // A later --fault for the same address replaces the earlier one.
    options.faults[address] = found->second;
    return true;
}

}  // namespace

bool ParseSimOptions(const QStringList& args, SimOptions& options, QString& error)
{
    // Kept local because it only matters when no --address is given; see the end of the function.
    int devices = 1;
    using Handler = std::function<bool(const QString&)>;
    const std::map<QString, Handler> handlers = {
        {"--devices", [&](const QString& v) { return ParseNumber(v, 1, 4, devices); }},
        {"--address",
         [&](const QString& v) {
             // The address is stored before it is checked; a bad one still stops the parse,
             // because ParseSimOptions returns false on the handler's result.
             options.addresses.append(v);
             return ValidIpv4(v);
         }},
        {"--port",
         [&](const QString& v) {
             int port = 0;
             // Zero marks failure here, since the range check keeps any valid port at 1 or above.
             options.port = ParseNumber(v, 1, 65535, port) ? static_cast<uint16_t>(port) : 0;
             return options.port != 0;
         }},
        {"--inputs", [&](const QString& v) { return ParseNumber(v, 1, 256, options.inputs); }},
        {"--outputs", [&](const QString& v) { return ParseNumber(v, 0, 256, options.outputs); }},
        {"--params", [&](const QString& v) { return ParseNumber(v, 0, 65535, options.paramCount); }},
        {"--master",
         [&](const QString& v) {
             // Any other word is rejected by the return, but it still leaves master48 false.
             options.master48 = v == "on";
             return v == "on" || v == "off";
         }},
        {"--delay", [&](const QString& v) { return ParseNumber(v, 0, 60000, options.delayMs); }},
        {"--fault", [&](const QString& v) { return ParseFault(v, options); }},
        {"--silent-after", [&](const QString& v) { return ParseNumber(v, 0, 1000000, options.quirks.silentAfter); }},
        {"--busy", [&](const QString& v) { return ParseNumber(v, 0, 1000000, options.quirks.busyQueries); }},
        {"--reset-first", [&](const QString& v) { return ParseNumber(v, 0, 1000000, options.quirks.resetFirst); }},
        {"--lose-first-reply",
         [&](const QString& v) {
             options.loseFirstReply.append(v);
             return ValidIpv4(v);
         }},
    };
    bool paramsGiven = false;
    for (int i = 0; i < args.size(); ++i) {
        // Help returns at once, so the arguments after it are never checked.
        if (args[i] == "--help" || args[i] == "-h") {
            options.help = true;
            return true;
        }
        // --minimal is the one option without a value, so it is handled before the handler lookup,
        // which takes a value.
        if (args[i] == "--minimal") {
            options.minimal = true;
            continue;
        }
        // Only noted here: whether --minimal is present is known only after every argument has
        // been read.
        paramsGiven = paramsGiven || args[i] == "--params";
        const auto handler = handlers.find(args[i]);
        // A known option given as the last argument has no value and fails here as well.
        if (handler == handlers.end() || i + 1 >= args.size()) {
            error = "unknown option or missing value: " + args[i];
            return false;
        }
        if (!handler->second(args[i + 1])) {
            error = "bad value for " + args[i] + ": " + args[i + 1];
            return false;
        }
        // Skips the value that the handler just consumed.
        ++i;
    }
    // Checked after the loop, so --params and --minimal may come in either order.
    if (paramsGiven && !options.minimal) {
        error = "--params needs --minimal: a real box has its own 22 parameters";
        return false;
    }
    if (options.addresses.isEmpty()) {
        for (int d = 0; d < devices; ++d)
            options.addresses.append(QString("127.0.0.%1").arg(2 + d));
    }
    return true;
}

SimFault FaultFor(const SimOptions& options, const QString& address)
{
    auto found = options.faults.find(address);
    if (found == options.faults.end())
        found = options.faults.find(QString());
    return found == options.faults.end() ? SimFault::None : found->second;
}

QString SimUsage()
{
    // The defaults named here (port 49280, 16 inputs, 8 outputs, 12 parameters) are those set in
    // SimOptions' initialisers.
    return QStringLiteral(
        "Usage: tio-sim [options]\n"
        "Plays Yamaha Tio stage boxes on their control port, for trying Varnhold out and for tests.\n"
        "By default each device talks as a real box does: a table of 22 parameters (48 V at number\n"
        "0, the gain at number 3, -6..66 dB), quoted numbers, the unit id (\"Y001\") as device id,\n"
        "display texts after values (OK set ... 40 \"+40\"), OKm when it clamped a value, NOTIFY\n"
        "to every other link when a value changes, ERROR with a code, at most eight control\n"
        "links, and every line LF-ended and split across two TCP segments. It answers discovery\n"
        "probes sent to 255.255.255.255:54330 by unicast to the prober, with a box's answer\n"
        "layout. --minimal plays the plain forms instead (unquoted numbers, no display texts, no\n"
        "reports to other links, CR LF, replies to the group 239.192.0.64 on loopback).\n"
        "Run it inside a private network namespace (scripts/in-netns.sh) unless the addresses are\n"
        "your own loopback addresses.\n"
        "\n"
        "Options:\n"
        "  --devices N         play N devices on 127.0.0.2 .. 127.0.0.(1+N) (1..4, default 1)\n"
        "  --address A         play a device on address A; repeatable; replaces --devices\n"
        "  --port P            control port (default 49280)\n"
        "  --inputs N          input ports per device (default 16); also the gain parameter's x size\n"
        "  --outputs N         output ports per device (default 8)\n"
        "  --minimal           the plain forms described above\n"
        "  --params N          with --minimal: parameter count the device reports (default 12)\n"
        "  --master on|off     initial state of the 48 V master switch (default off)\n"
        "  --delay MS          wait MS milliseconds before every answer (default 0)\n"
        "  --fault KIND[@A]    misbehave, on every device or only on address A; repeatable:\n"
        "                        refuse     connects are refused\n"
        "                        close      the link is closed right after connecting\n"
        "                        garbage    junk lines before every answer\n"
        "                        overlong   a 20000-byte line answers the first command\n"
        "                        silent     commands are printed but never answered\n"
        "                        blackhole  connects are never accepted and time out\n"
        "  --silent-after N    answer only the first N command lines of each link\n"
        "  --busy N            answer the first N \"prmnum\" queries of each device with\n"
        "                      \"ERROR prmnum Busy\", as a box that is still booting\n"
        "  --reset-first N     reset the first N links of each device right after accepting them\n"
        "  --lose-first-reply A  device A's reply to the first probe is lost; repeatable\n"
        "  -h, --help          this text\n"
        "\n"
        "Standard input takes one command per line:\n"
        "  notify A master on|off        switch the 48 V master of device A and notify its links\n"
        "  notify A PATH X Y VALUE       change any parameter of device A and notify its links\n"
        "  close A                       close every link of device A (as if switched off)\n"
        "  stall A                       device A stops reading its links (hung firmware)\n"
        "\n"
        "Output: one line per device when it listens, then \"tio-sim ready\"; every command line\n"
        "received as \"A < line\", every line sent as \"A > line\"; each discovery probe as\n"
        "\"discovery probe from A:P\" and each reply as \"A > discovery reply\" (\"A > discovery\n"
        "reply lost\" for a lost one). SIGTERM or SIGINT stops it.");
}
