// command_line.h -- the program's own command line: --help and --version. Everything else is a
// setting; Qt's own options (-platform, -style, ...) are taken out by the application object.
#pragma once

class QCoreApplication;

// True when the arguments ask for a text only (help or version), which needs no display.
bool AsksForTextOnly(int argc, char** argv);

// Reads the arguments the application object left. --help, --help-all and --version print their
// text and end the program with status 0, an unknown option ends it with status 1 (the parser's
// own handling). Returns false, having said why on standard error, when arguments the program
// does not take are left; true when it should run.
bool AcceptCommandLine(const QCoreApplication& application);
