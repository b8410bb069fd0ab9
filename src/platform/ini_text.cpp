// ini_text.cpp -- settings values as INI text that QSettings reads back unchanged.
#include "platform/ini_text.h"

#include <QStringList>

namespace {

bool IsAsciiLetterOrDigit(char16_t ch)
{
    return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9');
}

bool IsHexDigit(char16_t ch)
{
    return (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F');
}

QByteArray Hex(unsigned value, int digits)
{
    return QByteArray::number(value, 16).toUpper().rightJustified(digits, '0');
}

// Letters, digits, '_', '-' and '.' stand for themselves; everything else is %XX or %UXXXX.
void AppendName(QByteArray& out, const QString& name)
{
    for (const QChar c : name) {
        const char16_t ch = c.unicode();
        if (IsAsciiLetterOrDigit(ch) || ch == '_' || ch == '-' || ch == '.')
            out += static_cast<char>(ch);
        else if (ch <= 0xFF)
            out += '%' + Hex(ch, 2);
        else
            out += "%U" + Hex(ch, 4);
    }
}

// Backslash escapes for quotes, backslashes and control characters (a hex escape swallows the
// hex digits after it, so a following hex digit is escaped too); quotes around a text that holds
// ';', ',' or '=' or begins or ends with a space. A leading '@' marks a typed value, so a text
// that begins with one gets a second.
void AppendText(QByteArray& out, const QString& text)
{
    const qsizetype start = out.size();
    if (text.startsWith('@'))
        out += '@';
    bool quoted = false;
    bool escapeHexDigit = false;
    QString plain;
    for (const QChar c : text) {
        const char16_t ch = c.unicode();
        quoted = quoted || ch == ';' || ch == ',' || ch == '=';
        const bool hex = escapeHexDigit && IsHexDigit(ch);
        escapeHexDigit = false;
        if (!hex && ch >= 0x20 && ch != '"' && ch != '\\') {
            plain += c;
            continue;
        }
        out += plain.toUtf8();
        plain.clear();
        if (ch == '"' || ch == '\\') {
            out += '\\';
            out += static_cast<char>(ch);
        } else if (ch == '\n') {
            out += "\\n";
        } else if (ch == '\r') {
            out += "\\r";
        } else if (ch == '\t') {
            out += "\\t";
        } else {
            out += "\\x" + QByteArray::number(ch, 16);
            escapeHexDigit = true;
        }
    }
    out += plain.toUtf8();
    if (quoted || (out.size() > start && (out.at(start) == ' ' || out.back() == ' '))) {
        out.insert(start, '"');
        out += '"';
    }
}

// False for a value of a type that has no text form.
bool AppendValue(QByteArray& out, const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong: out += QByteArray::number(value.toLongLong()); return true;
    case QMetaType::UInt:
    case QMetaType::ULongLong: out += QByteArray::number(value.toULongLong()); return true;
    case QMetaType::Bool: out += value.toBool() ? "true" : "false"; return true;
    case QMetaType::QStringList: {
        const QStringList items = value.toStringList();
        for (qsizetype i = 0; i < items.size(); ++i) {
            if (i > 0)
                out += ", ";
            AppendText(out, items[i]);
        }
        return !items.isEmpty();
    }
    default:
        if (!value.canConvert<QString>())
            return false;
        AppendText(out, value.toString());
        return true;
    }
}

}  // namespace

QByteArray IniGeneralSection(const IniValues& values)
{
    QByteArray out = "[General]\n";
    for (const auto& [name, value] : values) {
        QByteArray line;
        AppendName(line, name);
        line += '=';
        if (AppendValue(line, value))
            out += line + '\n';
    }
    return out;
}
