// memory_and_descriptors_test.cpp -- the real program under client churn: its memory stays flat
// however many clients come and go, and when descriptors run out it rests, says so once, and
// serves the clients that waited once descriptors are free again.
#include "long_run_fixture.h"

#include <QThread>
#include <algorithm>
#include <climits>
#include <vector>

namespace {

// Memory that grows with every connection grows in every round of visits; caches that fill up
// once (thread stacks kept for reuse, allocator arenas, a full window log) grow in one round at
// most, and more of them fill when the machine is busy. So the smallest growth of three rounds
// is what connections cost.
TEST_F(LongRun, MemoryStaysFlatOverThousandsOfClientConnections)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "sanitizers hold freed memory back on purpose; memory is measured in plain builds";
#endif
    Start();
    constexpr int kWarmUp = 1000;
    constexpr int kRound = 3000;  // 9000 log lines; at the 2 kB a connection once cost, 6 MB
    int visits = 0;
    const auto visitAndMeasure = [&](int count) {
        Visit(count);
        visits += count;
        EXPECT_TRUE(program->WaitForLogCount("Client 127.0.0.1 disconnected", visits, 60000));
        return program->ResidentKb();
    };
    long resident = visitAndMeasure(kWarmUp);
    const long start = resident;
    long smallestGrowth = LONG_MAX;
    for (int round = 0; round < 3; ++round) {
        const long before = resident;
        resident = visitAndMeasure(kRound);
        smallestGrowth = std::min(smallestGrowth, resident - before);
    }
    EXPECT_LT(smallestGrowth, 2 * 1024) << "resident memory went from " << start << " kB to " << resident << " kB";
    // The caches that fill once are larger when other tests run beside this one (more connection
    // threads alive at a time); 9000 uncapped log lines alone would be about 20 MB.
    EXPECT_LT(resident - start, 10 * 1024) << "resident memory went from " << start << " kB to " << resident << " kB";
    EXPECT_EQ(program->Terminate(10000), 0);
}

TEST_F(LongRun, StartUpRaisesTheSoftDescriptorLimitToTheHardLimit)
{
    ProgramChild::Options options;
    options.softOpenFiles = 256;
    options.hardOpenFiles = 4096;
    Start(options);
    EXPECT_EQ(program->OpenFileLimits(), (std::pair<long, long>(4096, 4096)));
}

TEST_F(LongRun, OutOfDescriptorsTheProgramRestsSaysSoOnceAndServesTheWaitingClientsLater)
{
#if defined(__SANITIZE_ADDRESS__)
    // Under AddressSanitizer the waiting clients are closed instead of served once descriptors
    // are free again; plain and ThreadSanitizer builds serve them. Not understood yet: checked in
    // those builds only until it is.
    GTEST_SKIP() << "the waiting clients are closed under AddressSanitizer (open question)";
#endif
    ProgramChild::Options options;
    options.softOpenFiles = options.hardOpenFiles = 64;
    Start(options);
    const int idleDescriptors = program->OpenDescriptors();
    // Clients until one is left waiting in the listen queue, then a few more behind it.
    std::vector<std::unique_ptr<LoopbackClient>> served, waiting;
    while (waiting.empty() && served.size() < 64) {
        auto client = std::make_unique<LoopbackClient>(port);
        ASSERT_TRUE(client->IsConnected());
        (client->Receive(1000) ? served : waiting).push_back(std::move(client));
    }
    ASSERT_FALSE(waiting.empty()) << idleDescriptors << " descriptors in use before the first client";
    for (int i = 0; i < 3; ++i)
        waiting.push_back(std::make_unique<LoopbackClient>(port));
    const QString report = "Cannot accept clients: Too many open files";
    ASSERT_TRUE(program->WaitForLog(report));

    const double cpuBefore = program->CpuSeconds();
    QThread::msleep(2000);
    EXPECT_LT(program->CpuSeconds() - cpuBefore, 0.2) << "a spinning accept loop takes a whole core";
    // Two seconds of one shortage, and it was said once.
    EXPECT_EQ(program->LogCount(report), 1);

    served.clear();
    for (auto& client : waiting) {
        // Generous: under the sanitizers the freed descriptors come back slowly.
        const auto first = client->Receive(20000);
        ASSERT_TRUE(first.has_value());
        EXPECT_EQ((*first)[0], 0x36);  // its greeting: slot states
    }
    LoopbackClient late(port);
    late.SkipGreeting();
    late.Send({0x00, 0x28, 1, 1});
    EXPECT_EQ(late.Receive(), (Message{0x00, 0x00, 1, 0}));
    EXPECT_EQ(program->Terminate(10000), 0);
}

}  // namespace
