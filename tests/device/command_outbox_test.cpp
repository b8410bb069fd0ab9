// command_outbox_test.cpp -- the queue of command lines for one device: order, and newer values
// taking the place of older ones that have not gone out.
#include "device/command_outbox.h"

#include <QString>
#include <gtest/gtest.h>
#include <vector>

namespace {

// Takes lines off the front until Empty reports true, so the vector holds the whole queue in the
// order it would go out and a test can compare it in one step.
std::vector<QByteArray> Drain(CommandOutbox& outbox)
{
    std::vector<QByteArray> lines;
    while (!outbox.Empty())
        lines.push_back(outbox.TakeFront());
    return lines;
}

// The key is a set line without its last word, so two sets of one parameter at one address share a
// key whatever their values. A line is only keyed when it starts with the word "set" and carries a
// value after the parameter and its two numbers; every other line, "settle" included, gets an
// empty key.
TEST(CommandOutbox, SetLinesAreKeyedByParameterAndAddress)
{
    struct Case {
        QByteArray line;
        QByteArray key;
    } cases[] = {
        {"set IO:Current/InCh/HAGain 4 0 40", "set IO:Current/InCh/HAGain 4 0"},
        {"set IO:Current/InCh/48VOn 15 1 1", "set IO:Current/InCh/48VOn 15 1"},
        {"set IO:Current/InCh/HAGain 4 0", ""},  // no value: not a set line we send
        {"prminfo 3", ""},
        {"get IO:Current/Dev/48VMasterOn 0 0", ""},
        {"settle 1 2 3 4", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SetLineKey(c.line), c.key) << c.line.constData();
}

// The three HAGain lines for address 0 0 share one key, so 30 replaces 10 in the second place
// where the first was queued rather than going to the back. Lines without a key, such as the two
// prmnum lines, are never merged, even when equal.
TEST(CommandOutbox, NewerValueTakesTheQueuedPlaceAndOtherLinesKeepTheirOrder)
{
    CommandOutbox outbox;
    outbox.Push("scpmode encoding utf8");
    outbox.Push("set IO:Current/InCh/HAGain 0 0 10");
    outbox.Push("set IO:Current/InCh/48VOn 0 0 1");
    outbox.Push("set IO:Current/InCh/HAGain 1 0 10");
    outbox.Push("prmnum");
    outbox.Push("set IO:Current/InCh/HAGain 0 0 20");
    outbox.Push("prmnum");
    outbox.Push("set IO:Current/InCh/HAGain 0 0 30");
    EXPECT_EQ(Drain(outbox), (std::vector<QByteArray>{
                                 "scpmode encoding utf8",
                                 "set IO:Current/InCh/HAGain 0 0 30",
                                 "set IO:Current/InCh/48VOn 0 0 1",
                                 "set IO:Current/InCh/HAGain 1 0 10",
                                 "prmnum",
                                 "prmnum",
                             }));
}

// 1000 rounds of 16 inputs and 2 parameters push 32000 lines, but there are only 32 keys, so the
// queue stays at 32. The front is input 0's gain, holding the last round's value: 999 % 72 is 63.
TEST(CommandOutbox, AFloodOfChangesToOneBoxStaysBounded)
{
    CommandOutbox outbox;
    for (int round = 0; round < 1000; ++round) {
        for (int input = 0; input < 16; ++input) {
            outbox.Push(QString("set IO:Current/InCh/HAGain %1 0 %2").arg(input).arg(round % 72).toUtf8());
            outbox.Push(QString("set IO:Current/InCh/48VOn %1 0 %2").arg(input).arg(round % 2).toUtf8());
        }
    }
    EXPECT_EQ(outbox.Size(), 32u);
    EXPECT_EQ(outbox.TakeFront(), "set IO:Current/InCh/HAGain 0 0 63");
}

}  // namespace
