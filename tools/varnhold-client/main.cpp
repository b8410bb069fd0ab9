// main.cpp -- varnhold-client: parses the command line, connects and runs the commands.
#include "client_session.h"
#include "command_line.h"
#include "exit_codes.h"
#include "link_socket.h"
#include "usage_text.h"
#include "varnhold_version.h"

#include <iostream>

namespace {

// The limit applies to each resolved address, so a host with several addresses can take longer in
// all.
constexpr int kConnectTimeoutMs = 5000;

}  // namespace

int main(int argc, char** argv)
{
    // argv + 1 skips the program name; the vector is built from the remaining range.
    const ParseResult parsed = ParseCommandLine({argv + 1, argv + argc});
    if (!parsed.ok) {
        std::cerr << "varnhold-client: " << parsed.error << "\nTry 'varnhold-client --help' for usage.\n";
        return ExitBadArguments;
    }
    const ClientOptions& options = parsed.options;
    // ParseCommandLine sets at most one of help and version, so this order only decides which is
    // tested first.
    if (options.help) {
        std::cout << UsageText();
        return ExitOk;
    }
    if (options.version) {
        std::cout << "varnhold-client " << kVarnholdVersion << '\n';
        return ExitOk;
    }
    // The text is for messages only; connect gets the raw host, without brackets.
    const std::string endpoint = EndpointText(options.host, options.port);
    LinkSocket link;
    std::string error;
    if (!link.connect(options.host, options.port, kConnectTimeoutMs, error)) {
        std::cerr << "varnhold-client: cannot connect to " << endpoint << ": " << error << '\n';
        return ExitCannotConnect;
    }
    // The session's exit code becomes the process status.
    return ClientSession(link, endpoint, options.json, std::cout, std::cerr).run(options.commands);
}
