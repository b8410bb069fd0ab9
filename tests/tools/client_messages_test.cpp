// client_messages_test.cpp -- varnhold-client's message bytes: what each command sends, and the
// words, JSON and table it makes of what the server sends.
#include "varnhold-client/gain_table.h"
#include "varnhold-client/message_encoding.h"
#include "varnhold-client/message_json.h"
#include "varnhold-client/message_text.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

namespace {

TEST(ClientMessages, EachCommandSendsItsFourBytes)
{
    struct Case {
        ClientCommand command;
        ClientMessage bytes;
    };
    // Sets every field explicitly, so each case states what the encoding may read.
    const auto make = [](CommandKind kind, uint8_t channel, uint8_t last, uint8_t value, bool on) {
        ClientCommand command{kind};
        command.channel = channel;
        command.last = last;
        command.value = value;
        command.on = on;
        return command;
    };
    // Relay is built apart because it carries its own four bytes, which must go out unchanged.
    ClientCommand relay{CommandKind::Relay};
    relay.bytes = {0x33, 0xAB, 0x00, 0x7F};
    // set-gain, get-gains, phantom and rsafe send 0x00, a command byte, the channel, and then a
    // value or range end; on and off become 0x01 and 0x00. restart sends 0x23 followed by the
    // zero-based slot byte, and disconnect sends a fixed pair of bytes.
    const Case cases[] = {
        {make(CommandKind::SetGain, 5, 0, 23, false), {0x00, 0x1A, 5, 23}},
        {make(CommandKind::GetGains, 1, 72, 0, false), {0x00, 0x28, 1, 72}},
        {make(CommandKind::Phantom, 7, 0, 0, true), {0x00, 0x50, 7, 0x01}},
        {make(CommandKind::Phantom, 7, 0, 0, false), {0x00, 0x50, 7, 0x00}},
        {make(CommandKind::RSafe, 72, 0, 0, true), {0x00, 0x38, 72, 0x01}},
        {make(CommandKind::Restart, 0, 0, 2, false), {0x23, 2, 0, 0}},
        {make(CommandKind::Disconnect, 0, 0, 0, false), {0x22, 0x44, 0, 0}},
        {relay, {0x33, 0xAB, 0x00, 0x7F}},
    };
    for (const Case& c : cases) {
        const auto bytes = EncodeCommand(c.command);
        ASSERT_TRUE(bytes.has_value());
        EXPECT_EQ(*bytes, c.bytes);
    }
    // watch sends nothing to the server, so it has no encoding and EncodeCommand gives an empty
    // optional.
    EXPECT_FALSE(EncodeCommand(ClientCommand{CommandKind::Watch}).has_value());
}

// One row per server message with its text and JSON forms, shared by both decoding tests so the
// two readings stay in step.
struct DecodeCase {
    ClientMessage bytes;
    std::string words;
    std::string json;
};

// Slot bytes 0..3 show as slots 1..4, and 255 as 255 with "server shutting down"; 4 and 254 are
// unknown. Switch events count as on only for 0xFF, and server closing needs 0x38 at both ends.
// Gain events differ from dumps only in their second byte. Every dB here is 2 × byte − 6, so 255
// gives 504.
const DecodeCase decodeCases[] = {
    // Slots show 1..4 as the window counts them; the link's slot byte counts from 0.
    {{0x36, 0x00, 0, 0},
     "slot 1 state 0: off or failed",
     R"({"type":"tio_state","slot":1,"status":0,"meaning":"off or failed"})"},
    {{0x36, 0x00, 1, 1},
     "slot 2 state 1: starting",
     R"({"type":"tio_state","slot":2,"status":1,"meaning":"starting"})"},
    {{0x36, 0x00, 2, 2},
     "slot 3 state 2: ready, 48V master off",
     R"({"type":"tio_state","slot":3,"status":2,"meaning":"ready, 48V master off"})"},
    {{0x36, 0x00, 3, 3},
     "slot 4 state 3: ready, 48V master on",
     R"({"type":"tio_state","slot":4,"status":3,"meaning":"ready, 48V master on"})"},
    {{0x36, 0x00, 3, 9},
     "slot 4 state 9: unknown status",
     R"({"type":"tio_state","slot":4,"status":9,"meaning":"unknown status"})"},
    {{0x36, 0x00, 255, 3},
     "slot 255 state 3: server shutting down",
     R"({"type":"tio_state","slot":255,"status":3,"meaning":"server shutting down"})"},
    {{0x00, 0x8F, 5, 23}, "gain channel 5 = 23 (40 dB)", R"({"type":"gain","channel":5,"value":23,"db":40})"},
    {{0x00, 0x8F, 0, 0}, "gain channel 0 = 0 (-6 dB)", R"({"type":"gain","channel":0,"value":0,"db":-6})"},
    {{0x00, 0x00, 72, 255},
     "gain-dump channel 72 = 255 (504 dB)",
     R"({"type":"gain_dump","channel":72,"value":255,"db":504})"},
    {{0x51, 7, 0xFF, 0x00}, "phantom channel 7 on", R"({"type":"phantom","channel":7,"on":true})"},
    {{0x51, 7, 0x00, 0x00}, "phantom channel 7 off", R"({"type":"phantom","channel":7,"on":false})"},
    {{0x39, 8, 0xFF, 0x00}, "rsafe channel 8 on", R"({"type":"rsafe","channel":8,"on":true})"},
    {{0x39, 8, 0x00, 0x00}, "rsafe channel 8 off", R"({"type":"rsafe","channel":8,"on":false})"},
    {{0x35, 1, 2, 3}, "relayed 0x35 0x01 0x02 0x03", R"({"type":"relayed","bytes":[53,1,2,3]})"},
    {{0x08, 0xFF, 0, 0x10}, "relayed 0x08 0xff 0x00 0x10", R"({"type":"relayed","bytes":[8,255,0,16]})"},
    {{0x38, 0x00, 0x00, 0x38}, "server closing", R"({"type":"server_closing"})"},
    // Bytes the server never sends in that shape stay bytes.
    {{0x34, 1, 2, 3}, "unknown 0x34 0x01 0x02 0x03", R"({"type":"unknown","bytes":[52,1,2,3]})"},
    {{0x00, 0x1A, 5, 23}, "unknown 0x00 0x1a 0x05 0x17", R"({"type":"unknown","bytes":[0,26,5,23]})"},
    {{0x51, 7, 0x01, 0x00}, "unknown 0x51 0x07 0x01 0x00", R"({"type":"unknown","bytes":[81,7,1,0]})"},
    {{0x38, 0x00, 0x00, 0x00}, "unknown 0x38 0x00 0x00 0x00", R"({"type":"unknown","bytes":[56,0,0,0]})"},
    {{0x36, 0x00, 4, 0}, "unknown 0x36 0x00 0x04 0x00", R"({"type":"unknown","bytes":[54,0,4,0]})"},
    {{0x36, 0x00, 254, 2}, "unknown 0x36 0x00 0xfe 0x02", R"({"type":"unknown","bytes":[54,0,254,2]})"},
};

TEST(ClientMessages, ServerMessagesReadAsWords)
{
    // Each row's bytes go through DecodeMessage and then DescribeMessage, and must give the row's
    // words exactly.
    for (const DecodeCase& c : decodeCases)
        EXPECT_EQ(DescribeMessage(DecodeMessage(c.bytes)), c.words);
}

TEST(ClientMessages, ServerMessagesReadAsJsonObjectsThatParse)
{
    for (const DecodeCase& c : decodeCases) {
        // The JSON text must match exactly, keys in the order shown. It must also parse with Qt
        // into an object that has a "type" key.
        const std::string json = MessageToJson(DecodeMessage(c.bytes));
        EXPECT_EQ(json, c.json);
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(json), &error);
        EXPECT_EQ(error.error, QJsonParseError::NoError) << json;
        EXPECT_TRUE(document.object().contains("type")) << json;
    }
}

TEST(ClientMessages, GainTableListsChannelByteAndDbInReplyOrder)
{
    // Three dumps decoded from their bytes, for channels 5, 6 and 72 in that order.
    const std::vector<DecodedMessage> dumps = {DecodeMessage({0x00, 0x00, 5, 23}), DecodeMessage({0x00, 0x00, 6, 0}),
                                               DecodeMessage({0x00, 0x00, 72, 127})};
    // Columns are right-aligned under a fixed header: 7 characters for the channel, then 6 each
    // for the byte and the dB value. With no dumps only the header remains.
    EXPECT_EQ(FormatGainTable(dumps), "channel  byte    dB\n"
                                      "      5    23    40\n"
                                      "      6     0    -6\n"
                                      "     72   127   248\n");
    EXPECT_EQ(FormatGainTable({}), "channel  byte    dB\n");
}

}  // namespace
