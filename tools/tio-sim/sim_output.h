// sim_output.h -- tio-sim's trace: whole lines on standard output, flushed at once, so a test or a
// terminal sees every line as it happens.
#pragma once

#include <QString>

void PrintLine(const QString& line);
void PrintError(const QString& line);
