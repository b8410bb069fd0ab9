// command_line.h -- the client's command line turned into options and a list of commands.
#pragma once

#include "client_command.h"

#include <cstdint>
#include <string>
#include <vector>

struct ClientOptions {
    std::string host = "127.0.0.1";
    uint16_t port = 14;
    bool json = false;
    bool help = false;
    bool version = false;
    std::vector<ClientCommand> commands;
};

struct ParseResult {
    bool ok = false;
    ClientOptions options;
    std::string error;  // what is wrong, for the user, when ok is false
};

// Parses the arguments that follow the program name. Options may stand anywhere, even between a
// command and its operands; commands run in the order given. On failure ok is false and error
// names the offending argument. With --help (or else --version) present, the result is ok and
// help (or version) is set whatever else the line holds.
ParseResult ParseCommandLine(const std::vector<std::string>& args);

// Reads a number written in decimal or as 0x hex; false for anything else (a sign included).
bool ParseNumber(const std::string& text, unsigned long long& number);

// The server's address for messages: "host:port", with an IPv6 address in brackets.
std::string EndpointText(const std::string& host, uint16_t port);
