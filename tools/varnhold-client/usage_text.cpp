// usage_text.cpp -- the client's --help text, with the exit codes a script can rely on.
#include "usage_text.h"

#include "exit_codes.h"

namespace {

// Formats one row label of the exit-code table as two spaces, the code in decimal and two more
// spaces, so the description follows on the same line. A one-digit code takes five characters; a
// code with more digits pushes its text further right.
std::string Code(ExitCode code)
{
    return "  " + std::to_string(code) + "  ";
}

}  // namespace

// Builds the whole help text again on each call. The exit-code numbers come from the ExitCode
// constants rather than being typed into the text, so the listed numbers always match
// exit_codes.h.
std::string UsageText()
{
    // Adjacent string literals join at compile time into one literal. The first + works because
    // Code returns std::string, and every later + appends to that string. Each description
    // supplies its own "\n", since Code adds none. The literals after the last description join
    // into one before they are appended.
    return "Usage: varnhold-client [--host H] [--port P] [--json] COMMAND [ARGS] [COMMAND [ARGS]]...\n"
           "\n"
           "Talks to a Varnhold server over its client link. The commands run in order on one\n"
           "connection; options may stand anywhere on the line. Numbers may be decimal or 0x hex;\n"
           "channels are 1..72 and slots 1..4, as the window counts them (TIO 1 .. TIO 4).\n"
           "\n"
           "Commands:\n"
           "  set-gain CH VALUE       set the gain byte of channel CH (VALUE 0..255, meaning\n"
           "                          VALUE*2-6 dB; the server stores only 0..127 but passes\n"
           "                          every value on to the other clients)\n"
           "  get-gains [FIRST [LAST]]  print the stored gains of channels FIRST..LAST\n"
           "                          (default 1..72) as channel, byte and dB\n"
           "  phantom CH on|off       switch the 48V phantom power of channel CH\n"
           "  rsafe CH on|off         set the R-Safe flag of channel CH\n"
           "  relay B0 B1 B2 B3       have the server pass these four bytes to every other\n"
           "                          client; B0 must be 0x08, 0x33 or 0x35\n"
           "  restart SLOT            restart the device of slot 1..4\n"
           "  disconnect              ask the server to close this connection (last command)\n"
           "  watch                   print every message from the server, one line each,\n"
           "                          until SIGINT/SIGTERM or the server closes (last command);\n"
           "                          slot 255 is the server's notice that it is shutting down\n"
           "\n"
           "Options:\n"
           "  --host H    server host name or address (default 127.0.0.1)\n"
           "  --port P    server port (default 14)\n"
           "  --json      get-gains and watch print one JSON object per line\n"
           "  --help      print this text\n"
           "  --version   print the version\n"
           "\n"
           "Exit codes:\n" +
           Code(ExitOk) + "done; a watch ended by SIGINT/SIGTERM or by the server's closing notice\n" +
           Code(ExitBadArguments) + "bad arguments\n" + Code(ExitCannotConnect) + "cannot connect to the server\n" +
           Code(ExitConnectionLost) + "connection lost or closed by the server without notice\n" + Code(ExitNoReply) +
           "get-gains got no complete answer in time\n" +
           "\n"
           "Examples: varnhold-client --port 4000 set-gain 5 23 phantom 5 on get-gains 5 5\n"
           "          varnhold-client --host stagepc restart 2 get-gains --json 1 16\n";
}
