// sim_output.cpp -- line output of tio-sim.
#include "sim_output.h"

#include <cstdio>

namespace {

void WriteLine(std::FILE* stream, const QString& line)
{
    // The newline is added here, so callers pass bare lines; UTF-8 keeps any text intact.
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stream);
    std::fflush(stream);
}

}  // namespace

void PrintLine(const QString& line)
{
    WriteLine(stdout, line);
}

void PrintError(const QString& line)
{
    // Only errors carry the program prefix; trace lines stay bare.
    WriteLine(stderr, "tio-sim: " + line);
}
