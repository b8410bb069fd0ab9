// discovery_datagrams_test.cpp -- the scan probe's bytes and the decoding of device replies, by
// tables of cases.
#include "device/discovery_datagrams.h"
#include "support/discovery_peer.h"
#include "support/qt_printing.h"

#include <array>
#include <gtest/gtest.h>
#include <optional>

namespace {

// The probe for 192.168.0.10, written out byte by byte.
const QByteArray kProbeFor192_168_0_10 = QByteArray::fromHex("59534450"  // YSDP
                                                             "0023"  // 35 bytes follow offset 5
                                                             "00"
                                                             "04"  //
                                                             "c0a8000a"  // 192.168.0.10
                                                             "000000000000000000000000"  //
                                                             "ffffffffffff"  //
                                                             "08"
                                                             "5f7970612d736370"  // _ypa-scp
                                                             "00"
                                                             "00");

// Tests the scan probe and the decoding of device replies through tables of cases. Each probe case
// starts from the 41-byte reference probe, with only its four address bytes at offsets 8 to 11
// replaced, and must match it exactly. Reply cases are built by ScanReplyBytes and sometimes
// patched byte by byte with WithByte and WithBlockLength. Decode runs DecodeScanReply on output
// pre-filled with markers, so a refused reply also shows that it left the output untouched.
// ExpectDecodedAsTheCaseSays compares acceptance and then all four fields.
struct ProbeCase {
    QString masterIp;
    std::array<uint8_t, 4> address;
};

TEST(ScanProbe, CarriesTheLocalAddressNumbersAndTheFixedBytes)
{
    // Each part keeps its low 8 bits, so 300 - 256 = 44 and -1 gives 255. A leading plus sign and
    // leading zeros are accepted, and missing parts count as 0.
    const ProbeCase cases[] = {
        {"192.168.0.10", {192, 168, 0, 10}},
        {"", {0, 0, 0, 0}},
        {"10.1.2", {10, 1, 0, 0}},  // the text after the second dot is not used
        {"192", {0, 0, 0, 0}},
        {"10.300.0.1", {10, 44, 0, 1}},  // low 8 bits
        {"-1.+2.007.256", {255, 2, 7, 0}},
    };
    for (const ProbeCase& c : cases) {
        SCOPED_TRACE(c.masterIp.toStdString());
        QByteArray expected = kProbeFor192_168_0_10;
        for (int i = 0; i < 4; ++i)
            expected[8 + i] = static_cast<char>(c.address[i]);
        QByteArray probe;
        QString error;
        ASSERT_TRUE(BuildScanProbe(c.masterIp, probe, error)) << error.toStdString();
        EXPECT_EQ(probe.size(), kScanProbeSize);
        EXPECT_EQ(probe.toHex(), expected.toHex());
    }
}

TEST(ScanProbe, LocalAddressPartThatIsNotANumberIsRefusedWithItsText)
{
    // The error quotes the refused part. 99999999999 is larger than a 32-bit int can hold, and a
    // leading space makes " 1" no integer.
    const std::pair<QString, QString> cases[] = {
        {"192.x.0.1", "\"x\""},   {"1..2.3", "\"\""},
        {"1.2.3.4.5", "\"4.5\""},  // everything after the third dot is one number
        {"1.2.3.", "\"\""},       {"1.2.3.99999999999", "\"99999999999\""},
        {" 1.2.3.4", "\" 1\""},
    };
    for (const auto& [masterIp, part] : cases) {
        SCOPED_TRACE(masterIp.toStdString());
        // The output is pre-filled so the check below shows that a refused build leaves it as it
        // was.
        QByteArray probe = "untouched";
        QString error;
        EXPECT_FALSE(BuildScanProbe(masterIp, probe, error));
        EXPECT_TRUE(error.contains(masterIp) && error.contains(part + " is not a valid integer value"))
            << error.toStdString();
        EXPECT_EQ(probe, QByteArray("untouched"));
    }
}

// Returns the decoded record on success. On refusal it checks that ip and name still hold the
// marker and returns nullopt.
std::optional<TYI_Device_Data> Decode(const QByteArray& datagram)
{
    TYI_Device_Data device{"untouched", "untouched", "untouched", "untouched"};
    if (DecodeScanReply(datagram, device))
        return device;
    EXPECT_EQ(device.ip, "untouched");
    EXPECT_EQ(device.name, "untouched");
    return std::nullopt;
}

// Takes the datagram by value, so the caller's bytes stay unchanged and patches can be nested.
QByteArray WithByte(QByteArray datagram, int offset, char value)
{
    datagram[offset] = value;
    return datagram;
}

// Builds a unicast answer with four labels. Decoding reports the maker as Manu and joins model,
// unit and device name with spaces into name.
ScanReplyBytes Answer(const QByteArray& maker, const QByteArray& model, const QByteArray& unit,
                      const QByteArray& deviceName)
{
    ScanReplyBytes reply;
    reply.answer = true;
    reply.maker = maker;
    reply.name = model;
    reply.unit = unit;
    reply.deviceName = deviceName;
    return reply;
}

// Sets the 16-bit label-block length of an answer.
QByteArray WithBlockLength(const QByteArray& datagram, int length)
{
    // Writes the length big-endian: 300 puts 1 at offset 39 and 300 & 0xFF = 44 at offset 40.
    return WithByte(WithByte(datagram, 39, char(length >> 8)), 40, char(length & 0xFF));
}

// Builds a plain reply with three counted texts. As the "Tio1 #7" case shows, name and unit are
// joined with a space and the maker becomes Manu.
ScanReplyBytes Texts(const QByteArray& maker, const QByteArray& name, const QByteArray& unit)
{
    ScanReplyBytes reply;
    reply.maker = maker;
    reply.name = name;
    reply.unit = unit;
    return reply;
}

// A decoded reply from 10.0.0.5 with hardware address 00:1A:2B:3C:4D:5E.
TYI_Device_Data Found(const QString& name, const QString& Manu)
{
    return TYI_Device_Data{"10.0.0.5", "00:1A:2B:3C:4D:5E", name, Manu};
}

// what is the label that SCOPED_TRACE shows when a case fails.
struct ReplyCase {
    const char* what;
    QByteArray datagram;
    std::optional<TYI_Device_Data> expected;  // nullopt: dropped
};

void ExpectDecodedAsTheCaseSays(const ReplyCase& c)
{
    SCOPED_TRACE(c.what);
    const std::optional<TYI_Device_Data> decoded = Decode(c.datagram);
    // ASSERT stops the case when acceptance differs, before the empty optional would be
    // dereferenced below.
    ASSERT_EQ(decoded.has_value(), c.expected.has_value());
    if (!decoded)
        return;
    EXPECT_EQ(decoded->ip, c.expected->ip);
    EXPECT_EQ(decoded->mac, c.expected->mac);
    EXPECT_EQ(decoded->name, c.expected->name);
    EXPECT_EQ(decoded->Manu, c.expected->Manu);
}

TEST(ScanReply, IsCheckedAndDecodedWithinItsBytes)
{
    ScanReplyBytes bare;
    bare.withTexts = false;
    ScanReplyBytes otherCase;
    otherCase.service = "_YPA-Scp";
    ScanReplyBytes otherService;
    otherService.service = "_ypa-scx";
    ScanReplyBytes otherAddress;
    otherAddress.ip = "192.168.1.200";
    otherAddress.mac = "ab:cd:ef:01:02:03";
    const QByteArray full = Texts("Yam", "Tio1", "#7").Build();
    const QByteArray bareBytes = bare.Build();

    // In the table, 41 bytes is the minimum length. A 0 at offset 6 marks a probe and is refused.
    // The service name is compared without regard to case, and the first four bytes are not
    // compared at all. The hardware address comes out in upper case. In full, the texts sit at 41
    // (3 "Yam"), 45 (4 "Tio1") and 50 (2 "#7"), 53 bytes in all. Once texts are flagged, every
    // length byte and text must lie inside the datagram. Bytes above 127 become "?".
    const ReplyCase cases[] = {
        {"41 bytes, no texts", bareBytes, Found("", "")},
        {"40 bytes", bareBytes.left(40), std::nullopt},
        {"our own probe (offset 6 is 0)", WithByte(bareBytes, 6, 0), std::nullopt},
        {"service name in other letter case", otherCase.Build(), Found("Tio1608-D #1", "YAMAHA")},
        {"another service", otherService.Build(), std::nullopt},
        {"offset 30 is 7", WithByte(bareBytes, 30, 7), std::nullopt},
        {"magic not compared", "XXXX" + bareBytes.mid(4), Found("", "")},
        {"address and hardware address texts", otherAddress.Build(),
         TYI_Device_Data{"192.168.1.200", "AB:CD:EF:01:02:03", "Tio1608-D #1", "YAMAHA"}},
        {"three counted texts (3, 4, 2)", full, Found("Tio1 #7", "Yam")},
        {"second and third text empty", Texts("YAMAHA", "", "").Build(), Found("", "YAMAHA")},
        {"third text empty", Texts("YAMAHA", "Tio", "").Build(), Found("Tio", "YAMAHA")},
        {"texts flagged at offset 39 only", WithByte(WithByte(full, 39, 1), 40, 0), Found("Tio1 #7", "Yam")},
        {"bytes above 127 in a text", Texts("\xC4G", "T", "").Build(), Found("T", "?G")},
        {"third text cut short", full.chopped(1), std::nullopt},
        {"third length byte missing", full.chopped(3), std::nullopt},
        {"first length byte missing", WithByte(bareBytes, 40, 1), std::nullopt},
        {"first length past the end", WithByte(full, 41, char(0xFF)), std::nullopt},
        {"second length past the end", WithByte(full, 45, 100), std::nullopt},
    };
    for (const ReplyCase& c : cases)
        ExpectDecodedAsTheCaseSays(c);
}

// A box answers a probe with kind 0x8004 and a label block whose length stands at offset 39.
TEST(ScanReply, RealAnswersAreDecodedWithinTheirLabelBlock)
{
    const QByteArray answer = Answer("YAMAHA", "Tio1608-D", "Y001", "Stage").Build();
    // Each label is a length byte plus its text: 1+6 YAMAHA, 1+9 Tio1608-D, 1+4 Y001, 1+5 Stage,
    // 28 bytes from offset 41.
    const int block = 1 + 6 + 1 + 9 + 1 + 4 + 1 + 5;
    // Cutting 6 bytes drops Stage and its length byte, leaving a 22-byte block. A length of 27
    // leaves Stage one byte past the block. 284 lies past the end. Bytes after the block are
    // ignored. Labels are read as UTF-8, and an empty device name adds no trailing space.
    const ReplyCase cases[] = {
        {"four labels", answer, Found("Tio1608-D Y001 Stage", "YAMAHA")},
        {"UTF-8 device name", Answer("YAMAHA", "Tio1608-D", "Y002", "B\xC3\xBChne").Build(),
         Found(QString::fromUtf8("Tio1608-D Y002 B\xC3\xBChne"), "YAMAHA")},
        {"no device name", Answer("YAMAHA", "Tio1608-D", "Y001", "").Build(), Found("Tio1608-D Y001", "YAMAHA")},
        {"bytes after the block", answer + QByteArray("\x03zzz", 4), Found("Tio1608-D Y001 Stage", "YAMAHA")},
        {"three labels in a shorter block", WithBlockLength(answer.left(41 + block - 6), block - 6),
         Found("Tio1608-D Y001", "YAMAHA")},
        {"empty block", WithBlockLength(answer.left(41), 0), Found("", "")},
        {"block length past the end", WithBlockLength(answer, block + 1), std::nullopt},
        {"last label past the block", WithBlockLength(answer, block - 1), std::nullopt},
        {"block length of 256 and more", WithBlockLength(answer, 256 + block), std::nullopt},
        {"probe kind with the same labels", WithByte(answer, 6, 0), std::nullopt},
    };
    for (const ReplyCase& c : cases)
        ExpectDecodedAsTheCaseSays(c);
}

}  // namespace
