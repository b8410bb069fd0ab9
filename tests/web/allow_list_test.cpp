// Who the ALLOW setting admits: addresses and CIDR ranges, entries that are not one, and peers.
#include "web/allow_list.h"

#include <gtest/gtest.h>

namespace {

TEST(AllowList, EntriesParseToMaskedRangesAndAnythingElseIsRefused)
{
    // network and mask are host-order numbers, so 0xC0A8000A is 192.168.0.10.
    struct Case {
        const char* text;
        bool valid;
        uint32_t network;
        uint32_t mask;
    };
    const Case cases[] = {
        {"192.168.0.10", true, 0xC0A8000A, 0xFFFFFFFF},
        {"192.168.0.10/24", true, 0xC0A80000, 0xFFFFFF00},
        {"10.1.2.3/8", true, 0x0A000000, 0xFF000000},
        {"0.0.0.0/0", true, 0, 0},
        {"255.255.255.255/32", true, 0xFFFFFFFF, 0xFFFFFFFF},
        {"172.16.5.4/12", true, 0xAC100000, 0xFFF00000},
        {"192.168.0.256", false, 0, 0},
        {"192.168.0", false, 0, 0},
        {"10.1", false, 0, 0},
        {"0x0a.0.0.1", false, 0, 0},
        {"192.168.0.1/33", false, 0, 0},
        {"192.168.0.1/", false, 0, 0},
        {"192.168.0.1/-1", false, 0, 0},
        {"192.168.0.1/8/8", false, 0, 0},
        {"::1", false, 0, 0},
        {"host.example", false, 0, 0},
        {" 1.2.3.4", false, 0, 0},
    };
    for (const Case& c : cases) {
        AllowRange range;
        EXPECT_EQ(ParseAllowRange(c.text, range), c.valid) << c.text;
        // For refused entries the range is not checked, so its contents after a failed parse do
        // not matter here.
        if (c.valid) {
            EXPECT_EQ(range.network, c.network) << c.text;
            EXPECT_EQ(range.mask, c.mask) << c.text;
        }
    }
}

TEST(AllowList, ListAdmitsOnlyThePeersItNamesAndAnEmptyOneAdmitsEveryone)
{
    struct Case {
        const char* allow;
        const char* peer;
        bool admitted;
    };
    // An empty or blank-only list admits everyone, even an IPv6 peer. An IPv4-mapped IPv6 peer is
    // matched as its IPv4 address, but ::1 does not match 127.0.0.1.
    const Case cases[] = {
        {"", "203.0.113.5", true},
        {" , ", "203.0.113.5", true},
        {"", "::1", true},
        {"127.0.0.1", "127.0.0.1", true},
        {"127.0.0.1", "127.0.0.9", false},
        {"127.0.0.1", "::ffff:127.0.0.1", true},
        {"127.0.0.1", "::1", false},
        {"192.168.0.0/24, 10.0.0.7", "192.168.0.200", true},
        {"192.168.0.0/24, 10.0.0.7", "192.168.1.1", false},
        {"192.168.0.0/24, 10.0.0.7", "10.0.0.7", true},
        {"192.168.0.0/24,10.0.0.7", "10.0.0.8", false},
        {"0.0.0.0/0", "8.8.8.8", true},
        // A typo never widens the list: the bad entry is left out, and a list of nothing but
        // bad entries admits no one.
        {"10.0.0.1, 192.168.0.0/33", "192.168.0.1", false},
        {"192.168.0.0/33", "192.168.0.1", false},
        {"everyone", "127.0.0.1", false},
    };
    for (const Case& c : cases) {
        // The rejected names are not checked here; RejectedEntriesAreNamed covers them.
        QStringList rejected;
        const AllowList list = ParseAllowList(c.allow, rejected);
        EXPECT_EQ(AllowListAdmits(list, c.peer), c.admitted) << c.allow << " / " << c.peer;
    }
}

TEST(AllowList, RejectedEntriesAreNamed)
{
    QStringList rejected;
    const AllowList list = ParseAllowList(" 10.0.0.1 ,bad, 1.2.3.4/40,, 10.0.0.0/8 ", rejected);
    EXPECT_EQ(rejected, (QStringList{"bad", "1.2.3.4/40"}));
    EXPECT_EQ(list.ranges.size(), 2u);
    // The list is restricted because it names entries, even though some of them were rejected.
    EXPECT_TRUE(list.restricted);
}

}  // namespace
