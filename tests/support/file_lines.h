// file_lines.h -- the lines of a text file, for tests that look at what the program wrote.
#pragma once

#include <QFile>
#include <QStringList>

// The file's non-empty lines (UTF-8); none when it cannot be read.
inline QStringList FileLines(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
}
