// command_line.cpp -- parsing of the client's options and commands, with the range checks that
// keep nonsense off the link.
#include "command_line.h"

#include "gain_server/channel_map.h"
#include "gain_server/client_messages.h"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <utility>

namespace {

// Thrown inside the parser only; ParseCommandLine turns it into its result.
struct BadArgument : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Cursor over a word list: every take moves next on by one, and command prefixes each error so
// that a failure names what was being read. It keeps a reference to args, so the vector must
// outlive the reader; ParseCommandLine uses one reader over the raw arguments and a second over
// the command words.
class ArgumentReader {
public:
    explicit ArgumentReader(const std::vector<std::string>& args) : args(args) {}

    bool atEnd() const { return next >= args.size(); }
    // Precondition: atEnd() is false. Every caller checks it first, because args[next] past the
    // end is undefined.
    const std::string& peek() const { return args[next]; }

    std::string take(const char* what)
    {
        // A command cut short ends here, e.g. "set-gain 5" gives "set-gain: missing value".
        if (atEnd())
            throw BadArgument(command + ": missing " + what);
        return args[next++];
    }

    // The value is held as unsigned long long and checked against min and max before narrowing, so
    // the cast below cannot lose bits. Example: "set-gain 5 300" gives "set-gain: value '300' is
    // outside 0..255"; "0x1f" passes as 31.
    unsigned number(const char* what, unsigned min, unsigned max)
    {
        const std::string text = take(what);
        unsigned long long value = 0;
        if (!ParseNumber(text, value))
            throw BadArgument(command + ": " + what + " '" + text + "' is not a number");
        if (value < min || value > max)
            throw BadArgument(command + ": " + what + " '" + text + "' is outside " + std::to_string(min) + ".." +
                              std::to_string(max));
        return static_cast<unsigned>(value);
    }

    // Channels are 1-based on the command line and range-checked against kChannelCount.
    uint8_t channel(const char* what = "channel") { return static_cast<uint8_t>(number(what, 1, kChannelCount)); }

    // Only the exact lowercase words are accepted; "ON" or "1" throws.
    bool onOff()
    {
        const std::string text = take("on|off");
        if (text == "on")
            return true;
        if (text == "off")
            return false;
        throw BadArgument(command + ": '" + text + "' is neither on nor off");
    }

    // An optional operand is present when the next argument is a number rather than a command.
    bool hasNumber() const
    {
        unsigned long long ignored = 0;
        // Only the form is checked, not the range. So "get-gains 0" takes 0 as an operand and then
        // fails the channel check rather than reading it as a command name.
        return !atEnd() && ParseNumber(peek(), ignored);
    }

    void setCommand(std::string name) { command = std::move(name); }

private:
    const std::vector<std::string>& args;
    std::string command;  // names the command or option being read, in messages
    std::size_t next = 0;
};

// The channel field doubles as the first channel. "get-gains" asks for 1..kChannelCount,
// "get-gains 3" for 3..kChannelCount, and "get-gains 3 5" for 3..5. "get-gains 5 3" throws.
ClientCommand ParseGetGains(ArgumentReader& reader)
{
    ClientCommand command{CommandKind::GetGains};
    command.channel = 1;
    command.last = kChannelCount;
    if (reader.hasNumber())
        command.channel = reader.channel("first channel");
    if (reader.hasNumber())
        command.last = reader.channel("last channel");
    if (command.channel > command.last)
        throw BadArgument("get-gains: first channel " + std::to_string(command.channel) + " is above last channel " +
                          std::to_string(command.last));
    return command;
}

ClientCommand ParseRelay(ArgumentReader& reader)
{
    ClientCommand command{CommandKind::Relay};
    // Exactly as many bytes are read as the message holds; fewer words end in "relay: missing
    // byte".
    for (uint8_t& byte : command.bytes)
        byte = static_cast<uint8_t>(reader.number("byte", 0, 255));
    if (!IsRelayCommand(command.bytes[0]))
        throw BadArgument("relay: the server relays only messages whose first byte is "
                          "0x08, 0x33 or 0x35");
    return command;
}

// setCommand comes first so that operand errors carry this command's name. Each branch takes only
// its own operands from the shared reader, and the caller's loop then reads the next word as a new
// command name.
ClientCommand ParseCommand(const std::string& name, ArgumentReader& reader)
{
    reader.setCommand(name);
    if (name == "set-gain") {
        ClientCommand command{CommandKind::SetGain};
        command.channel = reader.channel();
        command.value = static_cast<uint8_t>(reader.number("value", 0, 255));
        return command;
    }
    if (name == "get-gains")
        return ParseGetGains(reader);
    if (name == "phantom" || name == "rsafe") {
        ClientCommand command{name == "phantom" ? CommandKind::Phantom : CommandKind::RSafe};
        command.channel = reader.channel();
        command.on = reader.onOff();
        return command;
    }
    if (name == "relay")
        return ParseRelay(reader);
    if (name == "restart") {
        // Slots count from 1 here as in the window ("TIO 1" .. "TIO 4"); the link counts from 0.
        ClientCommand command{CommandKind::Restart};
        // "restart 1" sends slot 0. Subtracting after the range check cannot wrap, because the
        // minimum is 1.
        command.value = static_cast<uint8_t>(reader.number("slot", 1, kSlotCount) - 1);
        return command;
    }
    if (name == "disconnect")
        return ClientCommand{CommandKind::Disconnect};
    if (name == "watch")
        return ClientCommand{CommandKind::Watch};
    throw BadArgument("unknown command '" + name + "'");
}

// Takes the option at the reader's position, with its value where it has one.
void ParseOption(ArgumentReader& reader, ClientOptions& options)
{
    // "--port=80" is split into name "--port" and value "80". "--port 80" has no '=', so
    // optionValue takes the next argument, whatever it looks like.
    std::string name = reader.take("option");
    std::string value;
    const auto equals = name.find('=');
    const bool inlineValue = equals != std::string::npos;
    if (inlineValue) {
        value = name.substr(equals + 1);
        name.erase(equals);
    }
    const auto optionValue = [&](const char* what) { return inlineValue ? value : reader.take(what); };
    // Set so that a missing value reads e.g. "--port: missing port".
    reader.setCommand(name);
    // "--json=x" does not match here and falls through to the unknown-option error, since json
    // takes no value.
    if (name == "--json" && !inlineValue) {
        options.json = true;
    } else if (name == "--host") {
        options.host = optionValue("host");
        // An empty host can only come from "--host=" or an empty argument.
        if (options.host.empty())
            throw BadArgument("--host: empty host name");
    } else if (name == "--port") {
        const std::string text = optionValue("port");
        unsigned long long port = 0;
        // ParseNumber also accepts hex, so "--port 0x50" gives 80. Zero and anything above 65535
        // are rejected.
        if (!ParseNumber(text, port) || port == 0 || port > 65535)
            throw BadArgument("--port: '" + text + "' is no port number (1..65535)");
        options.port = static_cast<uint16_t>(port);
    } else {
        throw BadArgument("unknown option '" + name + "'");
    }
}

// A watch never ends on its own and nothing follows a disconnect on the same link.
void CheckOrder(const std::vector<ClientCommand>& commands)
{
    // The last command is never checked, so watch or disconnect may stand only at the end. "watch
    // set-gain 1 2" throws, and a single command never enters the loop.
    for (std::size_t i = 0; i + 1 < commands.size(); ++i) {
        if (commands[i].kind == CommandKind::Watch)
            throw BadArgument("watch must be the last command");
        if (commands[i].kind == CommandKind::Disconnect)
            throw BadArgument("disconnect must be the last command");
    }
}

}  // namespace

bool ParseNumber(const std::string& text, unsigned long long& number)
{
    // The "0x" prefix needs at least one more character. A bare "0x" is read as decimal and fails
    // on the 'x'. Decimal "007" gives 7, not octal.
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const std::string digits = hex ? text.substr(2) : text;
    // Rejecting every non-digit up front keeps strtoull from skipping spaces or accepting a sign
    // such as "-1", which it would otherwise wrap to a huge value.
    if (digits.empty() || digits.find_first_not_of(hex ? "0123456789abcdefABCDEF" : "0123456789") != std::string::npos)
        return false;
    // Too many digits saturate at the largest value, which is outside every range.
    number = std::strtoull(digits.c_str(), nullptr, hex ? 16 : 10);
    return true;
}

ParseResult ParseCommandLine(const std::vector<std::string>& args)
{
    ParseResult result;
    // Matches whole words anywhere, even where a word would otherwise be an option's value, as in
    // "--host --help".
    const auto given = [&](const char* flag) { return std::find(args.begin(), args.end(), flag) != args.end(); };
    // Checked before any parsing, so a line with errors and --help still succeeds. When both flags
    // are given, help wins and version stays false.
    if (given("--help") || given("--version")) {
        result.ok = true;
        result.options.help = given("--help");
        result.options.version = !result.options.help;
        return result;
    }
    try {
        // Options come out first wherever they stand, so that they may sit between a command
        // and its operands ("get-gains --json 3 5"); what is left are the commands.
        std::vector<std::string> words;
        ArgumentReader reader(args);
        while (!reader.atEnd()) {
            // Only a leading "--" marks an option. A word such as "-1" stays a command word and
            // fails later as an unknown command or a bad number.
            if (reader.peek().rfind("--", 0) == 0)
                ParseOption(reader, result.options);
            else
                words.push_back(reader.take("command"));
        }
        ArgumentReader commands(words);
        while (!commands.atEnd())
            result.options.commands.push_back(ParseCommand(commands.take("command"), commands));
        // A line of options only, e.g. "--json", ends here.
        if (result.options.commands.empty())
            throw BadArgument("no command given");
        CheckOrder(result.options.commands);
    } catch (const BadArgument& error) {
        // ok stays false; the partly filled options are returned but main reads only the error.
        result.error = error.what();
        return result;
    }
    result.ok = true;
    return result;
}

std::string EndpointText(const std::string& host, uint16_t port)
{
    // Any colon is taken as an IPv6 address: ("::1", 14) gives "[::1]:14" and ("localhost", 14)
    // gives "localhost:14".
    const bool ipv6 = host.find(':') != std::string::npos;
    return (ipv6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}
