// ini_text_test.cpp -- settings text written by the store reads back through QSettings exactly as
// it was given, whatever a name or a value holds; the program's own values look as they always did.
#include "platform/ini_text.h"

#include <QFile>
#include <QSettings>
#include <QSizeF>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The temporary folder is removed on return, after the value has been read, so each call starts
// from an empty folder.
QVariant ReadBack(const QByteArray& text, const QString& name)
{
    QTemporaryDir folder;
    QFile file(folder.filePath("KESSLOW.conf"));
    file.open(QIODevice::WriteOnly);
    file.write(text);
    file.close();
    return QSettings(file.fileName(), QSettings::IniFormat).value(name);
}

TEST(IniText, TheProgramsOwnValuesKeepTheirFamiliarLines)
{
    const QByteArray text =
        IniGeneralSection({{"Werte 5", 23}, {"PORT", 14}, {"myIp", QString("192.168.1.20")}, {"TIO_IP_0", QString()}});
    // The space in "Werte 5" is written as %20, and an empty QString leaves nothing after the
    // equals sign.
    EXPECT_EQ(text, "[General]\nWerte%205=23\nPORT=14\nmyIp=192.168.1.20\nTIO_IP_0=\n");
}

TEST(IniText, EveryTextReadsBackAsItWasWritten)
{
    // Each text holds something INI syntax could give a meaning to: separators, quotes,
    // backslashes, edge spaces, the @ prefix, control characters, NUL, non-ASCII, a line break, an
    // escaped-looking key or a section header.
    const QString texts[] = {
        "10.0.0.5",
        "",
        "a,b",
        "x=y",
        "semi;colon",
        "say \"hi\"",
        "back\\slash",
        " leading",
        "trailing ",
        "@Variant(0)",
        "@",
        "line\nbreak\ttab",
        "bell\x07"
        "ab",
        QString("nul") + QChar(0) + "12",
        "Grüße",
        "emoji \U0001F3A4",
        "\r\n",
        "%20 not a key",
        "[General]",
    };
    for (const QString& text : texts) {
        const QVariant read = ReadBack(IniGeneralSection({{"value", text}}), "value");
        EXPECT_EQ(read.toString(), text) << text.toStdString();
        // The type check catches texts read back as something other than a string, such as a list
        // from "a,b".
        EXPECT_EQ(read.typeId(), QMetaType::QString) << text.toStdString();
    }
}

TEST(IniText, NamesNumbersTruthValuesAndListsReadBackAsWritten)
{
    struct Case {
        QString name;
        QVariant value;
        QVariant expected;  // as QSettings gives it back from a file
    };
    // Numbers and truth values come back from a file as text, so the expected column holds
    // strings; only the list keeps its own type.
    const Case cases[] = {
        {"Werte 72", 255, QString("255")},
        {"negative", qint64(-5), QString("-5")},
        {"big", quint64(1) << 40, QString("1099511627776")},
        {"Start_Zero", true, QString("true")},
        {"ALLOW", QStringList{"10.0.0.0/8", "192.168.1.5"}, QStringList{"10.0.0.0/8", "192.168.1.5"}},
        {"Grüße und 100%", QString("a name with spaces"), QString("a name with spaces")},
        {"Kanal", QString("@x"), QString("@x")},
    };
    for (const Case& c : cases) {
        const QByteArray text = IniGeneralSection({{c.name, c.value}});
        EXPECT_EQ(ReadBack(text, c.name), c.expected) << text.toStdString();
    }
}

TEST(IniText, ValuesWithoutATextFormAreLeftOut)
{
    // QSizeF has no text form, so its line is omitted while PORT is still written.
    EXPECT_EQ(IniGeneralSection({{"shape", QVariant::fromValue(QSizeF(1, 2))}, {"PORT", 14}}), "[General]\nPORT=14\n");
}

}  // namespace
