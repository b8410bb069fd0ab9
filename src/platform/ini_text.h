// ini_text.h -- the text of a settings file in the INI form that QSettings reads: one [General]
// section of named values, names and values escaped the way QSettings expects them.
#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <utility>
#include <vector>

using IniValues = std::vector<std::pair<QString, QVariant>>;

// "[General]" and one "name=value" line per value, in the given order. Whole numbers and truth
// values are written as QSettings writes them, strings and lists of strings as text (UTF-8);
// values of any other type that do not convert to a string are left out.
QByteArray IniGeneralSection(const IniValues& values);
