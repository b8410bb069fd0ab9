// client_command_line_test.cpp -- varnhold-client's command line: commands, options, numbers and
// the arguments it refuses.
#include "varnhold-client/command_line.h"

#include <gtest/gtest.h>

namespace {

// Builds an expected command for the kinds that use channel, value and on. last and bytes keep
// whatever ClientCommand{kind} gives them, so a parsed command matches only when the parser leaves
// those fields the same way.
ClientCommand Command(CommandKind kind, uint8_t channel = 0, uint8_t value = 0, bool on = false)
{
    ClientCommand command{kind};
    command.channel = channel;
    command.value = value;
    command.on = on;
    return command;
}

// An expected get-gains keeps its first channel in channel and its last in last, so GetGains(9,
// 72) is what "get-gains 9" should give.
ClientCommand GetGains(uint8_t first, uint8_t last)
{
    ClientCommand command{CommandKind::GetGains};
    command.channel = first;
    command.last = last;
    return command;
}

// A relay carries only its four bytes; channel, value and on stay as ClientCommand{kind} leaves
// them.
ClientCommand Relay(std::array<uint8_t, 4> bytes)
{
    ClientCommand command{CommandKind::Relay};
    command.bytes = bytes;
    return command;
}

// Numbers are read in decimal or with a 0x prefix, so "0xff" gives 255 and "rsafe 0x48" gives
// channel 72. get-gains fills a missing first channel with 1 and a missing last with 72. restart
// keeps channel 0 and stores the slot minus one in value, so "restart 3" gives 2.
TEST(ClientCommandLine, ParsesEveryCommandWithItsOperands)
{
    struct Case {
        std::vector<std::string> args;
        std::vector<ClientCommand> expected;
    };
    const Case cases[] = {
        {{"set-gain", "5", "23"}, {Command(CommandKind::SetGain, 5, 23)}},
        {{"set-gain", "72", "0xff"}, {Command(CommandKind::SetGain, 72, 255)}},
        {{"get-gains"}, {GetGains(1, 72)}},
        {{"get-gains", "9"}, {GetGains(9, 72)}},
        {{"get-gains", "5", "5"}, {GetGains(5, 5)}},
        {{"phantom", "1", "on"}, {Command(CommandKind::Phantom, 1, 0, true)}},
        {{"phantom", "1", "off"}, {Command(CommandKind::Phantom, 1, 0, false)}},
        {{"rsafe", "0x48", "on"}, {Command(CommandKind::RSafe, 72, 0, true)}},
        {{"relay", "0x35", "1", "2", "255"}, {Relay({0x35, 1, 2, 255})}},
        {{"relay", "8", "0", "0", "0"}, {Relay({0x08, 0, 0, 0})}},
        // Slots count 1..4 as in the window; the command carries the link's slot byte 0..3.
        {{"restart", "1"}, {Command(CommandKind::Restart, 0, 0)}},
        {{"restart", "3"}, {Command(CommandKind::Restart, 0, 2)}},
        {{"restart", "4"}, {Command(CommandKind::Restart, 0, 3)}},
        {{"disconnect"}, {Command(CommandKind::Disconnect)}},
        {{"watch"}, {Command(CommandKind::Watch)}},
        // A command name ends the optional operands of get-gains.
        {{"get-gains", "watch"}, {GetGains(1, 72), Command(CommandKind::Watch)}},
        {{"set-gain", "5", "23", "phantom", "5", "on", "get-gains", "5", "5"},
         {Command(CommandKind::SetGain, 5, 23), Command(CommandKind::Phantom, 5, 0, true), GetGains(5, 5)}},
    };
    // ASSERT stops at the first case that fails to parse and prints the command name with the
    // parser's error, before the whole command list is compared.
    for (const Case& c : cases) {
        const ParseResult result = ParseCommandLine(c.args);
        ASSERT_TRUE(result.ok) << c.args[0] << ": " << result.error;
        EXPECT_EQ(result.options.commands, c.expected) << c.args[0];
    }
}

TEST(ClientCommandLine, TakesOptionsAnywhereWithDefaultsOtherwise)
{
    struct Case {
        std::vector<std::string> args;
        std::string host;
        uint16_t port;
        bool json;
    };
    const Case cases[] = {
        {{"watch"}, "127.0.0.1", 14, false},
        {{"--host", "localhost", "--port", "40123", "watch"}, "localhost", 40123, false},
        {{"--port=0x10", "--host=::1", "watch"}, "::1", 16, false},
        {{"get-gains", "--json"}, "127.0.0.1", 14, true},
        {{"--json", "watch", "--port", "65535"}, "127.0.0.1", 65535, true},
    };
    for (const Case& c : cases) {
        const ParseResult result = ParseCommandLine(c.args);
        ASSERT_TRUE(result.ok) << result.error;
        EXPECT_EQ(result.options.host, c.host);
        EXPECT_EQ(result.options.port, c.port);
        EXPECT_EQ(result.options.json, c.json);
        EXPECT_FALSE(result.options.help);
    }
}

TEST(ClientCommandLine, OptionsMayStandBetweenACommandAndItsOperands)
{
    struct Case {
        std::vector<std::string> args;
        std::vector<ClientCommand> expected;
        uint16_t port;
        bool json;
    };
    // Options are picked out wherever they stand, and the operands on either side still join up:
    // "get-gains 3 --json 5" asks for 3..5. In "get-gains 4 --port 4000 watch" the command name
    // ends the operands, so last falls back to 72.
    const Case cases[] = {
        {{"get-gains", "--json", "3", "5"}, {GetGains(3, 5)}, 14, true},
        {{"get-gains", "3", "--json", "5"}, {GetGains(3, 5)}, 14, true},
        {{"set-gain", "5", "--port", "4000", "23"}, {Command(CommandKind::SetGain, 5, 23)}, 4000, false},
        {{"phantom", "--port=4000", "5", "on", "--json"}, {Command(CommandKind::Phantom, 5, 0, true)}, 4000, true},
        {{"restart", "2", "--port", "4000"}, {Command(CommandKind::Restart, 0, 1)}, 4000, false},
        {{"get-gains", "4", "--port", "4000", "watch"}, {GetGains(4, 72), Command(CommandKind::Watch)}, 4000, false},
    };
    for (const Case& c : cases) {
        const ParseResult result = ParseCommandLine(c.args);
        ASSERT_TRUE(result.ok) << c.args[0] << ": " << result.error;
        EXPECT_EQ(result.options.commands, c.expected) << c.args[0];
        EXPECT_EQ(result.options.port, c.port) << c.args[0];
        EXPECT_EQ(result.options.json, c.json) << c.args[0];
    }
}

TEST(ClientCommandLine, RefusesBadArgumentsAndSaysWhatIsWrong)
{
    struct Case {
        std::vector<std::string> args;
        std::string reason;
    };
    // Each reason only needs to appear somewhere in the error. "-1" counts as not a number rather
    // than out of range, and so does "0x" with no digits. Decimal or hex text too long for any
    // integer is still reported as outside 1..72. An option that takes no value is unknown when
    // given one, so "--json=yes" names '--json'. watch and disconnect must end the line.
    const Case cases[] = {
        {{}, "no command"},
        {{"frobnicate"}, "unknown command 'frobnicate'"},
        {{"--verbose", "watch"}, "unknown option '--verbose'"},
        {{"--json=yes", "watch"}, "unknown option '--json'"},
        {{"set-gain", "0", "1"}, "channel '0' is outside 1..72"},
        {{"set-gain", "73", "1"}, "channel '73' is outside 1..72"},
        {{"set-gain", "5", "256"}, "value '256' is outside 0..255"},
        {{"set-gain", "5", "-1"}, "value '-1' is not a number"},
        {{"set-gain", "5"}, "set-gain: missing value"},
        {{"set-gain"}, "set-gain: missing channel"},
        {{"set-gain", "five", "1"}, "channel 'five' is not a number"},
        {{"set-gain", "0x", "1"}, "channel '0x' is not a number"},
        {{"set-gain", "99999999999999999999", "1"}, "outside 1..72"},
        {{"set-gain", "0x100000000000000001", "1"}, "outside 1..72"},
        {{"get-gains", "10", "5"}, "first channel 10 is above last channel 5"},
        {{"get-gains", "0"}, "first channel '0' is outside 1..72"},
        {{"phantom", "5"}, "phantom: missing on|off"},
        {{"phantom", "5", "yes"}, "'yes' is neither on nor off"},
        {{"rsafe", "80", "on"}, "outside 1..72"},
        {{"relay", "0x34", "1", "2", "3"}, "0x08, 0x33 or 0x35"},
        {{"relay", "0x35", "1", "2"}, "relay: missing byte"},
        {{"restart", "0"}, "restart: slot '0' is outside 1..4"},
        {{"restart", "5"}, "restart: slot '5' is outside 1..4"},
        {{"restart"}, "restart: missing slot"},
        {{"set-gain", "5", "--port"}, "--port: missing port"},
        {{"--port", "0", "watch"}, "no port number"},
        {{"--port", "65536", "watch"}, "no port number"},
        {{"watch", "--port"}, "--port: missing port"},
        {{"--host=", "watch"}, "empty host name"},
        {{"watch", "set-gain", "5", "1"}, "watch must be the last command"},
        {{"disconnect", "get-gains"}, "disconnect must be the last command"},
    };
    for (const Case& c : cases) {
        const ParseResult result = ParseCommandLine(c.args);
        EXPECT_FALSE(result.ok) << c.reason;
        // find searches the error for the reason as a substring, so the parser may add words
        // around it.
        EXPECT_NE(result.error.find(c.reason), std::string::npos)
            << "expected '" << c.reason << "' in '" << result.error << "'";
    }
}

TEST(ClientCommandLine, HelpAndVersionWinOverEverythingElseOnTheLine)
{
    struct Case {
        std::vector<std::string> args;
        bool help;
        bool version;
    };
    // --help or --version makes the line valid even when the other arguments are not, as "set-gain
    // 99" and "bogus" show. With both present, help is set and version is not.
    const Case cases[] = {
        {{"--help"}, true, false},
        {{"set-gain", "99", "--help"}, true, false},
        {{"bogus", "--help"}, true, false},
        {{"--version"}, false, true},
        {{"restart", "0", "--version"}, false, true},
        {{"--version", "--help"}, true, false},
    };
    for (const Case& c : cases) {
        const ParseResult result = ParseCommandLine(c.args);
        EXPECT_TRUE(result.ok) << c.args[0];
        EXPECT_EQ(result.options.help, c.help) << c.args[0];
        EXPECT_EQ(result.options.version, c.version) << c.args[0];
    }
}

TEST(ClientCommandLine, NamesTheServerWithIpv6InBrackets)
{
    // Addresses and names are joined to the port by a colon as they are. The IPv6 "::1" is
    // bracketed so its own colons stay apart from the port's.
    EXPECT_EQ(EndpointText("127.0.0.1", 14), "127.0.0.1:14");
    EXPECT_EQ(EndpointText("localhost", 40123), "localhost:40123");
    EXPECT_EQ(EndpointText("::1", 14), "[::1]:14");
}

}  // namespace
