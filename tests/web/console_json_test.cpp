// The web console's JSON: what a channel or slot request may ask, and the objects it sends.
#include "web/console_json.h"

#include <QJsonDocument>
#include <gtest/gtest.h>

namespace {

TEST(ConsoleJson, ChannelRequestsTakeGainPhantomAndRSafeAndRefuseEverythingElse)
{
    // Absent fields are marked -1; the numbers in refused rows are never read.
    struct Case {
        const char* body;
        bool valid;
        int gain;
        int phantom;
        int rsafe;
    };  // -1: absent
    // Gain must be a JSON integer in 0..127, and phantom and rsafe must be JSON booleans. An
    // unknown key, an empty object, an array, truncated JSON and an empty body are all refused.
    const Case cases[] = {
        {R"({"gain": 23})", true, 23, -1, -1},
        {R"({"gain": 0, "phantom": true, "rsafe": false})", true, 0, 1, 0},
        {R"({"gain": 127})", true, 127, -1, -1},
        {R"({"phantom": false})", true, -1, 0, -1},
        {R"({"gain": 128})", false, 0, 0, 0},
        {R"({"gain": -1})", false, 0, 0, 0},
        {R"({"gain": 2.5})", false, 0, 0, 0},
        {R"({"gain": "23"})", false, 0, 0, 0},
        {R"({"gain": 1e300})", false, 0, 0, 0},
        {R"({"phantom": 1})", false, 0, 0, 0},
        {R"({"rsafe": "on"})", false, 0, 0, 0},
        {R"({"gian": 23})", false, 0, 0, 0},
        {R"({"gain": 23, "phantom": "yes"})", false, 0, 0, 0},
        {R"({})", false, 0, 0, 0},
        {R"([1, 2])", false, 0, 0, 0},
        {R"({"gain": 23)", false, 0, 0, 0},
        {"", false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        const Parsed<ChannelChange> parsed = ParseChannelChange(c.body);
        // ASSERT stops the loop before a missing value could be dereferenced below.
        ASSERT_EQ(parsed.value.has_value(), c.valid) << c.body;
        if (!c.valid) {
            // Every refusal must carry an error text.
            EXPECT_FALSE(parsed.error.isEmpty()) << c.body;
            continue;
        }
        EXPECT_EQ(parsed.value->gain ? *parsed.value->gain : -1, c.gain) << c.body;
        // The booleans are turned into 0 or 1 so they compare with the table.
        EXPECT_EQ(parsed.value->phantom ? int(*parsed.value->phantom) : -1, c.phantom) << c.body;
        EXPECT_EQ(parsed.value->rsafe ? int(*parsed.value->rsafe) : -1, c.rsafe) << c.body;
    }
}

TEST(ConsoleJson, SlotRequestsTakeOneDottedAddressOrARestart)
{
    struct Case {
        const char* body;
        bool valid;
        const char* address;
        bool restart;
    };
    // A request holds exactly one of an address in four-part dotted decimal form, or restart true.
    // Restart false, both fields together and any other key are refused.
    const Case cases[] = {
        {R"({"address": "192.168.0.10"})", true, "192.168.0.10", false},
        {R"({"restart": true})", true, nullptr, true},
        {R"({"restart": false})", false, nullptr, false},
        {R"({"address": "192.168.0"})", false, nullptr, false},
        {R"({"address": "192.168.0.300"})", false, nullptr, false},
        {R"({"address": "stagebox.local"})", false, nullptr, false},
        {R"({"address": ""})", false, nullptr, false},
        {R"({"address": 3232235530})", false, nullptr, false},
        {R"({"address": "10.0.0.1", "restart": true})", false, nullptr, false},
        {R"({"port": 49280})", false, nullptr, false},
        {R"(not json)", false, nullptr, false},
    };
    for (const Case& c : cases) {
        const Parsed<SlotRequest> parsed = ParseSlotRequest(c.body);
        ASSERT_EQ(parsed.value.has_value(), c.valid) << c.body;
        if (!c.valid)
            continue;
        EXPECT_EQ(parsed.value->restart, c.restart) << c.body;
        // An absent address compares as the empty string.
        EXPECT_EQ(parsed.value->address.value_or(QString()), QString(c.address ? c.address : "")) << c.body;
    }
}

TEST(ConsoleJson, EventsCarryTheirTypeChannelAndValue)
{
    // Fields are channel, gain, phantom and rsafe. The expected pairs fit db = 2 × gain − 6: gain
    // 23 gives 40 here, and gain 0 gives -6 below.
    const ChannelValues values{5, 23, true, false};
    struct Case {
        ChannelField field;
        const char* expected;
    };
    // Keys appear in sorted order in every expected string, so the comparison depends on that
    // order.
    const Case cases[] = {
        {FieldGain, R"({"channel":5,"db":40,"gain":23,"type":"gain"})"},
        {FieldPhantom, R"({"channel":5,"phantom":true,"type":"phantom"})"},
        {FieldRSafe, R"({"channel":5,"rsafe":false,"type":"rsafe"})"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Compact(ChannelEventJson(c.field, values)), QByteArray(c.expected));
    // Slot events carry the slot number, address, status and device name, as in the state's slot
    // views.
    EXPECT_EQ(Compact(SlotEventJson({2, "10.0.0.2", 3, "Tio1608-D"})),
              QByteArray(R"({"address":"10.0.0.2","device":"Tio1608-D","slot":2,"status":3,"type":"slot"})"));
    EXPECT_EQ(Compact(LogEventJson("Starting TIO 1 10.0.0.2")),
              QByteArray(R"({"line":"Starting TIO 1 10.0.0.2","type":"log"})"));
    // A plain channel object has no type key; only events carry one.
    EXPECT_EQ(Compact(ChannelJson({1, 0, false, true})),
              QByteArray(R"({"channel":1,"db":-6,"gain":0,"phantom":false,"rsafe":true})"));
}

TEST(ConsoleJson, NumbersInPathsAreDecimalAndInRange)
{
    struct Case {
        const char* text;
        int expected;
    };  // 0: refused
    // The range is 1..72. A leading zero is accepted, but a sign, an exponent, a space, an empty
    // string or an overflowing value are refused. 0 stands for refused, which is unambiguous
    // because 0 is outside the range.
    const Case cases[] = {{"1", 1},  {"72", 72}, {"0", 0}, {"73", 0}, {"05", 5},
                          {"-1", 0}, {"1e1", 0}, {"", 0},  {" 5", 0}, {"99999999999", 0}};
    for (const Case& c : cases)
        EXPECT_EQ(NumberInRange(c.text, 1, 72).value_or(0), c.expected) << c.text;
}

}  // namespace
