// command_line.cpp -- --help and --version of the program, with Qt's own parser so that Qt's
// options are listed by --help-all.
#include "app/command_line.h"

#include "varnhold_version.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <cstdio>
#include <cstring>

namespace {

// The text --help shows below the usage line; --help-all lists Qt's own options after it as well.
const char* const kDescription =
    "Shares the pre-amp gain, 48 V phantom power and R-Safe flag of 72 console channels between\n"
    "client programs on the network (TCP, 4-byte messages, default port 14) and up to four\n"
    "Yamaha Tio stage boxes.\n"
    "\n"
    "There are no other options: everything else is a setting, kept in\n"
    "$XDG_CONFIG_HOME/ORVANE/KESSLOW.conf (default ~/.config/ORVANE/KESSLOW.conf). Every log\n"
    "line goes to the window, to standard output and to $XDG_STATE_HOME/ORVANE/varnhold.log\n"
    "(default ~/.local/state/ORVANE/varnhold.log). Without a display the program runs headless;\n"
    "SIGTERM, SIGINT and SIGHUP end it as closing the window does. Qt's own options, such as\n"
    "-platform offscreen, work too (--help-all lists them).";

}  // namespace

bool AsksForTextOnly(int argc, char** argv)
{
    // Starts at 1 to skip the program name; only whole arguments match, so "--help=x" or "-hv" do
    // not count.
    for (int i = 1; i < argc; ++i) {
        for (const char* option : {"-h", "--help", "-?", "--help-all", "-v", "--version"}) {
            if (std::strcmp(argv[i], option) == 0)
                return true;
        }
    }
    return false;
}

bool AcceptCommandLine(const QCoreApplication& application)
{
    // Set before process(), which prints this version and exits when --version is given.
    QCoreApplication::setApplicationVersion(kVarnholdVersion);
    QCommandLineParser parser;
    parser.setApplicationDescription(kDescription);
    parser.addHelpOption();
    parser.addVersionOption();
    // For help, version or an unknown option the parser prints its text and exits here, so only a
    // clean parse returns.
    parser.process(application);
    const QStringList unexpected = parser.positionalArguments();
    // Anything not taken as an option is left positional; only the first is named, e.g. "varnhold
    // foo bar" reports 'foo', and the program declines to run.
    if (unexpected.isEmpty())
        return true;
    std::fprintf(stderr, "%s: unexpected argument '%s'\nTry '%s --help' for usage.\n",
                 qPrintable(QCoreApplication::applicationName()), qPrintable(unexpected.first()),
                 qPrintable(QCoreApplication::applicationName()));
    return false;
}
